/*
 * Computes new images from old ones: box means, dilation, shifts, transposes, flips, window
 * blanking, colour masking and bitmaps drawn from points. The geometric functions describe
 * themselves as a map from result cell to source cell, which remap carries out for one plane and
 * map_planes for each plane of an image. The overloads on Value at the end convert their arguments
 * to typed records, call the typed function of the same name and convert the result back. Planes
 * are handles on shared storage, so operations that alter cells in place work on a copy().
 */
#include "images/filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/globals.h"
#include "geometry/vectors.h"

namespace caldrakit {

namespace {

// A plane of h x w cells, cell (y, x) taken from `src` at the cell that
// `source(y, x, sy, sx)` names when it answers true, else 0 (false for
// bits).  Samples keep their kind; floats next to blank cells make the
// plane one of mixed values, so the blanks stay the exact 0.
template <class Source>
Plane remap(const Plane& src, int h, int w, Source source) {
  // `source` must give the same answers each time it is asked: for Real planes it is run once to
  // look for blanks and again to fill.
  const SampleKind kind = src.kind();
  const std::size_t src_width = std::size_t(src.width());
  auto fill = [&](auto* out, const auto* in) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sy, sx;
        if (source(y, x, sy, sx)) out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = in[std::size_t(sy) * src_width + std::size_t(sx)];
      }
  };
  // The Real constructor would leave blanks as 0.0, so a plane with blanks takes the slower way
  // below; the search stops at the first blank cell.
  if (kind == SampleKind::Real) {
    bool blanks = false;
    for (int y = 0; y < h && !blanks; ++y)
      for (int x = 0; x < w && !blanks; ++x) {
        int sy, sx;
        blanks = !source(y, x, sy, sx);
      }
    if (blanks) {
      // Starts as a Byte plane of exact zeros. The first real sample stored widens it to Any, and
      // the cells not set stay 0; if no cell has a source it remains a Byte plane.
      Plane out(h, w, SampleKind::Byte);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int sy, sx;
          if (source(y, x, sy, sx)) out.set(y, x, src.at(sy, sx));
        }
      return out;
    }
  }
  Plane out(h, w, kind);
  switch (kind) {
    case SampleKind::Bit:
    case SampleKind::Byte:
      fill(out.bytes(), src.bytes());
      break;
    case SampleKind::Int:
      fill(out.ints(), src.ints());
      break;
    case SampleKind::Real:
      fill(out.reals(), src.reals());
      break;
    case SampleKind::Any:
      fill(out.values(), src.values());
      break;
  }
  return out;
}

// Applies f to every plane of the image, giving an image of the same kind
// with the argument's raw? and maxval.
template <class F>
Image map_planes(const Image& image, F f) {
  if (const Pbm* b = std::get_if<Pbm>(&image)) return Pbm{b->raw, f(b->bitmap)};
  if (const Pgm* g = std::get_if<Pgm>(&image)) return Pgm{g->raw, g->maxval, f(g->grey)};
  const Ppm& c = std::get<Ppm>(image);
  return Ppm{c.raw, c.maxval, f(c.red), f(c.green), f(c.blue)};
}

// Every cell outside the window set to `outside` (an integer, or for a
// bitmap its truth).
Image blank_outside(const Image& image, int x1, int y1, int x2, int y2, bool white) {
  // Half-open on both axes: x1 = 2 and x2 = 5 keep columns 2, 3 and 4. Corners in the wrong order
  // leave nothing inside, so the whole image is blanked.
  auto outside_window = [&](int y, int x) { return !(y >= y1 && y < y2 && x >= x1 && x < x2); };
  // Bitmaps go apart because set_integer on a Bit plane would widen it to Any and put numbers
  // among the booleans.
  if (const Pbm* b = std::get_if<Pbm>(&image)) {
    Plane p = b->bitmap.copy();
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (outside_window(y, x)) p.set_bit(y, x, white);
    return Pbm{b->raw, p};
  }
  const std::int64_t full = std::holds_alternative<Pgm>(image) ? std::get<Pgm>(image).maxval : std::get<Ppm>(image).maxval;
  return map_planes(image, [&](const Plane& plane) {
    Plane p = plane.copy();
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (outside_window(y, x)) p.set_integer(y, x, white ? full : 0);
    return p;
  });
}

// C++ division truncates toward zero, so a quotient with a remainder and operands of opposite sign
// is lowered by one: -10 / 9 gives -1 with remainder -1, hence -2. Negative Int samples need this.
// b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int integer_argument(const Value& v) { return static_cast<int>(integer_value(v)); }

}  // namespace

// ---------------------------------------------------------------------------
// Smoothing and dilation.

Pgm pgm_smooth(const Pgm& image, int n) {
  if (n < 0) runtime_error("PGM-SMOOTH", "Argument is out of range: ~s", Value(n));
  const Plane& in = image.grey;
  const int h = in.height(), w = in.width();
  const std::int64_t area = std::int64_t(2 * n + 1) * std::int64_t(2 * n + 1);
  const SampleKind kind = in.kind();
  // A mean of samples in 0 .. 255 stays in that range, so Byte input gives Byte output; other
  // kinds are floored into an Int plane.
  Plane out(h, w, kind == SampleKind::Byte ? SampleKind::Byte : SampleKind::Int);
  if (kind == SampleKind::Byte || kind == SampleKind::Int) {
    // Column sums over the window's rows, moved down a row at a time, then
    // a running sum along them: exact integers, one row of work space.
    auto sample = [&](int y, int x) -> std::int64_t {
      const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
      return kind == SampleKind::Byte ? in.bytes()[i] : in.ints()[i];
    };
    std::vector<std::int64_t> columns(std::size_t(std::max(w, 0)), 0);
    // Preloads rows 0 .. 2n-1, one short of a full window. The guard means h > 2n, without which
    // those rows may not exist.
    if (h - n > n)
      for (int v = 0; v < 2 * n; ++v)
        for (int x = 0; x < w; ++x) columns[std::size_t(x)] += sample(v, x);
    // Row y + n completes the window and row y - n - 1 leaves it. With n = 1, y = 1 adds row 2 to
    // the preloaded rows 0 and 1; y = 2 adds row 3 and drops row 0.
    for (int y = n; y < h - n; ++y) {
      for (int x = 0; x < w; ++x) {
        columns[std::size_t(x)] += sample(y + n, x);
        if (y > n) columns[std::size_t(x)] -= sample(y - n - 1, x);
      }
      // Too narrow for one window; the preload below could run past the end of `columns`.
      if (w - n <= n) continue;
      std::int64_t s = 0;
      // The same sliding scheme along the row, so the work per cell does not grow with n.
      for (int u = 0; u < 2 * n; ++u) s += columns[std::size_t(u)];
      for (int x = n; x < w - n; ++x) {
        s += columns[std::size_t(x + n)];
        if (x > n) s -= columns[std::size_t(x - n - 1)];
        const std::int64_t mean = floor_div(s, area);
        if (out.kind() == SampleKind::Byte)
          out.bytes()[std::size_t(y) * std::size_t(w) + std::size_t(x)] = static_cast<std::uint8_t>(mean);
        else
          out.ints()[std::size_t(y) * std::size_t(w) + std::size_t(x)] = static_cast<std::int32_t>(mean);
      }
    }
  } else {
    for (int y = n; y < h - n; ++y)
      for (int x = n; x < w - n; ++x) {
        Value s(0);
        for (int v = y - n; v <= y + n; ++v)
          for (int u = x - n; u <= x + n; ++u) s = add(s, in.at(v, u));
        Value mean = div(s, make_integer(area));
        double f = std::floor(number_value(mean));
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // too, before the cast to an integer.
        if (!(f >= double(fixnum_min) && f <= double(fixnum_max)))
          runtime_error("PGM-SMOOTH", "Argument is out of range: ~s", mean);
        out.set_integer(y, x, static_cast<std::int64_t>(f));
      }
  }
  return Pgm{image.raw, max_grey, out};
}

// The square window splits into a horizontal pass into `across` and a vertical pass over that: a
// cell is true if some row in reach has a true cell in reach.
Pbm pbm_bloat(const Pbm& bitmap, int n) {
  const Plane& in = bitmap.bitmap;
  const int h = in.height(), w = in.width();
  // A negative n has an empty window, hence an all-false bitmap.
  if (n < 0 || h == 0 || w == 0) return Pbm{bitmap.raw, Plane(h, w, SampleKind::Bit)};
  Plane out = Plane::uninitialized(h, w, SampleKind::Bit);
  // Along the rows, then along the columns, each from counts of true cells.
  std::vector<std::uint8_t> across(std::size_t(h) * std::size_t(w), 0);
  // One buffer serves both passes, so it is sized for the longer side plus the leading 0.
  std::vector<int> counts(std::size_t(std::max(h, w)) + 1);
  for (int y = 0; y < h; ++y) {
    counts[0] = 0;
    // counts[k] is the number of true cells before position k, so cells lo .. hi hold one exactly
    // when counts[hi + 1] > counts[lo]. For the row 0 1 0 0 and n = 1 the counts are 0 0 1 1 1: x
    // = 2 compares counts[4] = 1 with counts[1] = 0, true; x = 3 compares it with counts[2] = 1,
    // false.
    for (int x = 0; x < w; ++x) counts[std::size_t(x) + 1] = counts[std::size_t(x)] + (in.bit(y, x) ? 1 : 0);
    for (int x = 0; x < w; ++x) {
      int lo = std::max(0, x - n), hi = std::min(w - 1, x + n);
      across[std::size_t(y) * std::size_t(w) + std::size_t(x)] = counts[std::size_t(hi) + 1] > counts[std::size_t(lo)];
    }
  }
  std::uint8_t* cells = out.bytes();
  for (int x = 0; x < w; ++x) {
    counts[0] = 0;
    for (int y = 0; y < h; ++y) counts[std::size_t(y) + 1] = counts[std::size_t(y)] + across[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    for (int y = 0; y < h; ++y) {
      int lo = std::max(0, y - n), hi = std::min(h - 1, y + n);
      cells[std::size_t(y) * std::size_t(w) + std::size_t(x)] = counts[std::size_t(hi) + 1] > counts[std::size_t(lo)];
    }
  }
  return Pbm{bitmap.raw, out};
}

// ---------------------------------------------------------------------------
// Geometric operations.

Image pnm_shift(const Image& image, int dx, int dy) {
  return map_planes(image, [&](const Plane& p) {
    const int h = p.height(), w = p.width();
    return remap(p, h, w, [&](int y, int x, int& sy, int& sx) {
      // Works backwards from the result cell, so a positive dx moves the picture right: with dx =
      // 2 column 5 takes column 3, and columns 0 and 1 have no source.
      sy = y - dy;
      sx = x - dx;
      return sy >= 0 && sy < h && sx >= 0 && sx < w;
    });
  });
}

Image pnm_copy(const Image& image) {
  return map_planes(image, [](const Plane& p) { return p.copy(); });
}

Image pnm_black_window(const Image& image, int x1, int y1, int x2, int y2) {
  return blank_outside(image, x1, y1, x2, y2, false);
}

Image pnm_white_window(const Image& image, int x1, int y1, int x2, int y2) {
  return blank_outside(image, x1, y1, x2, y2, true);
}

Pbm points_to_pbm_of_size(const std::vector<Point>& points, int height, int width) {
  Plane p(height, width, SampleKind::Bit);
  // A Point is column then row, while set_bit takes the row first. A repeated point just sets its
  // bit again.
  for (const Point& q : points) p.set_bit(static_cast<int>(q.y.v), static_cast<int>(q.x.v), true);
  return Pbm{true, p};
}

Ppm pbm_ppm_and(const Pbm& bitmap, const Ppm& image) {
  // Must come first, because `mask` indexes the bitmap with the image's coordinates.
  if (bitmap.width() != image.width() || bitmap.height() != image.height())
    panic("Arguments to PBM-PPM-AND are not a matching PBM and PPM");
  auto mask = [&](const Plane& channel, int full) {
    Plane p = channel.copy();
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x)
        if (!bitmap.bitmap.bit(y, x)) p.set_integer(y, x, full);
    return p;
  };
  return Ppm{image.raw, image.maxval, mask(image.red, max_red), mask(image.green, max_green),
             mask(image.blue, max_blue)};
}

Image pnm_rotate(const Image& image) {
  return map_planes(image, [](const Plane& p) {
    // Height and width are passed exchanged. A 2 x 3 plane becomes 3 x 2, its cell (0, 2) landing
    // at (2, 0); doing it twice restores the plane.
    return remap(p, p.width(), p.height(), [](int y, int x, int& sy, int& sx) {
      sy = x;
      sx = y;
      return true;
    });
  });
}

Image pnm_flip(const Image& image) {
  return map_planes(image, [](const Plane& p) {
    const int h = p.height();
    return remap(p, h, p.width(), [h](int y, int x, int& sy, int& sx) {
      sy = h - 1 - y;
      sx = x;
      return true;
    });
  });
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {
constexpr const char* kNotPnm = "Argument is not a PNM";
Image any_image(const Value& v) { return image_from_value(v, kNotPnm); }
}  // namespace

Value pgm_smooth(const Value& image, const Value& n) {
  // Tested ahead of the conversions so that this panic comes before an error about n.
  if (!pgm_p(image)) panic("Argument to PGM-SMOOTH is not a PGM");
  return to_value(pgm_smooth(pgm_from_value(image), integer_argument(n)));
}

Value pbm_bloat(const Value& bitmap, const Value& n) {
  return to_value(pbm_bloat(pbm_from_value(bitmap), integer_argument(n)));
}

Value pnm_shift(const Value& image, const Value& offset) {
  // Converted in a statement of its own: C++ leaves the order of argument evaluation open, and
  // this way a value that is no PNM is reported before a bad offset.
  Image i = any_image(image);
  return to_value(pnm_shift(i, integer_argument(x(offset)), integer_argument(y(offset))));
}

Value pnm_copy(const Value& image) { return to_value(pnm_copy(any_image(image))); }

Value pnm_black_window(const Value& image, const Value& p1, const Value& p2) {
  Image i = any_image(image);
  return to_value(pnm_black_window(i, integer_argument(x(p1)), integer_argument(y(p1)), integer_argument(x(p2)),
                                   integer_argument(y(p2))));
}

Value pnm_white_window(const Value& image, const Value& p1, const Value& p2) {
  Image i = any_image(image);
  return to_value(pnm_white_window(i, integer_argument(x(p1)), integer_argument(y(p1)), integer_argument(x(p2)),
                                   integer_argument(y(p2))));
}

Value points_to_pbm_of_size(const Value& points, const Value& height, const Value& width) {
  std::vector<Point> typed;
  for (const Value& p : list_to_vector(points))
    typed.push_back(Point(Num(integer_argument(x(p))), Num(integer_argument(y(p)))));
  return to_value(points_to_pbm_of_size(typed, integer_argument(height), integer_argument(width)));
}

Value pbm_ppm_and(const Value& bitmap, const Value& image) {
  // Converted first, so a bad bitmap is reported before a bad image.
  Pbm b = pbm_from_value(bitmap);
  return to_value(pbm_ppm_and(b, ppm_from_value(image)));
}

Value pnm_rotate(const Value& image) { return to_value(pnm_rotate(any_image(image))); }
Value pnm_flip(const Value& image) { return to_value(pnm_flip(any_image(image))); }

}  // namespace caldrakit
