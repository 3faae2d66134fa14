// Values, generic arithmetic, the library defaults, fatal errors, records and
// the small utilities.
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "core/num.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/record.h"
#include "core/trail.h"
#include "core/list_accessors.h"

using namespace caldrakit;

namespace {

// A written result shows both value and kind: "5" is an exact integer and "5." a floating-point
// number.
std::string w(const Value& v) { return write_to_string(v); }

TEST(Arithmetic, GenericRules) {
  struct Case {
    Value got;
    const char* text;
  };
  // Integers stay exact while the result is a whole number in range: 6/3 is 2 but 7/2 is 3.5, and
  // the largest small integer plus 1 turns into 536870912. with a point. One floating operand
  // makes a sum, product or quotient floating, whereas max and min hand back the winning argument
  // in its own kind. Modulo takes the sign of the divisor and remainder that of the dividend.
  // Halves round upwards, so 2.5 gives 3. and -2.5 gives -2.
  const Case cases[] = {
      {add(Value(2), Value(3)), "5"},
      {add(Value(2), Value(3.0)), "5."},
      {sub(Value(2), Value(5)), "-3"},
      {mul(Value(4), Value(2.5)), "10."},
      {div(Value(6), Value(3)), "2"},
      {div(Value(7), Value(2)), "3.5"},
      {div(Value(6.0), Value(3)), "2."},
      {sqrt_value(Value(16)), "4"},
      {sqrt_value(Value(2)), "1.414213562373095"},
      {sqrt_value(Value(16.0)), "4."},
      {max_number(Value(1), Value(2.0)), "2."},
      {max_number(Value(3), Value(2.0)), "3"},
      {min_number(Value(1), Value(1.0)), "1"},
      {add(Value(int(fixnum_max)), Value(1)), "536870912."},
      {sqr(Value(3)), "9"},
      {sqr(Value(1.5)), "2.25"},
      {modulo(Value(-7), Value(3)), "2"},
      {remainder(Value(-7), Value(3)), "-1"},
      {round_value(Value(2.5)), "3."},
      {round_value(Value(-2.5)), "-2."},
      {truncate_to_integer(Value(-2.7)), "-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(c.got), c.text);
  // Numeric equality ignores the kind of number, while eqv_p tells the integer 1 from the floating
  // 1.
  EXPECT_TRUE(num_eq(Value(1), Value(1.0)));
  EXPECT_FALSE(eqv_p(Value(1), Value(1.0)));
  // Equality descends through lists, vectors and strings. The reader folds y and Y to one symbol,
  // so their difference in case vanishes before the comparison.
  EXPECT_TRUE(equal_p(read_from_string("(1 #(2. \"x\") y)"), read_from_string("(1 #(2. \"x\") Y)")));
}

TEST(Arithmetic, TypedNumFollowsTheSameRules) {
  EXPECT_EQ(w(num_to_value(Num(6) / Num(3))), "2");
  EXPECT_EQ(w(num_to_value(Num(7) / Num(2))), "3.5");
  EXPECT_EQ(w(num_to_value(Num(2) + Num(0.5))), "2.5");
  EXPECT_EQ(w(num_to_value(num_sqrt(Num(9)))), "3");
  EXPECT_EQ(w(num_to_value(num_sqrt(Num(8)))), "2.82842712474619");
  EXPECT_EQ(w(num_to_value(Num(3) * Num(4))), "12");
  // 2 to the power 28 times 4 is 2 to the power 30, beyond the small integer range, so the product
  // becomes floating.
  EXPECT_EQ(w(num_to_value(Num(1 << 28) * Num(4))), "1073741824.");
}

TEST(ArithmeticDeathTest, DivisionByZero) {
  // Integer and floating zero divisors are both refused, and the message prints the divisor in its
  // own kind, 0 or 0. with a point.
  EXPECT_EXIT(div(Value(1), Value(0)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* / Divisor is equal to 0: 0\n");
  EXPECT_EXIT(div(Value(1), Value(0.0)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* / Divisor is equal to 0: 0.\n");
  EXPECT_EXIT((void)(Num(1) / Num(0)), testing::ExitedWithCode(1), "Divisor is equal to 0: 0\n");
  EXPECT_EXIT(sqrt_value(Value(-4)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* SQRT Argument must be a non-negative NUMBER: -4\n");
}

TEST(Arithmetic, ExactZeroHasNoSign) {
  EXPECT_EQ(w(num_to_value(Num(0) * Num(-3) + Num(0.5) * Num(0))), "0.");
  // Negating an exact zero leaves plain zero, so the later conversion gives "0."; negating a
  // floating zero would have produced minus zero.
  EXPECT_EQ(w(num_to_value(to_inexact(-Num(0)))), "0.");
}

TEST(Defaults, BeforeAnyProgramCode) {
  EXPECT_EQ(tmp_, "/tmp");
  EXPECT_EQ(epsilon, 1e-06);
  EXPECT_EQ(frame_rate, 30.0);
  // Holds only while every test that names the program puts the old value back. Suites whose names
  // end in DeathTest run first in googletest, so they have already finished by this point.
  EXPECT_EQ(program, kFalse);
  EXPECT_TRUE(panic_p);
  EXPECT_TRUE(fail_p);
  EXPECT_EQ(rand_max, 2147483647.0);
  EXPECT_EQ(clocks_per_second, 1000000);
  EXPECT_EQ(minus_pi, -pi);
  EXPECT_EQ(half_pi * 2.0, pi);
  // NaN is the one floating value that differs from itself.
  EXPECT_NE(caldrakit::nan, caldrakit::nan);
  EXPECT_GT(infinity, 1e308);
  EXPECT_LT(minus_infinity, -1e308);
  EXPECT_EQ(roman_font_name, "9x15");
  EXPECT_EQ(bold_font_name, "9x15bold");
  EXPECT_EQ(return_, 13);
  EXPECT_EQ(escape, 27);
  EXPECT_EQ(delete_, 127);
  EXPECT_EQ(w(month_names()), "(\"Jan\" \"Feb\" \"Mar\" \"Apr\" \"May\" \"Jun\" \"Jul\" \"Aug\" \"Sep\" \"Oct\" \"Nov\" \"Dec\")");
  library_startup();
  library_startup();  // a second request returns at once
}

// Fatal errors.

struct ProgramName {
  // Sets the global program name for one scope and restores the earlier value on leaving it, even
  // when a failed assertion returns early.
  explicit ProgramName(const char* name) : saved(program) { program = Value(name); }
  ~ProgramName() { program = saved; }
  Value saved;
};

TEST(FatalDeathTest, PanicUsageFuckUp) {
  ProgramName name("ostrel");
  // A panic prints the program name, a colon and the formatted message, then exits with 255.
  EXPECT_EXIT(panic("~a exists but is not a directory", "/tmp/x"), testing::ExitedWithCode(255),
              "^ostrel: /tmp/x exists but is not a directory\n$");
  EXPECT_EXIT(fuck_up(), testing::ExitedWithCode(255), "^ostrel: This shouldn't happen\n$");
  // The usage line carries no program prefix, and an argument without a matching directive in the
  // format is ignored.
  EXPECT_EXIT(usage("~a", "quilmar", "extra"), testing::ExitedWithCode(255), "^usage: quilmar\n$");
  // Errors in library operations exit with 1 instead of 255 and name the operation after five
  // asterisks.
  EXPECT_EXIT(runtime_error("CAR", "Argument is not a PAIR: ~s", Value(3)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* CAR Argument is not a PAIR: 3\n");
  EXPECT_EXIT(native_panic("no frame"), testing::ExitedWithCode(1), "^panic: no frame\n$");
}

// No program name is set here, so the prefix is the printed false value, #F.
TEST(FatalDeathTest, StandardOutputIsFlushedFirst) {
  // Both streams go to one pipe; the output written before the panic must
  // come out before its message.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        display(Value("before "));
        panic("after");
      },
      testing::ExitedWithCode(255), "^before #F: after\n$");
}

TEST(Fatal, PanicWithoutPanicFlagRaises) {
  // With the flag off, a panic throws instead of ending the process. The exception carries the
  // formatted message alone, without a program name.
  panic_p = false;
  try {
    panic("bad ~a", 1);
    FAIL() << "panic returned";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.tag, "PANIC");
    EXPECT_STREQ(e.what(), "bad 1");
  }
  // The flag is global, so it is turned back on to let a panic end the process again.
  panic_p = true;
}

// Small utilities.

TEST(Utilities, AccessorsAndHelpers) {
  Value l = read_from_string("(1 2 3 4 5 6 7 8 9 10 11 12)");
  EXPECT_EQ(w(first(l)), "1");
  EXPECT_EQ(w(sixth(l)), "6");
  EXPECT_EQ(w(twelfth(l)), "12");
  EXPECT_EQ(w(last(l)), "12");
  EXPECT_TRUE(rest(l) == cdr(l));  // the same tail, not a copy
  Value one = list({Value(7)});
  EXPECT_EQ(rest(one), kNil);
  EXPECT_EQ(w(last(one)), "7");

  EXPECT_EQ(w(xor_(kFalse, Value(5))), "5");
  // A true second argument is returned as it is when the first is false, but a true first argument
  // yields plain #T, so swapping the arguments changes the result.
  EXPECT_EQ(w(xor_(Value(5), kFalse)), "#T");
  EXPECT_EQ(w(xor_(Value(5), Value(6))), "#F");
  EXPECT_EQ(w(xor_(kFalse, kFalse)), "#F");

  EXPECT_FALSE(nan_p(Value(3)));
  EXPECT_FALSE(nan_p(Value(1.5)));
  EXPECT_FALSE(nan_p(Value(infinity)));
  EXPECT_TRUE(nan_p(Value(caldrakit::nan)));

  Value add1 = make_procedure("ADD1", 1, [](std::span<const Value> a) { return add(a[0], Value(1)); });
  Value twice = make_procedure("TWICE", 1, [](std::span<const Value> a) { return mul(a[0], Value(2)); });
  // Procedures apply from left to right: 3 + 1 = 4, then 4 * 2 = 8. The opposite order gives 3 * 2
  // + 1 = 7, and composing nothing returns the argument unchanged.
  EXPECT_EQ(w(call(compose({add1, twice}), {Value(3)})), "8");
  EXPECT_EQ(w(call(compose({twice, add1}), {Value(3)})), "7");
  EXPECT_EQ(w(call(compose({add1}), {Value(3)})), "4");
  EXPECT_EQ(w(call(compose({}), {Value(3)})), "3");
}

TEST(UtilitiesDeathTest, ShortListsAreTypeErrors) {
  // The error names LIST-REF, the underlying operation, not third.
  EXPECT_EXIT(third(read_from_string("(1 2)")), testing::ExitedWithCode(1), "LIST-REF");
  EXPECT_EXIT(last(kNil), testing::ExitedWithCode(1), "LAST");
}

// Lists: a chain of cdrs that comes back to one of its own pairs, after any
// number of pairs before the cycle and with a cycle of any length, is not a
// proper list, and the operations that walk one refuse it.

// The list of n pairs, its last cdr sent back to pair `back` (none when
// back is negative).
Value list_of(int n, int back) {
  std::vector<Value> pairs;
  Value l = kNil;
  // Consing from n down to 1 leaves the elements in ascending order.
  for (int k = n; k > 0; --k) l = cons(Value(k), l);
  // The pairs must be gathered before the cycle is closed, because afterwards this walk would
  // never reach an end.
  for (Value p = l; pair_p(p); p = cdr(p)) pairs.push_back(p);
  // The index counts from 0 and must be below n: list_of(5, 3) links the last pair to the one
  // holding 4.
  if (back >= 0) set_cdr(pairs.back(), pairs[std::size_t(back)]);
  return l;
}

TEST(Lists, CyclesOfEveryShapeAreNotLists) {
  // Short chains and long ones (walked with the second pointer), of both
  // parities, with cycles reached early and late.
  for (int n = 1; n <= 70; ++n) {
    EXPECT_TRUE(list_p(list_of(n, -1))) << n;
    EXPECT_EQ(length(list_of(n, -1)), std::size_t(n));
    EXPECT_EQ(list_to_vector(list_of(n, -1)).size(), std::size_t(n));
    // The cycle holds n - back pairs, so the inner loop runs from a cycle over the whole list down
    // to a last pair that points at itself.
    for (int back = 0; back < n; ++back) {
      Value l = list_of(n, back);
      EXPECT_FALSE(list_p(l)) << n << " pairs, back to " << back;
    }
  }
  EXPECT_TRUE(list_p(kNil));
  // A chain ending in something other than the empty list is not a proper list either, even
  // without a cycle.
  EXPECT_FALSE(list_p(cons(Value(1), Value(2))));
}

TEST(ListsDeathTest, WalksOfACycleAreErrors) {
  // The printer labels the pair where the cycle starts and refers back to it, so the message is
  // finite. Here the label sits on the pair holding 4, and in the next case on the first pair.
  EXPECT_EXIT(length(list_of(5, 3)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* LENGTH Argument is not a LIST: \\(1 2 3 \\. #0=\\(4 5 \\. #0#\\)\\)\n");
  EXPECT_EXIT(list_to_vector(list_of(4, 0)), testing::ExitedWithCode(1),
              "\\*\\*\\*\\*\\* LIST->VECTOR Argument is not a LIST: #0=\\(1 2 3 4 \\. #0#\\)\n");
}

// Records.

#define TRIE_NODE_FIELDS(F, R) F(R, table, "table") F(R, value, "value")
// A field list gives each field a C++ name and a Lisp name. The definition supplies the
// constructor, predicate, accessors, plain setters and backtrackable local setters used below; the
// Lisp names appear in error messages.
CALDRA_DEFINE_RECORD(trie_node, "trie-node", TRIE_NODE_FIELDS)
#define LOGIC_VARIABLE_FIELDS(F, R) F(R, binding, "binding") F(R, name, "name") F(R, noticers, "noticers")
CALDRA_DEFINE_RECORD(logic_variable, "logic-variable", LOGIC_VARIABLE_FIELDS)
#define SEGMENT_FIELDS(F, R) F(R, p_, "p") F(R, q, "q")
CALDRA_DEFINE_RECORD(line_segment, "line-segment", SEGMENT_FIELDS)
#define MODEL_FIELDS(F, R) F(R, ground_p, "ground?")
CALDRA_DEFINE_RECORD(kinematic_model, "kinematic-model", MODEL_FIELDS)

TEST(Records, ValuesThatReadBack) {
  Value lv = make_logic_variable(kFalse, intern("?0"), kNil);
  EXPECT_EQ(w(lv), "#(LOGIC-VARIABLE #F ?0 ())");
  // Records print as ordinary vectors with a leading type symbol, so reading the text back
  // produces a valid record, and its name field is the same interned symbol.
  Value back = read_from_string(w(lv));
  EXPECT_TRUE(logic_variable_p(back));
  EXPECT_EQ(logic_variable_name(back), intern("?0"));

  EXPECT_FALSE(trie_node_p(read_from_string("#(TRIE-NODE 1)")));
  EXPECT_FALSE(trie_node_p(read_from_string("#(TRIE-NODE 1 2 3)")));
  EXPECT_FALSE(trie_node_p(read_from_string("(TRIE-NODE 1 2)")));
  // An empty vector has no tag to inspect and must simply be refused.
  EXPECT_FALSE(trie_node_p(read_from_string("#()")));
  EXPECT_TRUE(trie_node_p(read_from_string("#(TRIE-NODE 1 2)")));

  Value seg = make_line_segment(Value(1), Value(2));
  // The accessor has a trailing underscore because line_segment_p is the type predicate.
  EXPECT_EQ(w(line_segment_p_(seg)), "1");
  set_line_segment_q(seg, Value(5));
  EXPECT_EQ(w(seg), "#(LINE-SEGMENT 1 5)");
}

TEST(Records, BacktrackableSetterIsUndone) {
  Value node = make_trie_node(kFalse, Value(3));
  // The mark remembers how far the trail had grown. A local setter records the old value there, so
  // undoing to the mark brings 3 back.
  std::size_t mark = trail_mark();
  local_set_trie_node_value(node, Value(4));
  EXPECT_EQ(w(trie_node_value(node)), "4");
  undo_trail_to(mark);
  EXPECT_EQ(w(trie_node_value(node)), "3");
  set_trie_node_value(node, Value(5));
  // The plain setter records nothing on the trail, so undoing to the same mark again leaves 5 in
  // place.
  undo_trail_to(mark);
  EXPECT_EQ(w(trie_node_value(node)), "5");
}

TEST(RecordsDeathTest, AccessorsNameThemselves) {
  // The length is right for a node and only the tag differs, so it is the tag check that fails.
  Value not_a_node = make_vector({intern("TRIE"), Value(1), Value(2)});
  EXPECT_EXIT(trie_node_value(not_a_node), testing::ExitedWithCode(255), ": TRIE-NODE-VALUE error\n$");
  EXPECT_EXIT(set_trie_node_value(not_a_node, Value(1)), testing::ExitedWithCode(255),
              ": SET-TRIE-NODE-VALUE! error\n$");
  EXPECT_EXIT(local_set_logic_variable_binding(Value(1), Value(1)), testing::ExitedWithCode(255),
              ": LOCAL-SET-LOGIC-VARIABLE-BINDING! error\n$");
  // The message uses the Lisp field name, so the underscore of the C++ accessor does not appear in
  // it.
  EXPECT_EXIT(line_segment_p_(Value(1)), testing::ExitedWithCode(255), ": LINE-SEGMENT-P error\n$");
  EXPECT_EXIT(kinematic_model_ground_p(kNil), testing::ExitedWithCode(255),
              ": KINEMATIC-MODEL-GROUND\\? error\n$");
  EXPECT_EXIT(set_kinematic_model_ground_p(kNil, kNil), testing::ExitedWithCode(255),
              ": SET-KINEMATIC-MODEL-GROUND\\?! error\n$");
}

}  // namespace
