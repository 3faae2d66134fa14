// The geometry operations as the console calls them: arguments converted at
// the entry, procedures called back, and the operations that change their
// arguments in place seen to do so.
#include "geometry/console_ops.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/printer.h"
#include "core/test/console_cases.h"
#include "core/list_accessors.h"

namespace caldrakit {
namespace {

// The table is built once, on first use, and shared by the tests. Besides the geometry operations
// it holds three helpers, so that procedures can be passed as arguments in the same way as library
// operations.
Operations& table() {
  static Operations ops = [] {
    Operations o;
    register_geometry_operations(o);
    // Taking any number of arguments, list can stand as a continuation and hand back whatever
    // values it receives.
    o.define_raw("list", {}, 0, -1, [](std::span<const Value> a) {
      return list_from(std::vector<Value>(a.begin(), a.end()));
    });
    // (x0 - 1)^2 + (x1 - 2)^2 of a vector, and (x - 3)^2 of a number.
    o.define("bowl", {"v"}, [](const Value& v) {
      double a = number_value(vector_ref(v, 0)) - 1, b = number_value(vector_ref(v, 1)) - 2;
      return a * a + b * b;
    });
    o.define("parabola", {"x"}, [](double x) { return (x - 3) * (x - 3); });
    return o;
  }();
  return ops;
}

TEST(GeometryConsoleOps, CallsThroughTheTable) {
  // The expected texts also fix exactness and rounding: unit multiplies by the reciprocal of the
  // length, and 3 · 0.2 is 0.6000000000000001 in doubles, where 3/5 would print 0.6.
  const caldratest::ConsoleCase cases[] = {
      {"dot", "(#(1 2) #(3 4))", "11"},
      {"rotate-90", "(#(1 2 3))", "#(-2 1)"},
      {"unit", "(#(3 4))", "#(0.6000000000000001 0.8)"},
      {"make-matrix", "(2 3 0)", "#(#(0 0 0) #(0 0 0))"},
      {"m*v", "(#(#(1 2) #(3 4)) #(1 1))", "#(3 7)"},
      {"p", "(#(LINE-SEGMENT #(1 2) #(3 4)))", "#(1 2)"},
      {"line-segment-q", "(#(LINE-SEGMENT #(1 2) #(3 4)))", "#(3 4)"},
      {"ellipse-area", "(#(ELLIPSE 0 0 0 1 1))", "3.141592653589793"},
      {"mean-angle", "((0 0))", "0."},
      {"identity-matrix", "(2)", "#(#(1. 0.) #(0. 1.))"},
  };
  for (const auto& c : cases) EXPECT_EQ(caldratest::run_console_case(table(), c), c.expected) << c.operation << c.arguments;
}

TEST(GeometryConsoleOps, ArraysAndMatricesAreChangedInPlace) {
  Value a = caldratest::apply_operation(table(), "make-array", caldratest::console_arguments("((2 3) 0)"));
  // Indices count from 0, so (1, 2) is the last entry of the 2 by 3 array.
  caldratest::apply_operation(table(), "array-set!", {a, Value(7), Value(1), Value(2)});
  EXPECT_EQ(write_to_string(caldratest::apply_operation(table(), "array-ref", {a, Value(1), Value(2)})), "7");
  Value m = read_from_string("#(#(1 2) #(3 4))");
  caldratest::apply_operation(table(), "matrix-set!", {m, Value(0), Value(1), Value(9)});
  EXPECT_EQ(write_to_string(m), "#(#(1 9) #(3 4))");
}

// powell and linmin leave the minimum in the vectors they are given.
TEST(GeometryConsoleOps, MinimisationWritesItsPointBack) {
  // p is both the starting point and the place where the answer is read afterwards, so it must be
  // the same value that was passed in.
  Value p = read_from_string("#(0 0)");
  Value xi = read_from_string("#(#(1 0) #(0 1))");
  Value fmin = caldratest::apply_operation(table(), "powell",
                                           {p, xi, make_flonum(1e-10), caldratest::operation_value(table(), "bowl")});
  EXPECT_NEAR(number_value(fmin), 0.0, 1e-8);
  EXPECT_NEAR(number_value(vector_ref(p, 0)), 1.0, 1e-4);
  EXPECT_NEAR(number_value(vector_ref(p, 1)), 2.0, 1e-4);

  Value q = read_from_string("#(0 5)");
  Value dir = read_from_string("#(1 0)");
  // The search moves only along dir: x goes from 0 to 1, while y stays at 5 although the bowl is
  // lowest at y = 2.
  caldratest::apply_operation(table(), "linmin", {q, dir, caldratest::operation_value(table(), "bowl")});
  EXPECT_NEAR(number_value(vector_ref(q, 0)), 1.0, 1e-4);
  EXPECT_NEAR(number_value(vector_ref(q, 1)), 5.0, 1e-9);
}

// The bracket and the minimum go to the continuation, in the order given.
TEST(GeometryConsoleOps, ContinuationsGetTheirValues) {
  Value list = caldratest::operation_value(table(), "list");
  Value bracket = caldratest::apply_operation(table(), "mnbrak",
                                              {Value(0), Value(1), caldratest::operation_value(table(), "parabola"), list});
  // Each point is followed by its function value, so the points sit at 0, 2 and 4 and the values
  // at 1, 3 and 5.
  ASSERT_EQ(length(bracket), 6u);
  double ax = number_value(list_ref(bracket, 0)), bx = number_value(list_ref(bracket, 2)),
         cx = number_value(list_ref(bracket, 4));
  // A bracket may run in either direction, so both orders of the outer points are accepted.
  EXPECT_TRUE((ax < 3 && 3 < cx) || (cx < 3 && 3 < ax));
  // The middle point must be no higher than the first for the three points to enclose a minimum.
  EXPECT_LE(number_value(list_ref(bracket, 3)), number_value(list_ref(bracket, 1)));
  Value found = caldratest::apply_operation(
      table(), "brent",
      {make_flonum(ax), make_flonum(bx), make_flonum(cx), caldratest::operation_value(table(), "parabola"),
       make_flonum(1e-8), list});
  // The second value passed on is the position of the minimum; the first is not checked here.
  EXPECT_NEAR(number_value(list_ref(found, 1)), 3.0, 1e-6);
}

TEST(GeometryConsoleOpsDeathTest, ProcedureArgumentsAreChecked) {
  // An integer stands where the procedure belongs; the message must name the operation.
  EXPECT_DEATH(caldratest::apply_operation(table(), "log-sum", {Value(3), Value(2)}),
               "LOG-SUM.*Argument is not a PROCEDURE");
}

}  // namespace
}  // namespace caldrakit
