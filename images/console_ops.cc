/*
 * Binds the image, colour, movie and pixel-statistics functions to the names by which programs of
 * the value runtime call them. register_image_operations is the way in: it adds to the Operations
 * table it is given, and the handlers it stores convert arguments where needed, call the function
 * that does the work and turn the result into a Value. The edge operations share helpers that read
 * seven trailing parameters, and the video operations are added by register_video_operations.
 * Checks made here stop with a run-time error that carries the operation's name.
 */
#include "images/console_ops.h"

#include "core/globals.h"
#include "core/record_ops.h"
#include "geometry/point.h"
#include "images/colour.h"
#include "images/edges.h"
#include "images/frame_files.h"
#include "images/pixel_stats.h"
#include "images/image_operations.h"
#include "images/filters.h"
#include "images/image.h"
#include "images/image_size.h"
#include "images/normal_flow.h"
#include "images/planes.h"
#include "images/pnm.h"
#include "images/smoothing.h"
#include "images/video_console_ops.h"

namespace caldrakit {

namespace {
using V = const Value&;

// A vector of images from a movie value; a non-vector or a non-image
// element is the operation's argument error.
std::vector<Image> images_of(V movie, const char* op) {
  // Tested first because the loop below takes the elements of a vector. An empty vector passes and
  // gives an empty list of images.
  if (!vector_p(movie)) runtime_error(op, "Argument is not a VECTOR: ~s", movie);
  std::vector<Image> out;
  for (const Value& frame : vector_elements(movie)) out.push_back(image_from_value(frame));
  return out;
}

// Works for any T that has a to_value overload. Order is kept, so image i of the input is element
// i of the vector, and no images give an empty vector.
template <class T>
Value images_value(const std::vector<T>& images) {
  std::vector<Value> out;
  for (const T& image : images) out.push_back(to_value(image));
  return make_vector(std::move(out));
}

// The seven edge parameters sigma, a1, a2, low, high, minimum size and
// window, from args[first] on.
marlib::EdgeParameters edge_parameters(std::span<const Value> a, std::size_t first, const char* op) {
  // Reads a[first] to a[first + 6] with no bounds check, so the caller must know that many
  // arguments are there. For a frame of a video file first is 3, the last slot read is 9, and the
  // operation is declared with 10 arguments.
  marlib::EdgeParameters p;
  // Sigma is read as a Num, unlike the four doubles and two ints after it. Moving a parameter to
  // another slot therefore also changes the conversion its argument goes through.
  p.sigma = Arg<Num>::from(a[first], op);
  p.a1 = Arg<double>::from(a[first + 1], op);
  p.a2 = Arg<double>::from(a[first + 2], op);
  p.low = Arg<double>::from(a[first + 3], op);
  p.high = Arg<double>::from(a[first + 4], op);
  p.minimum_size = Arg<int>::from(a[first + 5], op);
  p.window = Arg<int>::from(a[first + 6], op);
  return p;
}

// The searches over n indices need at least one index to have an answer, so 0 and negative counts
// stop here and 1 is the smallest count let through.
void positive_count(const char* op, std::int64_t n) {
  if (n < 1) runtime_error(op, "Argument is not a positive INTEGER: ~s", Value(n));
}
// The empty list is itself a list, so it needs the second test. null_p is reached only for a value
// that list_p accepted, and both failures give the same message.
void non_empty_list(const char* op, V l) {
  if (!list_p(l) || null_p(l)) runtime_error(op, "Argument is not a non-empty LIST: ~s", l);
}

// The order must match the slots read by edge_parameters, or the declared names would label the
// wrong arguments. The vector is built during static initialization, so registration must not run
// from a static initializer in another source file, which might come first.
const std::vector<std::string> edge_parameter_names = {"sigma", "a1", "a2", "low", "high", "minimum-size", "window"};

// Takes its own copy of the leading names, extends it and returns it. The result has seven more
// names than front, which must agree with the counts given to define_raw: 1 + 7 = 8 for an image,
// 2 + 7 = 9 for a file and 3 + 7 = 10 for a frame.
std::vector<std::string> with_edge_parameters(std::vector<std::string> front) {
  front.insert(front.end(), edge_parameter_names.begin(), edge_parameter_names.end());
  return front;
}

// Three local helpers each register one family: edges of an image, of one frame and of a whole
// file. The helpers hold ops by reference, which is fine because they are used only during this
// call. The handlers they store outlive it, so those capture op and f by value; op must point to
// text that lasts as long, as the string literals passed here do.
void define_edge_operations(Operations& ops) {
  using marlib::line_segments_to_value;
  // Of an image: the image, then the seven parameters.
  auto of_image = [&ops](const char* name, const char* op, auto f) {
    // The handler receives the bare argument span and does its own conversions, so the index of
    // each argument is fixed here: the image at 0 and the parameters at 1 to 7.
    ops.define_raw(name, with_edge_parameters({"pnm"}), 8, 8, [op, f](std::span<const Value> a) {
      // A statement of its own, so the image is converted before any of the parameters is looked
      // at.
      Image image = image_from_value(a[0]);
      return f(image, edge_parameters(a, 1, op));
    });
  };
  of_image("pnm->pgm-edges", "PNM->PGM-EDGES",
           [](const Image& i, const marlib::EdgeParameters& p) { return to_value(marlib::pnm_to_pgm_edges(i, p)); });
  of_image("pnm->pgm-line-segments", "PNM->PGM-LINE-SEGMENTS", [](const Image& i, const marlib::EdgeParameters& p) {
    return to_value(marlib::pnm_to_pgm_line_segments(i, p));
  });
  // The result is line segments and not an image, so it needs line_segments_to_value where its
  // neighbours use to_value.
  of_image("pnm->line-segments", "PNM->LINE-SEGMENTS", [](const Image& i, const marlib::EdgeParameters& p) {
    return line_segments_to_value(marlib::pnm_to_line_segments(i, p));
  });
  of_image("pnm->pbm-edges", "PNM->PBM-EDGES",
           [](const Image& i, const marlib::EdgeParameters& p) { return to_value(marlib::pnm_to_pbm_edges(i, p)); });

  // Of a frame of a video file: pathname, type, frame index, then the
  // parameters.
  ops.define("video-file-frame->pgm", {"pathname", "type", "i"}, [](std::string path, std::string type, int i) {
    // This frame operation takes no edge parameters, so plain define is enough: the lambda's
    // parameter types state the conversions that of_frame has to spell out by hand.
    return to_value(marlib::video_file_frame_to_pgm(path, type, i));
  });
  auto of_frame = [&ops](const char* name, const char* op, auto f) {
    // Three leading arguments and seven parameters make 10, and the parameters start at index 3.
    // Adding a leading argument means changing the name list, both counts and that index together.
    ops.define_raw(name, with_edge_parameters({"pathname", "type", "i"}), 10, 10, [op, f](std::span<const Value> a) {
      std::string path = Arg<std::string>::from(a[0], op), type = Arg<std::string>::from(a[1], op);
      int i = Arg<int>::from(a[2], op);
      return f(path, type, i, edge_parameters(a, 3, op));
    });
  };
  of_frame("video-file-frame->pgm-edges", "VIDEO-FILE-FRAME->PGM-EDGES",
           [](const std::string& f, const std::string& t, int i, const marlib::EdgeParameters& p) {
             return to_value(marlib::video_file_frame_to_pgm_edges(f, t, i, p));
           });
  of_frame("video-file-frame->pgm-line-segments", "VIDEO-FILE-FRAME->PGM-LINE-SEGMENTS",
           [](const std::string& f, const std::string& t, int i, const marlib::EdgeParameters& p) {
             return to_value(marlib::video_file_frame_to_pgm_line_segments(f, t, i, p));
           });
  of_frame("video-file-frame->line-segments", "VIDEO-FILE-FRAME->LINE-SEGMENTS",
           [](const std::string& f, const std::string& t, int i, const marlib::EdgeParameters& p) {
             return line_segments_to_value(marlib::video_file_frame_to_line_segments(f, t, i, p));
           });

  // Of every frame of a video file.
  ops.define("video-file->pgm-movie", {"pathname", "type"}, [](std::string path, std::string type) {
    // The movie is returned as one vector with an element for each image, so all its frames are in
    // memory at once.
    return images_value(marlib::video_file_to_pgm_movie(path, type));
  });
  auto of_file = [&ops](const char* name, const char* op, auto f) {
    // There is no frame index here, so the count is 9 and the parameters start at index 2, one
    // earlier than in of_frame.
    ops.define_raw(name, with_edge_parameters({"pathname", "type"}), 9, 9, [op, f](std::span<const Value> a) {
      std::string path = Arg<std::string>::from(a[0], op), type = Arg<std::string>::from(a[1], op);
      return f(path, type, edge_parameters(a, 2, op));
    });
  };
  of_file("video-file->pgm-edges-movie", "VIDEO-FILE->PGM-EDGES-MOVIE",
          [](const std::string& f, const std::string& t, const marlib::EdgeParameters& p) {
            return images_value(marlib::video_file_to_pgm_edges_movie(f, t, p));
          });
  of_file("video-file->pgm-line-segments-movie", "VIDEO-FILE->PGM-LINE-SEGMENTS-MOVIE",
          [](const std::string& f, const std::string& t, const marlib::EdgeParameters& p) {
            return images_value(marlib::video_file_to_pgm_line_segments_movie(f, t, p));
          });
  of_file("video-file->line-segments-movie", "VIDEO-FILE->LINE-SEGMENTS-MOVIE",
          [](const std::string& f, const std::string& t, const marlib::EdgeParameters& p) {
            // Each frame yields a collection of segments and not a single image, so images_value
            // does not fit and the outer vector is built by hand, one element per frame in the
            // order given.
            std::vector<Value> frames;
            for (const auto& segments : marlib::video_file_to_line_segments_movie(f, t, p))
              frames.push_back(line_segments_to_value(segments));
            return make_vector(std::move(frames));
          });
}

}  // namespace

// The lambda's parameter types decide how much is done before its body runs. A V argument goes on
// as it is, leaving its checks to the function called, while std::string, int and std::int64_t
// parameters ask for a converted argument. A leading OperationName is not an argument and has no
// entry in the name list; it supplies the name for error messages. A ProcedureArg is a procedure
// of the program that the body can call.
void register_image_operations(Operations& ops) {
  // Colour spaces.
  ops.define("rgb->hsv", {"rgb"}, [](V rgb) { return rgb_to_hsv(rgb); });
  // The C++ name is overloaded, so it could not be handed to define by itself. The lambda's single
  // Value argument selects the vector form and not the one on three doubles.
  ops.define("hsv->rgb", {"hsv"}, [](V hsv) { return hsv_to_rgb(hsv); });
  ops.define("rgb->cd", {"rgb"}, [](V rgb) { return rgb_to_cd(rgb); });

  // Records and files.
  define_record_operations(ops, pbm_record_type());
  define_record_operations(ops, pgm_record_type());
  define_record_operations(ops, ppm_record_type());
  ops.define("pnm?", {"x"}, [](V x) { return pnm_p(x); });
  ops.define("pbm?", {"x"}, [](V x) { return pbm_p(x); });
  ops.define("pgm?", {"x"}, [](V x) { return pgm_p(x); });
  ops.define("ppm?", {"x"}, [](V x) { return ppm_p(x); });
  ops.define("pnm-width", {"pnm"}, [](V x) { return pnm_width(x); });
  ops.define("pnm-height", {"pnm"}, [](V x) { return pnm_height(x); });
  ops.define("read-pnm", {"pathname"}, [](std::string pathname) { return to_value(read_pnm(pathname)); });
  // write_pnm takes the value form directly, whereas read-pnm has to convert the image that
  // read_pnm returns.
  ops.define("write-pnm", {"pnm", "pathname"}, [](V image, std::string pathname) { write_pnm(image, pathname); });

  // Pixel-wise operations, conversions and constant images.
  ops.define("ppm-hue", {"ppm"}, [](V x) { return ppm_hue(x); });
  ops.define("ppm-saturation", {"ppm"}, [](V x) { return ppm_saturation(x); });
  ops.define("ppm-value", {"ppm"}, [](V x) { return ppm_value(x); });
  ops.define("pbm-and", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_and(a, b); });
  ops.define("pbm-or", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_or(a, b); });
  ops.define("pbm-xor", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_xor(a, b); });
  ops.define("pbm-not", {"pbm"}, [](V a) { return pbm_not(a); });
  ops.define("pgm-absolute-difference", {"pgm1", "pgm2"}, [](V a, V b) { return pgm_absolute_difference(a, b); });
  ops.define("empty-pnm?", {"pnm"}, [](V x) { return empty_pnm_p(x); });
  ops.define("pbm->pgm", {"pbm"}, [](V x) { return pbm_to_pgm(x); });
  ops.define("pgm->ppm", {"pgm"}, [](V x) { return pgm_to_ppm(x); });
  ops.define("pbm->ppm", {"pbm"}, [](V x) { return pbm_to_ppm(x); });
  ops.define("ppm->pgm", {"ppm"}, [](V x) { return ppm_to_pgm(x); });
  ops.define("pgm->pbm", {"pgm", "threshold"}, [](V x, V t) { return pgm_to_pbm(x, t); });
  ops.define("ppm->pbm", {"ppm", "threshold"}, [](V x, V t) { return ppm_to_pbm(x, t); });
  ops.define("pbm-constant", {"width", "height", "bit"}, [](V w, V h, V b) { return pbm_constant(w, h, b); });
  ops.define("pgm-constant", {"width", "height", "grey"}, [](V w, V h, V g) { return pgm_constant(w, h, g); });
  ops.define("ppm-constant", {"width", "height", "red", "green", "blue"},
             [](V w, V h, V r, V g, V b) { return ppm_constant(w, h, r, g, b); });
  ops.define("pbm-left-vertical-stripe", {"width", "height", "stripe-width"},
             [](V w, V h, V s) { return pbm_left_vertical_stripe(w, h, s); });
  // The mask comes first and the image it is laid on second; the two are passed on in the same
  // order.
  ops.define("overlay-pbm-on-pnm", {"pbm", "pnm"}, [](V b, V i) { return overlay_pbm_on_pnm(b, i); });

  // Neighbourhood and geometric operations.
  ops.define("pgm-smooth", {"pgm", "n"}, [](V x, V n) { return pgm_smooth(x, n); });
  ops.define("pbm-bloat", {"pbm", "n"}, [](V x, V n) { return pbm_bloat(x, n); });
  ops.define("pnm-shift", {"pnm", "offset"}, [](V x, V o) { return pnm_shift(x, o); });
  ops.define("pnm-copy", {"pnm"}, [](V x) { return pnm_copy(x); });
  ops.define("pnm-black-window", {"pnm", "p1", "p2"}, [](V x, V a, V b) { return pnm_black_window(x, a, b); });
  ops.define("pnm-white-window", {"pnm", "p1", "p2"}, [](V x, V a, V b) { return pnm_white_window(x, a, b); });
  // Height comes before width here, the reverse of pbm-constant and the other constant images.
  // Both are plain values, so the types would not reveal a swap.
  ops.define("points->pbm-of-size", {"points", "height", "width"},
             [](V p, V h, V w) { return points_to_pbm_of_size(p, h, w); });
  ops.define("pbm-ppm-and", {"pbm", "ppm"}, [](V b, V i) { return pbm_ppm_and(b, i); });
  ops.define("pnm-rotate", {"pnm"}, [](V x) { return pnm_rotate(x); });
  ops.define("pnm-flip", {"pnm"}, [](V x) { return pnm_flip(x); });

  // Smoothing and derivative filters.
  ops.define("pgm->image", {"pgm"}, [](V x) { return pgm_to_image(x); });
  ops.define("image->pgm", {"image"}, [](V x) { return image_to_pgm(x); });
  // The filters change their image matrix in place and give #F.
  ops.define("image-filter-x!", {"image", "kernel"}, [](V x, V k) { return image_filter_x(x, k); });
  ops.define("image-filter-y!", {"image", "kernel"}, [](V x, V k) { return image_filter_y(x, k); });
  ops.define("image-diff-x!", {"image"}, [](V x) { return image_diff_x(x); });
  ops.define("image-diff-y!", {"image"}, [](V x) { return image_diff_y(x); });
  ops.define("smooth-image!", {"image", "sigma"}, [](V x, V s) { return smooth_image(x, s); });
  ops.define("pgm-gaussian-smooth", {"pgm", "sigma"}, [](V x, V s) { return pgm_gaussian_smooth(x, s); });

  // Normal flow and proximity clustering.
  ops.define("normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "n", "scale"},
             [](V a, V b, V g, V n, V s) { return marlib::normal_flow_magnitude(a, b, g, n, s); });
  ops.define("threshold-normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "n", "flow-threshold"},
             [](V a, V b, V g, V n, V t) { return marlib::threshold_normal_flow_magnitude(a, b, g, n, t); });
  // Has the same argument list as threshold-normal-flow-magnitude but is bound to a separate
  // function. Keep the two lists alike so that a program can exchange one name for the other.
  ops.define("c-threshold-normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "n", "flow-threshold"},
             [](V a, V b, V g, V n, V t) { return marlib::c_threshold_normal_flow_magnitude(a, b, g, n, t); });
  ops.define("pbm-proximity-clusterer", {"pbm", "radius"},
             [](V b, V r) { return marlib::pbm_proximity_clusterer(b, r); });
  ops.define("c-pbm-proximity-clusterer", {"pbm", "radius"},
             [](V b, V r) { return marlib::c_pbm_proximity_clusterer(b, r); });

  // Numbered frame files and MPEG-1 files through the outside programs.
  ops.define("pnm-movie-frame-pathname", {"pathname", "i"},
             [](std::string pathname, int i) { return pnm_movie_frame_pathname(pathname, i); });
  ops.define("pnm-movie-length", {"pathname"}, [](std::string pathname) { return pnm_movie_length(pathname); });
  ops.define("read-pnm-movie", {"pathname"}, [](std::string pathname) { return images_value(read_pnm_movie(pathname)); });
  ops.define("write-pnm-movie", {"pnm-movie", "pathname"}, [](OperationName self, V movie, std::string pathname) {
    // The whole movie is converted before write_pnm_movie is entered, so a value that is not a
    // vector stops the operation before any writing begins.
    write_pnm_movie(images_of(movie, self.upper), pathname);
  });
  ops.define("read-mpeg", {"pathname"}, [](std::string pathname) { return images_value(read_mpeg(pathname)); });
  ops.define("write-mpeg", {"pnm-movie", "pathname"}, [](OperationName self, V movie, std::string pathname) {
    // As for write-pnm-movie, the conversion of all frames is complete before the writer is
    // called.
    write_mpeg(images_of(movie, self.upper), pathname);
  });
  // Works from file to file: only the two pathnames and the two frame numbers cross over from the
  // program, and no images become values.
  ops.define("clip-mpeg", {"input-pathname", "output-pathname", "first", "last"},
             [](std::string input, std::string output, int first, int last) { clip_mpeg(input, output, first, last); });

  // Pixels, sub-sampling, overwriting and points of images.
  ops.define("ppm-rgb-ref", {"ppm", "row", "column"}, [](V p, V r, V c) { return marlib::ppm_rgb_ref(p, r, c); });
  ops.define("ppm-rgb-set!", {"ppm", "row", "column", "rgb"},
             [](V p, V r, V c, V rgb) { return marlib::ppm_rgb_set(p, r, c, rgb); });
  ops.define("pnm->ppm", {"pnm"}, [](V x) { return marlib::pnm_to_ppm(x); });
  ops.define("pnm->pgm", {"pnm"}, [](V x) { return marlib::pnm_to_pgm(x); });
  ops.define("pbm-pixels", {"pbm", "ppm"}, [](V m, V p) { return marlib::pbm_pixels(m, p); });
  ops.define("subsample-ppm", {"ppm", "step", "first-column"},
             [](OperationName self, V p, int step, int first) -> Value {
               // A step of 0 or less could not advance through the image. The test comes before
               // ppm_from_value, so a bad step is reported ahead of a bad image.
               if (step <= 0) runtime_error(self.upper, "Step is not positive: ~s", Value(step));
               return marlib::subsample_ppm(ppm_from_value(p), step, first);
             });
  ops.define("inject-pnm!", {"source", "target"}, [](V s, V t) { return marlib::inject_pnm(s, t); });
  ops.define("overwrite-pbm!", {"pbm", "ppm", "rgb"}, [](V m, V p, V rgb) { return marlib::overwrite_pbm(m, p, rgb); });
  ops.define("overwrite-pixels!", {"pixels", "ppm"}, [](V x, V p) { return marlib::overwrite_pixels(x, p); });
  ops.define("overwrite-pixels-as!", {"pixels", "ppm", "rgb"},
             [](V x, V p, V rgb) { return marlib::overwrite_pixels_as(x, p, rgb); });
  ops.define("ppm->coloured-pbm", {"ppm", "s", "v"}, [](V p, V s, V v) { return marlib::ppm_to_coloured_pbm(p, s, v); });
  ops.define("ppm-thresholded-absolute-difference", {"ppm1", "ppm2", "threshold"},
             [](V a, V b, V t) { return marlib::ppm_thresholded_absolute_difference(a, b, t); });
  ops.define("point<", {"p", "q"}, [](V p, V q) {
    // point_lt compares C++ points, so both values are converted here, unlike the point operations
    // below that take the value form whole.
    return marlib::point_lt(point_from_value(p), point_from_value(q));
  });
  ops.define("normalize-points", {"points"}, [](V p) { return marlib::normalize_points(p); });
  ops.define("subsample-points", {"points", "steps"}, [](V p, V s) { return marlib::subsample_points(p, s); });
  ops.define("pbm->points", {"pbm"}, [](V m) { return marlib::pbm_to_points(m); });
  ops.define("points->pbm", {"points"}, [](V p) { return marlib::points_to_pbm(p); });
  ops.define("points-proximity-clusterer", {"points", "radius"},
             [](V p, V r) { return marlib::points_proximity_clusterer(p, r); });

  // Edges and line segments of images and video files.
  define_edge_operations(ops);

  // The pixel record and the statistics of pixels and points.
  define_record_operations(ops, marlib::pixel_record_type());
  ops.define("mean", {"points"}, [](V p) { return marlib::mean(p); });
  ops.define("covariance", {"points"}, [](V p) { return marlib::covariance(p); });
  ops.define("mode", {"list"}, [](OperationName self, V l) {
    // An empty list has no mode, so it is refused with the same test and message as in
    // non_empty_list.
    if (!list_p(l) || null_p(l)) runtime_error(self.upper, "Argument is not a non-empty LIST: ~s", l);
    return marlib::mode(l);
  });
  ops.define("quantize", {"x", "q"}, [](V x, V q) { return marlib::quantize(x, q); });
  // The result is delivered through the continuation k and not only by returning, which is why
  // this operation has its own kind of definition. The handler gets the bare argument span, so it
  // converts n and checks the list itself.
  ops.define_nondeterministic("a-subset-of-size", {"n", "list"}, 2, 2,
                              [](OperationName self, std::span<const Value> a, Cont<const Value&> k) {
                                std::int64_t n = Arg<std::int64_t>::from(a[0], self.upper);
                                if (!list_p(a[1])) runtime_error(self.upper, "Argument is not a LIST: ~s", a[1]);
                                return marlib::a_subset_of_size(n, a[1], k);
                              });
  ops.define("create-ellipse", {"x0", "y0", "sxx", "sxy", "syy"},
             [](V x0, V y0, V a, V b, V c) { return marlib::create_ellipse(x0, y0, a, b, c); });
  // The search runs over integers in C++, while f expects runtime values, so the wrapper boxes
  // each index as a one-element argument list. It borrows f by reference, which is valid only
  // during this call: min_n must finish with the wrapper before it returns and must not keep it.
  // The same holds for the other procedure wrappers below.
  ops.define("min-n", {"f", "n"}, [](OperationName self, ProcedureArg f, std::int64_t n) {
    positive_count(self.upper, n);
    return marlib::min_n([&f](std::int64_t i) { return f({Value(i)}); }, n);
  });
  ops.define("max-n", {"f", "n"}, [](OperationName self, ProcedureArg f, std::int64_t n) {
    // Checked before the search, so f is not called at all when the count is refused.
    positive_count(self.upper, n);
    return marlib::max_n([&f](std::int64_t i) { return f({Value(i)}); }, n);
  });
  ops.define("argmin-n", {"f", "n"}, [](OperationName self, ProcedureArg f, std::int64_t n) {
    positive_count(self.upper, n);
    return marlib::argmin_n([&f](std::int64_t i) { return f({Value(i)}); }, n);
  });
  ops.define("argmax-n", {"f", "n"}, [](OperationName self, ProcedureArg f, std::int64_t n) {
    positive_count(self.upper, n);
    return marlib::argmax_n([&f](std::int64_t i) { return f({Value(i)}); }, n);
  });
  // Here f receives elements of the list instead of indices, so the guard is non_empty_list and
  // not positive_count.
  ops.define("argmin", {"f", "list"}, [](OperationName self, ProcedureArg f, V l) {
    non_empty_list(self.upper, l);
    return marlib::argmin([&f](const Value& x) { return f({x}); }, l);
  });
  ops.define("argmax", {"f", "list"}, [](OperationName self, ProcedureArg f, V l) {
    non_empty_list(self.upper, l);
    return marlib::argmax([&f](const Value& x) { return f({x}); }, l);
  });
  ops.define("classify", {"x", "prototypes", "distance"},
             [](OperationName self, V x, V prototypes, ProcedureArg distance) {
               // Only the kind of value is tested. An empty list passes and goes on to
               // marlib::classify.
               if (!list_p(prototypes)) runtime_error(self.upper, "Argument is not a LIST: ~s", prototypes);
               // Both values go to the program's procedure in the order received, which matters if
               // its distance is not symmetric.
               return marlib::classify(x, prototypes, [&distance](const Value& a, const Value& b) {
                 return distance({a, b});
               });
             });
  // Six names stand against seven lambda parameters because self is not counted. The name list and
  // the remaining parameters must stay in the same order.
  ops.define("similar-xs", {"prototype", "prototypes", "xs", "threshold", "key", "distance"},
             [](OperationName self, V prototype, V prototypes, V xs, V threshold, ProcedureArg key,
                ProcedureArg distance) {
               // The two lists are tested in argument order, so when both are wrong the message is
               // about prototypes. Neither key nor distance has been called by then.
               if (!list_p(prototypes)) runtime_error(self.upper, "Argument is not a LIST: ~s", prototypes);
               if (!list_p(xs)) runtime_error(self.upper, "Argument is not a LIST: ~s", xs);
               return marlib::similar_xs(
                   prototype, prototypes, xs, threshold, [&key](const Value& x) { return key({x}); },
                   [&distance](const Value& a, const Value& b) { return distance({a, b}); });
             });
  // Three procedures are called with one argument and distance with two, as the wrappers below
  // show. Each wrapper borrows its procedure only for the length of this call.
  ops.define("histogram-clusterer", {"xs", "minimum", "separation", "m", "q", "k", "distance"},
             [](OperationName self, V xs, V minimum, V separation, ProcedureArg m, ProcedureArg q, ProcedureArg k,
                ProcedureArg distance) {
               if (!list_p(xs)) runtime_error(self.upper, "Argument is not a LIST: ~s", xs);
               return marlib::histogram_clusterer(
                   xs, minimum, separation, [&m](const Value& x) { return m({x}); },
                   [&q](const Value& x) { return q({x}); }, [&k](const Value& x) { return k({x}); },
                   [&distance](const Value& a, const Value& b) { return distance({a, b}); });
             });
  ops.define("subsample-ppm-that", {"predicate", "ppm", "step", "first-column"},
             [](OperationName self, ProcedureArg predicate, V p, int step, int first) -> Value {
               // The same guard as in subsample-ppm, placed before the image is converted and
               // before the predicate can run.
               if (step <= 0) runtime_error(self.upper, "Step is not positive: ~s", Value(step));
               // The predicate gives a runtime value, and truthy() reduces it to the bool that the
               // C++ side tests. The colour arrives as one argument, not as three numbers.
               return marlib::subsample_ppm_that([&predicate](const Value& rgb) { return predicate({rgb}).truthy(); },
                                                 ppm_from_value(p), step, first);
             });

  // Video ports and video files.
  register_video_operations(ops);

  // The colour scales and the image size.
  ops.define_global("*max-red*", [] { return Value(max_red); });
  // Each scale is given as a function that boxes the constant when called, so no address of a C++
  // variable is handed over.
  ops.define_global("*max-green*", [] { return Value(max_green); });
  ops.define_global("*max-blue*", [] { return Value(max_blue); });
  ops.define_global("*max-grey*", [] { return Value(max_grey); });
  ops.define_global("*max-hue*", [] { return Value(max_hue); });
  ops.define_global("*max-saturation*", [] { return Value(max_saturation); });
  ops.define_global("*max-value*", [] { return Value(max_value); });
  // Unlike the scales, the image size is registered by address, so the name is tied to the C++
  // variable itself and not to a copy of its value at registration. The variable must live as long
  // as the table does.
  ops.define_variable("*width*", &marlib::width);
  ops.define_variable("*height*", &marlib::height);
}

}  // namespace caldrakit
