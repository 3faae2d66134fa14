// The core operations as the console calls them, where the registration
// does the work: procedure arguments called back (operations taken as
// values), optional arguments, and the setters that change their argument.
#include "core/console_ops.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "core/test/console_cases.h"

namespace caldrakit {
namespace {

const Operations& table() { return caldratest::registered_operations<register_core_operations>(); }

// Procedure arguments come from the same table, so a callback also runs a registered operation.
Value op(const char* name) { return caldratest::operation_value(table(), name); }
// A name missing from the table comes back as the symbol UNREGISTERED, so a lost registration
// shows up as a failed comparison of texts.
std::string call_text(const char* name, std::vector<Value> args) {
  return write_to_string(caldratest::apply_operation(table(), name, args));
}

TEST(CoreConsoleOps, ProcedureArgumentsAreCalledBack) {
  Value l = read_from_string("(3 1 2)");
  EXPECT_EQ(call_text("sort", {l, op("<")}), "(1 2 3)");
  EXPECT_EQ(call_text("sort", {l, op(">")}), "(3 2 1)");
  // The third argument is the key: 3, 1, 2 are compared as -3, -1, -2, so ascending keys put 3
  // first.
  EXPECT_EQ(call_text("sort", {l, op("<"), op("-")}), "(3 2 1)");
  // The sum needs all three elements, so it also shows that the sorts before it left l whole.
  EXPECT_EQ(call_text("reduce", {op("+"), l, Value(0)}), "6");
  EXPECT_EQ(call_text("some", {op("zero?"), read_from_string("(1 0)")}), "#T");
  // The lists are walked in step: 1 < 2 and 2 < 3 hold here, while the next case fails at 2 < 1.
  EXPECT_EQ(call_text("every", {op("<"), read_from_string("(1 2)"), read_from_string("(2 3)")}), "#T");
  EXPECT_EQ(call_text("every", {op("<"), read_from_string("(1 2)"), read_from_string("(2 1)")}), "#F");
  // The procedure gets the indices 0 to 3, not 1 to 4.
  EXPECT_EQ(call_text("map-n", {op("sqr"), Value(4)}), "(0 1 4 9)");
  EXPECT_EQ(call_text("remove-if", {op("zero?"), read_from_string("(0 1 0 2)")}), "(1 2)");
  EXPECT_EQ(call_text("count-if", {op("zero?"), read_from_string("(0 1 0 2)")}), "2");
  EXPECT_EQ(call_text("minp", {op("<"), read_from_string("(4 2 8)")}), "2");
  EXPECT_EQ(call_text("map-vector", {op("+"), read_from_string("#(1 2)"), read_from_string("#(10 20)")}), "#(11 22)");
}

TEST(CoreConsoleOps, CallsThroughTheTable) {
  // Each text is the list of all arguments, so a single list argument has double parentheses. The
  // two choose cases fix the written form as well as the value: 6 without a decimal point, 10.
  // with one.
  const caldratest::ConsoleCase cases[] = {
      {"fourth", "((1 2 3 4))", "4"},
      {"strip", "(\"dir/clip-tracked.Jpeg\" (\"tracked\") #f)", "\"clip\""},
      {"xor", "(#t #f)", "#T"},
      {"number->string-of-length", "(42 5)", "\"   42\""},
      {"rounded-number->string", "(3.14159 2)", "\"3.14\""},
      {"strip-directory", "(\"a/b/c.ps\")", "\"c.ps\""},
      {"extension", "(\"a/b/c.ps\")", "\"ps\""},
      {"remove-duplicates", "((1 2 1 3 2))", nullptr},
      {"factorial", "(5)", "120"},
      {"choose", "(4 2)", "6"},
      {"choose", "(5 2)", "10."},
  };
  for (const auto& c : cases)
    if (c.expected) {
      EXPECT_EQ(caldratest::run_console_case(table(), c), c.expected) << c.operation << c.arguments;
    }
  // Only the number of elements left is checked, so neither their order nor which duplicate
  // survives is fixed by this test.
  EXPECT_EQ(length(caldratest::apply_operation(table(), "remove-duplicates",
                                               caldratest::console_arguments("((1 2 1 3 2))"))),
            3u);
}

// The argument vector holds a handle on the same object as the local variable, so a change made
// through the table must show in that variable afterwards. Indices count from 0: index 1 replaces
// the 2 in the vector.
TEST(CoreConsoleOps, SettersChangeTheirArgument) {
  Value v = read_from_string("#(1 2 3)");
  caldratest::apply_operation(table(), "local-vector-set!", {v, Value(1), Value(9)});
  EXPECT_EQ(write_to_string(v), "#(1 9 3)");
  Value l = read_from_string("(1 2 3)");
  caldratest::apply_operation(table(), "list-set!", {l, Value(2), Value(7)});
  EXPECT_EQ(write_to_string(l), "(1 2 7)");
  Value lv = caldratest::apply_operation(table(), "make-logic-variable", caldratest::console_arguments("(#f ?0 ())"));
  // The setter's result is dropped; the binding is read back from lv by a separate operation.
  caldratest::apply_operation(table(), "set-logic-variable-binding!", {lv, Value(5)});
  EXPECT_EQ(call_text("logic-variable-binding", {lv}), "5");
}

}  // namespace
}  // namespace caldrakit
