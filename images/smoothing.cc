/*
 * Turns grey images into planes of doubles, correlates them in place with a one-dimensional kernel
 * along rows or columns, and floors them back to grey. Real planes are filtered directly on their
 * cells, other kinds cell by cell through the plane's accessors; both paths copy old cells to
 * scratch before overwriting them, since every sum needs unfiltered neighbours. Smoothing is one
 * normalised kernel run along x and then y. The value overloads at the end convert their
 * arguments, call the plane functions and, for the filters, store the results back into the
 * caller's matrix.
 */
#include "images/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

// On a ramp rising by 1 per cell the sum is -2/12 + 2/3 + 2/3 - 2/12 = 1, and on a constant image
// it is 0. At the first cell of a long line only the last three taps apply, so a constant c gives
// 7/12 c there.
const std::vector<double> derivative_kernel = {1.0 / 12, -2.0 / 3, 0.0, 2.0 / 3, -1.0 / 12};

namespace {

// One line of n cells filtered from its old values in `scratch` into `out`
// (stride apart): the taps that fall outside 0 .. n-1 are skipped, the rest
// summed in kernel order from 0.0.
void filter_line(const std::vector<double>& scratch, const std::vector<double>& kernel, double* out,
                 std::ptrdiff_t stride) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(scratch.size());
  const std::ptrdiff_t taps = static_cast<std::ptrdiff_t>(kernel.size());
  const std::ptrdiff_t h = taps / 2;
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    // tap i reads cell t = j - h + i; keep 0 <= t < n.
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, h - j);
    // With 5 taps (h = 2) and n = 10, cell 0 uses taps 2 to 4 on cells 0 to 2, and cell 9 uses
    // taps 0 to 2 on cells 7 to 9. An empty kernel leaves the range empty, so the cell becomes
    // 0.0.
    const std::ptrdiff_t last = std::min<std::ptrdiff_t>(taps, n - j + h);
    const double* cells = scratch.data();
    double sum = 0.0;
    for (std::ptrdiff_t i = first; i < last; ++i) sum += kernel[std::size_t(i)] * cells[j - h + i];
    out[j * stride] = sum;
  }
}

// Plane of any kind: cells read as numbers and written as floats.
void filter_generic(Plane& image, const std::vector<double>& kernel, bool along_rows) {
  const int lines = along_rows ? image.height() : image.width();
  const int cells = along_rows ? image.width() : image.height();
  std::vector<double> scratch(static_cast<std::size_t>(cells)), out(static_cast<std::size_t>(cells));
  for (int l = 0; l < lines; ++l) {
    // The whole line is read before any of its cells is set, so the sums see only old values.
    for (int c = 0; c < cells; ++c) scratch[std::size_t(c)] = along_rows ? image.real(l, c) : image.real(c, l);
    filter_line(scratch, kernel, out.data(), 1);
    for (int c = 0; c < cells; ++c) {
      if (along_rows)
        image.set_real(l, c, out[std::size_t(c)]);
      else
        image.set_real(c, l, out[std::size_t(c)]);
    }
  }
}

std::int64_t floor_to_integer(double v) {
  double f = std::floor(v);
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused too.
  // The test must precede the cast, because converting an out-of-range double to an integer is
  // undefined. In range, -0.5 gives -1.
  if (!(f >= double(fixnum_min) && f <= double(fixnum_max)))
    runtime_error("IMAGE->PGM", "Argument is out of range: ~s", make_flonum(v));
  return static_cast<std::int64_t>(f);
}

std::vector<double> kernel_of(const Value& kernel) {
  if (!vector_p(kernel)) runtime_error("VECTOR-LENGTH", "Argument is not a VECTOR: ~s", kernel);
  std::vector<double> out;
  for (const Value& tap : vector_elements(kernel)) out.push_back(number_value(tap));
  return out;
}

// Runs a filter on a matrix value in place: the matrix's cells become the
// plane's floats.
template <class F>
Value filter_matrix(const Value& matrix, const char* op, F filter) {
  // Cells are written back only once the conversion and the whole filter have finished. The row
  // vectors themselves are kept and only their elements replaced, which is how the caller sees the
  // change.
  Plane p = Plane::from_value(matrix, op);
  filter(p);
  std::vector<Value>& rows = vector_elements(matrix);
  for (int y = 0; y < p.height(); ++y) {
    std::vector<Value>& row = vector_elements(rows[std::size_t(y)]);
    for (int x = 0; x < p.width(); ++x) row[std::size_t(x)] = make_flonum(p.real(y, x));
  }
  return kFalse;
}

}  // namespace

Plane pgm_to_image(const Pgm& pgm) {
  const Plane& grey = pgm.grey;
  Plane image = Plane::uninitialized(grey.height(), grey.width(), SampleKind::Real);
  double* out = image.reals();
  std::size_t i = 0;
  // A byte plane is read as one flat run; other kinds go through real() row by row, with i
  // counting on across rows. Either way every cell of the uninitialized plane gets a value.
  if (grey.kind() == SampleKind::Byte) {
    const std::uint8_t* in = grey.bytes();
    for (std::size_t n = grey.size(); i < n; ++i) out[i] = in[i];
  } else {
    for (int y = 0; y < grey.height(); ++y)
      for (int x = 0; x < grey.width(); ++x) out[i++] = grey.real(y, x);
  }
  return image;
}

Pgm image_to_pgm(const Plane& image) {
  const int height = image.height(), width = image.width();
  const std::size_t n = image.size();
  // The floors are found twice, so that no buffer of them is needed: once
  // to choose the narrowest plane, once to fill it.
  auto floors = [&](auto&& each) {
    if (image.kind() == SampleKind::Real) {
      const double* cells = image.reals();
      for (std::size_t i = 0; i < n; ++i) each(i, floor_to_integer(cells[i]));
    } else {
      std::size_t i = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++i) each(i, floor_to_integer(image.real(y, x)));
    }
  };
  bool bytes = true;
  // The floor is an argument of the call, so it is computed and range-checked for each cell even
  // after bytes has turned false. A largest value of 255.9 still fits a byte plane, while 256.0 or
  // -0.5 anywhere selects the Int plane. An image without cells counts as bytes.
  floors([&](std::size_t, std::int64_t f) { bytes = bytes && f >= 0 && f <= 255; });
  Plane grey = Plane::uninitialized(height, width, bytes ? SampleKind::Byte : SampleKind::Int);
  if (bytes) {
    std::uint8_t* out = grey.bytes();
    floors([&](std::size_t i, std::int64_t f) { out[i] = static_cast<std::uint8_t>(f); });
  } else {
    std::int32_t* out = grey.ints();
    floors([&](std::size_t i, std::int64_t f) { out[i] = static_cast<std::int32_t>(f); });
  }
  return Pgm{true, max_grey, grey};
}

void image_filter_x(Plane& image, const std::vector<double>& kernel) {
  if (image.kind() != SampleKind::Real) return filter_generic(image, kernel, true);
  const int height = image.height(), width = image.width();
  std::vector<double> scratch(static_cast<std::size_t>(width));
  double* cells = image.reals();
  for (int r = 0; r < height; ++r) {
    double* row = cells + std::size_t(r) * std::size_t(width);
    // The row is both source and destination, so its old values must be copied out first.
    std::copy(row, row + width, scratch.begin());
    filter_line(scratch, kernel, row, 1);
  }
}

void image_filter_y(Plane& image, const std::vector<double>& kernel) {
  if (image.kind() != SampleKind::Real) return filter_generic(image, kernel, false);
  const int height = image.height(), width = image.width();
  const std::size_t stride = std::size_t(width);
  double* cells = image.reals();
  // Columns a block at a time, so that the copies and the sums walk along
  // rows; each column is still filtered from its own old values, tap by tap
  // in kernel order.
  constexpr int block = 16;
  const std::ptrdiff_t taps = static_cast<std::ptrdiff_t>(kernel.size()), h = taps / 2;
  // Each scratch row is 16 cells wide even when fewer columns are in use. A width of 40 gives
  // blocks at 0, 16 and 32, the last with 8 columns.
  std::vector<double> scratch(std::size_t(height) * block);
  for (int c0 = 0; c0 < width; c0 += block) {
    const int columns = std::min(block, width - c0);
    // All rows of the block are copied before the first result is stored, because a cell also
    // needs old values from rows above it that are already overwritten by then.
    for (int r = 0; r < height; ++r)
      std::copy(cells + std::size_t(r) * stride + std::size_t(c0), cells + std::size_t(r) * stride + std::size_t(c0 + columns),
                scratch.begin() + std::ptrdiff_t(r) * block);
    for (std::ptrdiff_t r = 0; r < height; ++r) {
      // The same clipping as in filter_line, applied to rows, which keeps r - h + i within 0 ..
      // height-1 below.
      const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, h - r);
      const std::ptrdiff_t last = std::min<std::ptrdiff_t>(taps, height - r + h);
      double sums[block] = {};
      for (std::ptrdiff_t i = first; i < last; ++i) {
        const double k = kernel[std::size_t(i)];
        const double* row = scratch.data() + (r - h + i) * block;
        for (int c = 0; c < columns; ++c) sums[c] += k * row[c];
      }
      std::copy(sums, sums + columns, cells + std::size_t(r) * stride + std::size_t(c0));
    }
  }
}

void image_diff_x(Plane& image) { image_filter_x(image, derivative_kernel); }
void image_diff_y(Plane& image) { image_filter_y(image, derivative_kernel); }

std::vector<double> gaussian_kernel(Num sigma) {
  const Num q = Num(0.5) / (sigma * sigma);
  // Sigma 1 gives r = 4 and 9 weights; sigma 0.3 gives r = 2 and 5 weights.
  const std::int64_t r = static_cast<std::int64_t>(std::ceil(4.0 * sigma.v));
  std::vector<double> weights;
  weights.reserve(std::size_t(2 * r + 1));
  double sum = 0.0;
  for (std::int64_t g = 0; g <= 2 * r; ++g) {
    const double d = double(g - r);
    weights.push_back(std::exp(-(d * d * q.v)));
    sum += weights.back();
  }
  // For sigma 1 the sum is about 2.507, so the centre weight becomes about 0.399. Cells near a
  // border lose part of the total: the first cell of a long constant line keeps about 0.70 of its
  // value.
  for (double& w : weights) w /= sum;
  return weights;
}

void smooth_image(Plane& image, Num sigma) {
  // The weights are made before the image is touched, so the division error for sigma 0 leaves it
  // unchanged.
  std::vector<double> weights = gaussian_kernel(sigma);
  image_filter_x(image, weights);
  image_filter_y(image, weights);
}

Pgm pgm_gaussian_smooth(const Pgm& pgm, Num sigma) {
  Plane image = pgm_to_image(pgm);
  smooth_image(image, sigma);
  return image_to_pgm(image);
}

// ---------------------------------------------------------------------------
// The value edge.

Value pgm_to_image(const Value& pgm) { return pgm_to_image(pgm_from_value(pgm)).to_value(); }
Value image_to_pgm(const Value& image) { return to_value(image_to_pgm(Plane::from_value(image, "IMAGE->PGM"))); }

Value image_filter_x(const Value& image, const Value& kernel) {
  // The kernel is converted first, so a bad tap is reported before the matrix is read.
  std::vector<double> k = kernel_of(kernel);
  return filter_matrix(image, "IMAGE-FILTER-X!", [&](Plane& p) { image_filter_x(p, k); });
}
Value image_filter_y(const Value& image, const Value& kernel) {
  std::vector<double> k = kernel_of(kernel);
  return filter_matrix(image, "IMAGE-FILTER-Y!", [&](Plane& p) { image_filter_y(p, k); });
}
Value image_diff_x(const Value& image) {
  // Errors in the matrix carry the filter's name, as the derivative is that filter with a fixed
  // kernel.
  return filter_matrix(image, "IMAGE-FILTER-X!", [](Plane& p) { image_diff_x(p); });
}
Value image_diff_y(const Value& image) {
  return filter_matrix(image, "IMAGE-FILTER-Y!", [](Plane& p) { image_diff_y(p); });
}
Value smooth_image(const Value& image, const Value& sigma) {
  // Sigma is converted before the matrix, but a zero sigma is found only inside the filter, after
  // the matrix has been read and before anything is written back.
  Num s = num_from_value(sigma);
  return filter_matrix(image, "IMAGE-FILTER-X!", [&](Plane& p) { smooth_image(p, s); });
}
Value pgm_gaussian_smooth(const Value& pgm, const Value& sigma) {
  return to_value(pgm_gaussian_smooth(pgm_from_value(pgm), num_from_value(sigma)));
}

}  // namespace caldrakit
