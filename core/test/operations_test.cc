// The console's table of operations: lookup by name in any case, checked
// conversion of arguments and results, the arity check, overrides that
// come undone, the run-time error handler, and a sample of the core
// operations as a console user calls them.
#include "core/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_ops.h"
#include "core/error.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

// Goes through Operations::apply, so the arity check and argument conversion under test run as
// they do for a console call. An unknown name throws, which fails the test instead of
// dereferencing a null pointer.
Value call_op(const Operations& ops, const std::string& name, std::vector<Value> args) {
  const Operation* op = ops.find(name);
  if (!op) throw std::runtime_error("no operation " + name);
  return Operations::apply(*op, args);
}

// A regular expression matching `text` and its newline at the start of the
// output.
std::string leading_line(const std::string& text) {
  // The caret and the final newline fix the whole first line; whatever is printed after it is left
  // unchecked.
  std::string out = "^";
  for (char c : text) {
    // The messages are full of characters special to regular expressions, so each of those gets a
    // backslash: the five leading asterisks would otherwise be read as repetition.
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "\n";
}

// Reads "(op arg ...)" with literal arguments and calls it.
std::string eval_text(const Operations& ops, const std::string& text) {
  // The arguments are taken as read, never evaluated: B in (list 1 "a" B) is the symbol itself and
  // (1 2) is a list, not a call. The text must hold at least the operation's name, since the
  // arguments start one past the first element.
  std::vector<Value> form = list_to_vector(read_from_string(text));
  std::vector<Value> args(form.begin() + 1, form.end());
  // The reader gives symbols in upper case, so operations defined in lower case are found here
  // only because lookup ignores case.
  return write_to_string(call_op(ops, symbol_name(form[0]), args));
}

TEST(Operations, NamesAreFoundInAnyCase) {
  Operations ops;
  ops.define("rgb->thing", {"x"}, [](std::int64_t x) { return x + 1; });
  ASSERT_NE(ops.find("RGB->THING"), nullptr);
  ASSERT_NE(ops.find("rgb->thing"), nullptr);
  // The upper-case spelling is kept beside the name as defined; it is the one the error messages
  // expected below contain.
  EXPECT_EQ(ops.find("RGB->THING")->upper_name, "RGB->THING");
  EXPECT_EQ(ops.find("rgb->other"), nullptr);
  EXPECT_EQ(write_to_string(call_op(ops, "Rgb->Thing", {Value(4)})), "5");
}

TEST(Operations, ResultsBecomeValues) {
  Operations ops;
  // The C++ return type of the body decides what value comes out: int 3 is written "3" but double
  // 3.0 is "3.", bool becomes a truth value and not a number, and a body returning nothing yields
  // the undefined value. Num(6) / Num(4) leaves the integers and gives 1.5.
  ops.define("int", {}, [] { return 3; });
  ops.define("real", {}, [] { return 3.0; });
  ops.define("truth", {}, [] { return false; });
  ops.define("text", {}, [] { return std::string("a\"b"); });
  ops.define("num", {}, [] { return Num(6) / Num(4); });
  ops.define("nothing", {}, [] {});
  struct Case {
    const char* op;
    const char* text;
  };
  for (const Case& c : {Case{"int", "3"}, Case{"real", "3."}, Case{"truth", "#F"}, Case{"text", "\"a\\\"b\""},
                        Case{"num", "1.5"}, Case{"nothing", "#*UNDEFINED*"}})
    EXPECT_EQ(write_to_string(call_op(ops, c.op, {})), c.text) << c.op;
}

TEST(OperationsDeathTest, WrongArgumentsAreTheOperationsRunTimeError) {
  Operations ops;
  ops.define("take-int", {"n"}, [](std::int64_t n) { return n; });
  ops.define("take-number", {"x"}, [](double x) { return x; });
  ops.define("take-string", {"s"}, [](std::string s) { return s; });
  struct Case {
    const char* op;
    Value arg;
    const char* text;
  };
  // No argument is coerced to fit: 1.5 is not cut to an integer, the string "7" is not parsed as a
  // number, and a symbol does not pass for a string. The message carries the name of the operation
  // called.
  const Case cases[] = {
      {"take-int", Value(1.5), "***** TAKE-INT Argument is not an INTEGER: 1.5"},
      {"take-number", Value("7"), "***** TAKE-NUMBER Argument is not a NUMBER: \"7\""},
      {"take-string", intern("X"), "***** TAKE-STRING Argument is not a STRING: X"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(call_op(ops, c.op, {c.arg}), testing::ExitedWithCode(1), leading_line(c.text))
        << c.op;
  // A wrong count is reported by APPLY, with the operation named at the end, unlike a wrong type,
  // which the operation reports itself. Too few and too many arguments give the same message.
  EXPECT_EXIT(call_op(ops, "take-int", {}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Wrong number of arguments to TAKE-INT"));
  EXPECT_EXIT(call_op(ops, "take-int", {Value(1), Value(2)}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Wrong number of arguments to TAKE-INT"));
}

TEST(Operations, ArgumentsAreConvertedLeftToRight) {
  // The first wrong argument is the one reported.
  Operations ops;
  // C++ leaves the evaluation order of function arguments open, so converting them directly inside
  // the call to the body would not guarantee which error comes first.
  ops.define("pair", {"a", "b"}, [](std::int64_t a, std::string b) { return b + std::to_string(a); });
  // Static, so that the handler below can use it without capturing anything.
  static std::string seen;
  // Throwing from the handler leaves the failed call by an exception, where the default would end
  // the process; this is what lets the test go on and look at the message.
  RuntimeErrorHandler previous = set_runtime_error_handler([](std::string_view op, std::string_view message) {
    seen = std::string(op) + " " + std::string(message);
    throw std::runtime_error("handled");
  });
  // Both arguments are wrong here, a string for the integer and an integer for the string, so the
  // message shows which was converted first.
  EXPECT_THROW(call_op(ops, "pair", {Value("x"), Value(2)}), std::runtime_error);
  // The handler is shared by the whole process and has to be put back before other tests run.
  set_runtime_error_handler(previous);
  EXPECT_EQ(seen, "PAIR Argument is not an INTEGER: \"x\"");
  // The same operation works after the failed call: a is 2 and b is "x", and the body puts b
  // first.
  EXPECT_EQ(write_to_string(call_op(ops, "pair", {Value(2), Value("x")})), "\"x2\"");
}

TEST(Operations, BodyReceivesTheNameItWasRegisteredUnder) {
  // The name is no argument: the arity is that of the other parameters,
  // and each registration of one body passes its own name.
  Operations ops;
  // The table fills in the first parameter, so callers pass just n.
  auto typed = [](OperationName self, std::int64_t n) {
    return std::string(self.upper) + " " + self.name + " " + std::to_string(n);
  };
  // A raw body gets its arguments unconverted as one span and must return a Value itself.
  auto raw = [](OperationName self, std::span<const Value> a) {
    return Value(std::string(self.upper) + " " + self.name + " " + std::to_string(a.size()));
  };
  // This kind of body hands its result to the continuation and returns the flow that comes back.
  auto nondeterministic = [](OperationName self, std::span<const Value>, Cont<const Value&> k) {
    return k(Value(std::string(self.upper) + " " + self.name));
  };
  ops.define("typed-one", {"n"}, typed);
  ops.define("Typed-Two", {"n"}, typed);
  ops.define("named-only", {}, [](OperationName self) { return std::string(self.name); });
  // A span says nothing about how many arguments are wanted, so the least and greatest counts, 1
  // and 2, are given explicitly; define works them out from the body's parameters.
  ops.define_raw("raw-one", {}, 1, 2, raw);
  ops.define_raw("raw->two", {}, 1, 2, raw);
  ops.define_nondeterministic("nd-one", {}, 0, 0, nondeterministic);
  ops.define_nondeterministic("nd-two?", {}, 0, 0, nondeterministic);
  struct Arity {
    const char* op;
    int min_args, max_args;
  };
  // Typed-one has two C++ parameters but an arity of 1, and named-only has one but an arity of 0.
  for (const Arity& c :
       {Arity{"typed-one", 1, 1}, Arity{"named-only", 0, 0}, Arity{"raw-one", 1, 2}, Arity{"nd-one", 0, 0}}) {
    const Operation* op = ops.find(c.op);
    ASSERT_NE(op, nullptr) << c.op;
    EXPECT_EQ(op->min_args, c.min_args) << c.op;
    EXPECT_EQ(op->max_args, c.max_args) << c.op;
  }
  struct Case {
    const char* form;
    const char* text;
  };
  // In the results upper is always upper case while name keeps the spelling given at definition,
  // as "Typed-Two" shows even though the call is written in lower case. The number ending the raw
  // results is the count of arguments.
  const Case cases[] = {
      {"(typed-one 4)", "\"TYPED-ONE typed-one 4\""},
      {"(typed-two 5)", "\"TYPED-TWO Typed-Two 5\""},
      {"(named-only)", "\"named-only\""},
      {"(raw-one 1)", "\"RAW-ONE raw-one 1\""},
      {"(raw->two 1 2)", "\"RAW->TWO raw->two 2\""},
      {"(nd-one)", "\"ND-ONE nd-one\""},
      {"(nd-two?)", "\"ND-TWO? nd-two?\""},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(ops, c.form), c.text) << c.form;

  // Redefined under a name of its own, the body passes the new name.
  ops.define("typed-one", {"n"}, [](OperationName self, std::int64_t) { return std::string(self.upper); });
  // The later definition has replaced the earlier one, whose result would have included the name
  // and the number.
  EXPECT_EQ(eval_text(ops, "(typed-one 1)"), "\"TYPED-ONE\"");
  ops.define("typed-three", {"n"}, typed);
  EXPECT_EQ(eval_text(ops, "(typed-three 3)"), "\"TYPED-THREE typed-three 3\"");
  // Registering the same body a third time has not changed the name that typed-two passes.
  EXPECT_EQ(eval_text(ops, "(typed-two 5)"), "\"TYPED-TWO Typed-Two 5\"");
}

TEST(OperationsDeathTest, NamedBodiesCheckArgumentsAsOthersDo) {
  Operations ops;
  // The name parameter counts for nothing in the checks even when the body ignores it: "x" is
  // tested against n, and an empty call is one argument short.
  ops.define("named-int", {"n"}, [](OperationName, std::int64_t n) { return n; });
  EXPECT_EXIT(call_op(ops, "named-int", {Value("x")}), testing::ExitedWithCode(1),
              leading_line("***** NAMED-INT Argument is not an INTEGER: \"x\""));
  EXPECT_EXIT(call_op(ops, "named-int", {}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Wrong number of arguments to NAMED-INT"));
}

TEST(Operations, OverrideIsUndoneAtTheEndOfItsScope) {
  Operations ops;
  ops.define("exit", {}, [] { return 1; });
  {
    // The operation is built field by field here, so its upper-case name has to be spelled out.
    // The override lasts as long as this object, and its destructor brings back the definition
    // returning 1.
    OperationOverride o(ops, Operation{"exit", "EXIT", {}, 0, 0, [](std::span<const Value>) { return Value(2); }});
    EXPECT_EQ(write_to_string(call_op(ops, "exit", {})), "2");
    // There was no such operation before, so undoing this override means removing the name
    // altogether.
    OperationOverride fresh(ops, Operation{"proceed", "PROCEED", {}, 0, 0, [](std::span<const Value>) { return kNil; }});
    EXPECT_NE(ops.find("proceed"), nullptr);
  }
  EXPECT_EQ(write_to_string(call_op(ops, "exit", {})), "1");
  EXPECT_EQ(ops.find("proceed"), nullptr);
}

TEST(Operations, GlobalVariablesReadAndAssign) {
  Operations ops;
  int level = 4;
  // The table keeps the address, not a copy, so level must live as long as the variable is used;
  // the assignment through set below shows up in level itself.
  ops.define_variable("*reds*", &level);
  const GlobalVariable* g = ops.find_global("*REDS*");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(write_to_string(g->get()), "4");
  g->set(Value(6));
  EXPECT_EQ(level, 6);
}

TEST(CoreOperations, ConsoleUsersBuildAndInspectValues) {
  Operations ops;
  register_core_operations(ops);
  struct Case {
    const char* call;
    const char* result;
  };
  // Numbers keep their kind where they can: (/ 6 3) is the integer 2, (/ 1 2) is 0.5, and (* 2
  // 2.5) stays real as "5.". The last argument of append need not be a list and then becomes the
  // tail, giving (1 2 3 . 4). Lower-case letters in a symbol are written with a backslash, as
  // plain ones would be read back in upper case. The empty list counts as false, so (not ()) is
  // true.
  const Case cases[] = {
      {"(+ 1 2 3)", "6"},
      {"(+)", "0"},
      {"(- 5)", "-5"},
      {"(- 10 1 2)", "7"},
      {"(/ 1 2)", "0.5"},
      {"(/ 6 3)", "2"},
      {"(* 2 2.5)", "5."},
      {"(< 1 2 3)", "#T"},
      {"(< 1 3 2)", "#F"},
      {"(= 1 1.)", "#T"},
      {"(max 1 7 3)", "7"},
      {"(quotient 7 2)", "3"},
      {"(sqrt 16)", "4"},
      {"(list 1 \"a\" B)", "(1 \"a\" B)"},
      {"(append (1 2) (3) 4)", "(1 2 3 . 4)"},
      {"(reverse (1 2 3))", "(3 2 1)"},
      {"(list-ref (A B C) 2)", "C"},
      {"(assoc \"b\" ((\"a\" . 1) (\"b\" . 2)))", "(\"b\" . 2)"},
      {"(member (2) (1 (2) 3))", "((2) 3)"},
      {"(vector 1 2)", "#(1 2)"},
      {"(make-vector 2 0)", "#(0 0)"},
      {"(vector-ref #(A B) 1)", "B"},
      {"(vector->list #(1 2))", "(1 2)"},
      {"(subvector #(0 1 2 3) 1 3)", "#(1 2)"},
      {"(string-append \"ab\" \"cd\")", "\"abcd\""},
      {"(substring \"hello\" 1 3)", "\"el\""},
      {"(string->symbol \"abc\")", "\\a\\b\\c"},
      {"(symbol->string FOO)", "\"FOO\""},
      {"(number->string 255 16)", "\"ff\""},
      {"(string->number \"12\")", "12"},
      {"(fields \" a bb  c \")", "(\"a\" \"bb\" \"c\")"},
      {"(format #F \"~a-~s\" \"x\" \"y\")", "\"x-\\\"y\\\"\""},
      {"(equal? (1 #(2)) (1 #(2)))", "#T"},
      {"(null? ())", "#T"},
      {"(not ())", "#T"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_text(ops, c.call), c.result) << c.call;
}

TEST(CoreOperationsDeathTest, OutOfRangeIndicesAreRefused) {
  Operations ops;
  register_core_operations(ops);
  // Indices start at 0, so 2 is the first one past a list of two.
  EXPECT_EXIT(eval_text(ops, "(list-ref (A B) 2)"), testing::ExitedWithCode(1),
              leading_line("***** LIST-REF Index is not in bounds: 2"));
  // The start 2 is within the string of three characters but the end 5 is not; the message gives
  // both as a list.
  EXPECT_EXIT(eval_text(ops, "(substring \"abc\" 2 5)"), testing::ExitedWithCode(1),
              leading_line("***** SUBSTRING Index is not in bounds: (2 5)"));
  EXPECT_EXIT(eval_text(ops, "(+ 1 \"2\")"), testing::ExitedWithCode(1),
              leading_line("***** + Argument is not a NUMBER: \"2\""));
}

TEST(CoreOperations, ValueFilesRoundTrip) {
  Operations ops;
  register_core_operations(ops);
  std::string path = testing::TempDir() + "console-ops-value";
  // An integer, a real, a string and symbols inside a vector, so losing the kind of one of them in
  // the file would change the written text.
  Value v = read_from_string("(1 2.5 \"s\" #(A B))");
  call_op(ops, "write-object-to-file", {v, Value(path)});
  EXPECT_EQ(write_to_string(call_op(ops, "read-object-from-file", {Value(path)})), "(1 2.5 \"s\" #(A B))");
  std::remove(path.c_str());
}

// Procedure arguments: a procedure value, an operation of the console's
// table as a value, or a symbol naming one, all through `call`.
TEST(ProcedureValues, OperationsAndSymbolsAreCalledThroughCall) {
  // Symbols given to call are looked up in this shared table, so the operations must be defined
  // here and not in a local one, and removed at the end so they do not stay for other tests.
  Operations& ops = console_operations();
  ops.define("test-twice", {"x"}, [](std::int64_t x) { return 2 * x; });
  Value by_value = operation_procedure(*ops.find("test-twice"));
  EXPECT_TRUE(procedure_p(by_value));
  EXPECT_EQ(write_to_string(call(by_value, {Value(4)})), "8");
  EXPECT_EQ(write_to_string(call(intern("TEST-TWICE"), {Value(5)})), "10");
  // A symbol is resolved to the operation it names, again in any case, giving a procedure that can
  // be called later.
  Value resolved = procedure_value(intern("test-twice"), "SORT");
  EXPECT_EQ(write_to_string(call(resolved, {Value(6)})), "12");
  Value closure = make_procedure("ADD1", 1, [](std::span<const Value> a) { return add(a[0], Value(1)); });
  // A value that already is a procedure comes back unchanged.
  EXPECT_EQ(procedure_value(closure, "SORT"), closure);
  // The ProcedureArg parameter turns the argument into something the body can call, from a
  // procedure value or a symbol alike: with 3 the closure gives 3 + 1 = 4 and TEST-TWICE gives 2 *
  // 3 = 6.
  ops.define("test-apply-to-3", {"f"}, [](ProcedureArg f) { return f({Value(3)}); });
  EXPECT_EQ(write_to_string(call(intern("TEST-APPLY-TO-3"), {closure})), "4");
  EXPECT_EQ(write_to_string(call(intern("TEST-APPLY-TO-3"), {intern("TEST-TWICE")})), "6");
  ops.remove("test-twice");
  ops.remove("test-apply-to-3");
}

TEST(ProcedureValuesDeathTest, WhatIsNoProcedureIsRefused) {
  Operations& ops = console_operations();
  ops.define("test-apply-to-3", {"f"}, [](ProcedureArg f) { return f({Value(3)}); });
  ops.define("test-twice", {"x"}, [](std::int64_t x) { return 2 * x; });
  // When the thing being called is no procedure, APPLY reports it; when it is an argument, as in
  // the TEST-APPLY-TO-3 case below, the operation receiving it does.
  EXPECT_EXIT(call(intern("NO-SUCH-OPERATION"), {}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Argument is not a PROCEDURE: NO-SUCH-OPERATION"));
  EXPECT_EXIT(call(Value(5), {}), testing::ExitedWithCode(1), leading_line("***** APPLY Argument is not a PROCEDURE: 5"));
  EXPECT_EXIT(call(intern("TEST-APPLY-TO-3"), {Value(5)}), testing::ExitedWithCode(1),
              leading_line("***** TEST-APPLY-TO-3 Argument is not a PROCEDURE: 5"));
  EXPECT_EXIT(call(intern("TEST-TWICE"), {Value(1), Value(2)}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Wrong number of arguments to TEST-TWICE"));
  // The arity is checked the same way for a procedure value as for a name.
  EXPECT_EXIT(call(operation_procedure(*ops.find("test-twice")), {}), testing::ExitedWithCode(1),
              leading_line("***** APPLY Wrong number of arguments to TEST-TWICE"));
}

}  // namespace
}  // namespace caldrakit

namespace caldrakit {
namespace {

// A nondeterministic operation delivers each of its values through
// call_nondeterministic, by procedure value or by name; called for one
// value it gives the first; a deterministic procedure delivers its one
// result; with no value, `call` fails the enclosing search.
TEST(NondeterministicProcedures, DeliverEveryValueOrTheFirst) {
  Operations& ops = console_operations();
  // Delivers the integers from 1 up to its argument, in order, through k; an argument of 0 leaves
  // none to deliver.
  ops.define_nondeterministic("one-to", {"n"}, 1, 1, [](std::span<const Value> a, Cont<const Value&> k) {
    return an_integer_between(Value(1), a[0], k);
  });
  const Value proc = operation_procedure(*ops.find("one-to"));
  // Collects what a procedure delivers as written text, so that one helper serves values, names,
  // and both kinds of procedure.
  auto all = [](const Value& p, std::vector<Value> args) {
    return write_to_string(collect_all([&](Cont<const Value&> k) { return call_nondeterministic(p, args, k); }));
  };
  EXPECT_EQ(all(proc, {Value(3)}), "(1 2 3)");
  EXPECT_EQ(all(intern("ONE-TO"), {Value(2)}), "(1 2)");
  EXPECT_EQ(all(proc, {Value(0)}), "()");
  const Value first = make_procedure("FIRST-OF", 1, [](std::span<const Value> a) { return car(a[0]); });
  // A deterministic procedure delivers once: the car of (7 8) is 7, and backtracking finds no
  // second value.
  EXPECT_EQ(all(first, {read_from_string("(7 8)")}), "(7)");
  EXPECT_EQ(write_to_string(call(proc, {Value(3)})), "1");
  const Value made = make_nondeterministic_procedure("TWO", 0, [](std::span<const Value>, Cont<const Value&> k) {
    // Stop means the search wants no more values, so the body must return it at once; otherwise 2
    // would be delivered to a search that has finished.
    if (k(Value(1)) == Flow::Stop) return Flow::Stop;
    return k(Value(2));
  });
  EXPECT_EQ(all(made, {}), "(1 2)");
  // A call for one value that has none fails back into the enclosing
  // search, as if the body had failed there.
  const Value calls_empty = make_procedure("CALLS-EMPTY", 0, [proc](std::span<const Value>) {
    // With the bound 0 there is no value for call to return, so the failure passes out through
    // this deterministic body and collect_all gathers nothing.
    return call(proc, {Value(0)});
  });
  EXPECT_EQ(all(calls_empty, {}), "()");
  ops.remove("one-to");
}

TEST(NondeterministicProceduresDeathTest, NoValueOutsideEveryFormIsTheTopLevelFail) {
  Operations& ops = console_operations();
  ops.define_nondeterministic("nothing", {}, 0, 0,
                              [](std::span<const Value>, Cont<const Value&>) { return Flow::Fail; });
  // With no search around the call there is nothing to fail back into, so the process ends with
  // 255, where refused arguments end it with 1.
  EXPECT_EXIT(call(operation_procedure(*ops.find("nothing")), {}), testing::ExitedWithCode(255), "Top-level fail");
  ops.remove("nothing");
}

}  // namespace
}  // namespace caldrakit
