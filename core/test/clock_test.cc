#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/globals.h"

namespace caldrakit {
namespace {

// The counter the clock reads in these tests: set `ticks` before each reading.
std::int64_t ticks = 0;
std::int32_t fake_counter() { return static_cast<std::int32_t>(ticks); }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_clock_counter(fake_counter);
    fix = 0.0;
    bad = true;
    clocks_per_second = 1000000;
    clock_time = 0.0;
    clock_in_time_out = false;
    start_time_out = 0.0;
    time_out_time = 0.0;
  }
  void TearDown() override { set_clock_counter(previous_); }

  // A reading of `seconds` of processor time (below the first wrap).
  static void at(double seconds) { ticks = static_cast<std::int64_t>(seconds * 1000000.0); }

 private:
  ClockCounter previous_ = nullptr;
};

TEST_F(ClockTest, ReadingIsTicksOverTicksPerSecond) {
  ticks = 2500000;
  EXPECT_DOUBLE_EQ(read_clock(), 2.5);
  EXPECT_TRUE(bad);
  EXPECT_EQ(fix, 0.0);
}

TEST_F(ClockTest, WrapIsCountedOncePerSignChange) {
  const double two32 = 4294967296.0;
  ticks = 2147000000;  // just below 2^31 - 1
  EXPECT_DOUBLE_EQ(read_clock(), 2147.0);
  ticks = -2147000000;  // the counter has wrapped
  EXPECT_DOUBLE_EQ(read_clock(), (-2147000000.0 + two32) / 1e6);
  EXPECT_FALSE(bad);
  // Another negative reading in the same half-cycle adds nothing.
  ticks = -1000000000;
  EXPECT_DOUBLE_EQ(read_clock(), (-1000000000.0 + two32) / 1e6);
  // Past zero again: fix stays, so the count goes on.
  ticks = 5000000;
  EXPECT_DOUBLE_EQ(read_clock(), (5000000.0 + two32) / 1e6);
  EXPECT_EQ(fix, two32);
  // The next change of sign to negative is the second wrap.
  ticks = -5;
  EXPECT_DOUBLE_EQ(read_clock(), (-5.0 + 2 * two32) / 1e6);
}

TEST_F(ClockTest, NegativeFirstReadingCountsAsAWrap) {
  ticks = -100;  // first reading already negative: bad is true, so one wrap
  read_clock();
  ticks = 100;
  read_clock();
  ticks = -100;
  double r = read_clock();
  EXPECT_DOUBLE_EQ(r, (-100.0 + 2 * 4294967296.0) / 1e6);
}

TEST_F(ClockTest, TimeOutsAreLeftOutOfSamples) {
  at(5.0);
  EXPECT_DOUBLE_EQ(clock_sample(), 5.0);
  at(10.0);
  EXPECT_TRUE(clock_time_out());
  EXPECT_TRUE(clock_in_time_out);
  at(12.0);
  // Inside the time-out the stored sample stands, minus the earlier total.
  EXPECT_DOUBLE_EQ(clock_sample(), 5.0);
  at(13.0);
  EXPECT_DOUBLE_EQ(clock_time_in(), 3.0);
  EXPECT_DOUBLE_EQ(time_out_time, 3.0);
  EXPECT_FALSE(clock_in_time_out);
  at(20.0);
  EXPECT_DOUBLE_EQ(clock_sample(), 17.0);
}

TEST_F(ClockTest, SecondTimeOutRestartsTheCurrentOne) {
  at(10.0);
  clock_time_out();
  at(11.0);
  clock_time_out();
  at(14.0);
  EXPECT_DOUBLE_EQ(clock_time_in(), 3.0);
}

TEST_F(ClockTest, ResetClearsBookkeepingButKeepsTheOrigin) {
  at(10.0);
  clock_time_out();
  at(13.0);
  clock_time_in();
  at(14.0);
  clock_sample();
  EXPECT_EQ(clock_reset(), 0.0);
  EXPECT_EQ(clock_time, 0.0);
  EXPECT_EQ(time_out_time, 0.0);
  EXPECT_EQ(start_time_out, 0.0);
  EXPECT_FALSE(clock_in_time_out);
  at(20.0);
  EXPECT_DOUBLE_EQ(clock_sample(), 20.0);
}

TEST_F(ClockTest, ResetTracksAWrapItReads) {
  ticks = 100;
  read_clock();
  ticks = -100;
  clock_reset();
  EXPECT_EQ(fix, 4294967296.0);
}

TEST(SystemClock, CountsProcessorTimeForward) {
  set_clock_counter(nullptr);
  double a = read_clock();
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i) sink = sink + i * 0.5;
  double b = read_clock();
  EXPECT_GE(a, 0.0);
  EXPECT_GT(b, a);
}

}  // namespace
}  // namespace caldrakit
