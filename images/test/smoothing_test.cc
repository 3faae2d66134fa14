/*
 * Checks the filters that smoothing and differentiation are built on, then the Gaussian kernel and
 * the smoothing of whole grey images. Filters change their plane in place, so each test builds a
 * fresh one, filters it and compares the cells with values worked out by hand or with a second
 * route to the same result. Rows and columns are held to the same numbers throughout, because the
 * column filter must act as the row filter on a transposed image. The last tests cover the way
 * between grey images and float planes, and the errors.
 */
#include "images/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/matrix.h"
#include "images/test/value_text.h"

namespace {

using namespace caldrakit;
using imagetest::exact_text;
using imagetest::leading_text;
using imagetest::rd;
using imagetest::w;

// Fills the plane row by row, so cell (y, x) comes from index y * width + x. There must be no more
// cells than height times width.
Plane real_plane(int height, int width, const std::vector<double>& cells) {
  Plane p(height, width, SampleKind::Real);
  for (std::size_t i = 0; i < cells.size(); ++i) p.reals()[i] = cells[i];
  return p;
}

// The expected values agree with the taps (1 -8 0 8 -1) / 12: the first cell is (8 * 1 - 2) / 12 =
// 0.5, and the last (4 - 8 * 5) / 12 = -3, since the ramp drops to zero beyond its end.
TEST(Smoothing, DerivativeOfARamp) {
  // The missing taps at both ends count as zero.
  const std::vector<double> expected = {0.5, 1.0833333333333333, 1, 1, 1, 1.5833333333333335, -3};
  const std::vector<double> ramp = {0, 1, 2, 3, 4, 5, 6};
  Plane row = real_plane(1, 7, ramp);
  image_diff_x(row);
  Plane column = real_plane(7, 1, ramp);
  image_diff_y(column);
  // The row may differ from the expected values by a rounding, but the column must equal the row
  // exactly.
  for (int j = 0; j < 7; ++j) {
    EXPECT_NEAR(row.real(0, j), expected[std::size_t(j)], 1e-15) << j;
    EXPECT_EQ(column.real(j, 0), row.real(0, j)) << j;
  }
  EXPECT_EQ(row.real(0, 0), 0.5);

  // Through a matrix value, changed in place, from integer cells.
  Value m = rd("#(#(0 1 2 3 4 5 6))");
  // The call itself returns #F; the result is in the matrix, whose exact integers have been
  // replaced by floats.
  EXPECT_EQ(w(image_diff_x(m)), "#F");
  EXPECT_EQ(w(matrix_ref(m, 0, 0)), "0.5");
  EXPECT_EQ(w(matrix_ref(m, 0, 1)), "1.083333333333333");
  EXPECT_TRUE(flonum_p(matrix_ref(m, 0, 3)));
  EXPECT_EQ(number_value(matrix_ref(m, 0, 6)), row.real(0, 6));
}

TEST(Smoothing, KernelsAreCorrelationsWithZeroOutside) {
  // With h = K / 2 rounded down, cell j becomes the sum of kernel[i] * cell[j + i - h]. For the
  // kernel (1 10), h is 1, so the second cell is 1 * 1 + 10 * 2 = 21.
  struct Case {
    std::vector<double> kernel, cells, expected;
  } cases[] = {
      // An even kernel centres on tap K / 2: one more cell on the left.
      {{1, 10}, {1, 2, 3}, {10, 21, 32}},
      // Tap i weighs the cell h - i to the left: no mirror image.
      {{1, 0, 0}, {1, 2, 3}, {0, 1, 2}},
      {{0, 0, 1}, {1, 2, 3}, {2, 3, 0}},
      // No renormalisation at the borders.
      {{1, 1, 1}, {5, 5, 5, 5}, {10, 15, 15, 10}},
      // A kernel longer than the line.
      {{1, 1, 1, 1, 1, 1, 1}, {1, 2}, {3, 3}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.cells.size());
    Plane row = real_plane(1, n, c.cells);
    image_filter_x(row, c.kernel);
    Plane column = real_plane(n, 1, c.cells);
    image_filter_y(column, c.kernel);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(row.real(0, j), c.expected[std::size_t(j)]) << c.kernel.size() << " " << j;
      EXPECT_EQ(column.real(j, 0), c.expected[std::size_t(j)]) << c.kernel.size() << " " << j;
    }
  }
}

TEST(Smoothing, EveryRowAndColumnFromItsOwnOldValues) {
  // 2 x 3: rows filtered independently, then columns.
  Plane p = real_plane(2, 3, {1, 2, 3, 10, 20, 30});
  // Sums must use the cells as they were: the second one is 1 + 2 + 3 = 6, but would be 8 if the
  // new first cell, 3, were already in use.
  image_filter_x(p, {1, 1, 1});
  EXPECT_EQ(w(p.to_value()), "#(#(3. 6. 5.) #(30. 60. 50.))");
  // Three taps reach both rows from either one, so the two rows come out equal: 3 + 30 = 33.
  image_filter_y(p, {1, 1, 1});
  EXPECT_EQ(w(p.to_value()), "#(#(33. 66. 55.) #(33. 66. 55.))");

  // A plane of integers gives the same floats as one of floats.
  Plane bytes(2, 3, SampleKind::Byte);
  const int cells[] = {1, 2, 3, 10, 20, 30};
  for (int i = 0; i < 6; ++i) bytes.set_integer(i / 3, i % 3, cells[i]);
  image_filter_x(bytes, {1, 1, 1});
  image_filter_y(bytes, {1, 1, 1});
  EXPECT_EQ(w(bytes.to_value()), w(p.to_value()));
}

TEST(Smoothing, ColumnsFilterAsTransposedRows) {
  // 23 x 37 varied floats: filtering the columns gives bit for bit what
  // filtering the rows of the transposed image gives.
  const int h = 23, wd = 37;
  std::vector<double> cells, transposed(std::size_t(h) * wd);
  // The seed is fixed, so the cells are the same on each run. The unsigned product wraps by
  // definition, and the division leaves fractions that make rounding differences visible.
  std::uint32_t seed = 7;
  for (int i = 0; i < h * wd; ++i) {
    seed = seed * 1103515245u + 12345u;
    cells.push_back(double(seed >> 8) / 997.0);
  }
  // The transposed image has rows of length h, hence index x * h + y.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < wd; ++x) transposed[std::size_t(x) * h + std::size_t(y)] = cells[std::size_t(y) * wd + std::size_t(x)];
  // An odd symmetric kernel, one with signed taps and an even one, which has no middle tap.
  for (const std::vector<double>& kernel : {gaussian_kernel(Num(1.5)), derivative_kernel, std::vector<double>{0.25, 0.75}}) {
    Plane by_columns = real_plane(h, wd, cells);
    image_filter_y(by_columns, kernel);
    Plane by_rows = real_plane(wd, h, transposed);
    image_filter_x(by_rows, kernel);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < wd; ++x) ASSERT_EQ(by_columns.real(y, x), by_rows.real(x, y)) << y << " " << x;
  }
}

// The kernel has 2R + 1 taps with R = ceiling(4 sigma), so the peak for sigma 1 is at index 4,
// close to 1 / sqrt(2 pi). The bare samples would sum to about 3e-6 less than 1, so the last check
// holds only for weights that were rescaled.
TEST(Smoothing, GaussianKernel) {
  std::vector<double> k1 = gaussian_kernel(Num(1));
  ASSERT_EQ(k1.size(), 9u);  // R = 4
  EXPECT_NEAR(k1[4], 0.3989, 1e-4);
  EXPECT_EQ(k1[0], k1[8]);
  EXPECT_EQ(gaussian_kernel(Num(2.0)).size(), 17u);
  EXPECT_EQ(gaussian_kernel(Num(0.3)).size(), 5u);  // ceiling(1.2) = 2
  double sum = 0;
  for (double x : k1) sum += x;
  EXPECT_NEAR(sum, 1.0, 1e-15);
}

// Nothing is renormalised at the borders, so a flat image darkens there. The result is raw with
// maxval 255 although the source is plain with 100, and the samples are not rescaled to it.
TEST(Smoothing, GaussianOfAFlatImage) {
  Pgm flat{false, 100, Plane::filled(20, 20, Value(100))};
  Pgm s = pgm_gaussian_smooth(flat, Num(1));
  EXPECT_TRUE(s.raw);
  EXPECT_EQ(s.maxval, 255);
  // 100 × 0.69947² = 48.93 in each corner, floored.
  const std::vector<int> row0 = {48, 65, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 69, 65, 48};
  // The sums of the weights fall short of 1 by a rounding: floored to 99.
  const std::vector<int> row10 = {69,  94,  99,  99,  100, 100, 100, 100, 100, 100,
                                  100, 100, 100, 100, 100, 100, 99,  99,  94,  69};
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(s.grey.integer(0, x), row0[std::size_t(x)]) << x;
    EXPECT_EQ(s.grey.integer(19, x), row0[std::size_t(x)]) << x;
    EXPECT_EQ(s.grey.integer(x, 0), row0[std::size_t(x)]) << x;
    EXPECT_EQ(s.grey.integer(10, x), row10[std::size_t(x)]) << x;
  }
  EXPECT_EQ(w(to_value(s)).substr(0, 22), "#(PGM #T 255 #(#(48 65");
}

// Flooring goes downwards for negative values too, so -0.5 becomes -1, and 300 stays above the
// maxval. The other way the maxval plays no part: 3 of 15 becomes 3., and fractions are kept.
TEST(Smoothing, ImageToPgmFloorsWithoutClipping) {
  Plane image = real_plane(1, 4, {-0.5, 300.7, 2.999, 7});
  Pgm g = image_to_pgm(image);
  EXPECT_EQ(w(to_value(g)), "#(PGM #T 255 #(#(-1 300 2 7)))");
  Pgm from = {false, 15, Plane::filled(1, 2, Value(3))};
  EXPECT_EQ(w(pgm_to_image(from).to_value()), "#(#(3. 3.))");
  EXPECT_EQ(w(pgm_to_image(rd("#(PGM #F 255 #(#(1 2.5)))"))), "#(#(1. 2.5))");
}

TEST(SmoothingDeathTest, Errors) {
  imagetest::as_program();
  Plane p = real_plane(1, 2, {1, 2});
  // The zero is printed as it was given, exact here and with a point in the next case.
  EXPECT_EXIT(smooth_image(p, Num(0)), testing::ExitedWithCode(1), leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(smooth_image(p, Num(0.0)), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0.\n"));
  EXPECT_EXIT(image_filter_x(rd("#(#(1 2))"), rd("(1 2)")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-LENGTH Argument is not a VECTOR: (1 2)\n"));
  EXPECT_EXIT(image_filter_y(rd("#(#(1 A))"), rd("#(1)")), testing::ExitedWithCode(1),
              leading_text("***** NUMBER Argument is not a NUMBER: A\n"));
  // 1e300 is finite but far beyond what an integer sample can hold, so it is refused instead of
  // converted.
  EXPECT_EXIT(image_to_pgm(real_plane(1, 1, {1e300})), testing::ExitedWithCode(1),
              leading_text("***** IMAGE->PGM Argument is out of range: 1e+300\n"));
}

}  // namespace
