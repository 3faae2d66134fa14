/*
 * Converts images between kinds, reads and paints pixels, builds bit masks, turns masks into point
 * lists and back, and copies frame ranges between video files. The work is done by functions on
 * typed images, whose planes are shared handles, so painting through one handle shows in the
 * others. The overloads on Value at the end mostly convert their arguments, call the typed
 * function of the same name and convert the result back. Those that paint into a ppm instead write
 * straight into the matrices of the caller's record, because a converted plane has its own storage
 * and the caller would not see the change.
 */
#include "images/image_operations.h"

#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/sort.h"
#include "images/colour.h"
#include "images/native_array.h"
#include "images/pixel_stats.h"
#include "images/planes.h"
#include "images/video.h"

namespace marlib {

using caldrakit::Plane;
using caldrakit::SampleKind;

namespace {

// Stops with a run-time error that names op unless v is a fixnum, so callers can use the result
// directly as a coordinate or radius.
int integer_of(const Value& v, const char* op) {
  if (!v.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", v);
  return static_cast<int>(v.fixnum_value());
}

// The channels stay distinct only if the three planes have separate storage. Where they are one
// plane, as in a ppm made from a pgm, the blue sample written last is what all three read back.
void set_rgb(Ppm& ppm, int y, int x, const Value& r, const Value& g, const Value& b) {
  ppm.red.set(y, x, r);
  ppm.green.set(y, x, g);
  ppm.blue.set(y, x, b);
}

}  // namespace

// The result is a new vector, so storing into it does not alter the image; use ppm_rgb_set for
// that.
Value ppm_rgb_ref(const Ppm& ppm, int row, int column) {
  return caldrakit::make_vector({ppm.red.at(row, column), ppm.green.at(row, column), ppm.blue.at(row, column)});
}

// The three parts of rgb are taken out before the first plane is written.
void ppm_rgb_set(Ppm& ppm, int row, int column, const Value& rgb) {
  set_rgb(ppm, row, column, rgb_red(rgb), rgb_green(rgb), rgb_blue(rgb));
}

// A Ppm comes back as a copy of the struct whose planes still share storage with the argument, so
// painting the result also paints the source. Call copy() on the planes first where that matters.
Ppm pnm_to_ppm(const Image& image) {
  if (auto* c = std::get_if<Ppm>(&image)) return *c;
  if (auto* g = std::get_if<Pgm>(&image)) return caldrakit::pgm_to_ppm(*g);
  return caldrakit::pbm_to_ppm(std::get<Pbm>(image));
}

// As in pnm_to_ppm, an image already of the wanted kind is returned with its plane shared. The
// final std::get cannot fail, because Pbm is the one alternative left.
Pgm pnm_to_pgm(const Image& image) {
  if (auto* c = std::get_if<Ppm>(&image)) return caldrakit::ppm_to_pgm(*c);
  if (auto* g = std::get_if<Pgm>(&image)) return *g;
  return caldrakit::pbm_to_pgm(std::get<Pbm>(image));
}

// Scans column by column and conses onto the front, so the list runs backwards: a 2 x 2 mask with
// all bits set gives the points (1 1), (1 0), (0 1), (0 0). The ppm must cover each set bit of the
// mask.
Value pbm_pixels(const Pbm& mask, const Ppm& ppm) {
  Value pixels = Value::nil();
  for (int x = 0; x < mask.width(); ++x)
    for (int y = 0; y < mask.height(); ++y) {
      if (!mask.bitmap.bit(y, x)) continue;
      // The samples are fetched twice on purpose: at() keeps the exact value for the pixel record,
      // while real() supplies the floating-point number that the HSV conversion needs.
      Value r = ppm.red.at(y, x), g = ppm.green.at(y, x), b = ppm.blue.at(y, x);
      caldrakit::Hsv hsv = caldrakit::rgb_to_hsv(ppm.red.real(y, x), ppm.green.real(y, x), ppm.blue.real(y, x));
      pixels = caldrakit::cons(make_pixel(Value(x), Value(y), Value(hsv.hue), Value(hsv.saturation), Value(hsv.value),
                                          r, g, b),
                               pixels);
    }
  return pixels;
}

// The predicate sees the same rgb vector that goes into the list. Samples come out in reverse scan
// order, the last column first and the bottom row first within it.
Value subsample_ppm_that(caldrakit::FunctionRef<bool(const Value&)> predicate, const Ppm& ppm, int step,
                         int first_column) {
  // A step of zero would never advance the loops below, and a negative one would run to negative
  // indices.
  if (step <= 0) caldrakit::runtime_error("SUBSAMPLE-PPM", "Step is not positive: ~s", Value(step));
  Value samples = Value::nil();
  for (int x = 0; x < ppm.width(); x += step) {
    // Skipping here, rather than starting at first_column, keeps the grid anchored at column 0.
    // With step 4, first_column 6 and width 16 the columns used are 8 and 12, not 6, 10 and 14.
    if (x < first_column) continue;
    for (int y = 0; y < ppm.height(); y += step) {
      Value rgb = ppm_rgb_ref(ppm, y, x);
      if (predicate(rgb)) samples = caldrakit::cons(rgb, samples);
    }
  }
  return samples;
}

Value subsample_ppm(const Ppm& ppm, int step, int first_column) {
  return subsample_ppm_that([](const Value&) { return true; }, ppm, step, first_column);
}

// Pastes the source with its top left corner on that of the target. The loops follow the source's
// size, so a larger target keeps its remaining cells, and a target must be at least as large as
// the source. Samples are copied as they are, with no scaling between different maxvals.
void inject_pnm(const Image& source, Ppm& target) {
  if (auto* c = std::get_if<Ppm>(&source)) {
    for (int y = 0; y < c->height(); ++y)
      for (int x = 0; x < c->width(); ++x) set_rgb(target, y, x, c->red.at(y, x), c->green.at(y, x), c->blue.at(y, x));
  } else if (auto* g = std::get_if<Pgm>(&source)) {
    for (int y = 0; y < g->height(); ++y)
      for (int x = 0; x < g->width(); ++x) {
        Value v = g->grey.at(y, x);
        set_rgb(target, y, x, v, v, v);
      }
  } else {
    const Pbm& b = std::get<Pbm>(source);
    // A bitmap has no sample values of its own, so a true bit becomes the maximum of each channel
    // and a false bit becomes 0 in all three.
    Value red(caldrakit::max_red), green(caldrakit::max_green), blue(caldrakit::max_blue), zero(0);
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x) {
        if (b.bitmap.bit(y, x))
          set_rgb(target, y, x, red, green, blue);
        else
          set_rgb(target, y, x, zero, zero, zero);
      }
  }
}

// Cells under false bits keep their colour. The mask may be smaller than the image and is laid on
// its top left corner.
void overwrite_pbm(const Pbm& mask, Ppm& ppm, const Value& rgb) {
  Value r = rgb_red(rgb), g = rgb_green(rgb), b = rgb_blue(rgb);
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x)
      if (mask.bitmap.bit(y, x)) set_rgb(ppm, y, x, r, g, b);
}

// Each pixel carries its own position and colour; its HSV fields are not consulted. If two pixels
// name the same cell, the later one in the list wins.
void overwrite_pixels(const Value& pixels, Ppm& ppm) {
  for (const Value& p : caldrakit::list_to_vector(pixels))
    set_rgb(ppm, integer_of(pixel_y(p), "OVERWRITE-PIXELS!"), integer_of(pixel_x(p), "OVERWRITE-PIXELS!"),
            pixel_red(p), pixel_green(p), pixel_blue(p));
}

// Like overwrite_pixels, but the pixels supply just their positions and one colour is used
// throughout.
void overwrite_pixels_as(const Value& pixels, Ppm& ppm, const Value& rgb) {
  Value r = rgb_red(rgb), g = rgb_green(rgb), b = rgb_blue(rgb);
  for (const Value& p : caldrakit::list_to_vector(pixels))
    set_rgb(ppm, integer_of(pixel_y(p), "OVERWRITE-PIXELS-AS!"), integer_of(pixel_x(p), "OVERWRITE-PIXELS-AS!"), r,
            g, b);
}

// Both comparisons are strict, so a pixel exactly at either threshold is left false. The
// thresholds are on the scale that rgb_to_hsv returns, and ppm.maxval plays no part.
Pbm ppm_to_coloured_pbm(const Ppm& ppm, double s, double v) {
  Pbm mask{ppm.raw, Plane(ppm.height(), ppm.width(), SampleKind::Bit)};
  // The plane was made as Bit, the kind bytes() requires here. This pointer is not index-checked,
  // so the loops must stay within the height and width the mask was made with.
  std::uint8_t* out = mask.bitmap.bytes();
  for (int y = 0; y < ppm.height(); ++y)
    for (int x = 0; x < ppm.width(); ++x) {
      caldrakit::Hsv hsv = caldrakit::rgb_to_hsv(ppm.red.real(y, x), ppm.green.real(y, x), ppm.blue.real(y, x));
      // The widening to std::size_t comes before the multiplication, so a large image cannot
      // overflow int. At width 640, cell (2, 5) is element 2 * 640 + 5 = 1285.
      out[std::size_t(y) * std::size_t(ppm.width()) + std::size_t(x)] = hsv.saturation > s && hsv.value > v;
    }
  return mask;
}

// Marks the pixels whose colours lie further apart than t, measured as straight-line distance in
// RGB. Differences of 3, 4 and 0 give 5, which is marked for t = 4.9 but not for t = 5. The
// arguments must agree in maxval and raw flag as well as size, since the mask takes both its size
// and its flag from a.
Pbm ppm_thresholded_absolute_difference(const Ppm& a, const Ppm& b, double t) {
  if (a.maxval != b.maxval || a.raw != b.raw || a.width() != b.width() || a.height() != b.height())
    caldrakit::panic("Arguments to PPM-THRESHOLDED-ABSOLUTE-DIFFERENCE are not matching PPMs");
  Pbm mask{a.raw, Plane(a.height(), a.width(), SampleKind::Bit)};
  std::uint8_t* out = mask.bitmap.bytes();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      double dr = a.red.real(y, x) - b.red.real(y, x), dg = a.green.real(y, x) - b.green.real(y, x),
             db = a.blue.real(y, x) - b.blue.real(y, x);
      out[std::size_t(y) * std::size_t(a.width()) + std::size_t(x)] = std::sqrt(dr * dr + dg * dg + db * db) > t;
    }
  return mask;
}

// Copies frames first to last inclusive, counted from 0, so first 10 and last 19 write 10 frames.
// If last is below first, no frame is written.
void convert_video_file(const std::string& input, const std::string& input_type, const std::string& output,
                        const std::string& output_type, int first, int last) {
  caldrakit::call_with_video_input_file(input, input_type, [&](caldrakit::VideoInputPort in) {
    // The port is read in sequence, so earlier frames have to be read and dropped to reach the
    // first wanted one.
    for (int i = 0; i < first; ++i) caldrakit::read_ppm_from_video_input_port(in);
    return caldrakit::call_with_video_output_file(output, output_type, 5000, [&](caldrakit::VideoOutputPort out) {
      for (int i = first; i <= last; ++i) {
        auto frame = caldrakit::read_ppm_from_video_input_port(in);
        // An input that ends before frame last is an error here, not a shorter output.
        if (!frame) caldrakit::fuck_up();
        caldrakit::write_pnm_to_video_output_port(Image(std::move(*frame)), out);
      }
      return Value::boolean(false);
    });
  });
  // An "Mpeg1" output keeps only the frames it was declared to hold.
  if (output_type == "Mpeg1" && last - first + 1 > 5000) {
    // Flushing first keeps output already printed ahead of the warning, which goes to a different
    // stream.
    caldrakit::flush_stdout();
    std::fprintf(stderr, "%s: only the first 5000 of %d frames were written\n",
                 caldrakit::default_extension(output, output_type).c_str(), last - first + 1);
  }
}

// Orders by row first and by column within a row, so (5 1) comes before (0 2). Equal points
// compare false both ways, the strict ordering a sort relies on.
bool point_lt(const Point& p, const Point& q) { return p.y.v < q.y.v || (p.y.v == q.y.v && p.x.v < q.x.v); }

// Sorts into the order of point_lt without removing duplicates.
std::vector<Point> normalize_points(const std::vector<Point>& points) { return caldrakit::sort(points, point_lt); }

// Keeps the points whose coordinates, cut to whole numbers, are multiples of the steps. With steps
// (2 3), the point (4 9) stays and (4 8) goes. Order and duplicates are preserved.
std::vector<Point> subsample_points(const std::vector<Point>& points, const Point& steps) {
  std::vector<Point> kept;
  long sx = long(steps.x.v), sy = long(steps.y.v);
  // The test follows the cut to long, so a fractional step below 1 counts as zero too. A remainder
  // by zero is undefined in C++, hence the explicit error.
  if (sx == 0 || sy == 0) caldrakit::runtime_error("SUBSAMPLE-POINTS", "Division by zero");
  for (const Point& p : points)
    if (long(p.x.v) % sx == 0 && long(p.y.v) % sy == 0) kept.push_back(p);
  return kept;
}

std::vector<Point> pbm_to_points(const Pbm& mask) {
  std::vector<Point> points;
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x)
      if (mask.bitmap.bit(y, x)) points.push_back(Point(x, y));
  return normalize_points(points);
}

// The mask is just large enough for the largest coordinates: (3 1) and (0 4) give width 4 and
// height 5. Coordinates must not be negative, and an empty list gives a 1 x 1 mask with its bit
// false. Duplicates merge into one bit, so going back through pbm_to_points yields each point
// once, sorted.
Pbm points_to_pbm(const std::vector<Point>& points) {
  int width = 0, height = 0;
  for (const Point& p : points) {
    width = std::max(width, int(p.x.v));
    height = std::max(height, int(p.y.v));
  }
  Pbm mask{true, Plane(height + 1, width + 1, SampleKind::Bit)};
  for (const Point& p : points) mask.bitmap.set_bit(int(p.y.v), int(p.x.v), true);
  return mask;
}

// The setup call comes before the clustering and must be given the same radius. Because the points
// pass through a mask, their order and repetitions do not reach the clusterer.
std::vector<Cluster> points_proximity_clusterer(const std::vector<Point>& points, int radius) {
  setup_proximity_clusterer(radius);
  return c_pbm_proximity_clusterer(points_to_pbm(points), radius);
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

// Cell (y, x) of a matrix value, checked as vector-ref checks.
void matrix_set(const Value& m, int y, int x, const Value& v) {
  caldrakit::vector_set(caldrakit::vector_ref(m, y), x, v);
}

// Writes red, green and blue into a ppm record's matrices.
void record_rgb_set(const Value& ppm, int y, int x, const Value& r, const Value& g, const Value& b) {
  // The stores go into the record's own rows, so other holders of these matrices see them. If one
  // matrix serves several channels, blue, stored last, is what remains.
  matrix_set(caldrakit::ppm_red(ppm), y, x, r);
  matrix_set(caldrakit::ppm_green(ppm), y, x, g);
  matrix_set(caldrakit::ppm_blue(ppm), y, x, b);
}

// Keeps the list's order; points_value does the reverse conversion.
std::vector<Point> points_of(const Value& points) {
  std::vector<Point> out;
  for (const Value& p : caldrakit::list_to_vector(points)) out.push_back(caldrakit::point_from_value(p));
  return out;
}

Value points_value(const std::vector<Point>& points) {
  std::vector<Value> out;
  for (const Point& p : points) out.push_back(caldrakit::point_to_value(p));
  return caldrakit::list_from(out);
}

}  // namespace

// Looks the cell up directly in the three matrices, which avoids converting the whole image to
// planes for one pixel.
Value ppm_rgb_ref(const Value& ppm, const Value& row, const Value& column) {
  int y = integer_of(row, "PPM-RGB-REF"), x = integer_of(column, "PPM-RGB-REF");
  auto cell = [&](const Value& m) { return caldrakit::vector_ref(caldrakit::vector_ref(m, y), x); };
  return caldrakit::make_vector(
      {cell(caldrakit::ppm_red(ppm)), cell(caldrakit::ppm_green(ppm)), cell(caldrakit::ppm_blue(ppm))});
}

Value ppm_rgb_set(const Value& ppm, const Value& row, const Value& column, const Value& rgb) {
  record_rgb_set(ppm, integer_of(row, "PPM-RGB-SET!"), integer_of(column, "PPM-RGB-SET!"), rgb_red(rgb),
                 rgb_green(rgb), rgb_blue(rgb));
  return Value::boolean(false);
}

// A ppm is returned as the very same record, so later changes to the result also change the
// argument. Testing the types first means that a value which is no image stops here, not with the
// panic of image_from_value.
Value pnm_to_ppm(const Value& image) {
  if (caldrakit::ppm_p(image)) return image;
  if (caldrakit::pgm_p(image) || caldrakit::pbm_p(image))
    return caldrakit::to_value(pnm_to_ppm(caldrakit::image_from_value(image)));
  caldrakit::fuck_up();
}

// Follows the same pattern as pnm_to_ppm: a pgm is returned itself, and the other two kinds
// produce a new record.
Value pnm_to_pgm(const Value& image) {
  if (caldrakit::pgm_p(image)) return image;
  if (caldrakit::ppm_p(image) || caldrakit::pbm_p(image))
    return caldrakit::to_value(pnm_to_pgm(caldrakit::image_from_value(image)));
  caldrakit::fuck_up();
}

// The mask is checked before either conversion, so a wrong mask gets the panic that names this
// operation.
Value pbm_pixels(const Value& mask, const Value& ppm) {
  if (!caldrakit::pbm_p(mask)) caldrakit::panic("Argument to PBM-PIXELS is not a PBM");
  return pbm_pixels(caldrakit::pbm_from_value(mask), caldrakit::ppm_from_value(ppm));
}

// The source is converted once and read as planes, while the target stays a record and is painted
// in place. The loop bounds come from the source, so the target's matrices must be at least that
// large.
Value inject_pnm(const Value& source, const Value& target) {
  if (!caldrakit::pnm_p(source)) caldrakit::panic("Argument to INJECT-PNM! is not a PNM");
  Image s = caldrakit::image_from_value(source);
  int height = caldrakit::pnm_height(s), width = caldrakit::pnm_width(s);
  Value red(caldrakit::max_red), green(caldrakit::max_green), blue(caldrakit::max_blue), zero(0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (auto* c = std::get_if<Ppm>(&s)) {
        record_rgb_set(target, y, x, c->red.at(y, x), c->green.at(y, x), c->blue.at(y, x));
      } else if (auto* g = std::get_if<Pgm>(&s)) {
        Value v = g->grey.at(y, x);
        record_rgb_set(target, y, x, v, v, v);
      } else if (std::get<Pbm>(s).bitmap.bit(y, x)) {
        record_rgb_set(target, y, x, red, green, blue);
      } else {
        record_rgb_set(target, y, x, zero, zero, zero);
      }
    }
  return Value::boolean(false);
}

// The mask is converted for reading, but ppm is not. A mask with no true bits therefore returns
// without touching or checking ppm.
Value overwrite_pbm(const Value& mask, const Value& ppm, const Value& rgb) {
  if (!caldrakit::pbm_p(mask)) caldrakit::panic("Argument to OVERWRITE-PBM! is not a PBM");
  Pbm m = caldrakit::pbm_from_value(mask);
  Value r = rgb_red(rgb), g = rgb_green(rgb), b = rgb_blue(rgb);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.bitmap.bit(y, x)) record_rgb_set(ppm, y, x, r, g, b);
  return Value::boolean(false);
}

// Paints as it walks the list, so if a later pixel causes an error, the earlier ones are already
// in the record. An empty list leaves ppm unexamined.
Value overwrite_pixels(const Value& pixels, const Value& ppm) {
  for (const Value& p : caldrakit::list_to_vector(pixels))
    record_rgb_set(ppm, integer_of(pixel_y(p), "OVERWRITE-PIXELS!"), integer_of(pixel_x(p), "OVERWRITE-PIXELS!"),
                   pixel_red(p), pixel_green(p), pixel_blue(p));
  return Value::boolean(false);
}

// The colour is unpacked before the list is walked, so rgb is read even when there are no pixels.
Value overwrite_pixels_as(const Value& pixels, const Value& ppm, const Value& rgb) {
  Value r = rgb_red(rgb), g = rgb_green(rgb), b = rgb_blue(rgb);
  for (const Value& p : caldrakit::list_to_vector(pixels))
    record_rgb_set(ppm, integer_of(pixel_y(p), "OVERWRITE-PIXELS-AS!"),
                   integer_of(pixel_x(p), "OVERWRITE-PIXELS-AS!"), r, g, b);
  return Value::boolean(false);
}

Value ppm_to_coloured_pbm(const Value& ppm, const Value& s, const Value& v) {
  return caldrakit::to_value(
      ppm_to_coloured_pbm(caldrakit::ppm_from_value(ppm), caldrakit::number_to_c_real(s), caldrakit::number_to_c_real(v)));
}

// A value that is no ppm gets the same panic as two ppms that do not match; the typed function
// then compares size, maxval and raw flag.
Value ppm_thresholded_absolute_difference(const Value& a, const Value& b, const Value& t) {
  if (!caldrakit::ppm_p(a) || !caldrakit::ppm_p(b))
    caldrakit::panic("Arguments to PPM-THRESHOLDED-ABSOLUTE-DIFFERENCE are not matching PPMs");
  return caldrakit::to_value(ppm_thresholded_absolute_difference(caldrakit::ppm_from_value(a),
                                                                 caldrakit::ppm_from_value(b),
                                                                 caldrakit::number_to_c_real(t)));
}

Value pbm_to_points(const Value& mask) { return points_value(pbm_to_points(caldrakit::pbm_from_value(mask))); }
Value points_to_pbm(const Value& points) { return caldrakit::to_value(points_to_pbm(points_of(points))); }
Value normalize_points(const Value& points) { return points_value(normalize_points(points_of(points))); }
Value subsample_points(const Value& points, const Value& steps) {
  return points_value(subsample_points(points_of(points), caldrakit::point_from_value(steps)));
}
// A radius that is not a fixnum stops with an error naming this operation.
Value points_proximity_clusterer(const Value& points, const Value& radius) {
  return clusters_to_value(points_proximity_clusterer(points_of(points), integer_of(radius, "POINTS-PROXIMITY-CLUSTERER")));
}

}  // namespace marlib
