#include "geometry/simplex.h"

#include "core/globals.h"
#include "geometry/matrix.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

struct SimplexCase {
  const char* name;
  const char* tableau;
  int m1, m2, m3;
  const char* result;
  double z;  // entry (0, 0) afterwards
  std::vector<double> constants;  // entries (i, 0) afterwards, rows 1..m
};

TEST(Simplex, WorkedExamples) {
  const SimplexCase cases[] = {
      {"two less-or-equal rows", "#(#(0 1 1) #(4 -1 -2) #(6 -3 -1) #(0 0 0))", 2, 0, 0, "(#(1 0) #(3 2))", 2.8,
       {1.2, 1.6}},
      {"two equality rows", "#(#(0 1 0) #(2 -1 -1) #(0 -1 1) #(0 0 0))", 0, 0, 2, "(#(1 0) #(3 2))", 1.0, {1.0, 1.0}},
      {"all three kinds",
       "#(#(0 1 1 3 -0.5) #(740 -1 0 -2 0) #(0 0 -2 0 7) #(0.5 0 -1 1 -2) #(9 -1 -1 -1 -1) #(0 0 0 0 0))", 2, 1, 1,
       "(#(4 1 3 2) #(0 5 7 6))", 17.025, {730.55, 3.325, 0.95, 4.725}},
      {"no variable column", "#(#(0) #(1) #(2) #(0))", 2, 0, 0, "(#(0 1) #())", 0.0, {1.0, 2.0}},
      {"objective never rises", "#(#(5 -1 0) #(4 -1 -2) #(0 0 0))", 1, 0, 0, "(#(2) #(0 1))", 5.0, {4.0}},
      {"unbounded", "#(#(0 1 1) #(4 1 -2) #(0 0 0))", 1, 0, 0, "#T", 0, {}},
      {"infeasible", "#(#(0 1 1) #(1 -1 -1) #(3 -1 -1) #(0 0 0))", 1, 1, 0, "#F", 0, {}},
  };
  for (const auto& c : cases) {
    Value t = rd(c.tableau);
    Value r = simplex(t, c.m1, c.m2, c.m3);
    EXPECT_EQ(w(r), c.result) << c.name;
    if (!pair_p(r)) continue;
    EXPECT_NEAR(number_value(matrix_ref(t, 0, 0)), c.z, 1e-9) << c.name;
    for (std::size_t i = 0; i < c.constants.size(); ++i)
      EXPECT_NEAR(number_value(matrix_ref(t, std::int64_t(i + 1), 0)), c.constants[i], 1e-9) << c.name;
  }
}

// The whole tableau as the method leaves it.  Negations are 0.0 - x, so
// the work row's negated zero sum is 0., not -0.; every entry the method
// assigns becomes a float, also where the value stays the same, while the
// untouched work row of a tableau without phase 1 keeps its integers.
TEST(Simplex, WrittenTableau) {
  struct Written {
    const char* tableau;
    int m1, m3;
    const char* after;
  } cases[] = {
      {"#(#(0 1 0) #(2 -1 -1) #(0 -1 1) #(0 0 0))", 0, 2,
       "#(#(1. 0.5 0.5) #(1. -0.5 0.5) #(1. 0.5 0.5) #(0. 0. 0.))"},
      {"#(#(0 1) #(2 -1) #(0 0))", 1, 0, "#(#(2. -1.) #(2. -1.) #(0 0))"},
  };
  for (const Written& c : cases) {
    Value t = rd(c.tableau);
    simplex(t, c.m1, 0, c.m3);
    EXPECT_EQ(w(t), c.after) << c.tableau;
  }
}

// Two rows give x1 the same ratio; the column-by-column tie-break picks the
// row whose x2 column gives the smaller ratio, in either row order.
TEST(Simplex, EqualRatiosAreBrokenColumnByColumn) {
  Value first = rd("#(#(0 1 0) #(2 -1 -1) #(2 -1 0) #(0 0 0))");
  EXPECT_EQ(w(simplex(first, 2, 0, 0)), "(#(0 3) #(2 1))");
  Value second = rd("#(#(0 1 0) #(2 -1 0) #(2 -1 -1) #(0 0 0))");
  EXPECT_EQ(w(simplex(second, 2, 0, 0)), "(#(2 0) #(3 1))");
  // A full tie keeps the earlier row.
  Value same = rd("#(#(0 1) #(2 -1) #(2 -1) #(0 0))");
  EXPECT_EQ(w(simplex(same, 2, 0, 0)), "(#(0 2) #(1))");
}

TEST(Simplex, UnchangedTableauWhenNothingImproves) {
  Value t = rd("#(#(5 -1 0) #(4 -1 -2) #(7 7 7))");
  EXPECT_EQ(w(simplex(t, 1, 0, 0)), "(#(2) #(0 1))");
  // The work row is neither read nor written without phase 1.
  EXPECT_EQ(w(t), "#(#(5 -1 0) #(4 -1 -2) #(7 7 7))");
}

TEST(Simplex, VariantsStopAtEpsilon) {
  // A reduced coefficient of 1e-7: the plain method pivots once more.
  Tableau plain{{0, 1e-7}, {1, -1}, {0, 0}};
  Tableau patched = plain;
  SimplexResult a = simplex(plain, 1, 0, 0);
  SimplexVariant v;
  v.phase2_stops_at_epsilon = true;
  SimplexResult b = simplex(patched, 1, 0, 0, v);
  EXPECT_EQ(a.row_variables, std::vector<int>{0});
  EXPECT_EQ(b.row_variables, std::vector<int>{1});
}

TEST(Simplex, PivotColumnEntryOfExactlyMinusEpsilonDoesNotBlock) {
  Tableau t{{0, 1}, {1, -epsilon}, {0, 0}};
  EXPECT_EQ(simplex(t, 1, 0, 0).kind, SimplexResult::Kind::Unbounded);
}

TEST(SimplexDeathTest, BadTableaux) {
  as_program();
  const std::string bad = exact_text("geomtest: This shouldn't happen\n");
  EXPECT_EXIT(simplex(rd("#(#(0 1) #(1 -1))"), 1, 0, 0), testing::ExitedWithCode(255), bad);  // work row missing
  EXPECT_EXIT(simplex(rd("#(#(0 1) #(-1e-300 -1) #(0 0))"), 1, 0, 0), testing::ExitedWithCode(255), bad);
  EXPECT_EXIT(simplex(rd("#(#(0 1) #(1 -1) #(0 0))"), -1, 2, 0), testing::ExitedWithCode(255), bad);
  Tableau t{{0, 1}, {-1, -1}, {0, 0}};
  SimplexVariant v;
  v.negative_constant_message = "Constants in SIMPLEX tableaux must be nonnegative";
  EXPECT_EXIT(simplex(t, 1, 0, 0, v), testing::ExitedWithCode(255),
              exact_text("geomtest: Constants in SIMPLEX tableaux must be nonnegative\n"));
  // -0.0 passes the check.
  Tableau z{{0, -1}, {-0.0, -1}, {0, 0}};
  EXPECT_EQ(simplex(z, 1, 0, 0).kind, SimplexResult::Kind::Optimal);
  Tableau small{{0, 1, 1}, {4, -1, -2}, {6, -3, -1}, {0, 0, 0}};
  SimplexVariant limit;
  limit.max_pivots = 1;
  EXPECT_EXIT(simplex(small, 2, 0, 0, limit), testing::ExitedWithCode(255),
              exact_text("geomtest: Too many iterations in SIMPLEX\n"));
}

}  // namespace
}  // namespace geomtest
