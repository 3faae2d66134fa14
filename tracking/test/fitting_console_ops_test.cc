// Ellipse target fitting and active contours as the console calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "core/test/expected_text.h"
#include "tracking/console_ops.h"
#include "tracking/ellipse_fit.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

using caldrakit::Operations;
using caldrakit::Value;

class FittingConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { marlib::register_tracking_operations(ops_); }
  void TearDown() override { marlib::sde::free_all(); }
  std::string call(const char* name, std::vector<std::string> args) {
    const caldrakit::Operation* op = ops_.find(name);
    if (!op) return "(no operation " + std::string(name) + ")";
    std::vector<Value> values;
    for (const std::string& a : args) values.push_back(caldrakit::read_from_string(a));
    return caldrakit::write_to_string(Operations::apply(*op, values));
  }
  Operations ops_;
};

TEST_F(FittingConsoleTest, TheOperationsByTheirNames) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string result;
  } cases[] = {
      {"contour-length", {"(#(0 0) #(3 4))"}, "5"},
      {"make-target", {"RGB", "#(1 2 3)"}, "#(TARGET RGB #(1 2 3))"},
      {"target-mu", {"#(TARGET NFM #F)"}, "#F"},
      {"target?", {"#(TARGET NFM #F)"}, "#T"},
      {"create-target", {"#(ELLIPSE 2 2 0 1 1)", "NFM"}, "#(TARGET NFM #F)"},
      {"open-snake", {"#(PGM #T 255 #(#(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9) #(9 9 9 9 9)))", "1",
                      "(#(1 1) #(2 1))", "0", "0", "1", "1", "1"},
       "(-90. (#(1 2) #(1 1)))"},
  };
  for (const Case& c : cases) {
    std::string result;
    output_of([&] { result = call(c.name, c.args); });
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST_F(FittingConsoleTest, TargetAccessorsRefuseOtherValues) {
  caldratest::as_program("capturetest");
  EXPECT_EXIT(call("target-type", {"#(ELLIPSE 1 2 3 4 5)"}), ::testing::ExitedWithCode(255),
              caldratest::exact_text("capturetest: TARGET-TYPE error\n"));
  EXPECT_EXIT(call("set-target-mu!", {"7", "#F"}), ::testing::ExitedWithCode(255),
              caldratest::exact_text("capturetest: SET-TARGET-MU! error\n"));
}

}  // namespace
}  // namespace capturetest
