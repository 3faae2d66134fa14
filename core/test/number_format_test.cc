/*
 * Checks how numbers become text, rounded to a number of places or padded to a fixed width, and
 * how the timing helper reports elapsed processor time. Tables and single expectations compare
 * exact strings, while death tests pin the exit code and the message for refused arguments. The
 * timing test replaces the clock counter with one it moves by hand and sets the shared timing
 * variables first, so the printed seconds are known in advance.
 */
#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/globals.h"
#include "core/printer.h"

namespace caldrakit {
namespace {

struct RoundCase {
  Value x;
  int places;  // -1: without places
  const char* text;
};

TEST(RoundedNumberToString, Cases) {
  // Halves go up towards positive infinity, not away from zero: 2.5 gives 3 but -2.5 gives -2, and
  // -0.125 to two places gives -0.12. Zero places differs from no places: it keeps the point and a
  // minus sign, so -0.3 becomes "-0." where -0.4 without places is plain "0".
  const RoundCase cases[] = {
      {Value(2.5), -1, "3"},
      {Value(-2.5), -1, "-2"},
      {Value(7), -1, "7"},
      {Value(-0.4), -1, "0"},
      {Value(1e20), -1, "100000000000000000000"},
      {Value(3.14159), 2, "3.14"},
      {Value(12), 0, "12."},
      {Value(0.05), 1, "0.1"},
      {Value(0.125), 2, "0.13"},
      {Value(-0.125), 2, "-0.12"},
      {Value(0.004), 2, "0.00"},
      {Value(-0.004), 2, "-0.00"},
      {Value(-3.14159), 3, "-3.142"},
      {Value(100), 2, "100.00"},
      {Value(0.3), 0, "0."},
      {Value(-0.3), 0, "-0."},
      {Value(2.5), 0, "3."},
  };
  for (const auto& c : cases) {
    // Zero is a real number of places here, so a negative number has to mark the one-argument
    // form.
    std::string got = c.places < 0 ? rounded_number_to_string(c.x) : rounded_number_to_string(c.x, c.places);
    EXPECT_EQ(got, c.text) << write_to_string(c.x) << " with " << c.places;
  }
}

TEST(FixedWidthNumbers, Cases) {
  EXPECT_EQ(number_to_string_of_length(Value(42), 5), "   42");
  EXPECT_EQ(number_to_string_of_length(Value(1.0), 4), "  1.");
  EXPECT_EQ(number_to_string_of_length(Value(-3), 2), "-3");
  EXPECT_EQ(number_to_padded_string_of_length(Value(7), 3), "007");
  EXPECT_EQ(number_to_padded_string_of_length(Value(0), 1), "0");
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(5), 6, 2), "  5.00");
  // Surplus digits are cut, not rounded: -2.25 to one place is -2.2, then padded to six characters
  // with the sign counted.
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(-2.25), 6, 1), "  -2.2");
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(0.999), 4, 2), "0.99");
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(0.05), 4, 2), "0.05");
  // The fraction is cut after scaling in floating point: 0.29 * 100 < 29.
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(0.29), 4, 2), "0.28");
  EXPECT_EQ(number_to_string_of_length_and_precision(Value(-7), 5, 1), " -7.0");
}

TEST(FixedWidthNumbersDeathTest, Errors) {
  // The statement runs in a child process, so the assignment to program does not reach other
  // tests.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        number_to_padded_string_of_length(Value(-7), 3);
      },
      testing::ExitedWithCode(255), "^ostrel: This shouldn't happen\n$");
  EXPECT_EXIT(number_to_string_of_length(Value(12345), 3), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* NUMBER->STRING-OF-LENGTH Argument is out of range: 3\n");
  EXPECT_EXIT(number_to_padded_string_of_length(Value(1234), 2), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* NUMBER->PADDED-STRING-OF-LENGTH Argument is out of range: 2\n");
  // A precision of zero is refused here, though rounded_number_to_string accepts zero places.
  EXPECT_EXIT(number_to_string_of_length_and_precision(Value(5), 6, 0), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* NUMBER->STRING-OF-LENGTH-AND-PRECISION Argument is out of range: 0\n");
  // With two places 123.5 needs six characters, so the width 4 is the argument reported.
  EXPECT_EXIT(number_to_string_of_length_and_precision(Value(123.5), 4, 2), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* NUMBER->STRING-OF-LENGTH-AND-PRECISION Argument is out of range: 4\n");
  EXPECT_EXIT(rounded_number_to_string(Value(infinity), 2), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* ROUNDED-NUMBER->STRING Argument is not a finite NUMBER: [*]?inf\\.[*]?\n");
  EXPECT_EXIT(rounded_number_to_string(Value("x")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* NUMBER Argument is not a NUMBER: \"x\"\n");
}

std::int64_t fake_ticks = 0;
std::int32_t fake_counter() { return static_cast<std::int32_t>(fake_ticks); }

TEST(Time, WritesProcessorSecondsAndReturnsTheValue) {
  ClockCounter previous = set_clock_counter(fake_counter);
  fix = 0.0;
  bad = true;
  // At a million ticks a second, the 1500000 ticks added below make 1.5 seconds.
  clocks_per_second = 1000000;
  clock_in_time_out = false;
  time_out_time = 0.0;
  fake_ticks = 2000000;
  int calls = 0;
  testing::internal::CaptureStdout();
  Value v = time("took ~a seconds~%", [&] {
    ++calls;
    fake_ticks += 1500000;  // the computation uses 1.5 s of processor time
    return Value(42);
  });
  // Text still held in the stream's buffer would be missing from the capture.
  standard_output().flush();
  std::string out = testing::internal::GetCapturedStdout();
  set_clock_counter(previous);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v, Value(42));
  // The seconds fill eight columns, four spaces and "1.50", after the format's own space.
  EXPECT_EQ(out, "took     1.50 seconds\n");
}

}  // namespace
}  // namespace caldrakit
