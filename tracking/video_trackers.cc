/*
 * Turns a video into a movie, a vector with one list of ellipses per frame. hst and cpt run frame
 * by frame through track, which passes each processor the previous grey image and a carried value;
 * the processor segments the frame by colour and motion, clusters the pixels into regions and fits
 * ellipses. hack_track, chmt and rfbt instead hand the whole video to other trackers and fetch the
 * result with get_ellipse_movie. The proximity clusterer is set up before frames are processed,
 * with the largest radius they will use. The last part converts console values to parameter
 * structs and back.
 */
#include "tracking/video_trackers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/correspondence.h"
#include "capture/frame_store.h"
#include "capture/hack_tracker.h"
#include "capture/table_movies.h"
#include "capture/tracker.h"
#include "core/derived_names.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/operations.h"
#include "core/printer.h"
#include "geometry/ellipse.h"
#include "geometry/vectors.h"
#include "images/colour.h"
#include "images/filters.h"
#include "images/native_array.h"
#include "images/normal_flow.h"
#include "images/pixel_stats.h"
#include "images/planes.h"
#include "images/image_operations.h"
#include "images/video.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "tracking/chmt.h"
#include "tracking/colour_stats.h"
#include "tracking/template_tracker.h"

namespace marlib {

using namespace caldrakit;

namespace {

// The frame count given when track opens its output, because track reads until the input ends and
// does not ask for the length first. It also sets the limit for the warning after the loop.
constexpr int kTrackedFrames = 5000;

// The frame counter of the progress messages, while the application
// window exists.
class Progress {
 public:
  // The length is looked up just when there is a window to report to; otherwise total_ stays 0 and
  // next does nothing.
  Progress(const std::string& pathname, const std::string& format) {
    if (caldrakit::window != 0) total_ = video_file_length(pathname, format);
  }
  void next() {
    if (caldrakit::window == 0) return;
    // A total of 0 gives 0 percent instead of a division by zero, and 100LL makes the product a
    // long long. After 50 of 200 frames this is 100 * 50 / 200 = 25.
    const long long percent = total_ > 0 ? 100LL * done_ / total_ : 0;
    // The count is shown before it is raised, so the first of 200 frames reports 0 and the last
    // 199, or 99 percent.
    message(format_to_string("Frame ~s out of ~s (~s%)", std::vector<Value>{Value(done_), Value(total_), make_integer(percent)}));
    ++done_;
  }

 private:
  int total_ = 0, done_ = 0;
};

// Builds a fresh list and changes neither argument. Each walk stops at the first thing that is not
// a pair, so #F or an empty list adds nothing; track relies on this when early is still #F.
Value append_lists(const Value& a, const Value& b) {
  std::vector<Value> out;
  for (Value p = a; pair_p(p); p = cdr(p)) out.push_back(car(p));
  for (Value p = b; pair_p(p); p = cdr(p)) out.push_back(car(p));
  return list_from(out);
}

}  // namespace

// The one place that names tracked videos: track, hack_track, chmt and rfbt all take their output
// name from here.
std::string tracked_video_pathname(const std::string& pathname, const std::string& format) {
  return derived_pathname(strip_extension(pathname), "-tracked", format);
}

// Runs the processor over the video in frame order and collects the object lists. The processor
// may paint the frame it is given, and the painted frame is what gets written.
Value track(const std::string& pathname, const std::string& format, bool write, const FrameProcessor& processor) {
  // Open the input, and the tracked video when it is to be written.
  VideoInputPort in = open_video_input_file(pathname, format);
  const std::string output = write ? tracked_video_pathname(pathname, format) : std::string();
  VideoOutputPort out;
  if (write) out = open_video_output_file(output, format, kTrackedFrames);
  // Every frame through the processor, each copied to the tracked video.
  std::optional<Pgm> a;
  // b is what the processor hands itself from frame to frame. early keeps the first truthy carried
  // value of a frame that had a previous image, for use on frame 0 after the loop.
  Value b = kFalse, early = kFalse;
  std::vector<Value> lists;
  int written = 0;
  while (std::optional<Ppm> frame = read_ppm_from_video_input_port(in)) {
    FrameResult r = processor(*frame, a, b);
    // This must come before a is replaced, because it asks whether the frame just processed had a
    // previous image. For a processor that returns a grey image each time, frame 1 is the first to
    // qualify.
    if (a && !early.truthy()) early = r.carried;
    // A result without a grey image empties a, so the next frame is treated as having no
    // predecessor.
    a = std::move(r.grey);
    lists.push_back(r.objects);
    b = r.carried;
    if (write) {
      write_pnm_to_video_output_port(Image(*frame), out);
      // Counts the frames handed to the output port, which the warning below compares with the
      // limit: 5200 frames exceed 5000, while exactly 5000 do not.
      ++written;
    }
  }
  // Close both videos.
  if (write) close_video_output_port(out);
  close_video_input_port(in);
  if (write && format == "Mpeg1" && written > kTrackedFrames) {
    flush_stdout();
    std::fprintf(stderr, "%s: only the first %d of %d frames were written\n", output.c_str(), kTrackedFrames, written);
  }
  // One frame has no second frame to give the first its moving
  // objects: no movie.
  if (lists.size() < 2) return make_vector({});
  // Frame 0 could not show motion, having nothing to compare with, so it borrows the carried
  // objects kept in early. With hst these are moving ellipses found at frame 1, placed ahead of
  // frame 0's own colour ellipses.
  lists[0] = append_lists(early, lists[0]);
  return make_vector(std::move(lists));
}

// ---------------------------------------------------------------------------
// Shared steps of the processors.

namespace {

using Regions = std::vector<Cluster>;

// The pixels' points as a bitmap of the frame's size.
Pbm bitmap_of(const Value& pixels, int height, int width) {
  std::vector<Point> points;
  for (Value p = pixels; pair_p(p); p = cdr(p))
    points.emplace_back(Num(static_cast<int>(pixel_x(car(p)).fixnum_value())),
                        Num(static_cast<int>(pixel_y(car(p)).fixnum_value())));
  // The size goes in as height, then width, although the points themselves are x, then y.
  return points_to_pbm_of_size(points, height, width);
}

// The proximity regions of the bitmap with at least `least` points, added
// to the end of out.
void add_regions(const Pbm& bitmap, int radius, int least, Regions& out) {
  // The clusters belong to this call's temporary result, so those that are large enough are moved
  // out and not copied. A cluster of exactly `least` points is kept.
  for (Cluster& c : c_pbm_proximity_clusterer(bitmap, radius))
    if (static_cast<int>(c.size()) >= least) out.push_back(std::move(c));
}

// Serves as the motion bitmap of a frame without a predecessor, so that the painting step can read
// a bitmap of the frame's size in either case.
Pbm no_motion(const Ppm& frame) { return Pbm{frame.raw, Plane(frame.height(), frame.width(), SampleKind::Bit)}; }

// pgm_constant takes width before height, the reverse of Plane and points_to_pbm_of_size.
void paint_white(Ppm& frame) { inject_pnm(Image(pgm_constant(frame.width(), frame.height(), Value(max_grey))), frame); }

// Sets the listed pixels to one colour. The planes are addressed by row and then column, so y
// comes first, and the coordinates must lie inside the frame.
void paint_pixels(Ppm& frame, const Value& pixels, int r, int g, int b) {
  for (Value p = pixels; pair_p(p); p = cdr(p)) {
    const int x = static_cast<int>(pixel_x(car(p)).fixnum_value()), y = static_cast<int>(pixel_y(car(p)).fixnum_value());
    frame.red.set_integer(y, x, r);
    frame.green.set_integer(y, x, g);
    frame.blue.set_integer(y, x, b);
  }
}

// Keeps the order of the regions, so the ellipses of one colour class stay together.
Value ellipses_of(const Regions& regions) {
  std::vector<Value> out;
  out.reserve(regions.size());
  for (const Cluster& c : regions) out.push_back(ellipse_to_value(points_to_ellipse(c)));
  return list_from(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// hst.

FrameResult hst_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const Value& carried,
                              const HstParameters& p) {
  const int height = frame.height(), width = frame.width();
  // The coloured pixels and the grey image.
  Pbm coloured = ppm_to_coloured_pbm(frame, p.saturation_threshold, p.value_threshold);
  // Taken before any painting, since this image becomes the next frame's predecessor and the flow
  // must compare camera pictures, not classification pictures.
  Pgm grey = ppm_to_pgm(frame);
  Value pixels = pbm_pixels(coloured, frame);
  // Hue prototypes that enough pixels support, in ascending order.
  std::vector<int> hues;
  for (Value q = pixels; pair_p(q); q = cdr(q)) hues.push_back(static_cast<int>(pixel_hue(car(q)).fixnum_value()));
  // These are candidates only. Each has to show below that at least minimum_count pixels are
  // assigned to it when all candidates are in the list.
  std::vector<int> clusters = c_histogram_clusterer(hues, p.hue_bin_width, p.minimum_count, p.hue_separation);
  std::vector<Value> cluster_values;
  for (int c : clusters) cluster_values.push_back(Value(c));
  const Value all = list_from(cluster_values);
  std::vector<int> prototypes;
  for (int c : clusters)
    if (static_cast<int>(length(pixels_with_similar_hue(Value(c), all, pixels, Value(p.hue_separation)))) >=
        p.minimum_count)
      prototypes.push_back(c);
  // Ascending order fixes the order of the classes, of the regions and so of the ellipses in the
  // result.
  std::sort(prototypes.begin(), prototypes.end());
  std::vector<Value> prototype_values;
  for (int c : prototypes) prototype_values.push_back(Value(c));
  // The classes are formed anew against this shorter list, so a class may differ from the set of
  // pixels that was counted for the same hue above.
  const Value survivors = list_from(prototype_values);
  // Hue regions.
  std::vector<Value> classes;
  Regions regions;
  for (int c : prototypes) {
    classes.push_back(pixels_with_similar_hue(Value(c), survivors, pixels, Value(p.hue_separation)));
    // One class can give several regions, since pixels of like hue that lie apart form separate
    // clusters. minimum_count is applied again here, to each cluster by itself.
    add_regions(bitmap_of(classes.back(), height, width), p.colour_proximity, p.minimum_count, regions);
  }
  // Motion: normal flow against the previous frame, away from colour.
  Pbm motion = no_motion(frame);
  if (previous) {
    // The old way computes a flow image and thresholds it in a second step, and it alone uses
    // initial_maximum; the other way does both in one call.
    Pbm flow = p.old ? pgm_to_pbm(old_normal_flow_magnitude(*previous, grey, p.flow_gradient_threshold,
                                                            p.flow_smoothing, p.initial_maximum),
                                  p.flow_threshold)
                     : c_threshold_normal_flow_magnitude(*previous, grey, p.flow_gradient_threshold, p.flow_smoothing,
                                                         p.flow_threshold);
    // Coloured pixels are taken out of the motion, so a coloured object that moves is not also
    // reported as a moving region at the same pixels.
    motion = pbm_and(flow, pbm_not(coloured));
  }
  // Moving regions.
  Regions moving;
  if (previous) add_regions(motion, p.motion_proximity, p.least_motion_points, moving);
  // The picture of the classification, when it is written.
  if (p.write) {
    // Painting destroys the input picture, so it waits until the colour classes and the motion
    // have been worked out.
    paint_white(frame);
    for (std::size_t i = 0; i < prototypes.size(); ++i) {
      // Each class is drawn in its own hue at full saturation and value, which makes the classes
      // easy to tell apart.
      Rgb rgb = hsv_to_rgb(prototypes[i], max_saturation, max_value);
      paint_pixels(frame, classes[i], rgb.red, rgb.green, rgb.blue);
    }
    // One byte per pixel, row after row: pixel (x, y) sits at y * width + x. Motion is drawn last,
    // in black on the white ground.
    const std::uint8_t* m = motion.bitmap.bytes();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (m[static_cast<std::size_t>(y) * width + x]) {
          frame.red.set_integer(y, x, 0);
          frame.green.set_integer(y, x, 0);
          frame.blue.set_integer(y, x, 0);
        }
  }
  // Ellipses of the colour regions, then of the moving ones.
  Value colour_ellipses = ellipses_of(regions), moving_ellipses = ellipses_of(moving);
  FrameResult r;
  r.grey = std::move(grey);
  r.objects = append_lists(colour_ellipses, moving_ellipses);
  // In the old mode only this frame's moving ellipses are carried and none are repeated in later
  // frames.
  if (p.old) {
    r.carried = moving_ellipses;
  } else {
    // Moving objects, once seen, stay at their last place in still frames.
    if (moving.empty() && carried.truthy()) r.objects = append_lists(r.objects, carried);
    // If frame 7 has a moving ellipse m and frames 8 and 9 have none, both list m again, because
    // the carried value passes through unchanged until new motion replaces it. With nothing seen
    // yet the value becomes the empty list.
    r.carried = !moving.empty() ? moving_ellipses : (carried.truthy() ? carried : Value::nil());
  }
  return r;
}

// Runs hst_process_frame over a whole video. The progress counter lives here, and the lambda may
// hold it by reference because track finishes before this returns.
Value hst(const std::string& pathname, const std::string& format, const HstParameters& p) {
  Progress progress(pathname, format);
  // Colour and motion regions use different radii with the same clusterer, so it is set up once
  // for the larger of the two, before the first frame.
  setup_proximity_clusterer(std::max(p.colour_proximity, p.motion_proximity));
  return track(pathname, format, p.write, [&](Ppm& frame, const std::optional<Pgm>& previous, const Value& carried) {
    progress.next();
    return hst_process_frame(frame, previous, carried, p);
  });
}

// ---------------------------------------------------------------------------
// cpt and cpt_hue.

namespace {

// What both cpt variants share: the grey image for the next frame's flow, and the point clusters
// that each variant turns into its own kind of object.
struct CptRegions {
  Pgm grey;
  Regions regions;
};

// Builds a mask of foreground and moving pixels, clusters their chromaticities into prototypes,
// and splits each prototype's pixels into proximity regions. Unlike hst_process_frame, it lets
// motion and colour feed one set of regions. With write set, the frame is repainted as a side
// effect.
CptRegions cpt_regions(Ppm& frame, const std::optional<Pgm>& previous, const CptParameters& p) {
  const int height = frame.height(), width = frame.width();
  Pgm grey = ppm_to_pgm(frame);
  // Foreground: far enough from every background mean.
  std::vector<std::pair<double, double>> means;
  for (Value m = p.background_means; pair_p(m); m = cdr(m))
    means.emplace_back(number_value(vector_ref(car(m), 0)), number_value(vector_ref(car(m), 1)));
  // The starting contents do not matter, as the loop below assigns every pixel.
  Pbm mask{frame.raw, Plane(height, width, SampleKind::Bit)};
  std::uint8_t* f = mask.bitmap.bytes();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Chromaticity cd = rgb_to_cd(frame.red.real(y, x), frame.green.real(y, x), frame.blue.real(y, x));
      bool foreground = true;
      for (const auto& [r, g] : means) {
        const double dr = cd.r - r, dg = cd.g - g;
        // The test is strict, so a pixel at exactly the limit is foreground. For a mean of (85,
        // 85) and a pixel at (88, 89) the distance is the root of 9 + 16, which is 5: background
        // with a limit of 6, foreground with a limit of 5. An empty list of means makes the whole
        // frame foreground.
        if (std::sqrt(dr * dr + dg * dg) < p.foreground_distance) {
          foreground = false;
          break;
        }
      }
      f[static_cast<std::size_t>(y) * width + x] = foreground;
    }
  // Motion joins the foreground; the left strip is masked out when asked.
  if (previous)
    mask = pbm_or(mask, c_threshold_normal_flow_magnitude(*previous, grey, p.flow_gradient_threshold, p.flow_smoothing,
                                                          p.flow_threshold));
  // Done after the motion is joined in, so moving pixels in the leftmost 16 columns go too. min
  // keeps the loop inside the row of a frame narrower than that.
  if (p.strip) {
    std::uint8_t* m = mask.bitmap.bytes();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < std::min(16, width); ++x) m[static_cast<std::size_t>(y) * width + x] = 0;
  }
  // Chromaticity prototypes, truncated to integers.
  Value pixels = pbm_pixels(mask, frame);
  std::vector<Value> cds;
  for (Value q = pixels; pair_p(q); q = cdr(q)) cds.push_back(pixel_to_cd(car(q)));
  std::vector<Value> prototypes;
  // A prototype of (85.7, 90.2) becomes (85, 90). The integers are needed by the painting step,
  // which reads the components as fixnums, and the same truncated values are used for the
  // similarity test.
  for (Value c = cd_histogram_clusterer(list_from(cds), p.r_bin_width, p.g_bin_width, Value(p.minimum_count),
                                        p.cd_threshold);
       pair_p(c); c = cdr(c))
    prototypes.push_back(
        make_vector({truncate_to_integer(vector_ref(car(c), 0)), truncate_to_integer(vector_ref(car(c), 1))}));
  const Value all = list_from(prototypes);
  // Chromaticity regions.
  CptRegions out{std::move(grey), {}};
  std::vector<Value> classes;
  for (const Value& prototype : prototypes) {
    // Same scheme as the hue classes: the prototype, all its rivals and the pixels go in, here
    // with the key and the distance supplied as functions on chromaticity vectors.
    classes.push_back(similar_xs(
        prototype, all, pixels, p.cd_threshold, [](const Value& x) { return pixel_to_cd(x); },
        [](const Value& a, const Value& b) { return distance(a, b); }));
    add_regions(bitmap_of(classes.back(), height, width), p.proximity, p.minimum_count, out.regions);
  }
  // The picture of the classification, when it is written.
  if (p.write) {
    paint_white(frame);
    // Blue is chosen so that the three components add up to top: with a top of 255, the prototype
    // (85, 90) is painted as 85, 90, 80.
    const int top = std::max({max_red, max_green, max_blue});
    for (std::size_t i = 0; i < prototypes.size(); ++i) {
      const int r = static_cast<int>(vector_ref(prototypes[i], 0).fixnum_value());
      const int g = static_cast<int>(vector_ref(prototypes[i], 1).fixnum_value());
      paint_pixels(frame, classes[i], r, g, top - r - g);
    }
  }
  return out;
}

}  // namespace

// The objects are plain ellipses. The carried value is the empty list, so track has nothing to add
// to frame 0 and no object outlives its frame.
FrameResult cpt_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const CptParameters& p) {
  CptRegions c = cpt_regions(frame, previous, p);
  return FrameResult{std::move(c.grey), ellipses_of(c.regions), Value::nil()};
}

// Same regions as cpt_process_frame, but each object pairs the region's mean hue with its ellipse.
// cpt_hue takes these pairs apart again after the run.
FrameResult cpt_hue_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const CptParameters& p) {
  CptRegions c = cpt_regions(frame, previous, p);
  std::vector<Value> objects;
  for (const Cluster& region : c.regions) {
    std::vector<int> hues;
    hues.reserve(region.size());
    for (const Point& q : region) {
      const int x = static_cast<int>(q.x.v), y = static_cast<int>(q.y.v);
      hues.push_back(rgb_to_hsv(frame.red.real(y, x), frame.green.real(y, x), frame.blue.real(y, x)).hue);
    }
    objects.push_back(make_coloured_ellipse(Value(hue_mu(hues)), ellipse_to_value(points_to_ellipse(region))));
  }
  return FrameResult{std::move(c.grey), list_from(objects), Value::nil()};
}

namespace {
// The common driver of both variants. One radius is in use, so the clusterer is set up for exactly
// that, and the carried value is ignored.
Value run_cpt(const std::string& pathname, const std::string& format, const CptParameters& p, bool hue) {
  Progress progress(pathname, format);
  setup_proximity_clusterer(p.proximity);
  return track(pathname, format, p.write, [&](Ppm& frame, const std::optional<Pgm>& previous, const Value&) {
    progress.next();
    return hue ? cpt_hue_process_frame(frame, previous, p) : cpt_process_frame(frame, previous, p);
  });
}
}  // namespace

Value cpt(const std::string& pathname, const std::string& format, const CptParameters& p) {
  return run_cpt(pathname, format, p, false);
}

Value cpt_hue(const std::string& pathname, const std::string& format, const CptParameters& p) {
  // The movie holds coloured ellipses at this point. The loop splits it into two vectors of the
  // same shape, so the hue at place k of frame t belongs to the ellipse at place k of frame t.
  Value movie = run_cpt(pathname, format, p, true);
  std::vector<Value> hues, ellipses;
  for (const Value& frame : vector_elements(movie)) {
    std::vector<Value> h, e;
    for (Value q = frame; pair_p(q); q = cdr(q)) {
      h.push_back(coloured_ellipse_colour(car(q)));
      e.push_back(coloured_ellipse_ellipse(car(q)));
    }
    hues.push_back(list_from(h));
    ellipses.push_back(list_from(e));
  }
  // The hues go to a file named after the video with the extension colour, and only the ellipses
  // are returned, so cpt_hue gives its caller the same kind of movie as cpt. A video of fewer than
  // two frames writes an empty vector.
  write_object_to_file(make_vector(std::move(hues)), replace_extension(pathname, "colour"));
  return make_vector(std::move(ellipses));
}

// ---------------------------------------------------------------------------
// hack_track.

Value hack_track(const std::string& pathname, const std::string& format, int colour_mass, int colour_proximity,
                 double motion_threshold, int motion_mass, int motion_proximity, bool write) {
  // The video must fit the tables before anything is made.
  const int n = video_file_length(pathname, format);
  // Checked before the frame store is started, so a video that is too long stops here with nothing
  // set up.
  if (n > kTrackerSlots) panic("Video file has more than 5400 frames");
  // The first frame is read by itself just for its size, which the store needs before the frames
  // are loaded in the loop below.
  std::optional<Ppm> first = video_file_frame_to_ppm(pathname, format, 0);
  if (n == 0 || !first) panic("Video file has no frames");
  const int height = first->height(), width = first->width();
  // Every frame into the frame store.
  meteor_startup_offline(height, width, 2 * n, 0);
  call_with_video_input_file(pathname, format, [&](VideoInputPort port) {
    for (int t = 0; t < n; ++t) {
      std::optional<Ppm> frame = read_ppm_from_video_input_port(port);
      // The loop trusts the length found earlier, so a video that ends before frame n stops the
      // run.
      if (!frame) panic("Video file has no frames");
      meteor_ppm_to_frame(t, *frame);
    }
    return Value::undefined();
  });
  // Track.
  meteor_hack_track(0, n, n, colour_mass, colour_proximity, motion_threshold, motion_mass, motion_proximity);
  // The tracked video, when asked for.
  if (write)
    call_with_video_output_file(tracked_video_pathname(pathname, format), format, n, [&](VideoOutputPort port) {
      // The store was opened with 2 * n places: 0 to n - 1 hold the input and the pictures for the
      // output start at n. For 300 frames, output frame 0 is read from place 300.
      for (int t = 0; t < n; ++t) write_pnm_to_video_output_port(Image(meteor_frame_to_ppm(n + t)), port);
      return Value::undefined();
    });
  // The ellipse movie.
  Value movie = get_ellipse_movie(0, n);
  // The store is shut down last, after both the pictures and the movie have been fetched.
  meteor_shutdown_offline();
  return movie;
}

// ---------------------------------------------------------------------------
// chmt and rfbt.

namespace {
// chmt and rfbt pass their motion threshold on as a whole-number square, while hack_track passes
// its own as given. The fraction is cut off: 2.5 gives 6.25 and then 6, and 0.9 gives 0.
int squared(double t) { return static_cast<int>(t * t); }
}  // namespace

Value chmt(const std::string& pathname, const std::string& format, double exclusion_radius, int hue_bin_width,
           int colour_mass, int hue_merge_distance, int colour_proximity, double motion_threshold, int motion_mass,
           int motion_proximity, bool write, bool strip, const Value& excluded) {
  // The input name is the pathname with its extension replaced by the format, so the extension the
  // caller gave has no effect on which file is opened.
  const std::string input = replace_extension(pathname, format), output = tracked_video_pathname(pathname, format);
  const int type = video_type_enum(format);
  std::vector<std::pair<double, double>> cds;
  // The chromaticities are divided by 255, as is the exclusion radius in the call below, so both
  // stay on one scale: (51, 102) becomes (0.2, 0.4).
  for (Value p = excluded; pair_p(p); p = cdr(p))
    cds.emplace_back(number_value(vector_ref(car(p), 0)) / 255, number_value(vector_ref(car(p), 1)) / 255);
  const int n = static_cast<int>(cds.size());
  // Two plain arrays carry the red and green parts in step. They belong to this function and are
  // freed right after the call, which has to be finished with them by then.
  double* red = make_c_real_vector(n);
  double* green = make_c_real_vector(n);
  for (int i = 0; i < n; ++i) red[i] = cds[static_cast<std::size_t>(i)].first, green[i] = cds[static_cast<std::size_t>(i)].second;
  const int frames = chmt(input.c_str(), output.c_str(), type, exclusion_radius / 255, hue_bin_width, colour_mass,
                          hue_merge_distance, colour_proximity, squared(motion_threshold), motion_mass,
                          motion_proximity, write ? 1 : 0, strip ? 1 : 0, n, red, green);
  free_c_real_vector(red);
  free_c_real_vector(green);
  // The call returned the number of frames, and that sets the range of the movie to fetch.
  return get_ellipse_movie(0, frames);
}

// Passes the arguments on in the same pattern as chmt; the four unused values go along as they
// were given.
Value rfbt(const std::string& pathname, const std::string& format, const RfbtArguments& a) {
  const std::string input = replace_extension(pathname, format), output = tracked_video_pathname(pathname, format);
  const int frames = rfbt(input.c_str(), output.c_str(), video_type_enum(format), a.radius1, a.radius2, a.radius3,
                          a.step, a.jump_threshold, a.template_memory, a.colour_mass, a.colour_proximity,
                          squared(a.motion_threshold), a.motion_mass, a.motion_proximity, a.unused[0], a.unused[1],
                          a.unused[2], a.unused[3], a.write ? 1 : 0);
  return get_ellipse_movie(0, frames);
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

int int_arg(const Value& v, const char* op) { return Arg<int>::from(v, op); }
double real_arg(const Value& v, const char* op) { return Arg<double>::from(v, op); }

// #F means there is no previous frame, and the processors then leave out the motion step.
std::optional<Pgm> previous_of(const Value& previous) {
  if (!previous.truthy()) return std::nullopt;
  return pgm_from_value(previous);
}

// Stores the painted planes back into the frame's record.
void store_planes(const Value& record, const Ppm& frame) {
  // Puts the planes into the caller's own record, so the console sees the painting without being
  // given a new frame. The processors paint only with write set, and the callers below store only
  // then.
  set_ppm_red(record, frame.red.to_value());
  set_ppm_green(record, frame.green.to_value());
  set_ppm_blue(record, frame.blue.to_value());
}

}  // namespace

// Reads fourteen settings by position, in the order of the console's name list, so the span must
// hold at least that many. Flags are read by truthiness and the rest are converted by type.
HstParameters hst_parameters(std::span<const Value> a, const char* op) {
  HstParameters p;
  p.saturation_threshold = real_arg(a[0], op);
  p.value_threshold = real_arg(a[1], op);
  p.hue_bin_width = int_arg(a[2], op);
  p.minimum_count = int_arg(a[3], op);
  p.hue_separation = int_arg(a[4], op);
  p.colour_proximity = int_arg(a[5], op);
  p.flow_gradient_threshold = real_arg(a[6], op);
  p.flow_smoothing = int_arg(a[7], op);
  p.flow_threshold = real_arg(a[8], op);
  p.initial_maximum = real_arg(a[9], op);
  p.least_motion_points = int_arg(a[10], op);
  p.motion_proximity = int_arg(a[11], op);
  p.write = a[12].truthy();
  p.old = a[13].truthy();
  // Checked once here, for the whole-video and single-frame forms alike, so the hue clusterer gets
  // a width of at least 1 from console calls.
  if (p.hue_bin_width <= 0) runtime_error(op, "Bin width is not positive: ~s", a[2]);
  return p;
}

// The counterpart for the twelve cpt settings, with the same bond to the order of the names.
CptParameters cpt_parameters(std::span<const Value> a, const char* op) {
  CptParameters p;
  p.foreground_distance = real_arg(a[0], op);
  p.minimum_count = int_arg(a[1], op);
  p.proximity = int_arg(a[2], op);
  p.flow_gradient_threshold = real_arg(a[3], op);
  p.flow_smoothing = int_arg(a[4], op);
  p.flow_threshold = real_arg(a[5], op);
  // The two bin widths and the threshold stay console values because the clusterer and the
  // similarity test take them in that form.
  p.r_bin_width = a[6];
  p.g_bin_width = a[7];
  p.cd_threshold = a[8];
  // The converted numbers are thrown away; the conversion is done for its type check, so that a
  // wrong argument is reported before any frame is processed.
  for (int i : {6, 7, 8}) (void)real_arg(a[i], op);
  p.write = a[9].truthy();
  p.strip = a[10].truthy();
  p.background_means = a[11];
  return p;
}

// The console form for a single frame. It unpacks the record, calls the overload above and returns
// the list of grey image, objects and carried value, the shape that the console's track expects
// from a processor.
Value hst_process_frame(const Value& frame, const Value& previous, const Value& carried, std::span<const Value> args) {
  const char* op = "HST-PROCESS-FRAME";
  HstParameters p = hst_parameters(args, op);
  Ppm f = ppm_from_value(frame);
  // No driver has run in this form, so the clusterer is set up on each call.
  setup_proximity_clusterer(std::max(p.colour_proximity, p.motion_proximity));
  FrameResult r = hst_process_frame(f, previous_of(previous), carried, p);
  if (p.write) store_planes(frame, f);
  // The grey image can be dereferenced without a test because hst_process_frame sets it on every
  // path.
  return list({to_value(*r.grey), r.objects, r.carried});
}

// Serves both console operations; hue picks the processor and also the name used in error reports.
// The third element is the empty list, there to keep the three-part shape.
Value cpt_process_frame(const Value& frame, const Value& previous, std::span<const Value> args, bool hue) {
  const char* op = hue ? "CPT-HUE-PROCESS-FRAME" : "CPT-PROCESS-FRAME";
  CptParameters p = cpt_parameters(args, op);
  Ppm f = ppm_from_value(frame);
  setup_proximity_clusterer(p.proximity);
  FrameResult r = hue ? cpt_hue_process_frame(f, previous_of(previous), p) : cpt_process_frame(f, previous_of(previous), p);
  if (p.write) store_planes(frame, f);
  return list({to_value(*r.grey), r.objects, r.carried});
}

}  // namespace marlib
