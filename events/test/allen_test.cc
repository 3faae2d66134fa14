/*
 * Tests the Allen relations on families of intervals: the diamond operator, the span of related
 * pairs and the inversion of relations. Fixed cases pin the printed records and the effect of the
 * global tolerance fuzz, which the fixture sets to 0 before each test. One exhaustive test then
 * compares the diamond operator with plain integer comparisons for all thirteen relations.
 */
#include "events/allen.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include "core/globals.h"
#include "core/reader.h"
#include "events/algebra.h"

namespace marlib {
namespace {

using test::text;

IntervalSet run(int b, int e) { return spanning_intervals(b, e, true, false, true, true); }

class Allen : public ::testing::Test {
 protected:
  void SetUp() override { fuzz = Value(0); }
  // Put back to #F so that a number set by one test does not reach the next one.
  void TearDown() override { fuzz = caldrakit::kFalse; }
};

TEST_F(Allen, DiamondOfARun) {
  using R = AllenRelation;
  // Ends of the run's intervals lie in (3,5], so what comes after them starts beyond 3, and a
  // tolerance of 1 moves that bound to 2. The four records for before cover the open and closed
  // choices at both ends. For m the start must be closed, because the run's intervals leave out
  // their end point. For di an open start may equal the run's start, since it already lies inside,
  // while a closed one must be greater.
  struct Case {
    R relation;
    int fuzz;
    const char* expected;
  } cases[] = {
      {R::before, 0, "((3:inf)) ((3:inf)] [(3:inf)) [(3:inf)]"},
      {R::before, 1, "((2:inf)) ((2:inf)] [(2:inf)) [(2:inf)]"},
      {R::m, 0, "[(3,5],(3,inf)) [(3,5],(3,inf)]"},
      {R::si, 0, "[[3,5),(3,5)) [[3:5)]"},
      {R::di, 0, "([3,5),(3,5)) ([3,5),(3,5)] [(3:5)) [(3:5)]"},
  };
  for (const auto& c : cases) {
    fuzz = Value(c.fuzz);
    EXPECT_EQ(text(diamond_allen(c.relation, run(3, 5))), c.expected)
        << caldrakit::symbol_name(allen_relation_symbol(c.relation)) << " fuzz " << c.fuzz;
  }
}

TEST_F(Allen, EqualReturnsTheInputWithoutReadingTheTolerance) {
  // With #F here, treating the tolerance as a number could not work, so the test passes only if it
  // is left alone.
  fuzz = caldrakit::kFalse;
  IntervalSet set = run(3, 5);
  IntervalSet more = run(7, 9);
  set.insert(set.end(), more.begin(), more.end());
  EXPECT_EQ(diamond_allen(AllenRelation::equal, set), set);
}

TEST_F(Allen, SpanAllen) {
  // Both runs are open at their end, so the span is too.
  EXPECT_EQ(text(span_allen(run(3, 5), AllenRelation::before, run(7, 9))), "[[3,5),(7,9])");
  EXPECT_TRUE(span_allen(run(7, 9), AllenRelation::before, run(3, 5)).empty());
  // The first run's ends lie in (3,5] and the second's starts in [5,9), so the pairs can meet only
  // at 5.
  EXPECT_EQ(text(make_irredundant(span_allen(run(3, 5), AllenRelation::m, run(5, 9)))), "[[3,5],[5,9])");
}

TEST_F(Allen, InvertingTwiceGivesTheRelationBack) {
  for (int n = 0; n < 13; ++n) {
    auto r = static_cast<AllenRelation>(n);
    EXPECT_EQ(invert_allen(invert_allen(r)), r);
    Value s = allen_relation_symbol(r);
    EXPECT_EQ(invert_allen(invert_allen(s)), s);
  }
  EXPECT_EQ(invert_allen(caldrakit::intern("<")), caldrakit::intern(">"));
  EXPECT_EQ(invert_allen(caldrakit::intern("DI")), caldrakit::intern("D"));
}

// Every relation judged against its meaning on small integer intervals: q is
// in diamond(r, {p}) exactly when p r q.
TEST_F(Allen, DiamondAgreesWithTheRelationOnClosedIntervals) {
  // Written for half-open intervals: pe == qs means the two meet without a shared point, and
  // before needs a real gap, pe < qs.
  auto holds = [](AllenRelation r, int ps, int pe, int qs, int qe) {
    using R = AllenRelation;
    switch (r) {
      case R::equal: return ps == qs && pe == qe;
      case R::before: return pe < qs;
      case R::after: return qe < ps;
      case R::m: return pe == qs;
      case R::mi: return qe == ps;
      case R::o: return ps < qs && qs < pe && pe < qe;
      case R::oi: return qs < ps && ps < qe && qe < pe;
      case R::s: return ps == qs && pe < qe;
      case R::si: return ps == qs && qe < pe;
      case R::f: return pe == qe && qs < ps;
      case R::fi: return pe == qe && ps < qs;
      case R::d: return qs < ps && pe < qe;
      case R::di: return ps < qs && qe < pe;
    }
    return false;
  };
  for (int n = 0; n < 13; ++n) {
    auto r = static_cast<AllenRelation>(n);
    for (int ps = 0; ps <= 4; ++ps)
      for (int pe = ps + 1; pe <= 5; ++pe) {
        // p = [ps, pe), open at its end, as the runs are.
        IntervalSet p = extended_spanning_intervals(ps, ps, pe, pe, true, false, true, true, true, true);
        IntervalSet d = diamond_allen(r, p);
        for (int qs = -1; qs <= 6; ++qs)
          for (int qe = qs + 1; qe <= 7; ++qe) {
            IntervalSet q = extended_spanning_intervals(qs, qs, qe, qe, true, false, true, true, true, true);
            bool in = !intersection_of(d, q).empty();
            EXPECT_EQ(in, holds(r, ps, pe, qs, qe))
                << caldrakit::symbol_name(allen_relation_symbol(r)) << " p=[" << ps << "," << pe << ") q=["
                << qs << "," << qe << ")";
          }
      }
  }
}

class AllenDeathTest : public Allen {};

TEST_F(AllenDeathTest, UnknownRelationIsAnImpossibleState) {
  // The threadsafe style runs the test binary anew for the child process instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  caldrakit::program = Value("quilmar");
  EXPECT_EXIT(diamond_allen(caldrakit::intern("X"), run(3, 5)), testing::ExitedWithCode(255),
              "^quilmar: This shouldn't happen\n$");
  EXPECT_EXIT(invert_allen(caldrakit::intern("MEETS")), testing::ExitedWithCode(255),
              "^quilmar: This shouldn't happen\n$");
}

}  // namespace
}  // namespace marlib
