// The operations that find the pairs worth comparing by an index of start
// and end ranges must give exactly the lists of the loop over every pair:
// the same records, bound kinds included, in the same order.  Each case
// draws many sets with a fixed seed and compares the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "fixture.h"

#include "events/algebra.h"
#include "events/allen.h"

namespace marlib {
namespace {

using test::text;

// Random sets of records in normal form over frames 0 .. span - 1: maximal
// runs, and records of every shape with bounds that now and then are
// infinite or inexact (5.0 beside 5), so that ties between bounds of
// either kind and ranges that only touch come up often.
class Draw {
 public:
  explicit Draw(unsigned seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 1; }

  Num bound(int span, bool lower) {
    const int r = below(20);
    if (r == 0) return lower ? minus_infinity_bound() : infinity_bound();
    const int frame = below(span);
    return r == 1 ? Num::inexact(frame) : Num(frame);
  }

  IntervalSet set(std::size_t size, int span, int width) {
    IntervalSet out;
    while (out.size() < size) {
      if (below(3) == 0) {
        const int b = below(span);
        push_extended_spanning_intervals(out, b, b + 1 + below(width), b, b + 1 + below(width), true, false, true,
                                         false, false, true);
        continue;
      }
      Num i = bound(span, true), k = bound(span, true);
      Num j = i.v == minus_infinity_bound().v ? bound(span, false) : Num(i.v + below(width), i.exact);
      Num l = k.v == minus_infinity_bound().v ? bound(span, false) : Num(k.v + below(width), k.exact);
      if (below(10) == 0) j = infinity_bound();
      if (below(10) == 0) l = infinity_bound();
      push_extended_spanning_intervals(out, i, j, k, l, coin(), coin(), coin(), coin(), coin(), coin());
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

// Structural equality of two lists, with their texts shown on failure.
void expect_same(const IntervalSet& got, const IntervalSet& want, const std::string& what) {
  EXPECT_EQ(got, want) << what << "\n got:  " << text(got) << "\n want: " << text(want);
}

TEST(IndexedAlgebra, IrredundantFormAsTheGenericClosureMakesIt) {
  Draw draw(17);
  struct Case {
    std::size_t size;
    int span, width;
  } cases[] = {{2, 10, 4}, {9, 12, 5}, {30, 20, 6}, {60, 200, 8}, {150, 1000, 12}, {300, 80, 30}};
  for (const Case& c : cases)
    for (int round = 0; round < 20; ++round) {
      IntervalSet set = draw.set(c.size, c.span, c.width);
      expect_same(make_irredundant(set), close_under_resolution_and_subsumption<ExtendedSpanningInterval>(
                                             resolution_of, subsumes_p, set),
                  "size " + std::to_string(c.size) + " round " + std::to_string(round));
    }
}

class IndexedAllen : public ::testing::Test {
 protected:
  void TearDown() override { fuzz = caldrakit::kFalse; }
};

TEST_F(IndexedAllen, IrredundantFormOfTheIntervalsThatMeetRuns) {
  // What (DIAMOND P) and (NOT (DIAMOND P)) make of the maximal runs of a
  // primitive over a long movie: records whose ranges reach to either
  // infinity, nearly all of them meeting one another.
  Draw draw(53);
  const AllenRelation meeting[] = {AllenRelation::equal, AllenRelation::o,  AllenRelation::oi,
                                   AllenRelation::s,     AllenRelation::si, AllenRelation::f,
                                   AllenRelation::fi,    AllenRelation::d,  AllenRelation::di};
  for (int tolerance : {0, 1})
    for (int round = 0; round < 6; ++round) {
      fuzz = Value(tolerance);
      IntervalSet runs;
      for (int at = draw.below(5); runs.size() < 40; at += 2 + draw.below(12)) {
        const int length = 1 + draw.below(10);
        push_extended_spanning_intervals(runs, at, at + length, at, at + length, true, false, true, false, false,
                                         true);
        at += length;
      }
      IntervalSet diamond;
      for (AllenRelation r : meeting) {
        IntervalSet some = diamond_allen(r, runs);
        diamond.insert(diamond.end(), some.begin(), some.end());
      }
      const IntervalSet irredundant = make_irredundant(diamond);
      expect_same(irredundant,
                  close_under_resolution_and_subsumption<ExtendedSpanningInterval>(resolution_of, subsumes_p, diamond),
                  "diamond, round " + std::to_string(round));
      const IntervalSet complement = complement_of(irredundant);
      expect_same(make_irredundant(complement),
                  close_under_resolution_and_subsumption<ExtendedSpanningInterval>(resolution_of, subsumes_p,
                                                                                   complement),
                  "complement, round " + std::to_string(round));
    }
}

TEST(IndexedAlgebra, IrredundantFormOfRecordsOutsideTheNormalForm) {
  // Records made without the normalising constructor (the console can give
  // them) are closed the generic way.
  IntervalSet set;
  for (int n = 0; n < 12; ++n) set.push_back({Num(n + 3), Num(n), Num(n), Num(n + 5), true, false, true, true, true, true});
  set.push_back(spanning_intervals(0, 20, true, false, true, true).at(0));
  expect_same(make_irredundant(set),
              close_under_resolution_and_subsumption<ExtendedSpanningInterval>(resolution_of, subsumes_p, set),
              "outside the normal form");
}

TEST(IndexedAlgebra, IntersectionAsTheLoopOverEveryPair) {
  Draw draw(29);
  for (std::size_t size : {8, 20, 120})
    for (int round = 0; round < 20; ++round) {
      IntervalSet a = draw.set(size, 150, 10), b = draw.set(size + std::size_t(draw.below(20)), 150, 10);
      IntervalSet want;
      for (const auto& u : a)
        for (const auto& v : b) {
          IntervalSet one = intersection_of({u}, {v});
          want.insert(want.end(), one.begin(), one.end());
        }
      expect_same(intersection_of(a, b), want, "size " + std::to_string(size));
    }
}

TEST_F(IndexedAllen, SpanAsTheLoopOverEveryPair) {
  Draw draw(41);
  const AllenRelation relations[] = {AllenRelation::equal, AllenRelation::before, AllenRelation::after, AllenRelation::m,
                                     AllenRelation::mi,    AllenRelation::o,  AllenRelation::oi, AllenRelation::s,
                                     AllenRelation::si,    AllenRelation::f,  AllenRelation::fi, AllenRelation::d,
                                     AllenRelation::di};
  for (int tolerance : {0, 2})
    for (AllenRelation r : relations)
      for (int round = 0; round < 4; ++round) {
        fuzz = Value(tolerance);
        IntervalSet a = draw.set(10 + std::size_t(draw.below(30)), 120, 8), b = draw.set(40, 120, 8);
        IntervalSet want;
        for (const auto& u : a)
          for (const auto& v : b) {
            IntervalSet one = span_allen({u}, r, {v});
            want.insert(want.end(), one.begin(), one.end());
          }
        expect_same(span_allen(a, r, b), want,
                    caldrakit::symbol_name(allen_relation_symbol(r)) + " fuzz " + std::to_string(tolerance));
      }
}

// The complement as its definition builds it, one pair of records at a
// time: the complement of the set's first record (the complement of a set
// of one, held to its meaning below) met with the complement of the rest,
// every pair in order.
IntervalSet complement_pair_by_pair(const IntervalSet& set) {
  IntervalSet acc = all_intervals();
  for (std::size_t n = set.size(); n-- > 0;) {
    IntervalSet out;
    for (const ExtendedSpanningInterval& u : complement_of({set[n]}))
      for (const ExtendedSpanningInterval& v : acc) {
        IntervalSet one = intersection_of({u}, {v});
        out.insert(out.end(), one.begin(), one.end());
      }
    acc = std::move(out);
  }
  return acc;
}

// The complement by its meaning: an interval of either closedness at each
// end, its ends at any of the bounds of the set and of the complement,
// between two of them or beyond them all (so at every place where a record
// could tell intervals apart), is in the complement exactly when it is not
// in the set.
void expect_complement_means(const IntervalSet& set, const IntervalSet& complement, const std::string& what) {
  std::vector<double> bounds;
  for (const IntervalSet* s : {&set, &complement})
    for (const ExtendedSpanningInterval& u : *s)
      for (Num n : {u.i, u.j, u.k, u.l})
        if (std::isfinite(n.v)) bounds.push_back(n.v);
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<double> points;
  if (bounds.empty()) points.push_back(0);
  for (std::size_t n = 0; n < bounds.size(); ++n) {
    if (n == 0) points.push_back(bounds[n] - 1);
    points.push_back(bounds[n]);
    points.push_back(n + 1 < bounds.size() ? (bounds[n] + bounds[n + 1]) / 2 : bounds[n] + 1);
  }
  for (bool closed_start : {false, true})
    for (bool closed_end : {false, true})
      for (std::size_t a = 0; a < points.size(); ++a)
        for (std::size_t b = a; b < points.size(); ++b) {
          if (a == b && !(closed_start && closed_end)) continue;  // no such interval
          const double s = points[a], e = points[b];
          if (test::holds_over(complement, s, e, closed_start, closed_end) ==
              test::holds_over(set, s, e, closed_start, closed_end)) {
            ADD_FAILURE() << what << ": the interval from " << s << " to " << e << (closed_start ? ", closed" : ", open")
                          << " at its start and" << (closed_end ? " closed" : " open") << " at its end is "
                          << (test::holds_over(set, s, e, closed_start, closed_end) ? "in both" : "in neither")
                          << "\n set:        " << text(set) << "\n complement: " << text(complement);
            return;
          }
        }
}

// Maximal runs of frames, in order, of one closedness or of several, as the
// per-frame relations give them, with now and then an inexact bound; or
// (`spans`) the intervals that reach over each gap between the runs, of
// every closedness, as the complement of the runs' occurrences gives them.
IntervalSet runs(Draw& draw, std::size_t count, bool mixed, bool spans) {
  IntervalSet out;
  int at = draw.below(5);
  while (out.size() < count) {
    const int length = 1 + draw.below(8);
    const Num a = draw.below(15) == 0 ? Num::inexact(at) : Num(at), b(at + length);
    if (spans) {
      for (bool alpha : {false, true})
        for (bool beta : {false, true})
          push_extended_spanning_intervals(out, minus_infinity_bound(), b, a, infinity_bound(), alpha, beta, false,
                                           false, false, false);
    } else {
      const bool alpha = mixed ? draw.coin() : true, beta = mixed ? draw.coin() : false;
      push_extended_spanning_intervals(out, a, b, a, b, alpha, beta, true, !beta, !alpha, true);
    }
    at += length + 1 + draw.below(6);
  }
  return out;
}

TEST(IndexedAlgebra, ComplementAsTheDefinitionBuildsIt) {
  Draw draw(29);
  struct Case {
    const char* what;
    std::size_t size;
    int span, width;  // of drawn records; 0: runs
    bool mixed;
  } cases[] = {{"small drawn sets", 3, 12, 5, false},
               {"drawn sets", 5, 40, 6, false},
               {"wide drawn sets", 4, 20, 20, false},
               {"runs", 4, 0, 0, false},
               {"runs of every closedness", 5, 0, 0, true},
               {"the intervals over the gaps between runs", 160, 0, 0, false}};
  EXPECT_EQ(complement_of({}), complement_pair_by_pair({}));
  expect_complement_means({}, complement_of({}), "the empty set");
  for (const Case& c : cases)
    for (int round = 0; round < 30; ++round) {
      IntervalSet set =
          c.width ? draw.set(std::size_t(draw.below(int(c.size)) + 1), c.span, c.width)
                  : runs(draw, c.size, c.mixed, c.size > 100);
      const std::string what = std::string(c.what) + " round " + std::to_string(round);
      IntervalSet got = complement_of(set);
      expect_same(got, complement_pair_by_pair(set), what);
      // The meaning, of the whole and of each record alone, where the sets
      // are small enough to go through every interval that matters.
      if (set.size() <= 8) {
        expect_complement_means(set, got, what);
        for (const ExtendedSpanningInterval& u : set) expect_complement_means({u}, complement_of({u}), what);
      }
      // And its irredundant form, the evaluator's NOT.
      expect_same(make_irredundant(got),
                  close_under_resolution_and_subsumption<ExtendedSpanningInterval>(resolution_of, subsumes_p, got),
                  what);
    }
}

}  // namespace
}  // namespace marlib
