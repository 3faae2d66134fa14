// The event operations as the console calls them: interval sets as lists of
// records, frame series as vectors of booleans, the module's globals.
#include "events/console_ops.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/test/console_cases.h"

namespace marlib {
namespace {

using caldrakit::Value;

const caldrakit::Operations& table() { return caldratest::registered_operations<register_event_operations>(); }

TEST(EventConsoleOps, CallsThroughTheTable) {
  const caldratest::ConsoleCase cases[] = {
      {"spanning-intervals", "(3 9 #t #f #t #t)", "(#(EXTENDED-SPANNING-INTERVAL 3 9 3 9 #T #F #T #F #F #T))"},
      {"intervals", "(4 4 #t #f)", "()"},
      {"extended-spanning-interval->string", "(#(EXTENDED-SPANNING-INTERVAL 3 9 3 9 #T #F #T #F #F #T))", "\"[[3:9])\""},
      {"pulse-filter", "(#(#t #f #t #t #f) 1)", "#(#F #F #T #T #T)"},
      {"maximal-spanning-intervals", "(#(#f #t #t #f))", "(#(EXTENDED-SPANNING-INTERVAL 1 3 1 3 #T #F #T #F #F #T))"},
      {"invert-allen", "(<)", ">"},
      {"complement-of", "(())", nullptr},
  };
  caldratest::expect_console_cases(table(), cases);
  // The complement of the empty set is every interval.
  EXPECT_EQ(caldratest::run_console_case(table(), {"complement-of", "(())", ""}),
            caldratest::run_console_case(table(), {"all-intervals", "()", ""}));
}

TEST(EventConsoleOps, GlobalsAreAssignable) {
  const caldrakit::GlobalVariable* delta = table().find_global("*delta*");
  ASSERT_NE(delta, nullptr);
  ASSERT_TRUE(bool(delta->set));
  Value old = delta->get();
  delta->set(Value(2));
  EXPECT_EQ(caldrakit::write_to_string(delta->get()), "2");
  delta->set(old);
  const caldrakit::GlobalVariable* movie = table().find_global("*polygon-movie*");
  ASSERT_NE(movie, nullptr);
  movie->set(caldrakit::read_from_string("#((#(#(0 0) #(1 0) #(1 1))))"));
  EXPECT_EQ(caldrakit::write_to_string(movie->get()), "#((#(#(0 0) #(1 0) #(1 1))))");
  movie->set(caldrakit::kFalse);
  EXPECT_EQ(caldrakit::write_to_string(movie->get()), "#F");
}

}  // namespace
}  // namespace marlib
