// The elimination of the equality rows against the plain dense Gauss-Jordan
// elimination, entry by entry over every column: the same programs bit for
// bit (the sign of every zero included), the same steps for rows put
// through them later, and the same panics, on sparse rows with negative
// zeros, negative pivots, dependent rows and entries that are not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stability/lp.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Dense {
  LpMatrix a, b;
  std::vector<double> c;
  int eliminated = 0;
  std::string panic;  // the first check that fails, or empty
};

// The pivot of step i, from its definition: of the entries at or below
// row i and at or right of column i whose magnitude is not below one
// millionth (a NaN is not below it), the first in row-major order; none
// when no entry qualifies.  Written apart from the elimination's own
// search, as a set of candidates and their least position, so that a
// fault in that search is not repeated here (the threshold and the order
// are pinned by hand-worked cases in lp_test.cc).
std::optional<std::pair<int, int>> pivot_of_step(const LpMatrix& b, int i, int n) {
  std::vector<std::pair<int, int>> candidates;
  for (int r = i; r < b.rows; ++r)
    for (int col = i; col < n; ++col)
      if (!std::isless(std::fabs(b.at(r, col)), 1.0 / 1000000)) candidates.emplace_back(r, col);
  if (candidates.empty()) return std::nullopt;
  return *std::min_element(candidates.begin(), candidates.end());
}

// Every step on every column of every row, then presolve's checks.
Dense dense_elimination(LpMatrix a, LpMatrix b, std::vector<double> c) {
  const int n = int(c.size());
  int k = 0;
  for (int i = 0; i < b.rows && i < n; ++i) {
    std::optional<std::pair<int, int>> pivot = pivot_of_step(b, i, n);
    if (!pivot) break;
    const auto [pr, pc] = *pivot;
    for (int j = 0; j < n; ++j) std::swap(b.at(pr, j), b.at(i, j));
    for (int r = 0; r < a.rows; ++r) std::swap(a.at(r, pc), a.at(r, i));
    for (int r = 0; r < b.rows; ++r) std::swap(b.at(r, pc), b.at(r, i));
    std::swap(c[std::size_t(pc)], c[std::size_t(i)]);
    k = i + 1;
    double* bi = b.row(i);
    const double p = bi[i];
    for (int j = i; j < n; ++j) bi[j] = bi[j] / p;
    auto eliminate = [&](double* row) {
      const double f = row[i];
      if (f == 0.0) return;
      for (int j = i; j < n; ++j) row[j] = row[j] - f * bi[j];
    };
    for (int r = 0; r < a.rows; ++r) eliminate(a.row(r));
    for (int r = 0; r < b.rows; ++r)
      if (r != i) eliminate(b.row(r));
    eliminate(c.data());
  }
  Dense out{a, b, c, k, ""};
  for (int r = 0; r < a.rows && out.panic.empty(); ++r)
    for (int j = 0; j < k; ++j)
      if (a.at(r, j) != 0.0) out.panic = "Some A entry is nonzero after presolve";
  for (int r = 0; r < b.rows && out.panic.empty(); ++r)
    for (int j = 0; j < k; ++j)
      if (b.at(r, j) != (r == j ? 1.0 : 0.0)) out.panic = "Some B entry is non-zero/one after presolve";
  for (int j = 0; j < k && out.panic.empty(); ++j)
    if (c[std::size_t(j)] != 0.0) out.panic = "Some C entry is nonzero after presolve";
  return out;
}

bool same_bits(const double* x, const double* y, std::size_t n) {
  return n == 0 || std::memcmp(x, y, n * sizeof(double)) == 0;
}

// Mostly exact zeros of either sign, the rest of either sign and of very
// different sizes (some just below the pivot threshold).
double sparse_entry(std::mt19937& rng, double density) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double sign = u(rng) < 0.5 ? -1.0 : 1.0;
  if (u(rng) >= density) return sign * 0.0;
  const double sizes[] = {1.0, 0.5, 3.0, 1e-7, 1e3, 0.1};
  return sign * sizes[std::uniform_int_distribution<int>(0, 5)(rng)] * (0.5 + u(rng));
}

LpMatrix random_rows(std::mt19937& rng, int rows, int cols, double density) {
  LpMatrix m(rows, cols);
  for (double& x : m.a) x = sparse_entry(rng, density);
  // Now and then a row that repeats an earlier one, scaled: a dependent row.
  if (rows > 1 && rng() % 3 == 0) {
    const int from = int(rng() % std::uint32_t(rows - 1)), to = from + 1 + int(rng() % std::uint32_t(rows - 1 - from));
    for (int j = 0; j < cols; ++j) m.at(to, j) = -2.0 * m.at(from, j);
  }
  return m;
}

TEST(Elimination, ProgramsAndStepsAreThoseOfTheDenseElimination) {
  std::mt19937 rng(3);
  int negative_zeros = 0, dependent = 0;
  for (int k = 0; k < 3000; ++k) {
    const int n = 1 + k % 13, brows = k % 9, arows = k % 5;
    const double density = k % 4 == 0 ? 0.7 : 0.25;
    LpMatrix a = random_rows(rng, arows, n, density), b = random_rows(rng, brows, n, density);
    std::vector<double> c(static_cast<std::size_t>(n), 0.0);
    for (double& x : c) x = sparse_entry(rng, density);
    for (double x : a.a) negative_zeros += x == 0.0 && std::signbit(x);

    Dense want = dense_elimination(a, b, c);
    ASSERT_EQ(want.panic, "") << "case " << k;
    dependent += want.eliminated < std::min(brows, n);
    EliminationSteps steps;
    Presolved got = presolve(a, b, c, &steps);
    ASSERT_EQ(got.eliminated, want.eliminated) << "case " << k;
    const int left = n - want.eliminated;
    ASSERT_EQ(got.a.rows, arows);
    ASSERT_EQ(got.a.cols, left);
    for (int r = 0; r < arows; ++r)
      ASSERT_TRUE(same_bits(got.a.row(r), want.a.row(r) + want.eliminated, std::size_t(left)))
          << "case " << k << " row " << r;
    ASSERT_TRUE(same_bits(got.c.data(), want.c.data() + want.eliminated, std::size_t(left))) << "case " << k;

    // The rows of A put through the kept steps one by one, plain or not.
    std::vector<double> row(static_cast<std::size_t>(left), 0.0);
    for (int r = 0; r < arows; ++r) {
      eliminate_row(steps, a.row(r), row.data());
      ASSERT_TRUE(same_bits(row.data(), want.a.row(r) + want.eliminated, std::size_t(left)))
          << "case " << k << " row " << r;
    }
    // In place, the rows of B that did not serve as pivots keep their
    // values (zeros of either sign aside).
    LpMatrix a2 = a, b2 = b;
    std::vector<double> c2 = c;
    ASSERT_EQ(eliminate_equalities(a2, b2, c2, nullptr), want.eliminated);
    for (std::size_t e = std::size_t(want.eliminated) * std::size_t(n); e < b2.a.size(); ++e)
      ASSERT_EQ(b2.a[e], want.b.a[e]) << "case " << k;
    ASSERT_TRUE(same_bits(a2.a.data(), want.a.a.data(), a2.a.size())) << "case " << k;
    ASSERT_TRUE(same_bits(c2.data(), want.c.data(), c2.size())) << "case " << k;
  }
  // The cases held what they are meant to.
  EXPECT_GT(negative_zeros, 1000);
  EXPECT_GT(dependent, 100);
}

// Entries so large that the rows which served as pivots are brought up to
// date part way (a bound on them passes 1e300) and then kept so.
TEST(Elimination, LargeEntriesAsTheDenseElimination) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> a, b;
    std::vector<double> c;
  };
  const Case cases[] = {
      {"a chain of 1e100", {{1, 1, 1, 1}}, {{1, 1e100, 0, 0}, {0, 1, 1e100, 0}, {0, 0, 1, 1e100}, {0, 0, 0, 1}},
       {1, 2, 3, 4}},
      {"a chain of -1e100 under negative pivots", {{1, -1, 1, -1}},
       {{-1, -1e100, 0, 0}, {0, -1, 1e100, 0}, {0, 0, -1, -1e100}, {0, 0, 0, -1}}, {-0.0, 2, 0, 4}},
      {"one large entry, then a dependent row", {{0, 1, 0}}, {{2, 1e250, 0}, {0, 3, 1}, {0, 6, 2}}, {1, 1, 1}},
  };
  for (const Case& t : cases) {
    const int n = int(t.c.size());
    LpMatrix a = LpMatrix::from_rows(t.a, n), b = LpMatrix::from_rows(t.b, n);
    Dense want = dense_elimination(a, b, t.c);
    ASSERT_EQ(want.panic, "") << t.what;
    Presolved got = presolve(a, b, t.c);
    ASSERT_EQ(got.eliminated, want.eliminated) << t.what;
    const int left = n - want.eliminated;
    for (int r = 0; r < a.rows; ++r)
      EXPECT_TRUE(same_bits(got.a.row(r), want.a.row(r) + want.eliminated, std::size_t(left))) << t.what;
    EXPECT_TRUE(same_bits(got.c.data(), want.c.data() + want.eliminated, std::size_t(left))) << t.what;
  }
}

// A NaN or an infinity anywhere leaves a NaN in an eliminated column, and
// the check that meets it first speaks.
TEST(EliminationDeathTest, NonFiniteEntriesPanicAsTheDenseChecksFind) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> a, b;
    std::vector<double> c;
  };
  const Case cases[] = {
      {"infinite pivot", {{1, 1}}, {{inf, 1}}, {0, 1}},
      {"NaN pivot", {}, {{nan, 1}}, {1, 1}},
      {"infinity in a pivot row", {{1, 1, 0}}, {{1, inf, 0}, {0, 1, 1}}, {0, 1, 0}},
      {"NaN in a later equality", {}, {{1, 1, 0}, {nan, 0, 1}}, {0, 0, 1}},
      {"infinity in A", {{0, 0}, {inf, 1}}, {{1, 1}}, {0, 1}},
      {"NaN in A off the pivot column", {{1, nan, 0}}, {{1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {"infinity in C", {}, {{1, 1}}, {inf, 1}},
      {"A and C at once", {{inf, 0}}, {{1, 0}}, {nan, 0}},
      {"an overflow in a row that served", {},
       {{1, 1e150, 0, 0}, {0, 1, 1e150, 0}, {0, 0, 1, 1e150}, {0, 0, 0, 1}}, {0, 0, 0, 0}},
      {"an overflow in a row that served some steps before", {},
       {{1, 1e60, 0, 0, 0, 0, 0, 0},
        {0, 1, 1e60, 0, 0, 0, 0, 0},
        {0, 0, 1, 1e60, 0, 0, 0, 0},
        {0, 0, 0, 1, 1e60, 0, 0, 0},
        {0, 0, 0, 0, 1, 1e60, 0, 0},
        {0, 0, 0, 0, 0, 1, 1e60, 0},
        {0, 0, 0, 0, 0, 0, 1, 1e60},
        {0, 0, 0, 0, 0, 0, 0, 1}},
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"an overflow in a row that served, and one in C", {}, {{1, 1e200, 0}, {0, 1, 1e200}, {0, 0, 1}},
       {0, 1e200, 0}},
  };
  for (const Case& t : cases) {
    const int n = int(t.c.size());
    LpMatrix a = LpMatrix::from_rows(t.a, n), b = LpMatrix::from_rows(t.b, n);
    Dense want = dense_elimination(a, b, t.c);
    ASSERT_NE(want.panic, "") << t.what;
    EXPECT_EXIT(
        {
          as_program();
          presolve(a, b, t.c);
        },
        ::testing::ExitedWithCode(255), exactly("test: " + want.panic))
        << t.what;
  }
}

LpMatrix rows_of(const LpMatrix& m, int from, int to) {
  LpMatrix out(to - from, m.cols);
  for (int r = from; r < to; ++r)
    for (int j = 0; j < m.cols; ++j) out.at(r - from, j) = m.at(r, j);
  return out;
}

bool same_steps(const EliminationSteps& x, const EliminationSteps& y) {
  return x.columns == y.columns && x.swap_with == y.swap_with && x.nonzero_end == y.nonzero_end &&
         x.nonzero == y.nonzero && x.pivots.size() == y.pivots.size() &&
         same_bits(x.pivots.data(), y.pivots.data(), x.pivots.size());
}

// The steps from `from` on, their column lists' ends counted from the first
// of them.
EliminationSteps tail_of(const EliminationSteps& s, int from) {
  EliminationSteps t;
  t.columns = s.columns;
  const std::size_t f = std::size_t(from), n = std::size_t(s.columns);
  const int base = from > 0 ? s.nonzero_end[f - 1] : 0;
  t.swap_with.assign(s.swap_with.begin() + std::ptrdiff_t(f), s.swap_with.end());
  t.pivots.assign(s.pivots.begin() + std::ptrdiff_t(f * n), s.pivots.end());
  for (std::size_t i = f; i < s.nonzero_end.size(); ++i) t.nonzero_end.push_back(s.nonzero_end[i] - base);
  t.nonzero.assign(s.nonzero.begin() + base, s.nonzero.end());
  return t;
}

// The elimination of a list of rows taken as its first rows, then the rest
// from where they left it: the objective, the steps and the number of
// eliminated columns of the whole list at once, bit for bit, for every
// split; rows with negative zeros or not, dependent rows (which leave a
// prefix unclean), rows just under the pivot threshold, and large entries
// that bring the rows that served up to date.
TEST(Elimination, FirstRowsThenTheRestAsTheWholeList) {
  std::mt19937 rng(11);
  int clean = 0, unclean = 0, handed_back = 0;
  for (int k = 0; k < 2000; ++k) {
    const int n = 1 + k % 14, rows = 1 + k % 11;
    const double density = k % 4 == 0 ? 0.7 : 0.3;
    LpMatrix b = random_rows(rng, rows, n, density);
    const bool plain = k % 3 == 0 && k % 29 != 0;  // only +0 zeros, and no NaN: said so
    if (plain)
      for (double& x : b.a) x = x == 0.0 ? 0.0 : x;
    if (k % 7 == 0) b.a[rng() % b.a.size()] = (k % 14 == 0 ? 1e200 : 1e160);
    if (k % 29 == 0) b.a[rng() % b.a.size()] = k % 58 == 0 ? inf : nan;
    std::vector<double> c(static_cast<std::size_t>(n), 0.0);
    for (double& x : c) x = sparse_entry(rng, density);
    for (int split = 1; split <= rows; ++split) {
      LpMatrix whole = b, none(0, n);
      std::vector<double> want_c = c;
      EliminationSteps want_steps;
      bool whole_panics = false;
      {
        // The whole list's checks, without stopping the test.
        LpMatrix a0(0, n), b0 = b;
        std::vector<double> c0 = c;
        Dense dense = dense_elimination(a0, b0, c0);
        whole_panics = !dense.panic.empty();
      }
      int want = whole_panics ? -1 : eliminate_equalities(none, whole, want_c, &want_steps, plain);
      EliminationPrefix prefix;
      eliminate_prefix(rows_of(b, 0, split), c, plain, prefix);
      if (!prefix.clean) {
        ++unclean;
        continue;
      }
      ++clean;
      if (whole_panics) continue;  // the death test below
      std::vector<double> got_c;
      EliminationSteps got_steps;
      LpMatrix got_b;
      const int got = eliminate_after_prefix(prefix, rows_of(b, split, rows), plain, got_c, &got_steps, got_b);
      if (got < 0) {
        ++handed_back;
        continue;
      }
      ASSERT_EQ(got, want) << "case " << k << " split " << split;
      ASSERT_TRUE(same_bits(got_c.data(), want_c.data(), want_c.size())) << "case " << k << " split " << split;
      ASSERT_TRUE(same_steps(got_steps, want_steps)) << "case " << k << " split " << split;
      // Only the steps after the prefix's: the tail of the whole list's.
      EliminationSteps own;
      std::vector<double> own_c;
      LpMatrix own_b;
      ASSERT_EQ(eliminate_after_prefix(prefix, rows_of(b, split, rows), plain, own_c, &own, own_b, true), want)
          << "case " << k << " split " << split;
      ASSERT_TRUE(same_steps(own, tail_of(want_steps, prefix.k))) << "case " << k << " split " << split;
    }
  }
  // The cases held what they are meant to.
  EXPECT_GT(clean, 3000);
  EXPECT_GT(unclean, 1000);
}

// Where the rows after a clean prefix meet a step they cannot clear, the
// rest is handed back (-1) or stops with the words of the whole list.
TEST(EliminationDeathTest, TheRestAfterFirstRowsStopsAsTheWholeList) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> first, rest;
    std::vector<double> c;
    bool handed_back;
  } cases[] = {
      {"infinity under a step of the first rows", {{1, 1, 0}}, {{inf, 0, 1}}, {0, 0, 1}, true},
      {"NaN under a step of the first rows", {{1, 1, 0}}, {{nan, 1, 0}, {0, 0, 1}}, {1, 0, 0}, true},
      {"NaN only in the rest's own step", {{1, 0, 0}}, {{0, nan, 1}}, {0, 1, 1}, false},
      {"infinite pivot among the rest", {{1, 0, 0}}, {{0, inf, 1}}, {0, 1, 1}, false},
      // The bound on the rows that served passes 1e300 at the rest's first
      // step only by what the first rows brought to it.
      {"an overflow in a row that served among the first rows",
       {{1, 1e60, 0, 0, 0, 0, 0, 0},
        {0, 1, 1e60, 0, 0, 0, 0, 0},
        {0, 0, 1, 1e60, 0, 0, 0, 0},
        {0, 0, 0, 1, 1e60, 0, 0, 0}},
       {{0, 0, 0, 0, 1, 1e60, 0, 0},
        {0, 0, 0, 0, 0, 1, 1e60, 0},
        {0, 0, 0, 0, 0, 0, 1, 1e60},
        {0, 0, 0, 0, 0, 0, 0, 1}},
       {0, 0, 0, 0, 0, 0, 0, 0},
       false},
  };
  for (const Case& t : cases) {
    const int n = int(t.c.size());
    LpMatrix first = LpMatrix::from_rows(t.first, n), rest = LpMatrix::from_rows(t.rest, n);
    LpMatrix whole = first;
    whole.a.insert(whole.a.end(), rest.a.begin(), rest.a.end());
    whole.rows += rest.rows;
    Dense want = dense_elimination(LpMatrix(0, n), whole, t.c);
    ASSERT_NE(want.panic, "") << t.what;
    EliminationPrefix prefix;
    ASSERT_TRUE(eliminate_prefix(first, t.c, false, prefix)) << t.what;
    if (t.handed_back) {
      std::vector<double> c;
      LpMatrix b;
      EXPECT_EQ(eliminate_after_prefix(prefix, rest, false, c, nullptr, b), -1) << t.what;
      continue;
    }
    EXPECT_EXIT(
        {
          as_program();
          std::vector<double> c;
          LpMatrix b;
          eliminate_after_prefix(prefix, rest, false, c, nullptr, b);
        },
        ::testing::ExitedWithCode(255), exactly("test: " + want.panic))
        << t.what;
  }
}

// A row put through the first steps, then from there through the rest,
// comes out as it does through all the steps at once, for every split.
TEST(Elimination, RowThroughStepsInTwoPartsAsAtOnce) {
  std::mt19937 rng(13);
  int rows_seen = 0, left_plain = 0;
  for (int k = 0; k < 1500; ++k) {
    const int n = 1 + k % 13, brows = 1 + k % 9, arows = 1 + k % 4;
    const double density = k % 4 == 0 ? 0.7 : 0.3;
    LpMatrix b = random_rows(rng, brows, n, density), a = random_rows(rng, arows, n, density);
    if (k % 11 == 0) a.a[rng() % a.a.size()] = k % 22 == 0 ? inf : nan;
    std::vector<double> c(static_cast<std::size_t>(n), 1.0);
    EliminationSteps steps;
    LpMatrix none(0, n);
    eliminate_equalities(none, b, c, &steps);
    const int count = int(steps.swap_with.size());
    for (int r = 0; r < arows; ++r) {
      const bool plain = plain_entries(a.row(r), n);
      std::vector<double> want(static_cast<std::size_t>(n - count), 0.0);
      eliminate_row(n, count, steps.swap_with.data(), steps.pivots.data(), steps.nonzero_end.data(),
                    steps.nonzero.data(), plain, a.row(r), want.data());
      for (int split = 0; split <= count; ++split) {
        std::vector<double> x(a.row(r), a.row(r) + n);
        bool still = plain;
        eliminate_row_part(n, 0, split, steps.swap_with.data(), steps.pivots.data(), steps.nonzero_end.data(),
                           steps.nonzero.data(), still, x.data());
        std::vector<double> y = x;
        bool also = still;
        eliminate_row_part(n, split, count, steps.swap_with.data(), steps.pivots.data(), steps.nonzero_end.data(),
                           steps.nonzero.data(), still, x.data());
        ASSERT_TRUE(same_bits(x.data() + count, want.data(), want.size())) << "case " << k << " split " << split;
        left_plain += still;
        // The same through the steps kept from the split on.
        const EliminationSteps rest = tail_of(steps, split);
        eliminate_row_steps(n, split, count, rest.swap_with.data(), rest.pivots.data(), rest.nonzero_end.data(),
                            rest.nonzero.data(), also, y.data());
        ASSERT_TRUE(same_bits(y.data() + count, want.data(), want.size())) << "case " << k << " split " << split;
        ASSERT_EQ(also, still);
      }
      ++rows_seen;
    }
  }
  EXPECT_GT(rows_seen, 3000);
  EXPECT_GT(left_plain, 1000);
}

}  // namespace
}  // namespace marlib::test
