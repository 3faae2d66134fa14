/*
 * Tests the set operations on interval records in two ways. Some cases compare the printed text or
 * the exact records, which also pins their order. The complement cases list the concrete intervals
 * that a set contains on a small integer grid, because different record lists can describe the
 * same set. The helper run builds the family of half-open intervals that most cases start from.
 */
#include "events/algebra.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include "events/allen.h"
#include "events/series.h"

namespace marlib {
namespace {

using test::text;

ExtendedSpanningInterval run(int b, int e) { return spanning_intervals(b, e, true, false, true, true).at(0); }

// Every interval of a family with integer endpoints in [lo, hi], as a set
// of (start, end, closed-start, closed-end) tuples, to judge set operations
// by their meaning rather than their records.
using Sample = std::vector<std::tuple<int, int, bool, bool>>;
// A record is a family: the start s must lie between i and j, the end e between k and l, and the
// interval's own end flags must equal alpha_p and beta_p. The other four flags say whether the
// bounds i, j, k and l themselves belong to the ranges.
bool member(const ExtendedSpanningInterval& u, double s, double e, bool a, bool b) {
  if (u.alpha_p != a || u.beta_p != b) return false;
  auto in = [](double x, Num lo, Num hi, bool lo_in, bool hi_in) {
    return (x > lo.v || (lo_in && x == lo.v)) && (x < hi.v || (hi_in && x == hi.v));
  };
  if (!in(s, u.i, u.j, u.gamma_p, u.delta_p) || !in(e, u.k, u.l, u.epsilon_p, u.zeta_p)) return false;
  // An interval with equal ends contains its one point only when it is closed on both sides;
  // otherwise it is empty and not a member.
  return s < e || (s == e && a && b);
}
Sample members(const IntervalSet& set, int lo, int hi) {
  Sample out;
  for (int s = lo; s <= hi; ++s)
    for (int e = s; e <= hi; ++e)
      for (bool a : {false, true})
        for (bool b : {false, true})
          for (const auto& u : set)
            if (member(u, s, e, a, b)) {
              out.emplace_back(s, e, a, b);
              // Records may overlap, so an interval is counted once however many of them contain
              // it. The size sums in the complement tests depend on this.
              break;
            }
  return out;
}

TEST(IntervalAlgebra, IntersectionOfRuns) {
  // Starts common to [3,9) and [6,12) are [6,9), and common ends are (6,9], which is the run from
  // 6 to 9.
  EXPECT_EQ(text(intersection_of({run(3, 9)}, {run(6, 12)})), "[[6:9])");
  EXPECT_EQ(intersection_of({run(3, 9)}, {}).size(), 0u);
  ExtendedSpanningInterval closed_start = run(3, 9);
  ExtendedSpanningInterval open_start = closed_start;
  open_start.alpha_p = false;
  // The two records differ only in whether their intervals include the start point, and no
  // interval does both.
  EXPECT_TRUE(intersection_of({closed_start}, {open_start}).empty());
}

TEST(IntervalAlgebra, ResolutionAndIrredundantFormOfOverlappingRuns) {
  // The records (3 9 6 9 #T #F #T #F #F #T) and (6 9 6 12 #T #F #T #F #F #T):
  // open at their end, so their texts close with ")".
  IntervalSet r = resolution_of(run(3, 9), run(6, 12));
  EXPECT_EQ(text(r), "[[3,9),(6,9]) [[6,9),(6,12])");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], extended_spanning_intervals(3, 9, 6, 9, true, false, true, false, false, true).at(0));
  EXPECT_EQ(r[1], extended_spanning_intervals(6, 9, 6, 12, true, false, true, false, false, true).at(0));
  // Both resolvents above lie within one of the runs, the first in 3 to 9 and the second in 6 to
  // 12, so just the two runs remain.
  EXPECT_EQ(text(make_irredundant({run(3, 9), run(6, 12)})), "[[6:12]) [[3:9])");
}

TEST(IntervalAlgebra, RangesThatOnlyTouchHaveNoResolvent) {
  IntervalSet a = spanning_intervals(1, 3, true, true, true, false);
  IntervalSet b = spanning_intervals(3, 5, true, true, true, true);
  ASSERT_EQ(text(a), "[[1:3)]");
  ASSERT_EQ(text(b), "[[3:5]]");
  // The first family stops short of 3 and the second begins at 3, so the ranges share no value.
  EXPECT_TRUE(resolution_of(a[0], b[0]).empty());
}

TEST(IntervalAlgebra, ComplementOfARun) {
  IntervalSet c = complement_of({run(3, 9)});
  EXPECT_EQ(text(c),
            "[(-inf,3),(-inf,3]) [(-inf,inf),(9,inf)) [(-inf,3),(-inf,inf)) [[9,inf),(9,inf)) "
            "((-inf:inf)) [(-inf:inf)] ((-inf:inf)]");
  IntervalSet irredundant = make_irredundant(c);
  EXPECT_EQ(irredundant.size(), 5u);
  // No interval of the run is in the complement; every other one is.
  Sample in_run = members({run(3, 9)}, 0, 12), in_complement = members(irredundant, 0, 12),
         everything = members(all_intervals(), 0, 12);
  // The grid has 78 pairs with s < e, times four flag pairs, plus 13 closed points: 325 intervals.
  // The run holds 21 of them. Equal sums together with the disjointness check below prove an exact
  // complement.
  EXPECT_EQ(in_run.size() + in_complement.size(), everything.size());
  for (const auto& m : in_run)
    EXPECT_EQ(std::count(in_complement.begin(), in_complement.end(), m), 0);
}

TEST(IntervalAlgebra, ComplementOfTheExtremes) {
  EXPECT_EQ(text(complement_of({})), text(all_intervals()));
  EXPECT_TRUE(complement_of(all_intervals()).empty());
}

TEST(IntervalAlgebra, ComplementOfSeveralRunsKeepsTheMeaning) {
  // The runs are out of order and have gaps. An interval that bridges a gap, such as [1,7), is in
  // none of them and so belongs to the complement.
  IntervalSet runs = {run(6, 7), run(0, 2), run(9, 11)};
  IntervalSet c = make_irredundant(complement_of(runs));
  Sample in = members(runs, 0, 12), out = members(c, 0, 12), all = members(all_intervals(), 0, 12);
  EXPECT_EQ(in.size() + out.size(), all.size());
  for (const auto& m : in) EXPECT_EQ(std::count(out.begin(), out.end(), m), 0);
}

TEST(IntervalAlgebra, Subsumption) {
  ExtendedSpanningInterval r = run(3, 9);
  ExtendedSpanningInterval open = r;
  // Leaving out the start value 3 makes the family smaller, so r still covers it but not the
  // reverse.
  open.gamma_p = false;
  EXPECT_TRUE(subsumes_p(r, r));
  EXPECT_TRUE(subsumes_p(r, open));
  EXPECT_FALSE(subsumes_p(open, r));
  EXPECT_TRUE(subsumes_p(run(0, 12), run(3, 9)));
  EXPECT_FALSE(subsumes_p(run(3, 9), run(0, 12)));
}

TEST(IntervalAlgebra, SpanOfTwoSingleIntervals) {
  EXPECT_EQ(text(span(intervals(2, 5, true, true), intervals(4, 9, true, true))), "[{2},{9}]");
}

TEST(IntervalAlgebra, IrredundantFormDropsDuplicatesAndSubsumedRecords) {
  EXPECT_EQ(text(make_irredundant({run(3, 9), run(3, 9)})), "[[3:9])");
  EXPECT_EQ(text(make_irredundant({run(4, 6), run(0, 12)})), "[[0:12])");
  EXPECT_EQ(text(make_irredundant({run(0, 12), run(4, 6)})), "[[0:12])");
}

TEST(IntervalAlgebra, RemoveSubsumedValuesKeepsTheFirstOfEqualValues) {
  std::vector<int> values = {3, 5, 5, 1};
  // x subsumes y when x >= y: only the largest remains, its first copy.
  std::vector<int> kept = remove_subsumed_values<int>([](int x, int y) { return x >= y; }, values);
  EXPECT_EQ(kept, std::vector<int>({5}));
  // With nothing subsumed every value stays, which shows that the result comes back in reverse
  // order.
  std::vector<int> none = remove_subsumed_values<int>([](int, int) { return false; }, values);
  EXPECT_EQ(none, std::vector<int>({1, 5, 5, 3}));
}

}  // namespace
}  // namespace marlib
