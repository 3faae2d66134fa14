// Region operations as the console calls them, where the registration does
// the work: the choice of distinct members delivers every value in order.
#include "regions/console_ops.h"

#include <gtest/gtest.h>

#include "core/test/console_cases.h"

namespace marlib {
namespace {

const caldrakit::Operations& table() { return caldratest::registered_operations<register_region_operations>(); }

TEST(RegionConsoleOps, DistinctMembersInTheOrderOfTheirPositions) {
  const caldratest::ConsoleCase cases[] = {
      {"n-distinct-members-of", "(2 (a b c))", "((A B) (A C) (B C))"},
      {"n-distinct-members-of", "(3 (a b c d))", "((A B C) (A B D) (A C D) (B C D))"},
      {"n-distinct-members-of", "(1 (a b))", "((A) (B))"},
      {"n-distinct-members-of", "(0 (a b))", "(())"},
      {"n-distinct-members-of", "(0 ())", "(())"},
      {"n-distinct-members-of", "(3 (a b))", "()"},
      {"n-distinct-members-of", "(-1 (a b))", "()"},
      // An element that occurs twice is two members: one per position,
      // never the same position twice.
      {"n-distinct-members-of", "(2 (a a))", "((A A))"},
      {"n-distinct-members-of", "(2 (a b a))", "((A B) (A A) (B A))"},
  };
  caldratest::expect_delivered_values(table(), cases);
}

// Four distinct image points out of six, as the model location chooses
// them: every combination once, 15 of them.
TEST(RegionConsoleOps, FourOfSixPoints) {
  const std::string all = caldratest::delivered_values(
      table(), "n-distinct-members-of", caldratest::console_arguments("(4 (#(0 0) #(1 0) #(2 0) #(3 0) #(4 0) #(5 0)))"));
  std::vector<caldrakit::Value> choices = caldrakit::list_to_vector(caldrakit::read_from_string(all));
  ASSERT_EQ(choices.size(), 15u);
  EXPECT_EQ(caldrakit::write_to_string(choices.front()), "(#(0 0) #(1 0) #(2 0) #(3 0))");
  EXPECT_EQ(caldrakit::write_to_string(choices[1]), "(#(0 0) #(1 0) #(2 0) #(4 0))");
  EXPECT_EQ(caldrakit::write_to_string(choices.back()), "(#(2 0) #(3 0) #(4 0) #(5 0))");
}

TEST(RegionConsoleOpsDeathTest, DistinctMembersCheckTheirArguments) {
  EXPECT_EXIT(caldratest::delivered_values(table(), "n-distinct-members-of", {caldrakit::Value(1), caldrakit::Value(2)}),
              testing::ExitedWithCode(1), "N-DISTINCT-MEMBERS-OF Argument is not a LIST: 2");
  EXPECT_EXIT(caldratest::delivered_values(table(), "n-distinct-members-of", {caldrakit::make_flonum(1.5), caldrakit::kNil}),
              testing::ExitedWithCode(1), "N-DISTINCT-MEMBERS-OF Argument is not an INTEGER: 1.5");
}

}  // namespace
}  // namespace marlib
