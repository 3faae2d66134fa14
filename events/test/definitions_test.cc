/*
 * Tests the event definition sets that the global event_definition_set_name selects. A definition
 * is a list of a head, whose tail holds the parameters, and a body expression. The cases pin the
 * order of the heads, the shape of chosen bodies, the equalities between debugging phases and the
 * number of instances per head. Several of them address definitions by position, so reordering a
 * set breaks them.
 */
#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/list_accessors.h"
#include "events/expression.h"
#include "fixture.h"

namespace marlib {
namespace {

using caldrakit::car;
using caldrakit::cdr;
using caldrakit::write_to_string;

std::vector<Value> definitions(const Value& set) { return caldrakit::list_to_vector(set); }
std::string head_text(const Value& d) { return write_to_string(car(d)); }
std::string body_text(const Value& d) { return write_to_string(car(cdr(d))); }

class DefinitionSets : public test::EventFixture {};

TEST_F(DefinitionSets, HeadsInTheSetsOrder) {
  struct Case {
    const char* name;
    const Value* set;
    std::vector<std::string> heads;
  } cases[] = {
      {"default",
       &aggregate_event_types,
       {"(PICK-UP X Y Z)", "(PUT-DOWN X Y Z)", "(STACK W X Y Z)", "(UNSTACK W X Y Z)", "(MOVE W X Y Z)",
        "(ASSEMBLE W X Y Z)", "(DISASSEMBLE W X Y Z)"}},
      {"debugging",
       &debugging_aggregate_event_types,
       {"(PICK-UP1 X Y Z)", "(PICK-UP2 X Y Z)", "(PICK-UP3 X Y Z)", "(PUT-DOWN1 X Y Z)", "(PUT-DOWN2 X Y Z)",
        "(PUT-DOWN3 X Y Z)", "(STACK1 W X Y Z)", "(STACK2 W X Y Z)", "(STACK3 W X Y Z)", "(UNSTACK1 W X Y Z)",
        "(UNSTACK2 W X Y Z)", "(UNSTACK3 W X Y Z)", "(PICK-UP X Y Z)", "(PUT-DOWN X Y Z)", "(STACK W X Y Z)",
        "(UNSTACK W X Y Z)", "(MOVE W X Y Z)", "(ASSEMBLE W X Y Z)", "(DISASSEMBLE W X Y Z)"}},
      {"movak2001",
       &movak_aggregate_event_types,
       {"(PICK-UP X Y Z)", "(PUT-DOWN X Y Z)", "(STACK W X Y Z)", "(UNSTACK W X Y Z)", "(MOVE W X Y Z)",
        "(ASSEMBLE W X Y Z)", "(DISASSEMBLE W X Y Z)", "(PICK-UP-STACK V W X Y Z)",
        "(UNSTACK-PUT-DOWN V W X Y Z)", "(UNSTACK-STACK U V W X Y Z)"}},
  };
  for (const auto& c : cases) {
    // The name must be assigned before aggregate_event_types_ is called, as that call picks the
    // set by it.
    event_definition_set_name = Value(c.name);
    EXPECT_EQ(aggregate_event_types_(), *c.set) << c.name;
    std::vector<std::string> heads;
    for (const Value& d : definitions(*c.set)) heads.push_back(head_text(d));
    EXPECT_EQ(heads, c.heads) << c.name;
  }
}

TEST_F(DefinitionSets, EveryDefinitionPassesTheCheckWithItsParameters) {
  movie(3, 1);
  for (const char* name : {"default", "debugging", "movak2001"}) {
    event_definition_set_name = Value(name);
    for (const Value& d : definitions(aggregate_event_types_())) {
      // The parameters are the variables the body may use, so they are taken from the head of the
      // same definition.
      std::vector<Value> parameters = caldrakit::list_to_vector(cdr(car(d)));
      check_syntax(car(cdr(d)), parameters);  // stops the test on a fault
      check_syntax(car(d), parameters);       // a call with the parameters themselves
    }
  }
}

TEST_F(DefinitionSets, BlocksWrittenOut) {
  Value pick_up = definitions(aggregate_event_types)[0];
  std::vector<Value> outer = caldrakit::list_to_vector(car(cdr(pick_up)));
  ASSERT_EQ(outer.size(), 7u);  // AND and its 5 + 1 operands
  EXPECT_EQ(write_to_string(outer[1]), "(NOT (DIAMOND (EQUAL? X Y)))");
  EXPECT_EQ(write_to_string(outer[4]), "(SUPPORTED? Y)");
  EXPECT_EQ(write_to_string(outer[5]), "(NOT (DIAMOND (ATTACHED? X Z)))");
  // The last operand is an operator with two alternatives: one has a change phase between rest and
  // hold, the other goes from rest straight to hold.
  std::vector<Value> choice = caldrakit::list_to_vector(outer[6]);
  ASSERT_EQ(choice.size(), 3u);
  EXPECT_EQ(caldrakit::length(choice[1]), 4u);  // BEGIN REST3 CHANGE3 HOLD3
  EXPECT_EQ(caldrakit::length(choice[2]), 3u);  // BEGIN REST3 HOLD3
  std::vector<Value> rest3 = caldrakit::list_to_vector(caldrakit::list_ref(choice[1], 1));
  EXPECT_EQ(rest3.size(), 10u);
  EXPECT_EQ(write_to_string(rest3[3]), "(SUPPORTS? Z Y)");
  EXPECT_EQ(write_to_string(caldrakit::list_ref(choice[1], 2)), "(OR (ATTACHED? X Y) (ATTACHED? Y Z))");
  Value stack = definitions(aggregate_event_types)[2];
  EXPECT_EQ(caldrakit::length(car(cdr(stack))), 10u);  // AND, 8 guards, the choice
  // Read from the inside out: the body's element 9 is the choice, element 1 of that is its first
  // alternative, and element 1 of that is the first phase after BEGIN.
  std::vector<Value> hold4 =
      caldrakit::list_to_vector(caldrakit::list_ref(caldrakit::list_ref(caldrakit::list_ref(car(cdr(stack)), 9), 1), 1));
  EXPECT_EQ(hold4.size(), 12u);
  EXPECT_EQ(write_to_string(hold4[5]), "(NOT (ATTACHED? Z Y))");
  // Position 4 is MOVE, written as a pick-up from Y followed by a put-down on Z, with W and X the
  // same in both.
  EXPECT_EQ(body_text(definitions(aggregate_event_types)[4]),
            "(AND (NOT (DIAMOND (EQUAL? Y Z))) (BEGIN (PICK-UP W X Y) (PUT-DOWN W X Z)))");
  EXPECT_EQ(body_text(definitions(aggregate_event_types)[5]), "(AND (<) (PUT-DOWN W Y Z) (STACK W X Y Z))");
  EXPECT_EQ(body_text(definitions(movak_aggregate_event_types)[9]),
            "(BEGIN (UNSTACK U V W X) (STACK U V Y Z))");
}

TEST_F(DefinitionSets, DebuggingPhasesThatAreEqualUpToTheirNames) {
  std::vector<Value> d = definitions(debugging_aggregate_event_types);
  // Takes the definition's number counted from 1, so body(1) is PICK-UP1 and body(12) is UNSTACK3.
  auto body = [&](int n) { return body_text(d[n - 1]); };
  // Put-down runs through the phases of pick-up backwards, so the first phase of one equals the
  // last of the other and the middle ones match; stack and unstack pair up the same way.
  EXPECT_EQ(body(1), body(6));    // PICK-UP1, PUT-DOWN3
  EXPECT_EQ(body(3), body(4));    // PICK-UP3, PUT-DOWN1
  EXPECT_EQ(body(7), body(12));   // STACK1, UNSTACK3
  EXPECT_EQ(body(9), body(10));   // STACK3, UNSTACK1
  EXPECT_EQ(body(2), body(5));    // PICK-UP2, PUT-DOWN2
  EXPECT_EQ(body(8), body(11));   // STACK2, UNSTACK2
  // Without this, a set whose bodies were all alike would pass the checks above.
  EXPECT_NE(body(1), body(3));
  // The seven of "default" close the set unchanged.
  std::vector<Value> def = definitions(aggregate_event_types);
  // Four events with three phases each fill positions 0 to 11, so the plain definitions start at
  // 12.
  for (int n = 0; n < 7; ++n) EXPECT_EQ(body_text(d[12 + n]), body_text(def[n]));
}

TEST_F(DefinitionSets, InstanceCounts) {
  movie(3, 1);
  auto count = [](const Value& set) {
    std::vector<std::size_t> n;
    // The global fast_p is read anew on each call, so the same lambda counts under both settings.
    for (const Value& d : definitions(set)) n.push_back(all_events(car(d), marlib::fast_p).size());
    return n;
  };
  // Three objects give 3^3 = 27 instances for three parameters and 3^4 = 81 for four. With
  // distinct objects these drop to 3 * 2 * 1 = 6 and to 0.
  EXPECT_EQ(count(aggregate_event_types), std::vector<std::size_t>({27, 27, 81, 81, 81, 81, 81}));
  fast_p = true;
  EXPECT_EQ(count(aggregate_event_types), std::vector<std::size_t>({6, 6, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace marlib
