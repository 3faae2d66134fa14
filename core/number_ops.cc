// The base procedures on numbers beside the generic arithmetic of
// core/arithmetic_ops.cc: the transcendental functions, rounding to an
// integral value, exactness, number theory and powers.  Integers are the
// exact ones of the value range; a result of exact operands that leaves
// the range becomes a floating-point number, as every generic operation
// does.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "core/base_ops.h"
#include "core/num.h"

namespace caldrakit {

namespace {

// A transcendental function of one number: always a floating-point result.
// `in_domain` tells the arguments that have a real result.
void define_real_function(Operations& ops, std::string name, double (*f)(double), bool (*in_domain)(double)) {
  define_named(ops, std::move(name), {"z"}, [f, in_domain](const std::string& op) {
    return [f, in_domain, op](const Value& z) {
      double x = Arg<double>::from(z, op);
      if (!in_domain(x)) runtime_error(op, "Argument is out of range: ~s", z);
      return f(x);
    };
  });
}

bool any_real(double) { return true; }
bool unit_interval(double x) { return x >= -1.0 && x <= 1.0; }
bool non_negative(double x) { return x >= 0.0; }

// Rounding: an integer is its own value; a floating-point number stays
// one (R4RS: the result is inexact when the argument is).
void define_rounding(Operations& ops, std::string name, double (*f)(double)) {
  ops.define(std::move(name), {"x"}, [f](Num x) { return x.exact ? x : Num(f(x.v)); });
}

std::int64_t gcd_of(std::int64_t a, std::int64_t b) { return std::gcd(std::llabs(a), std::llabs(b)); }

// An exact base to an exact non-negative power, by squaring; the generic
// product leaves the integers once the result does (every square made is
// at most the result).
Num exact_power(Num base, std::int64_t e) {
  Num result(1);
  while (e > 0) {
    if (e & 1) result = result * base;
    e >>= 1;
    if (e > 0) base = base * base;
  }
  return result;
}

}  // namespace

void register_number_operations(Operations& ops) {
  define_real_function(ops, "sin", [](double x) { return std::sin(x); }, any_real);
  define_real_function(ops, "cos", [](double x) { return std::cos(x); }, any_real);
  define_real_function(ops, "tan", [](double x) { return std::tan(x); }, any_real);
  define_real_function(ops, "asin", [](double x) { return std::asin(x); }, unit_interval);
  define_real_function(ops, "acos", [](double x) { return std::acos(x); }, unit_interval);
  define_real_function(ops, "exp", [](double x) { return std::exp(x); }, any_real);
  // The logarithm of 0 is minus infinity; a negative number has no real one.
  define_real_function(ops, "log", [](double x) { return std::log(x); }, non_negative);
  // atan y, or atan y x: the angle of the point (x, y), from -pi to pi.
  define_raw_named(ops, "atan", {"y", "x"}, 1, 2, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      double y = Arg<double>::from(a[0], op);
      return make_flonum(a.size() == 1 ? std::atan(y) : std::atan2(y, Arg<double>::from(a[1], op)));
    };
  });

  define_rounding(ops, "floor", [](double x) { return std::floor(x); });
  define_rounding(ops, "ceiling", [](double x) { return std::ceil(x); });
  define_rounding(ops, "truncate", [](double x) { return std::trunc(x); });

  // A floating-point number becomes an integer by truncation toward zero;
  // one with no integer of the range near it is out of range.
  define_named(ops, "inexact->exact", {"z"}, [](const std::string& op) {
    return [op](const Value& z) {
      Num x = Arg<Num>::from(z, op);
      if (x.exact) return z;
      double t = std::trunc(x.v);
      if (!(t >= double(fixnum_min) && t <= double(fixnum_max))) runtime_error(op, "Argument is out of range: ~s", z);
      return make_integer(std::int64_t(t));
    };
  });

  ops.define("odd?", {"n"}, [](std::int64_t n) { return n % 2 != 0; });
  ops.define("even?", {"n"}, [](std::int64_t n) { return n % 2 == 0; });
  define_raw_named(ops, "gcd", {"n"}, 0, -1, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      std::int64_t g = 0;
      for (const Value& n : a) g = gcd_of(g, Arg<std::int64_t>::from(n, op));
      return make_integer(g);
    };
  });
  // The least common multiple may leave the integers: it is then a
  // floating-point number, as a product would be.  The running value is
  // kept exactly, as the product of the factors each argument added, so
  // that its common divisor with the next argument is exact however large
  // it grows.
  define_raw_named(ops, "lcm", {"n"}, 0, -1, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      for (const Value& n : a) Arg<std::int64_t>::from(n, op);
      std::vector<std::int64_t> factors;
      for (const Value& v : a) {
        const std::int64_t n = std::llabs(v.fixnum_value());
        if (n == 0) return Value(0);
        // The running value modulo n, factor by factor (each below 2^30).
        std::int64_t r = 1 % n;
        for (std::int64_t f : factors) r = r * (f % n) % n;
        const std::int64_t added = n / gcd_of(r, n);
        if (added != 1) factors.push_back(added);
      }
      unsigned __int128 exact = 1;
      long double inexact = 1.0L;
      bool fits = true;
      for (std::int64_t f : factors) {
        inexact *= static_cast<long double>(f);
        if (fits && exact > ~static_cast<unsigned __int128>(0) / static_cast<unsigned __int128>(f)) fits = false;
        if (fits) exact *= static_cast<unsigned __int128>(f);
      }
      if (fits && exact <= static_cast<unsigned __int128>(fixnum_max)) return make_integer(std::int64_t(exact));
      return make_flonum(fits ? static_cast<double>(exact) : static_cast<double>(inexact));
    };
  });

  // expt z1 z2: exact for an exact base and an exact exponent while the
  // result is an integer of the range (a negative exponent divides, as `/`
  // does); otherwise a floating-point number.  A negative base has no real
  // power of a fractional exponent.
  define_named(ops, "expt", {"z1", "z2"}, [](const std::string& op) {
    return [op](Num base, Num power) {
      if (base.exact && power.exact) {
        if (power.v >= 0) return exact_power(base, std::int64_t(power.v));
        if (base.v == 0.0) runtime_error(op, "Divisor is equal to 0: ~s", Value(0));
        return Num(1) / exact_power(base, -std::int64_t(power.v));
      }
      if (base.v < 0.0 && std::trunc(power.v) != power.v) runtime_error(op, "Argument is out of range: ~s", num_to_value(base));
      if (base.v == 0.0 && power.v < 0.0) runtime_error(op, "Divisor is equal to 0: ~s", num_to_value(base));
      return Num(std::pow(base.v, power.v));
    };
  });
}

}  // namespace caldrakit
