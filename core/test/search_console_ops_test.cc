// The search's generators, memoization and recognizers as the console calls
// them: every value a call delivers, collected through the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_ops.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/test/console_cases.h"
#include "core/trail.h"

namespace caldrakit {
namespace {

const Operations& table() { return caldratest::registered_operations<register_core_operations>(); }

Value op(const char* name) { return caldratest::operation_value(table(), name); }
Value apply(const char* name, std::vector<Value> args) { return caldratest::apply_operation(table(), name, args); }
Value text(const char* t) { return read_from_string(t); }

// Every value of a body, written as the list collected.
template <class F>
std::string collected(F body) {
  return write_to_string(collect_all([&](Cont<const Value&> k) { return body(k); }));
}

TEST(SearchConsoleOps, GeneratorsDeliverEveryValueInOrder) {
  const caldratest::ConsoleCase cases[] = {
      {"a-boolean", "()", "(#T #F)"},
      {"an-integer-between", "(2 5)", "(2 3 4 5)"},
      {"an-integer-between", "(5 2)", "()"},
      {"an-integer-between", "(-1 -1)", "(-1)"},
      {"a-member-of", "(())", "()"},
      {"a-member-of", "(#())", "()"},
      {"a-member-of", "((a b c))", "(A B C)"},
      {"a-member-of", "(#(1 (2) \"x\"))", "(1 (2) \"x\")"},
      {"a-subset-of", "(())", "(())"},
      {"a-subset-of", "((1 2 3))", "((1 2 3) (2 3) (1 3) (3) (1 2) (2) (1) ())"},
      {"a-split-of", "(())", "((() ()))"},
      {"a-split-of", "((1 2 3))", "((() (1 2 3)) ((1) (2 3)) ((1 2) (3)) ((1 2 3) ()))"},
      {"a-permutation-of", "(())", "(())"},
      {"a-permutation-of", "((1 2 3))", "((1 2 3) (2 1 3) (2 3 1) (1 3 2) (3 1 2) (3 2 1))"},
      {"a-partition-of", "(())", "(())"},
      {"a-partition-of", "((1 2 3))", "(((1) (2) (3)) ((1 2) (3)) ((1 3) (2)) ((1) (2 3)) ((1 2 3)))"},
      {"a-partition-of-size", "(0 ())", "(())"},
      {"a-partition-of-size", "(0 (1))", "()"},
      {"a-partition-of-size", "(3 (1 2))", "()"},
      {"a-partition-of-size", "(3 (1 2 3))", "(((1) (2) (3)))"},
      {"a-partition-of-size", "(1 (1 2 3))", "(((1 2 3)))"},
      {"a-partition-of-size", "(2 (1 2 3))", "(((1 2) (3)) ((1 3) (2)))"},
      {"a-partition-of-size", "(2 (1 2 3 4))", "(((1 2 3) (4)) ((1 4) (2 3)) ((1 2 4) (3)) ((1 3) (2 4)))"},
  };
  caldratest::expect_delivered_values(table(), cases);

  // The unbounded generators, their first values.
  EXPECT_EQ(caldratest::delivered_values(table(), "an-integer", {}, 9), "(0 1 -1 2 -2 3 -3 4 -4)");
  EXPECT_EQ(caldratest::delivered_values(table(), "an-integer-above", {Value(5)}, 3), "(5 6 7)");
  EXPECT_EQ(caldratest::delivered_values(table(), "an-integer-below", {Value(-1)}, 3), "(-1 -2 -3)");

  // Fifteen partitions of four elements, in the generator's order.
  std::vector<Value> partitions =
      list_to_vector(read_from_string(caldratest::delivered_values(table(), "a-partition-of", {text("(1 2 3 4)")})));
  ASSERT_EQ(partitions.size(), 15u);
  EXPECT_EQ(write_to_string(partitions[5]), "((1 2 3) (4))");
  EXPECT_EQ(write_to_string(partitions[14]), "((1 2 3 4))");
}

// Called for one value, as an argument of a deterministic operation, a
// generator gives its first; two generators in one body vary the later
// fastest.
TEST(SearchConsoleOps, GeneratorsNestAndGiveTheirFirstValueToACall) {
  EXPECT_EQ(write_to_string(apply("a-member-of", {text("(7 8)")})), "7");
  EXPECT_EQ(write_to_string(apply("a-permutation-of", {text("(1 2 3)")})), "(1 2 3)");
  const Value member = op("a-member-of");
  EXPECT_EQ(collected([&](Cont<const Value&> k) {
              return call_nondeterministic(member, {text("(1 2)")}, [&](const Value& x) {
                return call_nondeterministic(member, {text("(8 9)")}, [&](const Value& y) { return k(list({x, y})); });
              });
            }),
            "((1 8) (1 9) (2 8) (2 9))");
  // A backtrackable assignment made after a choice is undone before the
  // generator tries its next value.
  const Value v = text("#(0)");
  EXPECT_EQ(collected([&](Cont<const Value&> k) {
              return call_nondeterministic(member, {text("(1 2)")}, [&](const Value& x) {
                Value before = vector_ref(v, 0);
                apply("local-vector-set!", {v, Value(0), x});
                return k(list({before, vector_ref(v, 0)}));
              });
            }),
            "((0 1) (0 2))");
  EXPECT_EQ(write_to_string(v), "#(0)");
}

TEST(SearchConsoleOpsDeathTest, WrongArgumentsAreTheRunTimeErrorsOfTheOperation) {
  struct Case {
    const char* operation;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"a-subset-of", "(5)", "A-SUBSET-OF Argument is not a LIST: 5"},
      {"a-member-of", "(x)", "A-MEMBER-OF Argument is not a LIST: X"},
      {"a-permutation-of", "((1 . 2))", "A-PERMUTATION-OF Argument is not a LIST"},
      {"an-integer-between", "(1.5 3)", "AN-INTEGER-BETWEEN Argument is not an INTEGER: 1.5"},
      {"an-integer-above", "(a)", "AN-INTEGER-ABOVE Argument is not an INTEGER: A"},
      {"a-partition-of-size", "(2 #(1 2))", "A-PARTITION-OF-SIZE Argument is not a LIST"},
      // A negative size is the library's error, that of the list it runs off.
      {"a-partition-of-size", "(-1 (1 2))", "CDR Argument not a PAIR: \\(\\)"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(caldratest::delivered_values(table(), c.operation, caldratest::console_arguments(c.arguments)),
                testing::ExitedWithCode(1), c.message)
        << c.operation << " " << c.arguments;
  EXPECT_EXIT(caldratest::delivered_values(table(), "an-integer-between", {Value(1)}), testing::ExitedWithCode(1),
              "APPLY Wrong number of arguments to AN-INTEGER-BETWEEN");
}

// The bottom of the failure chain and the trail's own operations.
TEST(SearchConsoleOps, TheTrailIsUnwoundAndUnwedged) {
  const Value v = text("#(0)");
  apply("local-vector-set!", {v, Value(0), Value(5)});
  EXPECT_EQ(write_to_string(v), "#(5)");
  EXPECT_EQ(write_to_string(apply("unwind-trail", {})), "#T");
  EXPECT_EQ(write_to_string(v), "#(0)");
  // After unwedging, nothing made before is undone any more.
  apply("local-vector-set!", {v, Value(0), Value(6)});
  apply("unwedge-trail", {});
  EXPECT_EQ(trail().size(), 0u);
  apply("unwind-trail", {});
  EXPECT_EQ(write_to_string(v), "#(6)");
}

TEST(SearchConsoleOpsDeathTest, TopLevelFailEndsTheProgram) {
  EXPECT_EXIT(apply("top-level-fail", {}), testing::ExitedWithCode(255), "Top-level fail");
}

// memoize: the memoized procedure shares the results of f between calls
// with equal? arguments, and f, which may make choices itself, is applied
// once per argument list.
TEST(SearchConsoleOps, MemoizedProceduresShareTheirResults) {
  int squares = 0;
  const Value square = make_procedure("SQUARE", 1, [&](std::span<const Value> a) {
    ++squares;
    return mul(a[0], a[0]);
  });
  const Value g = apply("memoize", {square});
  auto all = [](const Value& p, std::vector<Value> args) {
    return collected([&](Cont<const Value&> k) { return call_nondeterministic(p, args, k); });
  };
  EXPECT_EQ(write_to_string(call(g, {Value(3)})), "9");
  EXPECT_EQ(all(g, {Value(3)}), "(9)");
  EXPECT_EQ(squares, 1);
  // (1 2) and a fresh (1 2) share an entry; 1 and 1.0 do not.
  EXPECT_EQ(all(g, {Value(1)}), "(1)");
  EXPECT_EQ(all(g, {make_flonum(1.0)}), "(1.)");
  EXPECT_EQ(squares, 3);

  int runs = 0;
  const Value one_two = make_nondeterministic_procedure("ONE-TWO", 1, [&](std::span<const Value>, Cont<const Value&> k) {
    ++runs;
    if (k(Value(1)) == Flow::Stop) return Flow::Stop;
    return k(Value(2));
  });
  const Value h = apply("memoize", {one_two});
  EXPECT_EQ(all(h, {Value(0)}), "(1 2)");
  EXPECT_EQ(all(h, {Value(0)}), "(2 1)");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(all(h, {text("(1 2)")}), "(1 2)");
  EXPECT_EQ(all(h, {text("(1 2)")}), "(2 1)");
  EXPECT_EQ(runs, 2);

  // An operation of the table that makes choices, memoized.
  const Value members = apply("memoize", {op("a-member-of")});
  EXPECT_EQ(all(members, {text("(a b c)")}), "(A B C)");
  EXPECT_EQ(all(members, {text("(a b c)")}), "(C B A)");

  // An f without a value leaves its entry without results: later calls
  // fail at once and f is not applied again.
  int empties = 0;
  const Value nothing = make_nondeterministic_procedure("NOTHING", 1, [&](std::span<const Value>, Cont<const Value&>) {
    ++empties;
    return Flow::Fail;
  });
  const Value e = apply("memoize", {nothing});
  EXPECT_EQ(all(e, {Value(0)}), "()");
  EXPECT_EQ(all(e, {Value(0)}), "()");
  EXPECT_EQ(empties, 1);
}

TEST(SearchConsoleOpsDeathTest, MemoizeTakesAProcedure) {
  EXPECT_EXIT(apply("memoize", {Value(3)}), testing::ExitedWithCode(1), "MEMOIZE Argument is not a PROCEDURE: 3");
}

// Recognizers are procedure values of a token list; alt, opt and k* choose
// when they are called.
TEST(SearchConsoleOps, RecognizersAreBuiltAndApplied) {
  const Value a = apply("terminal", {intern("A")});
  const Value b = apply("terminal", {intern("B")});
  auto recognizes = [](const Value& r, const char* tokens) {
    return write_to_string(apply("recognize?", {r, text(tokens)}));
  };
  struct Case {
    Value recognizer;
    const char* tokens;
    const char* expected;
  };
  const Value ab = apply("seq", {a, b});
  const Case cases[] = {
      {a, "(a)", "#T"},
      {a, "(a b)", "#F"},
      {a, "()", "#F"},
      {ab, "(a b)", "#T"},
      {ab, "(b a)", "#F"},
      {apply("seq", {}), "()", "#T"},
      {apply("seq", {ab, a}), "(a b a)", "#T"},
      {apply("seq", {ab, a}), "(a b)", "#F"},
  };
  for (const Case& c : cases) EXPECT_EQ(recognizes(c.recognizer, c.tokens), c.expected) << c.tokens;

  // What a recognizer leaves, as a procedure value.
  EXPECT_EQ(write_to_string(call(a, {text("(a b)")})), "(B)");

  auto choices = [&](const char* chooser, std::vector<Value> args, const char* tokens) {
    const Value choose = op(chooser);
    return collected([&](Cont<const Value&> k) {
      return call_nondeterministic(choose, args, [&](const Value& r) { return k(apply("recognize?", {r, text(tokens)})); });
    });
  };
  EXPECT_EQ(choices("alt", {a, b}, "(b)"), "(#F #T)");
  EXPECT_EQ(choices("alt", {}, "()"), "()");
  EXPECT_EQ(choices("opt", {a}, "()"), "(#T #F)");
  EXPECT_EQ(choices("opt", {a}, "(a)"), "(#F #T)");
  // k*: no repetition first, then the repetition, whose own choices are
  // retried inside recognize?.
  EXPECT_EQ(choices("k*", {a}, "()"), "(#T #F)");
  EXPECT_EQ(choices("k*", {a}, "(a a a)"), "(#F #T)");
  EXPECT_EQ(choices("k*", {ab}, "(a b a b)"), "(#F #T)");
  EXPECT_EQ(choices("k*", {a}, "(a b)"), "(#F #F)");
  // alt hands back the very recognizer it was given.
  EXPECT_EQ(collected([&](Cont<const Value&> k) {
              return call_nondeterministic(op("alt"), {a, b}, [&](const Value& r) { return k(Value::boolean(r == b)); });
            }),
            "(#F #T)");

  // A recognizer written as a procedure of the console's kind: any
  // procedure of a token list, here one that makes choices itself
  // (consumes one or two tokens).
  const Value one_or_two = make_nondeterministic_procedure("ONE-OR-TWO", 1, [](std::span<const Value> t, Cont<const Value&> k) {
    if (!pair_p(t[0])) return Flow::Fail;
    if (k(cdr(t[0])) == Flow::Stop) return Flow::Stop;
    return pair_p(cdr(t[0])) ? k(cdr(cdr(t[0]))) : Flow::Fail;
  });
  EXPECT_EQ(recognizes(apply("seq", {one_or_two, a}), "(x y a)"), "#T");
  EXPECT_EQ(recognizes(apply("seq", {one_or_two, a}), "(x a)"), "#T");
  EXPECT_EQ(recognizes(apply("seq", {one_or_two, a}), "(x y z a)"), "#F");
}

TEST(SearchConsoleOpsDeathTest, RecognizersMustBeProcedures) {
  EXPECT_EXIT(apply("seq", {Value(1)}), testing::ExitedWithCode(1), "SEQ Argument is not a PROCEDURE: 1");
  EXPECT_EXIT(apply("recognize?", {Value(1), kNil}), testing::ExitedWithCode(1),
              "RECOGNIZE\\? Argument is not a PROCEDURE: 1");
}

}  // namespace
}  // namespace caldrakit
