/*
 * Checks how event expressions, read from text, become sets of intervals over which they hold. A
 * test first builds a small movie of per-frame relations, then evaluates expressions against it
 * and compares either the printed records or the membership of single intervals. The movie tables,
 * delta, fuzz, fast_p and the definition set name are shared globals, which the fixture sets
 * before a test and resets after it. Building a movie replaces the tables, so relations have to be
 * added after it. Expressions that must fail end the process, so they run as death tests.
 */
#include "events/expression.h"

#include <functional>

#include <gtest/gtest.h>

#include "core/printer.h"
#include "events/algebra.h"
#include "fixture.h"

namespace marlib {
namespace {

using test::expr;
using test::holds_over;
using test::sorted_texts;
using test::text;

class Expressions : public test::EventFixture {};

// Runs print half-open: the block rests on the table over frames 0 to 9, which gives [[0:10]).
TEST_F(Expressions, PrimitivesAreTheFilteredRunsOfTheirTables) {
  pick_up_movie();
  EXPECT_EQ(text(occurrences_of(expr("(SUPPORTED? 1)"))), "[[0:20])");
  // Object 0 stays grounded in all 20 frames, so it has no run, and an empty set prints as an
  // empty string.
  EXPECT_EQ(text(occurrences_of(expr("(SUPPORTED? 0)"))), "");
  EXPECT_EQ(text(occurrences_of(expr("(SUPPORTS? 2 1)"))), "[[0:10])");
  // The lower-case spelling has to name the same primitive as the upper-case one.
  EXPECT_EQ(text(occurrences_of(expr("(supports? 0 1)"))), "[[10:20])");
  EXPECT_EQ(text(occurrences_of(expr("(CONTACTS? 2 1)"))), "[[0:10])");
  // The movie enters attachment in both directions, so asking for 1 and 0 finds the frames set for
  // 0 and 1.
  EXPECT_EQ(text(occurrences_of(expr("(ATTACHED? 1 0)"))), "[[10:20])");
}

TEST_F(Expressions, DeltaSmoothsThePrimitiveSeries) {
  movie(1, 11);
  // Clearing ground_p makes the object supported. Frame 3 is left grounded as a one-frame hole
  // between 1..2 and 4..6.
  for (int t : {1, 2, 4, 5, 6}) kinematic_models[t][0].ground_p[0] = 0;
  delta = Value(2);
  // With delta at 2 the hole at frame 3 closes and the run also takes in frame 0, while its end
  // stays at 7, just past the last supported frame.
  EXPECT_EQ(text(occurrences_of(expr("(SUPPORTED? 0)"))), "[[0:7])");
}

TEST_F(Expressions, OperatorEdgeCases) {
  pick_up_movie();
  // The expected value for the forms that should reduce to their one operand: the rest, [[0:10]).
  IntervalSet p = occurrences_of(expr("(SUPPORTS? 2 1)"));
  // An empty relation list relates no pair, so AND with two operands yields nothing, but with one
  // operand there is no pair to relate and the operand comes back unchanged. DIAMOND with an empty
  // list yields nothing, quantifiers without variables give their body, and OR drops the duplicate
  // record.
  struct Case {
    const char* expression;
    IntervalSet expected;
  } cases[] = {
      {"(OR)", {}},
      {"(AND (=) (SUPPORTS? 2 1))", p},
      {"(AND (SUPPORTS? 2 1))", p},
      {"(BEGIN (SUPPORTS? 2 1))", p},
      {"(AND () (SUPPORTS? 2 1) (SUPPORTS? 0 1))", {}},
      {"(AND () (SUPPORTS? 2 1))", p},
      {"(DIAMOND () (SUPPORTS? 2 1))", {}},
      {"(SOME () (SUPPORTS? 2 1))", p},
      {"(EVERY () (SUPPORTS? 2 1))", p},
      {"(EQUAL? 0 1)", {}},
      {"(OR (SUPPORTS? 2 1) (SUPPORTS? 2 1))", p},
  };
  for (const auto& c : cases) EXPECT_EQ(text(occurrences_of(expr(c.expression))), text(c.expected)) << c.expression;
  // A condition that does not depend on time holds over all intervals when true and over none when
  // false. Sorting leaves the order of the records out of the comparison.
  EXPECT_EQ(sorted_texts(occurrences_of(expr("(EQUAL? 1 1)"))), sorted_texts(all_intervals()));
  // Arguments are compared as numbers, so the exact 1 equals the inexact 1.
  EXPECT_EQ(sorted_texts(occurrences_of(expr("(EQUAL? 1 1.)"))), sorted_texts(all_intervals()));
}

TEST_F(Expressions, ConjunctionAndSequence) {
  pick_up_movie();
  // Rest meets hold: from a start in the rest to an end in the hold.
  IntervalSet seq = occurrences_of(expr("(BEGIN (SUPPORTS? 2 1) (SUPPORTS? 0 1))"));
  // The interval asked for is closed at its start and open at its end, the defaults of holds_over
  // and the same kind as the primitive runs.
  EXPECT_TRUE(holds_over(seq, 0, 20));
  EXPECT_TRUE(holds_over(seq, 3, 15));
  // An end at 8 comes before the hold begins at 10, so the second part has no room.
  EXPECT_FALSE(holds_over(seq, 3, 8));
  // A start at 12 lies in the hold, so no part of the rest can come first.
  EXPECT_FALSE(holds_over(seq, 12, 18));
  EXPECT_TRUE(occurrences_of(expr("(BEGIN (SUPPORTS? 0 1) (SUPPORTS? 2 1))")).empty());
  // Both over the same interval: never, they do not overlap.
  EXPECT_TRUE(occurrences_of(expr("(AND (SUPPORTS? 2 1) (SUPPORTS? 0 1))")).empty());
  // Without a relation list both operands must hold over the same interval, so support over 0 to
  // 20 and the hold over 10 to 20 leave the hold.
  IntervalSet same = occurrences_of(expr("(AND (SUPPORTED? 1) (SUPPORTS? 0 1))"));
  EXPECT_TRUE(holds_over(same, 10, 20));
  EXPECT_FALSE(holds_over(same, 5, 20));
  // Strictly before: a part of the rest, then a later part of the hold.
  IntervalSet before = occurrences_of(expr("(AND (<) (SUPPORTS? 2 1) (SUPPORTS? 0 1))"));
  EXPECT_TRUE(holds_over(before, 0, 20));
  // For example, the rest over 3 to 5 and the hold over 12 to 14 leave a gap between them and span
  // 3 to 14.
  EXPECT_TRUE(holds_over(before, 3, 14));
  // The hold starts at 10, so an interval ending there contains no part of it.
  EXPECT_FALSE(holds_over(before, 0, 10));
  EXPECT_TRUE(occurrences_of(expr("(AND (<) (SUPPORTS? 0 1) (SUPPORTS? 2 1))")).empty());
}

TEST_F(Expressions, NegationAndDiamond) {
  pick_up_movie();
  IntervalSet never_held = occurrences_of(expr("(NOT (DIAMOND (SUPPORTS? 0 1)))"));
  // This interval ends exactly where the hold begins. Merely meeting an occurrence does not count
  // for DIAMOND without a relation list, so the negation still holds here.
  EXPECT_TRUE(holds_over(never_held, 0, 10));
  EXPECT_TRUE(holds_over(never_held, 2, 7));
  EXPECT_FALSE(holds_over(never_held, 5, 15));  // overlaps the hold
  EXPECT_FALSE(holds_over(never_held, 12, 15));
  // (DIAMOND (<) P): intervals after some occurrence of P.
  IntervalSet after = occurrences_of(expr("(DIAMOND (<) (SUPPORTS? 2 1))"));
  EXPECT_TRUE(holds_over(after, 12, 15));
  // The rest holds over its subintervals too, so 0 to 3 is an occurrence that lies strictly before
  // 5.
  EXPECT_TRUE(holds_over(after, 5, 15));  // after a short stretch at the start
  // The rest begins at 0, so nothing of it can lie before an interval that starts there.
  EXPECT_FALSE(holds_over(after, 0, 15));
}

TEST_F(Expressions, Quantifiers) {
  pick_up_movie();
  // X is 2 for the first record and 0 for the second. They must not be joined into one run, since
  // no single X supports the block over, say, 5 to 15.
  EXPECT_EQ(sorted_texts(occurrences_of(expr("(SOME (X) (SUPPORTS? X 1))"))),
            std::vector<std::string>({"[[0:10])", "[[10:20])"}));
  // Every object supported: never, the hand and the table are grounded.
  EXPECT_TRUE(occurrences_of(expr("(EVERY (X) (SUPPORTED? X))")).empty());
  // The block is already supported throughout, so lifting the hand and the table off the ground
  // makes the body true for all three objects over the whole movie.
  supported(0, 0, 20);
  supported(2, 0, 20);
  EXPECT_EQ(text(occurrences_of(expr("(EVERY (X) (SUPPORTED? X))"))), "[[0:20])");
  // Inner bindings hide outer ones.
  EXPECT_EQ(text(occurrences_of(expr("(SOME (X) (EVERY (X) (SUPPORTED? X)))"))), "[[0:20])");
  // The inner SOME must see the X of the outer EVERY. With three objects, each X has some Y that
  // differs from it.
  EXPECT_FALSE(occurrences_of(expr("(EVERY (X) (SOME (Y) (NOT (EQUAL? X Y))))")).empty());
}

// With nothing to range over, SOME is an empty union and EVERY is true without condition, so it
// gives all intervals, not just those within the five frames.
TEST_F(Expressions, QuantifiersWithoutObjects) {
  movie(0, 5);
  EXPECT_TRUE(occurrences_of(expr("(SOME (X) (SUPPORTED? X))")).empty());
  EXPECT_EQ(sorted_texts(occurrences_of(expr("(EVERY (X) (SUPPORTED? X))"))), sorted_texts(all_intervals()));
}

TEST_F(Expressions, DefinitionsOfTheCurrentSet) {
  pick_up_movie();
  IntervalSet pick_up = occurrences_of(expr("(PICK-UP 0 1 2)"));
  EXPECT_TRUE(holds_over(pick_up, 0, 20));
  EXPECT_TRUE(holds_over(pick_up, 5, 15));
  // An end at 8 falls within the rest, before the hand holds the block.
  EXPECT_FALSE(holds_over(pick_up, 0, 8));
  EXPECT_TRUE(occurrences_of(expr("(PUT-DOWN 0 1 2)")).empty());
  EXPECT_TRUE(occurrences_of(expr("(PICK-UP 2 1 0)")).empty());
  EXPECT_TRUE(occurrences_of(expr("(PICK-UP 0 0 2)")).empty());  // the guard: X differs from Y
  // The set name is read when an expression is evaluated, so changing it takes effect at the next
  // call. Here the rest (0 to 10) and the hold (10 to 20) can be asked for as separate
  // definitions.
  event_definition_set_name = Value("debugging");
  EXPECT_TRUE(holds_over(occurrences_of(expr("(PICK-UP1 0 1 2)")), 0, 10));
  EXPECT_TRUE(holds_over(occurrences_of(expr("(PICK-UP3 0 1 2)")), 10, 20));
  // pick_up was computed under the default set, so this compares the definitions of the two sets.
  EXPECT_EQ(text(occurrences_of(expr("(PICK-UP 0 1 2)"))), text(pick_up));
  // movak2001's PICK-UP needs a stretch of change between rest and hold;
  // here it lies inside the hold.
  event_definition_set_name = Value("movak2001");
  IntervalSet movak = occurrences_of(expr("(PICK-UP 0 1 2)"));
  EXPECT_TRUE(holds_over(movak, 0, 20));
  EXPECT_FALSE(holds_over(movak, 0, 8));
}

TEST_F(Expressions, EvaluationChangesNothingAndRepeats) {
  pick_up_movie();
  // Both calls read the expression afresh, so a difference could come only from state that the
  // first evaluation left behind.
  std::string first = text(occurrences_of(expr("(PICK-UP 0 1 2)")));
  EXPECT_EQ(text(occurrences_of(expr("(PICK-UP 0 1 2)"))), first);
}

TEST_F(Expressions, SharedResultsLastOnlyAsLongAsTheirScope) {
  pick_up_movie();
  // The same value is evaluated throughout, so a result kept for it beyond the scope would show up
  // as a stale [[10:20]) below.
  Value e = expr("(AND (SUPPORTED? 1) (SUPPORTS? 0 1))");
  {
    OccurrencesCacheScope scope;
    EXPECT_EQ(text(occurrences_of(e)), "[[10:20])");
    EXPECT_EQ(text(occurrences_of(e)), "[[10:20])");
  }
  // Without a scope every call sees the tables as they are.
  set(supports_p, 0, 1, 5, 10);
  // The new frames 5 to 9 join the hold at 10 to 19, giving one run from 5.
  EXPECT_EQ(text(occurrences_of(e)), "[[5:20])");
  set(supports_p, 0, 1, 0, 5);
  EXPECT_EQ(text(occurrences_of(e)), "[[0:20])");
}

TEST_F(Expressions, EventInstances) {
  movie(3, 1);
  // Each of the three variables ranges over the three objects, repeats included, which gives 3 * 3
  // * 3 = 27 instances. The last variable changes fastest, so index 3 is the first instance where
  // Y is 1.
  std::vector<Value> all = all_events(expr("(PICK-UP X Y Z)"), marlib::fast_p);
  ASSERT_EQ(all.size(), 27u);
  EXPECT_EQ(caldrakit::write_to_string(all.front()), "(PICK-UP 0 0 0)");
  EXPECT_EQ(caldrakit::write_to_string(all[1]), "(PICK-UP 0 0 1)");
  EXPECT_EQ(caldrakit::write_to_string(all[3]), "(PICK-UP 0 1 0)");
  EXPECT_EQ(caldrakit::write_to_string(all.back()), "(PICK-UP 2 2 2)");
  EXPECT_EQ(all_events(expr("(STACK W X Y Z)"), marlib::fast_p).size(), 81u);
  // With fast_p set, only instances whose arguments all differ remain: 3 * 2 * 1 = 6, in the same
  // order as before.
  fast_p = true;
  std::string distinct;
  for (const Value& e : all_events(expr("(PICK-UP X Y Z)"), marlib::fast_p)) distinct += caldrakit::write_to_string(e);
  EXPECT_EQ(distinct, "(PICK-UP 0 1 2)(PICK-UP 0 2 1)(PICK-UP 1 0 2)(PICK-UP 1 2 0)(PICK-UP 2 0 1)(PICK-UP 2 1 0)");
  // Four different arguments cannot be drawn from three objects.
  EXPECT_TRUE(all_events(expr("(STACK W X Y Z)"), marlib::fast_p).empty());
  // Making a new movie leaves fast_p set, so two objects cannot fill three different arguments.
  movie(2, 1);
  EXPECT_TRUE(all_events(expr("(PICK-UP X Y Z)"), marlib::fast_p).empty());
}

// googletest runs suites whose names end in DeathTest ahead of the others, so the name matters.
class ExpressionsDeathTest : public test::EventFixture {};

TEST_F(ExpressionsDeathTest, FaultsOfTheCheck) {
  pick_up_movie();
  // The message quotes the innermost faulty form, so the OR case names (BAR) alone. A wrong number
  // of arguments has its own wording, "Improper expression", and unbound symbols are found inside
  // nested operators too.
  struct Case {
    const char* expression;
    const char* message;
  } cases[] = {
      {"FOO", "Improper quilmar expression: FOO"},
      {"(1 2)", "Improper quilmar expression: (1 2)"},
      {"(SUPPORTED? 0 . 1)", "Improper quilmar expression: (SUPPORTED? 0 . 1)"},
      {"(NOT)", "Improper quilmar expression: (NOT)"},
      {"(NOT (SUPPORTED? 0) (SUPPORTED? 1))", "Improper quilmar expression: (NOT (SUPPORTED? 0) (SUPPORTED? 1))"},
      {"(AND)", "Improper quilmar expression: (AND)"},
      {"(AND (<))", "Improper quilmar expression: (AND (<))"},
      {"(BEGIN)", "Improper quilmar expression: (BEGIN)"},
      {"(DIAMOND (SUPPORTED? 0) (SUPPORTED? 1))", "Improper quilmar expression: (DIAMOND (SUPPORTED? 0) (SUPPORTED? 1))"},
      {"(DIAMOND)", "Improper quilmar expression: (DIAMOND)"},
      {"(SOME X (SUPPORTED? X))", "Improper quilmar expression: (SOME X (SUPPORTED? X))"},
      {"(EVERY (X 1) (SUPPORTED? X))", "Improper quilmar expression: (EVERY (X 1) (SUPPORTED? X))"},
      {"(FOO 0)", "Improper quilmar expression: (FOO 0)"},
      {"(OR (SUPPORTED? 0) (BAR))", "Improper quilmar expression: (BAR)"},
      {"(PLUS 1 2)", "Not yet implemented"},
      {"(EQUAL? 1)", "Improper expression: (EQUAL? 1)"},
      {"(SUPPORTS? 1)", "Improper expression: (SUPPORTS? 1)"},
      {"(PICK-UP 0 1)", "Improper expression: (PICK-UP 0 1)"},
      {"(SUPPORTED? X)", "Unbound symbol: X"},
      {"(SOME (X) (SUPPORTS? X Y))", "Unbound symbol: Y"},
      {"(AND (SUPPORTED? 0) (DIAMOND (ATTACHED? 0 Q)))", "Unbound symbol: Q"},
  };
  // Each case exits in a child process, so the loop goes on afterwards. Status 255 marks a fault
  // of the check, and the anchored pattern also fails on extra output before or after the message.
  for (const auto& c : cases)
    EXPECT_EXIT(occurrences_of(expr(c.expression)), testing::ExitedWithCode(255),
                test::exactly(std::string("quilmar: ") + c.message))
        << c.expression;
}

// The entries that evaluate part of an expression under outside bindings
// (the console's occurrences-of-internal, -and, -some and -every, and
// evaluate-arguments) check what they evaluate as occurrences_of does: an
// empty or short form was read past its end before, and an argument the
// bindings left out ended in an internal panic.
TEST_F(ExpressionsDeathTest, TheInternalEntriesCheckWhatTheyEvaluate) {
  pick_up_movie();
  const Value x = expr("X");
  // Stands for an enclosing quantifier that has already given X the value 1. The results below
  // must match those with 1 written in place of X.
  const Bindings x_is_1 = {{x, Value(1L)}};
  // Variables bound from outside are bound for the check.
  EXPECT_EQ(sorted_texts(occurrences_of_internal(expr("(SUPPORTED? X)"), x_is_1)),
            sorted_texts(occurrences_of(expr("(SUPPORTED? 1)"))));
  EXPECT_EQ(sorted_texts(occurrences_of_and({}, {expr("(SUPPORTS? 2 X)")}, 0, x_is_1)),
            sorted_texts(occurrences_of(expr("(SUPPORTS? 2 1)"))));
  // Y is bound by the quantifier itself while X comes from outside, so both sources must be in
  // force in the body.
  EXPECT_EQ(sorted_texts(occurrences_of_some({expr("Y")}, 0, expr("(SUPPORTS? Y X)"), x_is_1)),
            sorted_texts(occurrences_of(expr("(SOME (Y) (SUPPORTS? Y 1))"))));
  // The calls are wrapped in functions so that they run inside the child process. Made while the
  // table is being built, the first would end the test itself.
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"an empty form", [] { occurrences_of_internal(expr("()"), {}); }, "Improper quilmar expression: ()"},
      {"NOT alone", [] { occurrences_of_internal(expr("(NOT)"), {}); }, "Improper quilmar expression: (NOT)"},
      {"AND alone", [] { occurrences_of_internal(expr("(AND)"), {}); }, "Improper quilmar expression: (AND)"},
      {"an unbound variable", [&] { occurrences_of_internal(expr("(SUPPORTS? X Y)"), x_is_1); }, "Unbound symbol: Y"},
      {"an operand of AND", [] { occurrences_of_and({}, {expr("(NOT)")}, 0, {}); }, "Improper quilmar expression: (NOT)"},
      {"the body of SOME", [] { occurrences_of_some({expr("Y")}, 0, expr("()"), {}); }, "Improper quilmar expression: ()"},
      {"the body of EVERY", [&] { occurrences_of_every({expr("Y")}, 0, expr("(SUPPORTS? Y Z)"), x_is_1); },
       "Unbound symbol: Z"},
      {"an argument its bindings leave out", [&] { evaluate_arguments(expr("(SUPPORTS? X W)"), x_is_1); },
       "Unbound symbol: W"},
      {"a quantified number", [] { occurrences_of_every({Value(3L)}, 0, expr("(SUPPORTED? 0)"), {}); },
       "Improper quilmar expression: 3"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(c.run(), testing::ExitedWithCode(255), test::exactly(std::string("quilmar: ") + c.message)) << c.what;
}

TEST_F(ExpressionsDeathTest, NamesAreLookedUpInTheCurrentSet) {
  // Five objects make the arguments 0 to 4 valid indices. Nothing is related, so a known
  // definition gives an empty set, which tells it apart from an unknown name.
  movie(5, 3);
  event_definition_set_name = Value("movak2001");
  EXPECT_TRUE(occurrences_of(expr("(PICK-UP-STACK 0 1 2 3 4)")).empty());
  event_definition_set_name = Value("default");
  // The default set lacks this name, so it is reported just like a made-up operator.
  EXPECT_EXIT(occurrences_of(expr("(PICK-UP-STACK 0 1 2 3 4)")), testing::ExitedWithCode(255),
              test::exactly("quilmar: Improper quilmar expression: (PICK-UP-STACK 0 1 2 3 4)"));
}

TEST_F(ExpressionsDeathTest, SetNameDecidesByExactComparison) {
  pick_up_movie();
  // Differs from a known name only in its capital letter, and that is enough for the lookup to
  // fail.
  event_definition_set_name = Value("Default");
  EXPECT_EXIT(occurrences_of(expr("(PICK-UP 0 1 2)")), testing::ExitedWithCode(255),
              test::exactly("quilmar: This shouldn't happen"));
  // Expressions without definitions do not look the set up.
  EXPECT_EQ(text(occurrences_of(expr("(SUPPORTED? 1)"))), "[[0:20])");
  EXPECT_TRUE(event_definition_set_name_p("movak2001"));
  EXPECT_FALSE(event_definition_set_name_p("Default"));
}

// These expressions pass the check and fail during evaluation, hence exit status 1 and the starred
// message instead of 255 and the program name.
TEST_F(ExpressionsDeathTest, BadArgumentValuesAreRuntimeErrors) {
  pick_up_movie();
  // The movie has objects 0 to 2, so 3 is the first index out of range.
  EXPECT_EXIT(occurrences_of(expr("(SUPPORTS? 0 3)")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 3\n");
  EXPECT_EXIT(occurrences_of(expr("(SUPPORTED? \"A\")")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* INTEGER Argument is not an INTEGER: \"A\"\n");
  // This pattern is not anchored, so it matches anywhere in the error output.
  EXPECT_EXIT(occurrences_of(expr("(EQUAL? 0 \"A\")")), testing::ExitedWithCode(1),
              "Argument is not a NUMBER");
  // Operands after one without occurrences are still looked at.
  EXPECT_EXIT(occurrences_of(expr("(AND (EQUAL? 0 1) (SUPPORTS? 0 9))")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 9\n");
  // The bad index must also surface through a quantifier and a definition, even though SUPPORTED?
  // has no occurrences for the grounded objects 0 and 2.
  EXPECT_EXIT(occurrences_of(expr("(EVERY (X) (AND (SUPPORTED? X) (PICK-UP X 1 7)))")), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* VECTOR-REF Index is not in bounds: 7\n");
  // An empty relation list evaluates none of its operands.
  EXPECT_TRUE(occurrences_of(expr("(AND () (SUPPORTS? 0 1) (SUPPORTS? 0 9))")).empty());
}

}  // namespace
}  // namespace marlib
