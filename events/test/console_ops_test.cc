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

// Each case gives an operation name, its argument list as text and the expected printed result.
// The interval from 4 to 4 that is closed at the start and open at the end holds no point, so its
// list is empty. In the pulse-filter case with width 1, the lone true frame 0 is dropped, which
// leaves a gap of two frames that stays, and the final gap of one frame is filled. The complement
// has no expected text here because it is compared with all-intervals below.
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
  // The assertion stops the test here, before a null pointer would be followed.
  ASSERT_NE(delta, nullptr);
  ASSERT_TRUE(bool(delta->set));
  // The variable is shared by the whole process, so its old value is kept and put back at the end.
  Value old = delta->get();
  delta->set(Value(2));
  EXPECT_EQ(caldrakit::write_to_string(delta->get()), "2");
  delta->set(old);
  const caldrakit::GlobalVariable* movie = table().find_global("*polygon-movie*");
  ASSERT_NE(movie, nullptr);
  // One frame holding one triangle; reading it back must give the same nested vectors.
  movie->set(caldrakit::read_from_string("#((#(#(0 0) #(1 0) #(1 1))))"));
  EXPECT_EQ(caldrakit::write_to_string(movie->get()), "#((#(#(0 0) #(1 0) #(1 1))))");
  movie->set(caldrakit::kFalse);
  // Clearing the movie reads back as #F and not as an empty vector.
  EXPECT_EQ(caldrakit::write_to_string(movie->get()), "#F");
}

}  // namespace
}  // namespace marlib

#include "events/test/fixture.h"

namespace marlib {
namespace {

class EventSearchConsoleOps : public test::EventFixture {};
class EventSearchConsoleOpsDeathTest : public test::EventFixture {};

// The argument text is a list of arguments, so a single head needs two pairs of parentheses. Every
// value the operation delivers is collected into one printed list.
std::string all_values(const char* name, const char* arguments) {
  return caldratest::delivered_values(table(), name, caldratest::console_arguments(arguments));
}

// an-event delivers every instance of a head: with three objects, 27 in
// lexicographic order, or the 6 of distinct objects under *fast?*; the
// same list as the typed search.
TEST_F(EventSearchConsoleOps, EveryEventInstance) {
  // With three objects the instance (PICK-UP x y z) stands at position 9x + 3y + z, so 1 is 0 0 1
  // and 3 is 0 1 0.
  movie(3, 1);
  std::vector<Value> all = caldrakit::list_to_vector(caldrakit::read_from_string(all_values("an-event", "((pick-up x y z))")));
  ASSERT_EQ(all.size(), 27u);
  EXPECT_EQ(caldrakit::write_to_string(all.front()), "(PICK-UP 0 0 0)");
  EXPECT_EQ(caldrakit::write_to_string(all[1]), "(PICK-UP 0 0 1)");
  EXPECT_EQ(caldrakit::write_to_string(all[3]), "(PICK-UP 0 1 0)");
  EXPECT_EQ(caldrakit::write_to_string(all.back()), "(PICK-UP 2 2 2)");
  EXPECT_EQ(caldrakit::write_to_string(caldrakit::list_from(all)),
            caldrakit::write_to_string(caldrakit::list_from(all_events(caldrakit::read_from_string("(PICK-UP X Y Z)"), marlib::fast_p))));
  EXPECT_EQ(all_values("an-event", "((moving x))"), "((MOVING 0) (MOVING 1) (MOVING 2))");
  // A head without variables has exactly one instance, itself.
  EXPECT_EQ(all_values("an-event", "((always))"), "((ALWAYS))");
  fast_p = true;
  EXPECT_EQ(all_values("an-event", "((pick-up x y z))"),
            "((PICK-UP 0 1 2) (PICK-UP 0 2 1) (PICK-UP 1 0 2) (PICK-UP 1 2 0) (PICK-UP 2 0 1) (PICK-UP 2 1 0))");
  // Four distinct objects cannot be chosen from three, so nothing is delivered.
  EXPECT_EQ(all_values("an-event", "((stack w x y z))"), "()");
}

// my-map applies its procedure from the first element to the last; a
// procedure that makes choices gives one list per combination, the last
// element's choice varying fastest.
TEST_F(EventSearchConsoleOps, MapsWithAProcedureThatMakesChoices) {
  const caldrakit::Value twice = caldrakit::make_nondeterministic_procedure(
      "TWICE", 1, [](std::span<const caldrakit::Value> a, caldrakit::Cont<const caldrakit::Value&> k) {
        // A Stop from the continuation must be passed on at once, or a caller that has seen enough
        // would still be given the second choice.
        if (k(a[0]) == caldrakit::Flow::Stop) return caldrakit::Flow::Stop;
        return k(caldrakit::list({a[0], a[0]}));
      });
  const caldrakit::Value car = caldrakit::make_procedure(
      "CAR", 1, [](std::span<const caldrakit::Value> a) { return caldrakit::car(a[0]); });
  auto map_all = [](const caldrakit::Value& f, const char* l) {
    return caldratest::delivered_values(table(), "my-map", {f, caldrakit::read_from_string(l)});
  };
  EXPECT_EQ(map_all(car, "((1 2) (3 4))"), "((1 3))");
  // Two elements with two choices each give four lists, and the second element changes first.
  EXPECT_EQ(map_all(twice, "(a b)"), "((A B) (A (B B)) ((A A) B) ((A A) (B B)))");
  // An empty list has one combination, the empty list, so the result is one value and not none.
  EXPECT_EQ(map_all(twice, "()"), "(())");
  // The order of application: strictly first to last.
  std::string order;
  const caldrakit::Value note = caldrakit::make_procedure("NOTE", 1, [&order](std::span<const caldrakit::Value> a) {
    order += caldrakit::write_to_string(a[0]);
    return a[0];
  });
  EXPECT_EQ(map_all(note, "(1 2 3)"), "((1 2 3))");
  // The mapped list alone would look the same for a backward pass; the recorded text shows the
  // order of the calls.
  EXPECT_EQ(order, "123");
}

TEST_F(EventSearchConsoleOpsDeathTest, ArgumentsAreChecked) {
  movie(2, 1);
  EXPECT_EXIT(all_values("an-event", "(())"), testing::ExitedWithCode(1), "AN-EVENT Argument is not a non-empty LIST: ()");
  EXPECT_EXIT(all_values("my-map", "(1 (a))"), testing::ExitedWithCode(1), "MY-MAP Argument is not a PROCEDURE: 1");
  // The first argument is a real procedure taken from the table, so the check on the second
  // argument is the one that stops.
  EXPECT_EXIT(caldratest::delivered_values(table(), "my-map", {caldratest::operation_value(table(), "objects"), caldrakit::Value(3)}),
              testing::ExitedWithCode(1), "MY-MAP Argument is not a LIST: 3");
}

}  // namespace
}  // namespace marlib
