/*
 * Checks that the interval constructors reduce any bounds and flags to one normal form, or to an
 * empty set when no interval fits. Results are looked at in three ways: as printed text, as the
 * fields of a record, and as a value converted out and back. The tests share only the two infinite
 * bounds below, so they can run in any order. The last test covers the exits taken on malformed
 * record values.
 */
#include "events/interval.h"

#include <gtest/gtest.h>

#include "fixture.h"

#include <cmath>

#include "core/printer.h"
#include "core/reader.h"

namespace marlib {
namespace {

using test::text;

const Num minf = minus_infinity_bound();
const Num inf = infinity_bound();

// The six flags of the extended form go in as interval start, interval end, then low and high of
// the start range, then low and high of the end range. The "general" case shows this: T T T F F T
// over 1 4 2 9 prints as [[1,4),(2,9]].
TEST(SpanningIntervals, ShorthandsNormaliseAndPrint) {
  struct Case {
    const char* name;
    IntervalSet set;
    const char* expected;
  } cases[] = {
      {"maximal run", spanning_intervals(3, 9, true, false, true, true), "[[3:9])"},
      {"closed spanning", spanning_intervals(1, 5, true, true, true, true), "[[1:5]]"},
      {"single interval", intervals(2, 7, true, true), "[{2},{7}]"},
      {"closed point", intervals(4, 4, true, true), "{{4}}"},
      {"half-open point is empty", intervals(4, 4, true, false), ""},
      {"j < i is empty", extended_spanning_intervals(5, 4, 6, 8, true, true, true, true, true, true), ""},
      {"l < k is empty", extended_spanning_intervals(1, 4, 8, 6, true, true, true, true, true, true), ""},
      {"l < i is empty", extended_spanning_intervals(5, 9, 1, 4, true, true, true, true, true, true), ""},
      {"k < i is raised", extended_spanning_intervals(3, 5, 1, 9, true, true, true, true, true, true),
       "[[3,5],[3,9]]"},
      {"infinite start drops gamma",
       extended_spanning_intervals(minf, 5, 7, 9, true, true, true, true, true, true), "[(-inf,5],[7,9]]"},
      {"fixed start", extended_spanning_intervals(3, 3, 5, inf, true, false, true, true, true, true),
       "[{3},[5,inf))"},
      {"fixed end", extended_spanning_intervals(1, 4, 9, 9, true, true, true, true, true, true),
       "[[1,4],{9}]"},
      {"general", extended_spanning_intervals(1, 4, 2, 9, true, true, true, false, false, true),
       "[[1,4),(2,9]]"},
      {"float bounds", spanning_intervals(Num(7.0), Num(8.5), true, false, true, true), "[[7.:8.5])"},
  };
  // An empty set prints as the empty string, so "" means that no interval remained. The name tells
  // the cases apart, since all fail on this same line.
  for (const auto& c : cases) EXPECT_EQ(text(c.set), c.expected) << c.name;
}

TEST(SpanningIntervals, MaximalRunIsTheDocumentedRecord) {
  IntervalSet run = spanning_intervals(3, 9, true, false, true, true);
  ASSERT_EQ(run.size(), 1u);
  // The text [[3:9]) has four brackets for six flags, so the whole record is compared. The end is
  // open, so no interval can start at 9 or end at 3: the fourth and fifth flags come out #F
  // although true was passed for both ranges.
  EXPECT_EQ(caldrakit::write_to_string(extended_spanning_interval_to_value(run[0])),
            "#(EXTENDED-SPANNING-INTERVAL 3 9 3 9 #T #F #T #F #F #T)");
}

TEST(SpanningIntervals, AllIntervalsAreFourUnboundedRecords) {
  // One record for each open or closed choice of the interval's own two ends.
  EXPECT_EQ(text(all_intervals()), "((-inf:inf)) ((-inf:inf)] [(-inf:inf)) [(-inf:inf)]");
  for (const auto& u : all_intervals()) {
    EXPECT_FALSE(u.gamma_p || u.delta_p || u.epsilon_p || u.zeta_p);
    EXPECT_EQ(u.i.v, -HUGE_VAL);
    EXPECT_EQ(u.l.v, HUGE_VAL);
  }
}

TEST(SpanningIntervals, NormalFormFlagsAtInfiniteAndMeetingBounds) {
  // i = l forces closed-closed intervals.
  EXPECT_TRUE(extended_spanning_intervals(4, 4, 4, 4, true, false, true, true, true, true).empty());
  // The end range may include k = i only for closed point intervals.
  IntervalSet open_at_end = extended_spanning_intervals(3, 5, 3, 9, true, false, true, true, true, true);
  // Stops the test here on an empty set, as indexing it would be undefined.
  ASSERT_EQ(open_at_end.size(), 1u);
  EXPECT_FALSE(open_at_end[0].epsilon_p);
  IntervalSet closed = extended_spanning_intervals(3, 5, 3, 9, true, true, true, true, true, true);
  ASSERT_EQ(closed.size(), 1u);
  // With both ends closed, the point interval from 3 to 3 qualifies, so 3 stays in the end range.
  EXPECT_TRUE(closed[0].epsilon_p);
  // An infinite upper bound never keeps its flag.
  IntervalSet up = extended_spanning_intervals(0, inf, 0, inf, true, true, true, true, true, true);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_FALSE(up[0].delta_p);
  EXPECT_FALSE(up[0].zeta_p);
}

TEST(SpanningIntervals, ValueFormRoundTripsKeepingNumberKinds) {
  IntervalSet set = spanning_intervals(3, Num(9.0), true, false, true, true);
  IntervalSet more = all_intervals();
  set.insert(set.end(), more.begin(), more.end());
  Value v = interval_set_to_value(set);
  // Only the first record, whose bounds are finite, goes through text; the whole set is converted
  // in memory further down.
  IntervalSet back = interval_set_from_value(caldrakit::read_from_string(caldrakit::write_to_string(
      interval_set_to_value(IntervalSet(set.begin(), set.begin() + 1)))));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], set[0]);
  EXPECT_TRUE(back[0].i.exact);
  EXPECT_FALSE(back[0].j.exact);
  EXPECT_EQ(interval_set_from_value(v), set);  // infinities survive in memory
}

TEST(SpanningIntervalsDeathTest, MalformedRecordValueStops) {
  // A wrong tag exits with 255, while a right tag with a non-numeric bound exits with 1.
  EXPECT_EXIT(extended_spanning_interval_from_value(caldrakit::read_from_string("#(FOO 1 2)")),
              testing::ExitedWithCode(255), "EXTENDED-SPANNING-INTERVAL-I error");
  EXPECT_EXIT(extended_spanning_interval_from_value(caldrakit::read_from_string(
                  "#(EXTENDED-SPANNING-INTERVAL A 9 3 9 #T #F #T #F #F #T)")),
              testing::ExitedWithCode(1), "Argument is not a NUMBER: A");
}

}  // namespace
}  // namespace marlib
