// The shared results of the evaluator: whatever part of them is kept, the
// answers are those of a plain recomputation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/expression.h"
#include "fixture.h"

namespace marlib {
namespace {

using test::expr;
using test::text;

class SharedResults : public test::EventFixture {
 protected:
  void TearDown() override {
    occurrences_cache_budget = saved_budget_;
    test::EventFixture::TearDown();
  }

 private:
  std::size_t saved_budget_ = occurrences_cache_budget;
};

// Forms whose results depend on the variables bound around them, on some of
// them or on none: a result kept under the wrong values would be shared
// where it does not hold.
const std::vector<const char*> kExpressions = {
    "(PICK-UP 0 1 2)",
    "(PUT-DOWN 0 1 2)",
    "(SOME (X) (AND (SUPPORTS? 2 X) (SOME (Y) (SUPPORTS? Y X))))",
    "(SOME (X) (AND (M) (SUPPORTS? 2 X) (SOME (X) (ATTACHED? 0 X))))",
    "(SOME (X Y) (AND (M) (SUPPORTS? X Y) (NOT (CONTACTS? X Y))))",
    "(EVERY (X) (OR (SUPPORTED? X) (SOME (Y) (SUPPORTS? X Y)) (NOT (SUPPORTED? 1))))",
    "(SOME (X) (AND (SUPPORTED? X) (EVERY (X) (NOT (ATTACHED? X X)))))",
    "(SOME (X) (DIAMOND (<) (SOME (Y) (AND (ATTACHED? Y X) (EQUAL? Y 0)))))",
    "(SOME (X Y) (BEGIN (SUPPORTS? X Y) (ATTACHED? 0 Y)))",
};

TEST_F(SharedResults, AnyBudgetGivesTheAnswersOfRecomputation) {
  pick_up_movie();
  occurrences_cache_budget = 0;  // nothing kept
  std::vector<std::string> expected;
  for (const char* e : kExpressions) expected.push_back(text(occurrences_of(expr(e))));
  for (std::size_t n = 2; n < kExpressions.size(); ++n) EXPECT_NE(expected[n], "") << kExpressions[n];
  // Each budget in a call of its own, and across the calls of one scope.
  for (std::size_t budget : {std::size_t(0), std::size_t(600), std::size_t(5000), std::size_t(32) << 20}) {
    occurrences_cache_budget = budget;
    for (std::size_t n = 0; n < kExpressions.size(); ++n)
      EXPECT_EQ(text(occurrences_of(expr(kExpressions[n]))), expected[n]) << kExpressions[n] << " " << budget;
    OccurrencesCacheScope scope;
    for (int round = 0; round < 2; ++round)
      for (std::size_t n = 0; n < kExpressions.size(); ++n)
        EXPECT_EQ(text(occurrences_of(expr(kExpressions[n]))), expected[n]) << kExpressions[n] << " " << budget;
  }
}

// The body of each quantifier here has no free variable, so it is worked
// out once per object instead of once per binding of every variable around
// it (2^22 of them).
TEST_F(SharedResults, NestedQuantifiersOverOneVariableAreEvaluatedOncePerLevel) {
  pick_up_movie();
  std::string nested = "(SUPPORTED? X)";
  for (int level = 0; level < 22; ++level) nested = "(SOME (X) " + nested + ")";
  EXPECT_EQ(text(occurrences_of(expr(nested.c_str()))), "[[0:20])");
}

}  // namespace
}  // namespace marlib
