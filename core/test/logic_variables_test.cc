/*
 * Checks unification, disequality and noticers on logic variables, mostly by running a step inside
 * a backtracking form and then looking at what stayed bound. A helper turns a step's success or
 * failure into a bool, and bindings of a successful step last for the rest of the test, so the
 * order of the checks within a test matters. Other cases use a form that collects each solution,
 * to see bindings undone between alternatives. The trail's mark serves as evidence that a step
 * recorded nothing or took back what it recorded. The last cases fail outside such forms, which
 * ends the process, so they run as death tests.
 */
#include "core/logic_variables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/globals.h"
#include "core/operations.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/search.h"
#include "core/trail.h"

namespace caldrakit {
namespace {

std::string text(const Value& x) { return write_to_string(x); }

// Runs a step inside a first-value form: true when it succeeded (its
// bindings then stay), false when it failed (they are undone).
bool succeeds(const std::function<bool()>& step) {
  // Which path ends the form decides the answer: k(true) delivers true, while Flow::Fail leaves no
  // value and first_value falls back on its last argument, false.
  return first_value<bool>(
      [&](Cont<const bool&> k) {
        if (!step()) return Flow::Fail;
        return k(true);
      },
      false);
}

class LogicVariableTest : public ::testing::Test {
 protected:
  // The counter is global and survives from test to test. Starting from -1 makes the first
  // variable of each test ?0, which the name checks rely on.
  void SetUp() override { logic_variable_counter = -1; }
};

TEST_F(LogicVariableTest, FreshNamesAreNotInterned) {
  Value a = create_logic_variable();
  Value b = create_logic_variable();
  EXPECT_EQ(symbol_name(logic_variable_name(a)), "?0");
  EXPECT_EQ(symbol_name(logic_variable_name(b)), "?1");
  // Reading or interning the same text gives a different symbol, so a name typed in a program
  // can't be mistaken for a generated one.
  EXPECT_FALSE(logic_variable_name(a) == read_from_string("?0"));
  EXPECT_FALSE(logic_variable_name(a) == intern("?0"));
  // An unbound variable is its own binding; later tests use this equality to show that a binding
  // was undone.
  EXPECT_EQ(logic_variable_binding(a), a);
  EXPECT_EQ(text(logic_variable_noticers(a)), "()");
  EXPECT_EQ(logic_variable_counter, 1);
  // A record written and read back is a logic variable again.
  Value r = read_from_string(text(make_logic_variable(kFalse, intern("?0"), kNil)));
  EXPECT_TRUE(logic_variable_p(r));
  EXPECT_EQ(logic_variable_name(r), intern("?0"));
}

TEST_F(LogicVariableTest, OccursCheckAndBinding) {
  Value v = create_logic_variable();
  // Binding v to a structure that contains v would make a cyclic value, so the step must fail,
  // also when v sits in a list inside a vector.
  EXPECT_FALSE(succeeds([&] { return assert_equalv(v, list({Value(1), v})); }));
  EXPECT_FALSE(succeeds([&] { return assert_equalv(v, make_vector({Value(1), list({v})})); }));
  EXPECT_EQ(logic_variable_binding(v), v);
  EXPECT_FALSE(ground_p(v));
  EXPECT_TRUE(succeeds([&] { return assert_equalv(v, read_from_string("(1 2)")); }));
  EXPECT_EQ(text(value_of(list({v, Value(3)}))), "((1 2) 3)");
  EXPECT_TRUE(ground_p(v));
  EXPECT_TRUE(ground_p(list({v, make_vector({Value(1)})})));
}

TEST_F(LogicVariableTest, UnifyingAVariableWithItselfChangesNothing) {
  Value v = create_logic_variable();
  Value w = create_logic_variable();
  std::size_t mark = trail_mark();
  // Called outside a form on purpose: it has nothing to undo, and the unchanged mark shows that
  // nothing went on the trail.
  EXPECT_TRUE(assert_equalv(v, v));
  EXPECT_EQ(trail_mark(), mark);
  EXPECT_TRUE(succeeds([&] { return assert_equalv(v, w); }));
  mark = trail_mark();
  // Once v and w are joined, unifying them again in either order must find them already the same
  // and record nothing.
  EXPECT_TRUE(assert_equalv(v, w));
  EXPECT_TRUE(assert_equalv(w, v));
  EXPECT_EQ(trail_mark(), mark);
}

TEST_F(LogicVariableTest, AtomsAndStructures) {
  struct Case {
    const char* name;
    Value x, y;
    bool unifies;
  } cases[] = {
      {"vectors differing in an element", read_from_string("#(1 2)"), read_from_string("#(1 3)"), false},
      {"vectors of different lengths", read_from_string("#(1 2)"), read_from_string("#(1 2 3)"), false},
      {"two strings with one text", Value("ab"), Value("ab"), false},
      {"two boxes of 1.5", Value(1.5), Value(1.5), true},
      {"NaN and NaN", Value(nan), Value(nan), false},
      {"1 and 1.0", Value(1), Value(1.0), false},
      {"equal lists", read_from_string("(a (b . c) #(d))"), read_from_string("(a (b . c) #(d))"), true},
      {"list and vector", read_from_string("(1)"), read_from_string("#(1)"), false},
      {"improper tails", read_from_string("(1 . 2)"), read_from_string("(1 . 3)"), false},
  };
  for (auto& c : cases) {
    // These pairs hold no variables, so unifying them and merely asking whether they are known
    // equal must give the same answer.
    EXPECT_EQ(succeeds([&] { return assert_equalv(c.x, c.y); }), c.unifies) << c.name;
    EXPECT_EQ(known_p_equalv(c.x, c.y), c.unifies) << c.name;
  }
  // Two separate strings with one text don't unify, but one string object unifies with itself.
  Value s = Value("same");
  EXPECT_TRUE(succeeds([&] { return assert_equalv(s, s); }));
}

TEST_F(LogicVariableTest, StructuresBindTheirVariables) {
  Value a = create_logic_variable();
  Value b = create_logic_variable();
  Value c = create_logic_variable();
  // A failure part-way undoes the bindings made before it.
  EXPECT_FALSE(succeeds([&] { return assert_equalv(cons(a, cons(Value(2), c)), read_from_string("(1 3 3 4)")); }));
  // Here a had been matched with 1 before 2 met 3 and failed, so a must be unbound again.
  EXPECT_EQ(logic_variable_binding(a), a);
  // The tail variable c takes the whole rest of the list, (3 4).
  EXPECT_TRUE(succeeds([&] { return assert_equalv(cons(a, cons(b, c)), read_from_string("(1 2 3 4)")); }));
  EXPECT_EQ(text(value_of(list({a, b, c}))), "(1 2 (3 4))");
  // A chain of variables is followed everywhere.
  Value d = create_logic_variable();
  Value e = create_logic_variable();
  EXPECT_TRUE(succeeds([&] { return assert_equalv(d, e) && assert_equalv(e, Value(5)); }));
  EXPECT_EQ(value_of(d), Value(5));
  EXPECT_TRUE(known_p_equalv(d, Value(5)));
  EXPECT_TRUE(known_p_equalv(Value(5), d));
}

TEST_F(LogicVariableTest, KnownEqualNeverBinds) {
  Value a = create_logic_variable();
  Value b = create_logic_variable();
  // Two distinct unbound variables could still become equal, but that isn't known yet, so the
  // answer is false.
  EXPECT_FALSE(known_p_equalv(a, b));
  EXPECT_TRUE(known_p_equalv(a, a));
  EXPECT_EQ(logic_variable_binding(a), a);
  EXPECT_TRUE(succeeds([&] { return assert_equalv(a, b); }));
  EXPECT_TRUE(known_p_equalv(a, b));
  EXPECT_TRUE(known_p_equalv(list({b}), list({a})));
}

TEST_F(LogicVariableTest, BindingsAreUndoneWhenTheFormReturns) {
  Value v = create_logic_variable();
  // Each member is bound to v in turn, which works only if the previous binding is undone first;
  // value_of takes the value out while v is still bound.
  Value got = collect_all([&](Cont<const Value&> k) {
    return a_member_of(read_from_string("(1 2 3)"), [&](const Value& x) {
      if (!assert_equalv(v, x)) return Flow::Fail;
      return k(value_of(v));
    });
  });
  EXPECT_EQ(text(got), "(1 2 3)");
  EXPECT_EQ(logic_variable_binding(v), v);
}

TEST_F(LogicVariableTest, DisequalityFailsWhenBothSidesBecomeEqual) {
  Value v = create_logic_variable();
  Value got = collect_all([&](Cont<const Value&> k) {
    // The disequality is stated while v is unbound, so it can't be decided yet. Binding v to 1
    // later makes assert_equalv itself fail, which drops 1 from the results.
    if (!assert_notv_equalv(v, Value(1))) return Flow::Fail;
    return a_member_of(read_from_string("(2 1 3)"), [&](const Value& x) {
      if (!assert_equalv(v, x)) return Flow::Fail;
      return k(x);
    });
  });
  EXPECT_EQ(text(got), "(2 3)");
  EXPECT_EQ(text(logic_variable_noticers(v)), "()");  // the noticer went with the form
  // With no variables left on either side the disequality is decided at once.
  EXPECT_FALSE(succeeds([&] { return assert_notv_equalv(Value(1), Value(1)); }));
  EXPECT_TRUE(succeeds([&] { return assert_notv_equalv(Value(1), Value(2)); }));
}

TEST_F(LogicVariableTest, NoticersFollowABindingIntoItsVariables) {
  Value x = create_logic_variable();
  Value z = create_logic_variable();
  Value a = create_logic_variable();
  Value b = create_logic_variable();
  // x /= 1, then x = z: the noticer moves on to z, and fires when z = 1.
  EXPECT_FALSE(succeeds([&] { return assert_notv_equalv(x, Value(1)) && assert_equalv(x, z) && assert_equalv(z, Value(1)); }));
  EXPECT_TRUE(succeeds([&] { return assert_notv_equalv(x, Value(1)) && assert_equalv(x, z) && assert_equalv(z, Value(2)); }));
  // (a b) /= (1 2) holds until both parts agree.
  EXPECT_TRUE(succeeds([&] { return assert_notv_equalv(list({a, b}), read_from_string("(1 2)")) && assert_equalv(a, Value(1)); }));
  // With a already 1, b = 2 would complete (1 2), so it fails and b is unbound again for the next
  // line, where 3 is accepted.
  EXPECT_FALSE(succeeds([&] { return assert_equalv(b, Value(2)); }));
  EXPECT_TRUE(succeeds([&] { return assert_equalv(b, Value(3)); }));
}

TEST_F(LogicVariableTest, AttachNoticerRunsOncePerUnboundVariable) {
  Value a = create_logic_variable();
  Value b = create_logic_variable();
  Value c = create_logic_variable();
  std::string runs;
  int count = 0;
  Value noticer = make_procedure("count", 0, [&](std::span<const Value>) {
    ++count;
    return kTrue;
  });
  // Binding c first means the attachment below has to pass over it, leaving a, b and a.
  EXPECT_TRUE(succeeds([&] { return assert_equalv(c, Value(7)); }));
  EXPECT_TRUE(succeeds([&] { return attach_noticer(make_vector({a, list({c, b}), a}), noticer); }));
  EXPECT_EQ(count, 3);  // a, b, and a again
  EXPECT_EQ(length(logic_variable_noticers(a)), 2u);
  EXPECT_EQ(length(logic_variable_noticers(b)), 1u);
  // Binding a runs each of its noticers, then attaches it to the new value.
  Value d = create_logic_variable();
  count = 0;
  EXPECT_TRUE(succeeds([&] { return assert_equalv(a, list({d, d})); }));
  // Each of a's two noticers runs once for the binding, then once per occurrence of d as it is
  // attached to (d d): 2 * (1 + 2) = 6.
  EXPECT_EQ(count, 2 * (1 + 2));
  // A noticer fails by failing; the value it returns does not matter.
  Value refusing = make_nondeterministic_procedure("refuse", 0, [](std::span<const Value>, Cont<const Value&>) {
    return Flow::Fail;
  });
  // Attaching runs the noticer at once, so one that fails makes the attachment fail. On 3 there is
  // no variable to attach to, so the same noticer never runs.
  EXPECT_FALSE(succeeds([&] { return attach_noticer(b, refusing); }));
  EXPECT_TRUE(succeeds([&] { return attach_noticer(Value(3), refusing); }));
  Value returning_false = make_procedure("false", 0, [](std::span<const Value>) { return kFalse; });
  EXPECT_TRUE(succeeds([&] { return attach_noticer(b, returning_false); }));
}

// In continuation style a failure part-way leaves the trail as it was, and
// a failure after the step (in the continuation) undoes the step.
TEST_F(LogicVariableTest, ContinuationStyleUndoesWhatItDidWhenItFails) {
  Value v = create_logic_variable();
  Value w = create_logic_variable();
  std::string seen;
  Value got = collect_all([&](Cont<const Value&> k) {
    std::size_t mark = trail_mark();
    // v is matched with 2 before 1 meets 3, so there is a binding to take back before the call
    // returns; the continuation is not reached.
    Flow f = assert_equalv(list({v, Value(1)}), list({Value(2), Value(3)}), [&] { return k(kTrue); });
    // Looked at before the enclosing form gets to backtrack, so an unbound v and an unchanged mark
    // are the work of assert_equalv itself.
    seen += std::string(ground_p(v) ? "bound" : "unbound") + (trail_mark() == mark ? " as-found;" : " left;");
    if (f == Flow::Stop) return f;
    return a_member_of(read_from_string("(5 6)"), [&](const Value& x) {
      // Binding w to 6 can succeed only after the binding to 5 was undone when the continuation
      // failed.
      return assert_equalv(w, x, [&] { return k(value_of(list({x, w}))); });
    });
  });
  EXPECT_EQ(text(got), "((5 5) (6 6))");
  EXPECT_EQ(seen, "unbound as-found;");
  EXPECT_FALSE(ground_p(w));
}

TEST_F(LogicVariableTest, FailingOutsideEveryFormEndsTheProgram) {
  // The statement runs in a child process, so setting program there, which supplies the message's
  // prefix, doesn't affect other tests.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        assert_equalv(Value(1), Value(2));
      },
      testing::ExitedWithCode(255), "^ostrel: Top-level fail\n$");
  // The disequality holds when stated and is broken by the later binding, so a noticer's failure
  // outside a form ends the program in the same way as a direct mismatch.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        Value v = create_logic_variable();
        assert_notv_equalv(v, Value(1));
        assert_equalv(v, Value(1));
      },
      testing::ExitedWithCode(255), "^ostrel: Top-level fail\n$");
  // A vector with the right tag but the wrong shape is refused by the accessor with an error that
  // names it, not treated as a failure to backtrack from.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        logic_variable_binding(read_from_string("#(LOGIC-VARIABLE 1 2)"));
      },
      testing::ExitedWithCode(255), "^ostrel: LOGIC-VARIABLE-BINDING error\n$");
}

}  // namespace
}  // namespace caldrakit
