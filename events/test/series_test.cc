/*
 * Checks how a truth value per frame is smoothed and cut into intervals, and how the global delta
 * gives the smoothing width. The table tests spell a series as T and F letters, converted on the
 * way in and back, so that a failure reads as text. The movie tests go through the globals
 * polygon_movie and delta, which the fixture sets before each body and resets after it; a test
 * that needs another width assigns delta before the call. Deltas that end the program are tried in
 * child processes.
 */
#include "events/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "fixture.h"

#include "core/printer.h"
#include "events/primitives.h"

namespace marlib {
namespace {

// Characters other than T and F are skipped, so they take up no frame.
FrameSeries series(const std::string& s) {
  FrameSeries out;
  for (char c : s)
    if (c == 'T' || c == 'F') out.push_back(c == 'T');
  return out;
}
std::string letters(const FrameSeries& s) {
  std::string out;
  for (char c : s) out += c ? 'T' : 'F';
  return out;
}
using test::text;

// The window reaches width frames to each side and is cut at the ends; a tie counts as true. In
// the first case frame 0 sees FTT, 2 of 3, and turns true, while frame 7 sees TTFFF, 2 of 5, and
// stays false. In "TF" both windows hold one T of two. A negative width makes the whole series
// true.
TEST(FrameSeries, AveragingFilter) {
  struct Case {
    const char* in;
    long width;
    const char* out;
  } cases[] = {
      {"FTTFTTTFFFF", 2, "TTTTTTTFFFF"},
      {"FFTFF", 2, "FFFFF"},
      {"TTFTT", 2, "TTTTT"},
      {"FFTFF", -1, "TTTTT"},
      {"FTTFTFF", 0, "FTTFTFF"},
      {"TF", 1, "TT"},
      {"", 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(letters(averaging_pulse_filter(series(c.in), c.width)), c.out) << c.in << " width " << c.width;
}

// Intervals are half-open and listed latest first: "TTFFFFT" gives 6 to 7 before 0 to 2.
TEST(FrameSeries, MaximalRuns) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"TTTTTTTFFFF", "[[0:7])"},
      {"FFFF", ""},
      {"TTTTT", "[[0:5])"},
      {"TTFFFFT", "[[6:7]) [[0:2])"},
      {"FTFTF", "[[3:4]) [[1:2])"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(maximal_spanning_intervals(series(c.in))), c.out) << c.in;
}

// A run no longer than the width is flipped, even at an end of the series. The results of
// pulse_filter fit true runs going first: TFTTF becomes FFTTF, whose last F then flips to give
// FFTTT.
TEST(FrameSeries, PulseFilters) {
  EXPECT_EQ(letters(pulse_filter(series("TFTTF"), 1)), "FFTTT");
  EXPECT_EQ(letters(pulse_filter(series("FTFFTT"), 1)), "FFFFTT");
  EXPECT_EQ(letters(upward_pulse_filter(series("TFTTFTTT"), 2)), "FFFFFTTT");
  EXPECT_EQ(letters(downward_pulse_filter(series("FTFFTFFF"), 2)), "TTTTTFFF");
  EXPECT_EQ(letters(recursive_averaging_pulse_filter(series("TFFTFFTTFT"), 1)), "TFFFFFTTTT");
}

class SeriesOverTheMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frames hold no polygons: only their number, 11, matters to these tests.
    polygon_movie.assign(11, PolygonFrame{});
    delta = Value(2);
  }
  void TearDown() override {
    polygon_movie.clear();
    // 1e-11 is no whole number of frames, so a later test cannot use delta as a width without
    // setting it.
    delta = caldrakit::make_flonum(1e-11);
  }
};

TEST_F(SeriesOverTheMovie, PredicateIsAskedForEveryFrameInOrderAndFiltered) {
  std::vector<int> asked;
  FrameSeries s = series("FTTFTTTFFFF");
  IntervalSet runs = maximal_spanning_intervals_that([&](int t) {
    asked.push_back(t);
    return s[t] != 0;
  });
  EXPECT_EQ(text(runs), "[[0:7])");
  EXPECT_EQ(asked, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SeriesOverTheMovie, FloatingDeltaThatIsAnIntegerIsTakenAsOne) {
  delta = caldrakit::make_flonum(0.0);
  EXPECT_EQ(delta_width(), 0);
  // At width 0 the lone true frame survives; the fixture's width of 2 would outvote it.
  FrameSeries s = series("FTFFFFFFFFF");
  EXPECT_EQ(text(maximal_spanning_intervals_that([&](int t) { return s[t] != 0; })), "[[1:2])");
}

TEST(Delta, IntegralValuesWithinTheFrameRangeAreWidths) {
  using caldrakit::make_flonum;
  const Value nan = make_flonum(std::nan("")), inf = make_flonum(HUGE_VAL);
  struct Case {
    Value v;
    // Empty where the value is no width: fractional, not finite, not a number or beyond 2147483647
    // either way.
    std::optional<long> width;
  } cases[] = {
      {Value(2), 2},
      {Value(-3), -3},
      {make_flonum(2.0), 2},
      {make_flonum(-0.0), 0},
      {make_flonum(1e9), 1000000000},                  // above the immediate integers
      {make_flonum(2147483647.0), 2147483647},
      {make_flonum(-2147483647.0), -2147483647},
      {make_flonum(2147483648.0), std::nullopt},
      {make_flonum(1e12), std::nullopt},
      {make_flonum(2.5), std::nullopt},
      {make_flonum(1e-11), std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      {Value("2"), std::nullopt},
      {caldrakit::kFalse, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(delta_from_value(c.v), c.width) << caldrakit::write_to_string(c.v);
}

TEST_F(SeriesOverTheMovie, DeltaBeyondTheMovieFiltersAsTheWholeMovie) {
  // Every window holds the whole movie: the majority of its frames decides.
  FrameSeries s = series("FTTFTTTFTFF");
  delta = caldrakit::make_flonum(1e9);
  EXPECT_EQ(text(maximal_spanning_intervals_that([&](int t) { return s[t] != 0; })), "[[0:11])");
  delta = caldrakit::make_flonum(-1e9);
  EXPECT_EQ(text(maximal_spanning_intervals_that([&](int t) { return s[t] != 0; })), "[[0:11])");
  delta = Value(20);
  EXPECT_EQ(text(maximal_spanning_intervals_that([&](int t) { return s[t] != 0; })), "[[0:11])");
  // Only three of 11 are true here, so no interval is left.
  s = series("FTTFFTFFFFF");
  delta = caldrakit::make_flonum(1e9);
  EXPECT_EQ(text(maximal_spanning_intervals_that([&](int t) { return s[t] != 0; })), "");
}

TEST_F(SeriesOverTheMovie, DeltaOutsideTheFrameRangeStopsWithItsOwnMessage) {
  // This style runs the test anew in the child, so the fixture and the assignment to delta are
  // repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  delta = caldrakit::make_flonum(1e12);
  EXPECT_EXIT(delta_width(), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* DELTA Delta is not a number of frames from -2147483647 to 2147483647: "
              "1000000000000\\.\n");
  // The value and the name in the message come from the arguments, not from the global delta.
  EXPECT_EXIT(check_delta(caldrakit::make_flonum(-1e12), "SET-PARAMETERS!"), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* SET-PARAMETERS! Delta is not a number of frames");
}

// A fraction is reported as a non-integer, with a different message from a whole number out of
// range.
TEST_F(SeriesOverTheMovie, NonIntegralDeltaStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  delta = caldrakit::make_flonum(2.5);
  EXPECT_EXIT(delta_width(), testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* INTEGER Argument is not an INTEGER: 2\\.5\n");
}

}  // namespace
}  // namespace marlib
