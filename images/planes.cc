/*
 * Computes new images from existing ones, pixel by pixel, in two layers. The typed layer works on
 * Pbm, Pgm and Ppm structs: where the sample kinds allow it, an operation loops over the raw bytes
 * of its planes, and otherwise it asks for cells by row and column. Planes are built row by row,
 * so cell (y, x) has the flat index y * width + x, and the byte loops depend on their planes
 * having equal sizes. The Value layer at the end checks the kind of its arguments, converts them
 * to structs, calls the typed overload of the same name and converts the result back. No state is
 * kept between calls.
 */
#include "images/planes.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "images/colour.h"

namespace caldrakit {

namespace {

// Width and height are compared separately because equal cell counts are not enough: 2 x 6 and 3 x
// 4 both have 12 cells, but the same flat index would mean different pixels.
bool same_size(const Plane& a, const Plane& b) { return a.width() == b.width() && a.height() == b.height(); }

bool matching(const Pbm& a, const Pbm& b) { return a.raw == b.raw && same_size(a.bitmap, b.bitmap); }

bool matching(const Pgm& a, const Pgm& b) {
  return a.maxval == b.maxval && a.raw == b.raw && same_size(a.grey, b.grey);
}

bool all_bits(const Plane& a, const Plane& b) {
  return a.kind() == SampleKind::Bit && b.kind() == SampleKind::Bit;
}

// A plane of the image's size whose cells `cell(y, x)` gives as values.
template <class F>
Plane generic_plane(const Plane& like, F cell) {
  // Cells are collected in row-major order, the order in which the rows and columns are handed to
  // from_samples. Each result cell is a Value, so this path also serves cells that are not plain
  // bytes.
  std::vector<Value> samples;
  samples.reserve(like.size());
  for (int y = 0; y < like.height(); ++y)
    for (int x = 0; x < like.width(); ++x) samples.push_back(cell(y, x));
  return Plane::from_samples(like.height(), like.width(), samples);
}

// A plane of integers: Byte while every cell fits, widened on the way.
template <class F>
Plane integer_plane(int height, int width, F cell) {
  Plane p(height, width, SampleKind::Byte);
  // `out` is non-null only while the plane is still of kind Byte, so it serves both as the write
  // pointer and as the sign that the fast path may be used.
  std::uint8_t* out = p.bytes();
  std::size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, ++i) {
      std::int64_t v = cell(y, x);
      // Takes the direct store only for 0 .. 255. With cells 7, 300, 9 the 7 is stored here, 300
      // goes to set_integer, and if that changes the kind, 9 follows it there because `out` is
      // then null.
      if (out && v >= 0 && v <= 255) {
        out[i] = static_cast<std::uint8_t>(v);
      } else {
        p.set_integer(y, x, v);
        // The pointer has to be fetched again after set_integer, since widening replaces the byte
        // representation and the old pointer would no longer belong to the plane's samples.
        out = p.kind() == SampleKind::Byte ? p.bytes() : nullptr;
      }
    }
  return p;
}

// Takes height before width, the reverse of the public constant functions.
Plane bit_plane(int height, int width, bool bit) { return Plane::filled(height, width, Value::boolean(bit)); }

template <class F>
Pgm hsv_plane(const Ppm& image, std::int64_t maxval, F component) {
  const Plane &r = image.red, &g = image.green, &b = image.blue;
  // The size comes from the red plane, and green and blue are read at the same coordinates. The
  // full HSV triple is computed for each pixel and `component` keeps one part of it, so asking for
  // all three planes repeats the conversion three times.
  return Pgm{image.raw, maxval, integer_plane(r.height(), r.width(), [&](int y, int x) {
               return std::int64_t(component(rgb_to_hsv(r.real(y, x), g.real(y, x), b.real(y, x))));
             })};
}

}  // namespace

Pgm ppm_hue(const Ppm& image) {
  return hsv_plane(image, max_hue, [](const Hsv& h) { return h.hue; });
}
Pgm ppm_saturation(const Ppm& image) {
  return hsv_plane(image, max_saturation, [](const Hsv& h) { return h.saturation; });
}
Pgm ppm_value(const Ppm& image) {
  return hsv_plane(image, max_value, [](const Hsv& h) { return h.value; });
}

// ---------------------------------------------------------------------------

namespace {

// A bitmap operation: `bits` on the bytes of two Bit planes, `cell` on any
// other cells.
template <class Bits, class Cell>
Pbm pbm_binary(const Pbm& a, const Pbm& b, const char* panic_text, Bits bits, Cell cell) {
  // The text is passed as an argument to "~a" so that it is printed as it stands and not read as a
  // format string. This check must come before the byte loop, which indexes both inputs by the
  // size of the first.
  if (!matching(a, b)) panic("~a", panic_text);
  if (all_bits(a.bitmap, b.bitmap)) {
    Plane out(a.height(), a.width(), SampleKind::Bit);
    const std::uint8_t *pa = a.bitmap.bytes(), *pb = b.bitmap.bytes();
    std::uint8_t* po = out.bytes();
    for (std::size_t i = 0; i < out.size(); ++i) po[i] = bits(pa[i], pb[i]);
    return Pbm{a.raw, out};
  }
  // Reached when at least one plane is not of kind Bit. `cell` gets both planes and the position,
  // so it can return an original cell instead of reducing it to a boolean.
  return Pbm{a.raw, generic_plane(a.bitmap, [&](int y, int x) { return cell(a.bitmap, b.bitmap, y, x); })};
}

}  // namespace

// Both lambdas must follow the same rule: where a is true, the result is b's cell itself, so a
// true cell of b that is not a plain boolean survives in the generic path.
Pbm pbm_and(const Pbm& a, const Pbm& b) {
  return pbm_binary(
      a, b, "Arguments to PBM-AND are not matching PBMs", [](std::uint8_t p, std::uint8_t q) { return p ? q : 0; },
      [](const Plane& p, const Plane& q, int y, int x) { return p.bit(y, x) ? q.at(y, x) : kFalse; });
}

Pbm pbm_or(const Pbm& a, const Pbm& b) {
  return pbm_binary(
      a, b, "Arguments to PBM-OR are not matching PBMs", [](std::uint8_t p, std::uint8_t q) { return p ? p : q; },
      [](const Plane& p, const Plane& q, int y, int x) { return p.bit(y, x) ? p.at(y, x) : q.at(y, x); });
}

// Only the cells where a is true are turned into a fresh boolean, as they need b negated. Where a
// is false, b's cell passes through unchanged.
Pbm pbm_xor(const Pbm& a, const Pbm& b) {
  return pbm_binary(
      a, b, "Arguments to PBM-XOR are not matching PBMs",
      [](std::uint8_t p, std::uint8_t q) { return std::uint8_t(p ? !q : q); },
      [](const Plane& p, const Plane& q, int y, int x) {
        return p.bit(y, x) ? Value::boolean(!q.bit(y, x)) : q.at(y, x);
      });
}

// Needs no second path: bit() reads a cell of whatever kind as true or false, and the result is
// always a Bit plane, even if the argument was not.
Pbm pbm_not(const Pbm& a) {
  const Plane& p = a.bitmap;
  Plane out(p.height(), p.width(), SampleKind::Bit);
  std::uint8_t* po = out.bytes();
  std::size_t i = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) po[i++] = !p.bit(y, x);
  return Pbm{a.raw, out};
}

Pgm pgm_absolute_difference(const Pgm& a, const Pgm& b) {
  if (!matching(a, b)) panic("Arguments to PGM-ABSOLUTE-DIFFERENCE are not matching PGMs");
  const Plane &p = a.grey, &q = b.grey;
  auto integral = [](const Plane& x) { return x.kind() == SampleKind::Byte || x.kind() == SampleKind::Int; };
  // Integer samples are subtracted as 64-bit integers, so a negative difference can be seen and
  // turned round: 3 - 10 gives -7, stored as 7. Two Byte planes give at most 255, so their result
  // stays Byte.
  if (integral(p) && integral(q))
    return Pgm{a.raw, a.maxval, integer_plane(p.height(), p.width(), [&](int y, int x) {
                 std::int64_t d = p.integer(y, x) - q.integer(y, x);
                 return d < 0 ? -d : d;
               })};
  // Other kinds go through the Value arithmetic, which keeps fractions that the integer path could
  // not hold.
  return Pgm{a.raw, a.maxval, generic_plane(p, [&](int y, int x) {
               Value d = sub(p.at(y, x), q.at(y, x));
               return num_lt(d, Value(0)) ? negate(d) : d;
             })};
}

bool empty_pnm_p(const Image& image) {
  auto empty = [](const Plane& p) {
    // Shortcut for byte samples. Here, as in the loops below, a plane without cells counts as
    // empty.
    if (p.kind() == SampleKind::Byte) return std::all_of(p.bytes(), p.bytes() + p.size(), [](auto c) { return c == 0; });
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (!zero_p(p.at(y, x))) return false;
    return true;
  };
  // Bitmap cells are truth values and not numbers, so they are tested with bit() and never reach
  // zero_p.
  if (auto* b = std::get_if<Pbm>(&image)) {
    const Plane& p = b->bitmap;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (p.bit(y, x)) return false;
    return true;
  }
  if (auto* g = std::get_if<Pgm>(&image)) return empty(g->grey);
  const Ppm& c = std::get<Ppm>(image);
  return empty(c.red) && empty(c.green) && empty(c.blue);
}

// ---------------------------------------------------------------------------

Pgm pbm_to_pgm(const Pbm& image) {
  const Plane& p = image.bitmap;
  return Pgm{image.raw, max_grey,
             integer_plane(p.height(), p.width(), [&](int y, int x) { return p.bit(y, x) ? max_grey : 0; })};
}

Ppm pgm_to_ppm(const Pgm& image) { return Ppm{image.raw, image.maxval, image.grey, image.grey, image.grey}; }

Ppm pbm_to_ppm(const Pbm& image) { return pgm_to_ppm(pbm_to_pgm(image)); }

namespace {
inline double grey_of(double r, double g, double b) { return 0.299 * r + (0.587 * g + 0.114 * b); }
}  // namespace

Pgm ppm_to_pgm(const Ppm& image) {
  const Plane &r = image.red, &g = image.green, &b = image.blue;
  // A Ppm holds three separate planes whose sizes may differ. The byte loop below walks all of
  // them with one index bounded by the red size, so a shorter plane must be rejected first.
  if (!same_size(r, g) || !same_size(r, b)) runtime_error("PPM->PGM", "Planes of unequal size in an image");
  if (r.kind() == SampleKind::Byte && g.kind() == SampleKind::Byte && b.kind() == SampleKind::Byte) {
    // Byte samples give 0 .. 255 (the weights sum to 1).
    Plane out(r.height(), r.width(), SampleKind::Byte);
    const std::uint8_t *pr = r.bytes(), *pg = g.bytes(), *pb = b.bytes();
    std::uint8_t* po = out.bytes();
    for (std::size_t i = 0; i < out.size(); ++i)
      po[i] = static_cast<std::uint8_t>(std::floor(grey_of(pr[i], pg[i], pb[i])));
    return Pgm{image.raw, image.maxval, out};
  }
  return Pgm{image.raw, image.maxval, integer_plane(r.height(), r.width(), [&](int y, int x) {
               double v = std::floor(grey_of(r.real(y, x), g.real(y, x), b.real(y, x)));
               // Written as a negated comparison so that NaN, for which every `<` is false, is
               // rejected along with infinities and huge values. The limit lies a little below
               // 2^63, about 9.22e18, beyond which the cast to int64 would be undefined.
               if (!(std::fabs(v) < 9.0e18)) runtime_error("PPM->PGM", "Argument is not an INTEGER: ~s", v);
               return static_cast<std::int64_t>(v);
             })};
}

Pbm pgm_to_pbm(const Pgm& image, double threshold) {
  const Plane& p = image.grey;
  Plane out(p.height(), p.width(), SampleKind::Bit);
  std::uint8_t* po = out.bytes();
  if (p.kind() == SampleKind::Byte) {
    const std::uint8_t* pg = p.bytes();
    // The byte is compared as a double, so fractional thresholds work: with 127.5, a sample of 127
    // gives false and 128 gives true.
    for (std::size_t i = 0; i < out.size(); ++i) po[i] = pg[i] >= threshold;
  } else {
    std::size_t i = 0;
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) po[i++] = p.real(y, x) >= threshold;
  }
  return Pbm{image.raw, out};
}

Pbm ppm_to_pbm(const Ppm& image, double threshold) { return pgm_to_pbm(ppm_to_pgm(image), threshold); }

// ---------------------------------------------------------------------------

Pbm pbm_constant(int width, int height, bool bit) { return Pbm{true, bit_plane(height, width, bit)}; }

Pgm pgm_constant(int width, int height, const Value& grey) {
  return Pgm{true, max_grey, Plane::filled(height, width, grey)};
}

Ppm ppm_constant(int width, int height, const Value& red, const Value& green, const Value& blue) {
  // An image has one maxval for all three planes, so the largest of the three channel maxima is
  // used.
  return Ppm{true, std::max({max_red, max_green, max_blue}), Plane::filled(height, width, red),
             Plane::filled(height, width, green), Plane::filled(height, width, blue)};
}

Pbm pbm_left_vertical_stripe(int width, int height, int stripe_width) {
  Plane p = bit_plane(height, width, true);
  // Keeps fill_n below from running past the end of a row. The error names the first bad column:
  // for width 4 and stripe 6, columns 0 .. 3 exist and 4 is reported; a negative stripe width is
  // reported itself.
  if (stripe_width < 0 || stripe_width > width)
    runtime_error("MATRIX-SET!", "Index is not in bounds: ~s", stripe_width < 0 ? stripe_width : width);
  std::uint8_t* cells = p.bytes();
  // The row offset is multiplied as size_t, since y * width could overflow an int. With width 5
  // and stripe 2, row 0 clears cells 0 and 1, row 1 clears cells 5 and 6.
  for (int y = 0; y < height; ++y) std::fill_n(cells + std::size_t(y) * std::size_t(width), stripe_width, 0);
  return Pbm{true, p};
}

Image overlay_pbm_on_pnm(const Pbm& bitmap, const Image& image) {
  const Plane& m = bitmap.bitmap;
  bool raw = std::visit([](const auto& i) { return i.raw; }, image);
  if (bitmap.raw != raw || bitmap.width() != pnm_width(image) || bitmap.height() != pnm_height(image))
    panic("Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM");
  // Paints one channel: `full` goes where the mask is true, and other samples keep their value
  // without rescaling.
  auto paint = [&](const Plane& p, std::int64_t full) {
    // The byte path needs all three conditions: byte samples, a full value that fits a byte, and a
    // mask whose cells can be read as bytes.
    if (p.kind() == SampleKind::Byte && full >= 0 && full <= 255 && m.kind() == SampleKind::Bit) {
      // Works on a copy because the plane belongs to the caller's image, which must stay
      // unchanged.
      Plane out = p.copy();
      std::uint8_t* po = out.bytes();
      const std::uint8_t* pm = m.bytes();
      for (std::size_t i = 0; i < out.size(); ++i)
        if (pm[i]) po[i] = static_cast<std::uint8_t>(full);
      return out;
    }
    return generic_plane(p, [&](int y, int x) { return m.bit(y, x) ? make_integer(full) : p.at(y, x); });
  };
  if (auto* c = std::get_if<Ppm>(&image))
    return Ppm{bitmap.raw, std::max({max_red, max_green, max_blue}), paint(c->red, max_red),
               paint(c->green, max_green), paint(c->blue, max_blue)};
  if (auto* g = std::get_if<Pgm>(&image)) return Pgm{bitmap.raw, max_grey, paint(g->grey, max_grey)};
  // Only a bitmap is left here. It goes second, so where both cells are true the result takes the
  // overlay's cell.
  return pbm_or(bitmap, std::get<Pbm>(image));
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

// The kind test comes before the conversion, so a wrong argument stops with the calling
// operation's own text. The two helpers below follow the same pattern.
Ppm ppm_arg(const Value& v, const char* panic_text) {
  if (!ppm_p(v)) panic("~a", panic_text);
  return ppm_from_value(v);
}
Pgm pgm_arg(const Value& v, const char* panic_text) {
  if (!pgm_p(v)) panic("~a", panic_text);
  return pgm_from_value(v);
}
Pbm pbm_arg(const Value& v, const char* panic_text) {
  if (!pbm_p(v)) panic("~a", panic_text);
  return pbm_from_value(v);
}
int size_arg(const Value& v) {
  std::int64_t i = integer_value(v);
  // Clamping before the cast keeps the narrowing to int from wrapping round into a plausible size:
  // 5000000000 becomes 2147483647, and -5 becomes -1, still recognisably negative.
  return static_cast<int>(std::clamp<std::int64_t>(i, -1, INT32_MAX));
}

}  // namespace

Value ppm_hue(const Value& image) { return to_value(ppm_hue(ppm_arg(image, "Argument to PPM-HUE is not a PPM"))); }
Value ppm_saturation(const Value& image) {
  return to_value(ppm_saturation(ppm_arg(image, "Argument to PPM-SATURATION is not a PPM")));
}
Value ppm_value(const Value& image) {
  return to_value(ppm_value(ppm_arg(image, "Argument to PPM-VALUE is not a PPM")));
}

// Both kinds are tested before either argument is converted. The text equals the one in the typed
// overload, so a wrong kind and a mismatch in size or raw flag look the same to the user.
Value pbm_and(const Value& a, const Value& b) {
  const char* text = "Arguments to PBM-AND are not matching PBMs";
  if (!pbm_p(a) || !pbm_p(b)) panic("~a", text);
  return to_value(pbm_and(pbm_from_value(a), pbm_from_value(b)));
}
Value pbm_or(const Value& a, const Value& b) {
  const char* text = "Arguments to PBM-OR are not matching PBMs";
  if (!pbm_p(a) || !pbm_p(b)) panic("~a", text);
  return to_value(pbm_or(pbm_from_value(a), pbm_from_value(b)));
}
Value pbm_xor(const Value& a, const Value& b) {
  const char* text = "Arguments to PBM-XOR are not matching PBMs";
  if (!pbm_p(a) || !pbm_p(b)) panic("~a", text);
  return to_value(pbm_xor(pbm_from_value(a), pbm_from_value(b)));
}
Value pbm_not(const Value& a) { return to_value(pbm_not(pbm_arg(a, "Argument to PBM-NOT is not a PBM"))); }

Value pgm_absolute_difference(const Value& a, const Value& b) {
  const char* text = "Arguments to PGM-ABSOLUTE-DIFFERENCE are not matching PGMs";
  if (!pgm_p(a) || !pgm_p(b)) panic("~a", text);
  return to_value(pgm_absolute_difference(pgm_from_value(a), pgm_from_value(b)));
}

Value empty_pnm_p(const Value& image) {
  return Value::boolean(empty_pnm_p(image_from_value(image, "Argument to EMPTY-PNM? is not a PNM")));
}

Value pbm_to_pgm(const Value& image) {
  return to_value(pbm_to_pgm(pbm_arg(image, "Argument to PBM->PGM is not a PBM")));
}
// Builds the record straight from the argument's fields, without a typed Pgm in between, which is
// how the result can hold the original matrix.
Value pgm_to_ppm(const Value& image) {
  if (!pgm_p(image)) panic("Argument to PGM->PPM is not a PGM");
  // The grey matrix itself, in all three fields.
  const Value& grey = pgm_grey(image);
  return make_ppm(pgm_raw_p(image), pgm_maxval(image), grey, grey, grey);
}
Value pbm_to_ppm(const Value& image) {
  return to_value(pbm_to_ppm(pbm_arg(image, "Argument to PBM->PGM is not a PBM")));
}
Value ppm_to_pgm(const Value& image) {
  return to_value(ppm_to_pgm(ppm_arg(image, "Argument to PPM->PGM is not a PPM")));
}
Value pgm_to_pbm(const Value& image, const Value& threshold) {
  // A separate statement, so that the image is checked before the threshold is converted; as
  // arguments of one call, the order of the two would be unspecified.
  Pgm g = pgm_arg(image, "Argument to PGM->PBM is not a PGM");
  return to_value(pgm_to_pbm(g, number_value(threshold)));
}
Value ppm_to_pbm(const Value& image, const Value& threshold) {
  // Checked ahead of the threshold for the same reason as in pgm_to_pbm.
  Ppm c = ppm_arg(image, "Argument to PPM->PGM is not a PPM");
  return to_value(ppm_to_pbm(c, number_value(threshold)));
}

Value pbm_constant(const Value& width, const Value& height, const Value& bit) {
  // Fills with the given Value directly instead of calling the typed overload, whose bool
  // parameter would reduce it to true or false.
  return to_value(Pbm{true, Plane::filled(size_arg(height), size_arg(width), bit)});
}
Value pgm_constant(const Value& width, const Value& height, const Value& grey) {
  return to_value(pgm_constant(size_arg(width), size_arg(height), grey));
}
Value ppm_constant(const Value& width, const Value& height, const Value& red, const Value& green,
                   const Value& blue) {
  return to_value(ppm_constant(size_arg(width), size_arg(height), red, green, blue));
}
Value pbm_left_vertical_stripe(const Value& width, const Value& height, const Value& stripe_width) {
  return to_value(pbm_left_vertical_stripe(size_arg(width), size_arg(height), size_arg(stripe_width)));
}

Value overlay_pbm_on_pnm(const Value& bitmap, const Value& image) {
  const char* text = "Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM";
  // Only the kinds are tested here; size and raw flag are compared in the typed overload, with the
  // same text.
  if (!pbm_p(bitmap) || !pnm_p(image)) panic("~a", text);
  return to_value(overlay_pbm_on_pnm(pbm_from_value(bitmap), image_from_value(image)));
}

}  // namespace caldrakit
