// Presolve and the lp_solve driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "core/printer.h"
#include "stability/lp.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

// Checks how a set of linear conditions is reduced and then answered. presolve takes inequality
// rows A, equality rows B and an objective C, uses up B by Gaussian elimination, and hands back A
// and C over the columns left free. lp_solve_consistent_p takes the same three arguments and
// answers yes or no. The remaining tests cover solve counts kept per thread and the written form
// of a Presolved. Small hand-computed matrices serve throughout, so the expected entries can be
// compared exactly.
LpMatrix rows(std::vector<std::vector<double>> r, int cols) { return LpMatrix::from_rows(r, cols); }
// It has no columns either, yet presolve accepts it beside a two-column B: an empty matrix is
// exempt from the check that column counts agree.
const LpMatrix none(0, 0);

TEST(Presolve, EliminatesEqualitiesOverTheFreeColumns) {
  // x0 = x1 leaves one free column; A's row x0 + x1 <= 0 becomes 2 x1 <= 0.
  Presolved p = presolve(rows({{1, 1}}, 2), rows({{1, -1}}, 2), {1, 0});
  EXPECT_EQ(p.eliminated, 1);
  ASSERT_EQ(p.a.rows, 1);
  ASSERT_EQ(p.a.cols, 1);
  EXPECT_EQ(p.a.at(0, 0), 2.0);
  // The objective is reduced like a row of A: (1 0) - 1 * (1 -1) = (0 1), and the pivot's column
  // is dropped.
  ASSERT_EQ(p.c.size(), 1u);
  EXPECT_EQ(p.c[0], 1.0);
}

// Once the first row is subtracted, its copy holds at most a residue of rounding, far below the
// pivot threshold, so it uses up no second column: 3 - 1 = 2 remain.
TEST(Presolve, RepeatedEqualityIsDropped) {
  Presolved p = presolve(rows({{1, 0, 0}}, 3), rows({{0.3, 0.7, 1.1}, {0.3, 0.7, 1.1}}, 3), {1, 1, 1});
  EXPECT_EQ(p.eliminated, 1);
  EXPECT_EQ(p.a.cols, 2);
}

TEST(Presolve, IdentityFixesEveryVariable) {
  Presolved p = presolve(rows({{1, 2}}, 2), rows({{1, 0}, {0, 1}}, 2), {3, 4});
  EXPECT_EQ(p.eliminated, 2);
  // The row of A outlives its columns, so a matrix of one row and no columns is a valid result.
  EXPECT_EQ(p.a.rows, 1);
  EXPECT_EQ(p.a.cols, 0);
  EXPECT_TRUE(p.c.empty());
  // With both variables fixed at zero the objective can only be 0, which is not positive.
  EXPECT_FALSE(lp_solve_consistent_p(rows({{1, 2}}, 2), rows({{1, 0}, {0, 1}}, 2), {3, 4}, StabilityOptions{}));
}

// The threshold is absolute and inclusive: 5e-7 is refused though it is the largest entry of its
// row, and 1e-6 itself qualifies.
TEST(Presolve, PivotThresholdIsOneMillionth) {
  EXPECT_EQ(presolve(none, rows({{5e-7, 0}}, 2), {1, 1}).eliminated, 0);
  EXPECT_EQ(presolve(none, rows({{1e-6, 0}}, 2), {1, 1}).eliminated, 1);
}

TEST(Presolve, FirstQualifyingEntryIsThePivotAndColumnsAreExchanged) {
  // B = ((0 2 1)): pivot B[0][1]; columns 0 and 1 change places, so the
  // free columns are the old 0 and 2.
  Presolved p = presolve(rows({{10, 20, 30}}, 3), rows({{0, 2, 1}}, 3), {100, 200, 300});
  EXPECT_EQ(p.eliminated, 1);
  ASSERT_EQ(p.a.cols, 2);
  // Row after the exchange: (20 10 30) - 20 * (1 0 0.5) = (0 10 20).
  EXPECT_EQ(p.a.at(0, 0), 10.0);
  EXPECT_EQ(p.a.at(0, 1), 20.0);
  // The objective follows the same exchange: (200 100 300) - 200 * (1 0 0.5) = (0 100 200).
  EXPECT_EQ(p.c[0], 100.0);
  EXPECT_EQ(p.c[1], 200.0);
}

// Elimination done in place would turn a's row into (0 2) and c into (0 1).
TEST(Presolve, CallerKeepsItsRows) {
  LpMatrix a = rows({{1, 1}}, 2), b = rows({{1, -1}}, 2);
  std::vector<double> c{1, 0};
  presolve(a, b, c);
  EXPECT_EQ(a.at(0, 1), 1.0);
  EXPECT_EQ(b.at(0, 1), -1.0);
  EXPECT_EQ(c[0], 1.0);
}

TEST(Presolve, ColumnCountsMustAgree) {
  const char* message =
      "test: The number of columns in A, the number of columns of B, and the length of C must all be equal";
  // Passing none for one matrix leaves the other to disagree with C: here 3 columns against 2,
  // below 1 against 2.
  EXPECT_EXIT({ as_program(); presolve(rows({{1, 2, 3}}, 3), none, {1, 2}); }, ::testing::ExitedWithCode(255),
              exactly(message));
  EXPECT_EXIT({ as_program(); presolve(none, rows({{1}}, 1), {1, 2}); }, ::testing::ExitedWithCode(255),
              exactly(message));
}

TEST(Presolve, NonFiniteEntriesAreCaught) {
  double inf = std::numeric_limits<double>::infinity();
  // Clearing the pivot column computes inf - inf * 1, which is NaN and so never equals zero. C is
  // finite here, so the message must come from A.
  EXPECT_EXIT({ as_program(); presolve(rows({{inf, 1}}, 2), rows({{1, 1}}, 2), {0, 1}); },
              ::testing::ExitedWithCode(255), exactly("test: Some A entry is nonzero after presolve"));
  EXPECT_EXIT({ as_program(); presolve(none, rows({{1, 1}}, 2), {inf, 1}); }, ::testing::ExitedWithCode(255),
              exactly("test: Some C entry is nonzero after presolve"));
}

// Asks whether some x has a x <= 0, b x = 0 and c . x > 0. The entries of x may be negative.
struct Question {
  const char* what;
  std::vector<std::vector<double>> a, b;
  std::vector<double> c;
  bool consistent;
};

TEST(LpSolveConsistent, AnswersTheConeQuestion) {
  // The two wedge rows add up to 2 x0 <= 0, so x0 cannot be positive, while -x0 reaches 1 at x =
  // (-1 0).
  const Question questions[] = {
      {"no rows, non-zero objective", {}, {}, {0, 2}, true},
      {"no rows, zero objective", {}, {}, {0, 0}, false},
      {"empty objective", {}, {}, {}, false},
      {"bounded by one row", {{-1, 0}}, {}, {-1, 0}, false},
      {"a free direction", {{1, 0}}, {}, {0, 1}, true},
      {"moving against the row", {{1, 0}}, {}, {-1, 0}, true},
      {"both directions blocked", {{1, 0}, {0, 1}}, {}, {1, 1}, false},
      {"an unbounded column the rows never touch", {{1, 0, 0}}, {}, {0, 0, 1}, true},
      {"equality leaves the direction", {{1, 0}}, {{1, -1}}, {0, 1}, false},
      {"equality leaves a free column", {{1, 0, 0}}, {{1, -1, 0}}, {0, 0, 1}, true},
      {"a wedge", {{1, -2}, {1, 2}}, {}, {1, 0}, false},
      {"a wedge, asked the other way", {{1, -2}, {1, 2}}, {}, {-1, 0}, true},
  };
  for (const Question& q : questions) {
    // The width comes from the objective, since an empty list of rows cannot tell it.
    int n = int(q.c.size());
    EXPECT_EQ(lp_solve_consistent_p(rows(q.a, n), rows(q.b, n), q.c, StabilityOptions{}), q.consistent) << q.what;
  }
}

// Each thread counts its own solves: searches on threads side by side
// neither race on the counts nor take each other's.
TEST(LpSolveConsistent, EachThreadCountsItsOwnSolves) {
  const LpMatrix a = rows({{1, -2}, {1, 2}}, 2);
  const LpStatistics before = lp_statistics();
  LpStatistics counted[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      // The starting count must be taken inside the thread, because lp_statistics reports the
      // calling thread's own.
      const LpStatistics start = lp_statistics();
      // Thread 0 solves once and thread 1 twice, so pooled or exchanged counts would show.
      for (int k = 0; k <= t; ++k) lp_solve_consistent_p(a, none, {1, 0}, StabilityOptions{});
      counted[t] = lp_statistics() - start;
    });
  // Each thread writes its own element of counted, and joining makes both ready to read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counted[0].solve_calls, 1);
  EXPECT_EQ(counted[1].solve_calls, 2);
  EXPECT_EQ((lp_statistics() - before).solve_calls, 0);
  LpStatistics total;
  total += counted[0];
  total += counted[1];
  EXPECT_EQ(total.solve_calls, 3);
}

// The text is a list of A as a vector of rows, an empty vector, and the objective. Whole doubles
// keep their point, so -2 is written as -2. with nothing after it.
TEST(LpSolveConsistent, FailedInversionIsReportedInTheTextForm) {
  Presolved p;
  p.a = rows({{1.5, -2}}, 2);
  p.c = {0.0, 1.0};
  EXPECT_EQ(caldrakit::write_to_string(presolved_to_value(p)), "(#(#(1.5 -2.)) #() #(0. 1.))");
}

}  // namespace
}  // namespace marlib::test
