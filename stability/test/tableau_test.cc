// The tableau simplex variants and the stability question put to them.
#include <gtest/gtest.h>

#include "stability/rows.h"
#include "stability/tableau.h"
#include "stability/test/random_scenes.h"

namespace marlib::test {
namespace {

using Kind = SimplexResult::Kind;

// Runs the simplex variants on tableaux small enough to solve by hand, then puts the stability
// question to numrec_consistent_p. Row 0 of a tableau is the objective; a constraint row holds its
// constant and then the negated coefficients, so {4, -1, -2} reads x0 + 2 x1 <= 4. patched_simplex
// takes the counts of <=, >= and = rows, stored in that order, and needs an extra last row;
// specialized_simplex gets neither. Results are read from the tableau itself after the call.
// Variables count from 0, with the slacks after them.
TEST(PatchedSimplex, TwoLessOrEqualRows) {
  Tableau t = {{0, 1, 1}, {4, -1, -2}, {6, -3, -1}, {0, 0, 0}};
  SimplexResult r = patched_simplex(t, 2, 0, 0);
  ASSERT_EQ(r.kind, Kind::Optimal);
  // Row 1 now holds x1 = 1.2 and row 2 holds x0 = 1.6, together 2.8; the slacks 2 and 3 have moved
  // to the columns.
  EXPECT_EQ(r.row_variables, (std::vector<int>{1, 0}));
  EXPECT_EQ(r.column_variables, (std::vector<int>{3, 2}));
  EXPECT_NEAR(t[0][0], 2.8, 1e-12);
  EXPECT_NEAR(t[1][0], 1.2, 1e-12);
  EXPECT_NEAR(t[2][0], 1.6, 1e-12);
}

TEST(PatchedSimplex, EqualitiesDeleteTheirColumns) {
  // Both rows are equations, x0 + x1 = 2 and x0 - x1 = 0, which leave only x0 = x1 = 1.
  Tableau t = {{0, 1, 0}, {2, -1, -1}, {0, -1, 1}, {0, 0, 0}};
  SimplexResult r = patched_simplex(t, 0, 0, 2);
  ASSERT_EQ(r.kind, Kind::Optimal);
  EXPECT_EQ(r.row_variables, (std::vector<int>{1, 0}));
  EXPECT_EQ(r.column_variables, (std::vector<int>{3, 2}));
  EXPECT_NEAR(t[0][0], 1.0, 1e-12);
}

TEST(PatchedSimplex, AllThreeKindsOfRows) {
  Tableau t = {{0, 1, 1, 3, -0.5}, {740, -1, 0, -2, 0}, {0, 0, -2, 0, 7}, {0.5, 0, -1, 1, -2}, {9, -1, -1, -1, -1},
               {0, 0, 0, 0, 0}};
  SimplexResult r = patched_simplex(t, 2, 1, 1);
  ASSERT_EQ(r.kind, Kind::Optimal);
  EXPECT_NEAR(t[0][0], 17.025, 1e-9);
  // Variable 4 is the slack of the first row: 740 - 2 * 4.725 = 730.55. The last row checks too,
  // as 3.325 + 0.95 + 4.725 = 9 with x0 = 0.
  EXPECT_EQ(r.row_variables, (std::vector<int>{4, 1, 3, 2}));
  EXPECT_EQ(r.column_variables, (std::vector<int>{0, 5, 7, 6}));
  EXPECT_NEAR(t[1][0], 730.55, 1e-9);
  EXPECT_NEAR(t[2][0], 3.325, 1e-9);
  EXPECT_NEAR(t[3][0], 0.95, 1e-9);
  EXPECT_NEAR(t[4][0], 4.725, 1e-9);
}

TEST(PatchedSimplex, TinyReducedCostDoesNotPivot) {
  // Phase 2's best coefficient is 5e-7, below *epsilon*: the basis is final.
  Tableau t = {{0, 5e-7}, {1, -1}, {0, 0}};
  SimplexResult r = patched_simplex(t, 1, 0, 0);
  ASSERT_EQ(r.kind, Kind::Optimal);
  EXPECT_EQ(r.row_variables, (std::vector<int>{1}));
  // Compared exactly, since even one pivot would have raised the value to 5e-7.
  EXPECT_EQ(t[0][0], 0.0);
}

TEST(PatchedSimplex, UnboundedAndInfeasible) {
  // The positive coefficient means the slack is 1 + x, which grows with x and so never blocks it.
  Tableau up = {{0, 1}, {1, 1}, {0, 0}};  // x <= ... nothing bounds x above
  EXPECT_EQ(patched_simplex(up, 1, 0, 0).kind, Kind::Unbounded);
  Tableau none = {{0, 1}, {1, -1}, {3, -1}, {0, 0}};  // x <= 1 and x = 3
  EXPECT_EQ(patched_simplex(none, 1, 0, 1).kind, Kind::Infeasible);
}

TEST(PatchedSimplex, BadTableauxStop) {
  // The sign test has no tolerance: even -1e-300 is refused, while -0.0 below passes because it
  // does not compare less than zero.
  Tableau negative = {{0, 1}, {-1e-300, -1}, {0, 0}};
  EXPECT_EXIT(
      {
        as_program();
        patched_simplex(negative, 1, 0, 0);
      },
      ::testing::ExitedWithCode(255), exactly("test: Constants in SIMPLEX tableaux must be nonnegative"));
  Tableau minus_zero = {{0, 1}, {-0.0, -1}, {0, 0}};
  EXPECT_EQ(patched_simplex(minus_zero, 1, 0, 0).kind, Kind::Optimal);
  // One constraint needs three rows here, the last being the work row; this tableau has two.
  Tableau no_work_row = {{0, 1}, {1, -1}};
  EXPECT_EXIT(
      {
        as_program();
        patched_simplex(no_work_row, 1, 0, 0);
      },
      ::testing::ExitedWithCode(255), exactly("test: This shouldn't happen"));
}

TEST(SpecializedSimplex, ReturnsAtOnceAndBreaksTiesLow) {
  // The only positive coefficient, 1e-7, is too small to pivot on, so the starting numbering comes
  // back: variables 0 and 1 in the columns, slacks 2 and 3 in the rows.
  Tableau flat = {{0, 1e-7, -2}, {1, -1, -1}, {2, -1, 0}};
  SimplexResult r = specialized_simplex(flat);
  ASSERT_EQ(r.kind, Kind::Optimal);
  EXPECT_EQ(r.row_variables, (std::vector<int>{2, 3}));
  EXPECT_EQ(r.column_variables, (std::vector<int>{0, 1}));
  // Columns 2 and 5 tie as the largest; column 2 enters and leaves through
  // the only row that blocks it.
  Tableau tie = {{0, 1, 3, 0, 0, 3}, {4, 0, -1, 0, 0, 0}, {4, 0, 0, 0, 0, -1}};
  r = specialized_simplex(tie);
  ASSERT_EQ(r.kind, Kind::Unbounded);  // column 1 is never blocked
  // With column 1 worth nothing, the variables of columns 2 and 5 both rise to 4, giving 3 * 4 + 3
  // * 4 = 24.
  Tableau two = {{0, 0, 3, 0, 0, 3}, {4, 0, -1, 0, 0, 0}, {4, 0, 0, 0, 0, -1}};
  r = specialized_simplex(two);
  ASSERT_EQ(r.kind, Kind::Optimal);
  EXPECT_EQ(r.column_variables[1], 5) << "column 2 entered first, in place of row 1's slack";
  EXPECT_NEAR(two[0][0], 24.0, 1e-12);
}

LpMatrix rows(std::vector<std::vector<double>> r, int cols) { return LpMatrix::from_rows(r, cols); }

// The answer is true when some x with a x <= 0 and b x = 0 gives c . x > 0. In the second case x =
// (-1, 0) does so; in the third both coordinates are at most 0, so their sum cannot be positive.
TEST(NumrecConsistent, TheConeQuestion) {
  EXPECT_TRUE(numrec_consistent_p(rows({{1, 0}}, 2), LpMatrix(0, 2), {0, 1}));
  EXPECT_TRUE(numrec_consistent_p(rows({{1, 0}}, 2), LpMatrix(0, 2), {-1, 0}));
  EXPECT_FALSE(numrec_consistent_p(rows({{1, 0}, {0, 1}}, 2), LpMatrix(0, 2), {1, 1}));
  EXPECT_FALSE(numrec_consistent_p(rows({{1, 2}}, 2), rows({{1, 0}, {0, 1}}, 2), {3, 4})) << "no free column";
  EXPECT_TRUE(numrec_consistent_p(LpMatrix(0, 2), LpMatrix(0, 2), {0, 2e-6}));
  EXPECT_FALSE(numrec_consistent_p(LpMatrix(0, 2), LpMatrix(0, 2), {0, 5e-7})) << "within *epsilon*";
}

// A consistent program means that a motion exists, so a true answer counts as unstable.
TEST(NumrecConsistent, AgreesWithLpSolveOnPiles) {
  std::mt19937 rng(5);
  int total = 0, unstable = 0;
  for (int k = 0; k < 150; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 4);
    KinematicModel m = random_model(rng, s, 0.15, 0.3);
    StabilityProgram p = polygon_stability_program(s.frame, s.contacts, m, StabilityOptions{});
    long failures = lp_solve_failed_inversions();
    bool lp = lp_solve_consistent_p(p.a, p.b, p.c, StabilityOptions{});
    // A solve in which lp_solve failed to invert its basis gives no verdict to compare with, so
    // that pile is left out of the totals.
    if (lp_solve_failed_inversions() != failures) continue;
    EXPECT_EQ(numrec_consistent_p(p.a, p.b, p.c), lp);
    ++total;
    unstable += lp;
  }
  // Guards the comparison itself: if nearly all piles had one verdict, a solver with a constant
  // answer would almost pass. With all 150 compared, unstable must lie between 16 and 134.
  EXPECT_GT(unstable, total / 10);
  EXPECT_LT(unstable, total - total / 10);
}

}  // namespace
}  // namespace marlib::test
