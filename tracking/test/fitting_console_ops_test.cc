// Ellipse target fitting and active contours as the console calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "core/test/console_cases.h"
#include "core/test/expected_text.h"
#include "tracking/console_ops.h"
#include "tracking/ellipse_fit.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

const caldrakit::Operations& table() {
  return caldratest::registered_operations<marlib::register_tracking_operations>();
}

// The fitting code keeps its frame storage outside any object, so each test releases it on the way
// out and the next one starts without it.
class FittingConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { marlib::sde::free_all(); }
};

TEST_F(FittingConsoleTest, TheOperationsByTheirNames) {
  // The two contour points lie 3 and 4 apart, giving 5: the segment is counted once, not out and
  // back. On the flat image equal energies are settled by scan order, so the snake moves to
  // another pair of points that are still 1 apart and off the border.
  const caldratest::ConsoleCase cases[] = {
      {"contour-length", "((#(0 0) #(3 4)))", "5"},
      {"make-target", "(RGB #(1 2 3))", "#(TARGET RGB #(1 2 3))"},
      {"target-mu", "(#(TARGET NFM #F))", "#F"},
      {"target?", "(#(TARGET NFM #F))", "#T"},
      {"create-target", "(#(ELLIPSE 2 2 0 1 1) NFM)", "#(TARGET NFM #F)"},
      {"open-snake",
       "(#(PGM #T 255 #(#(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9))) 1 (#(1 1) #(2 1)) 0 0 1 1 1)",
       "(-90. (#(1 2) #(1 1)))"},
  };
  for (const caldratest::ConsoleCase& c : cases) {
    std::string result;
    // open-snake prints its steps; output_of captures that text, so the operation's value leaves
    // through result.
    output_of([&] { result = caldratest::run_console_case(table(), c); });
    EXPECT_EQ(result, c.expected) << c.operation;
  }
}

TEST_F(FittingConsoleTest, TargetAccessorsRefuseOtherValues) {
  // Must come before the exits below, whose messages open with this name.
  caldratest::as_program("capturetest");
  // An ellipse is a tagged vector too, so it is the tag that gets refused; the 7 below is no
  // vector at all.
  EXPECT_EXIT(caldratest::run_console_case(table(), {"target-type", "(#(ELLIPSE 1 2 3 4 5))", ""}),
              ::testing::ExitedWithCode(255), caldratest::exact_text("capturetest: TARGET-TYPE error\n"));
  EXPECT_EXIT(caldratest::run_console_case(table(), {"set-target-mu!", "(7 #F)", ""}),
              ::testing::ExitedWithCode(255), caldratest::exact_text("capturetest: SET-TARGET-MU! error\n"));
}

}  // namespace
}  // namespace capturetest
