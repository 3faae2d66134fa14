// The generic arithmetic of the console and the numerics beside it: the
// folds and comparison chains over any number of numbers, the kinds of
// numbers, the constants, factorials and binomials, gamma and numerical
// integration, and numbers written as text.  The transcendental functions,
// exactness and number theory are in core/number_ops.cc.
#include <cmath>
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/globals.h"
#include "core/list_accessors.h"
#include "core/number_format.h"
#include "core/printer.h"
#include "core/random.h"
#include "core/sequences.h"

namespace caldrakit {

namespace {

using V = const Value&;

// Folds of the generic arithmetic over any number of arguments, checked
// first so that a non-number names the operation.
Value fold(const char* op, std::span<const Value> args, Value unit, Value (*f)(const Value&, const Value&)) {
  check_numbers(op, args);
  // Since unit is returned only for an empty call, (+) gives 0 and (*) gives 1.
  if (args.empty()) return unit;
  // Starting from the first argument, not from unit, makes the fold right for subtraction and
  // division too: (- 10 3 2) goes 10, 7, 5. With a single argument the loop does not run and that
  // argument comes back unchanged.
  Value acc = args[0];
  for (std::size_t k = 1; k < args.size(); ++k) acc = f(acc, args[k]);
  return acc;
}

// A chain of comparisons, true when every neighbouring pair compares.
Value compare_chain(const char* op, std::span<const Value> args, bool (*f)(const Value&, const Value&)) {
  // Every argument is checked before the first comparison, so a non-number at the end is an error
  // even when an earlier pair already makes the chain false.
  check_numbers(op, args);
  // For (< 1 3 2) the pair 1, 3 holds and the pair 3, 2 stops the chain with false. A lone number
  // has no pair to compare and gives true.
  for (std::size_t k = 1; k < args.size(); ++k)
    if (!f(args[k - 1], args[k])) return kFalse;
  return kTrue;
}

// Zero passes; only a negative count is refused.
void check_count(const char* op, std::int64_t n) {
  if (n < 0) runtime_error(op, "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
}

}  // namespace

// Operations that take a varying number of arguments use define_raw and receive them as a span,
// with -1 as the maximum for no upper limit. The others use define, where the lambda's parameter
// types decide how each argument is converted. A leading OperationName gives the body its own name
// in capitals for error messages.
void register_arithmetic_operations(Operations& ops) {
  // The folds and the comparison chains.
  ops.define_raw("+", {}, 0, -1,
                 [](OperationName self, std::span<const Value> a) { return fold(self.upper, a, Value(0), add); });
  ops.define_raw("*", {}, 0, -1,
                 [](OperationName self, std::span<const Value> a) { return fold(self.upper, a, Value(1), mul); });
  ops.define_raw("-", {}, 1, -1, [](OperationName self, std::span<const Value> a) {
    // The fold would return a single argument as it is, so negation is a case of its own: (- 5)
    // gives -5. It bypasses the check in fold and therefore makes its own.
    if (a.size() == 1) {
      check_numbers(self.upper, a);
      return negate(a[0]);
    }
    return fold(self.upper, a, Value(0), sub);
  });
  ops.define_raw("/", {}, 1, -1, [](OperationName self, std::span<const Value> a) {
    // A single argument means the reciprocal, so (/ x) divides 1 by x, while (/ 12 3 2) folds as
    // 12, 4, 2.
    if (a.size() == 1) {
      check_numbers(self.upper, a);
      return div(Value(1), a[0]);
    }
    return fold(self.upper, a, Value(1), div);
  });
  ops.define_raw("=", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return compare_chain(self.upper, a, num_eq); });
  ops.define_raw("<", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return compare_chain(self.upper, a, num_lt); });
  ops.define_raw(">", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return compare_chain(self.upper, a, num_gt); });
  ops.define_raw("<=", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return compare_chain(self.upper, a, num_le); });
  ops.define_raw(">=", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return compare_chain(self.upper, a, num_ge); });
  // Tagged by name once the definitions above are in the table. Division, max and min get no tag,
  // so an operator added here needs its own Primitive value.
  for (auto [name, p] : {std::pair{"+", Primitive::Add}, {"-", Primitive::Sub}, {"*", Primitive::Mul},
                         {"=", Primitive::NumEq}, {"<", Primitive::Lt}, {">", Primitive::Gt},
                         {"<=", Primitive::Le}, {">=", Primitive::Ge}})
    ops.mark_primitive(name, p);
  // The minimum of one argument keeps the empty Value() from ever being returned as the unit.
  ops.define_raw("max", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return fold(self.upper, a, Value(), max_number); });
  ops.define_raw("min", {}, 1, -1,
                 [](OperationName self, std::span<const Value> a) { return fold(self.upper, a, Value(), min_number); });
  // The parameters are Num, while the library functions work on Value, hence the conversion back
  // with num_to_value.
  ops.define("quotient", {"n1", "n2"}, [](Num a, Num b) { return quotient(num_to_value(a), num_to_value(b)); });
  ops.define("remainder", {"n1", "n2"}, [](Num a, Num b) { return remainder(num_to_value(a), num_to_value(b)); });
  ops.define("modulo", {"n1", "n2"}, [](Num a, Num b) { return modulo(num_to_value(a), num_to_value(b)); });
  ops.define("abs", {"x"}, [](Num x) { return num_abs(x); });
  ops.define("sqrt", {"x"}, [](Num x) { return sqrt_value(num_to_value(x)); });
  ops.define("sqr", {"x"}, [](Num x) { return x * x; });
  ops.define("round", {"x"}, [](Num x) { return round_value(num_to_value(x)); });
  ops.define("exact->inexact", {"x"}, [](Num x) { return to_inexact(x); });
  // These three compare as floating point: -0.0 is zero and not negative, and a NaN answers false
  // to all of them.
  ops.define("zero?", {"x"}, [](Num x) { return x.v == 0.0; });
  ops.define("positive?", {"x"}, [](Num x) { return x.v > 0.0; });
  ops.define("negative?", {"x"}, [](Num x) { return x.v < 0.0; });

  // The kinds of numbers.
  ops.define("number?", {"x"}, [](const Value& x) { return number_p(x); });
  // As R4RS has them: a floating-point number with no fraction is an
  // integer, a finite one is rational, and every number is real (and
  // complex); exact? tells the integers apart.
  ops.define("integer?", {"x"}, [](const Value& x) {
    // Taking a plain Value lets the predicate answer false for something that is not a number,
    // instead of raising an error.
    if (!flonum_p(x)) return integer_p(x);
    const double d = flonum_value(x);
    // The finite test is needed because the floor of infinity equals infinity. So 3.0 is an
    // integer, while 2.5, whose floor is 2, and infinity are not.
    return std::isfinite(d) && std::floor(d) == d;
  });
  // A fraction is allowed here, so 2.5 is rational; infinities and NaN are not.
  ops.define("rational?", {"x"},
             [](const Value& x) { return integer_p(x) || (flonum_p(x) && std::isfinite(flonum_value(x))); });
  // Infinity, which rational? refuses, still counts as real and complex.
  ops.define("real?", {"x"}, [](const Value& x) { return number_p(x); });
  ops.define("complex?", {"x"}, [](const Value& x) { return number_p(x); });
  ops.define("exact?", {"x"}, [](Num x) { return x.exact; });
  ops.define("inexact?", {"x"}, [](Num x) { return !x.exact; });
  ops.define("nan?", {"x"}, [](V x) { return nan_p(x); });

  // The constants and the tolerance of the numerics.
  ops.define_variable("*epsilon*", &epsilon);
  // Each constant is given as a function that makes its flonum, whereas *epsilon* is registered by
  // address and so refers to the variable of the numerics itself.
  ops.define_global("pi", [] { return make_flonum(pi); });
  ops.define_global("two-pi/360", [] { return make_flonum(two_pi_over_360); });
  ops.define_global("three-sixty/two-pi", [] { return make_flonum(three_sixty_over_two_pi); });
  ops.define_global("log-math-precision", [] { return make_flonum(log_math_precision); });
  ops.define_global("infinity", [] { return make_flonum(infinity); });
  ops.define_global("minus-infinity", [] { return make_flonum(minus_infinity); });

  // Factorials and binomials, gamma and integration.
  ops.define("factorial", {"n"}, [](OperationName self, std::int64_t n) {
    // Rejecting a negative n here names the console operation in the message.
    check_count(self.upper, n);
    return factorial(n);
  });
  ops.define("choose", {"n", "k"}, [](V n, V k) { return choose(n, k); });
  ops.define("gamma", {"x"}, [](double x) { return gamma(x); });
  ops.define("log-gamma", {"x"}, [](double x) { return log_gamma(x); });
  ops.define("integrate", {"f", "a", "b", "n"}, [](OperationName self, ProcedureArg f, V a, V b, std::int64_t n) {
    // Zero is refused as well as negative values, unlike in check_count. This test comes first, so
    // a bad n is reported before a bad endpoint.
    if (n <= 0) runtime_error(self.upper, "Argument is not a positive INTEGER: ~s", Value(long(n)));
    // The endpoints arrive as separate references, and check_numbers wants a contiguous span, so
    // they are gathered in a vector.
    check_numbers(self.upper, std::vector<Value>{a, b});
    // P1 wraps the console procedure as a function of one value, the form the integrator calls.
    return integrate(P1{f}, a, b, n);
  });

  // Numbers written as text.
  ops.define_raw("number->string", {"number", "radix"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    // Only the number is checked here; a radix, when given, goes to number_to_string as it is.
    check_numbers(self.upper, a.first(1));
    return make_string(a.size() > 1 ? number_to_string(a[0], a[1]) : number_to_string(a[0]));
  });
  ops.define_raw("rounded-number->string", {"x", "places"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    check_numbers(self.upper, a.first(1));
    // The places are converted to int only when given, because a[1] does not exist in a call with
    // one argument. A failed conversion is reported under this operation's name.
    return make_string(a.size() == 1 ? rounded_number_to_string(a[0])
                                     : rounded_number_to_string(a[0], Arg<int>::from(a[1], self.upper)));
  });
  // In this and the next two operations the width is required, so define with typed parameters is
  // enough and no argument count has to be examined.
  ops.define("number->string-of-length", {"n", "width"}, [](Num n, int w) {
    return number_to_string_of_length(num_to_value(n), w);
  });
  ops.define("number->padded-string-of-length", {"n", "width"}, [](Num n, int w) {
    return number_to_padded_string_of_length(num_to_value(n), w);
  });
  ops.define("number->string-of-length-and-precision", {"x", "width", "digits"}, [](Num x, int w, int d) {
    return number_to_string_of_length_and_precision(num_to_value(x), w, d);
  });
}

}  // namespace caldrakit
