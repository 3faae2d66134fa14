// The base procedures on numbers beside the generic arithmetic of
// core/arithmetic_ops.cc: the transcendental functions, rounding to an
// integral value, exactness, number theory and powers.  Integers are the
// exact ones of the value range; a result of exact operands that leaves
// the range becomes a floating-point number, as every generic operation
// does.
#include <algorithm>
#include <bit>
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

// An argument of number theory: an exact integer, or a floating-point number
// of an integral value (an inexact integer, as integer? takes it).  The
// value, exact or not.
Num integer_argument(const Value& v, const std::string& op) {
  if (v.is_fixnum()) return Num(double(v.fixnum_value()), true);
  if (flonum_p(v)) {
    const double d = flonum_value(v);
    if (std::isfinite(d) && std::floor(d) == d) return Num(d, false);
  }
  runtime_error(op, "Argument is not an INTEGER: ~s", v);
}

// The greatest common divisor of two integral doubles: Euclid's, each
// remainder exact.
double gcd_of(double a, double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  while (b != 0.0) a = std::fmod(a, b), std::swap(a, b);
  return a;
}

// The magnitude of an exact power, as a natural number of 32-bit limbs
// (least significant first), which a power leaving the integers rounds
// once to the nearest double.
using Limbs = std::vector<std::uint32_t>;

void multiply_by(Limbs& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    const std::uint64_t product = std::uint64_t(limb) * factor + carry;
    limb = std::uint32_t(product);
    carry = product >> 32;
  }
  if (carry) n.push_back(std::uint32_t(carry));
}

std::size_t bit_length(const Limbs& n) {
  for (std::size_t k = n.size(); k-- > 0;)
    if (n[k]) return 32 * k + std::size_t(std::bit_width(n[k]));
  return 0;
}

bool bit(const Limbs& n, std::size_t k) { return k / 32 < n.size() && (n[k / 32] >> (k % 32)) & 1; }

// Whether a bit below k is set.
bool any_bit_below(const Limbs& n, std::size_t k) {
  for (std::size_t limb = 0; limb < n.size() && 32 * limb < k; ++limb) {
    const std::size_t bits = std::min<std::size_t>(32, k - 32 * limb);
    const std::uint32_t mask = bits == 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << bits) - 1;
    if (n[limb] & mask) return true;
  }
  return false;
}

// The double nearest n * 2^scale (plus something less than 2^scale when
// `inexact_below`), ties to the even one: rounded once, at the last bit of
// the double's precision, fewer bits for a result below the normal range,
// infinity above the largest double.
double nearest_double(const Limbs& n, std::int64_t scale, bool inexact_below) {
  const std::int64_t length = std::int64_t(bit_length(n));
  if (length == 0) return 0.0;
  constexpr std::int64_t precision = 53, least_exponent = -1074;  // of the smallest subnormal's bit
  const std::int64_t lead = length - 1 + scale;
  const std::int64_t kept = std::min(precision, lead - least_exponent + 1);
  const std::int64_t dropped = length - kept;
  std::uint64_t m = 0;
  if (dropped <= 0) {
    for (std::int64_t k = length; k-- > 0;) m = (m << 1) | std::uint64_t(bit(n, std::size_t(k)));
    return std::ldexp(double(m), int(scale));
  }
  for (std::int64_t k = length; k-- > dropped;) m = (m << 1) | std::uint64_t(bit(n, std::size_t(k)));
  const bool half = bit(n, std::size_t(dropped - 1));
  const bool below_half = inexact_below || any_bit_below(n, std::size_t(dropped - 1));
  if (half && (below_half || (m & 1))) ++m;
  // Past the largest double ldexp gives infinity.
  return std::ldexp(double(m), int(dropped + scale));
}

// 2^shift / d: the quotient's limbs, and whether a remainder is left.
Limbs power_of_two_over(std::size_t shift, const Limbs& d, bool& remainder_left) {
  Limbs quotient((shift + 32) / 32, 0), r;
  const std::size_t d_length = bit_length(d);
  auto r_not_below_d = [&] {
    if (bit_length(r) != d_length) return bit_length(r) > d_length;
    for (std::size_t k = d.size(); k-- > 0;) {
      const std::uint32_t rk = k < r.size() ? r[k] : 0;
      if (rk != d[k]) return rk > d[k];
    }
    return true;
  };
  for (std::size_t k = shift + 1; k-- > 0;) {
    // r = 2r + (the bit of 2^shift at k).
    std::uint32_t carry = k == shift ? 1 : 0;
    for (std::uint32_t& limb : r) {
      const std::uint32_t next = limb >> 31;
      limb = (limb << 1) | carry;
      carry = next;
    }
    if (carry) r.push_back(carry);
    if (r_not_below_d()) {
      std::int64_t borrow = 0;
      for (std::size_t j = 0; j < r.size(); ++j) {
        std::int64_t x = std::int64_t(r[j]) - (j < d.size() ? d[j] : 0) - borrow;
        borrow = x < 0;
        r[j] = std::uint32_t(x + (borrow << 32));
      }
      quotient[k / 32] |= std::uint32_t(1) << (k % 32);
    }
  }
  remainder_left = bit_length(r) > 0;
  return quotient;
}

// An exact base to an exact power: an integer while the result is one of
// the range (a negative exponent divides, as `/` does: exact for a base of
// 1 or -1 alone); otherwise the double nearest the exact power, rounded
// once.
Num exact_power(std::int64_t base, std::int64_t e) {
  if (e == 0) return Num(1);
  const bool negative = base < 0 && (e & 1);
  const std::uint64_t magnitude = std::uint64_t(base < 0 ? -base : base);
  if (magnitude <= 1) {
    if (magnitude == 0 && e < 0) num_divide_by_zero(0.0, true);
    return Num(magnitude == 0 ? 0 : negative ? -1 : 1);
  }
  const std::uint64_t count = std::uint64_t(e < 0 ? -e : e);
  // A magnitude past this many bits is infinity, its reciprocal zero.
  constexpr std::size_t beyond_doubles = 1200;
  Limbs n{1};
  bool beyond = false;
  for (std::uint64_t k = 0; k < count && !beyond; ++k) {
    multiply_by(n, std::uint32_t(magnitude));
    beyond = bit_length(n) > beyond_doubles;
  }
  double d;
  if (e > 0) {
    d = beyond ? HUGE_VAL : nearest_double(n, 0, false);
  } else if (beyond) {
    d = 0.0;
  } else {
    // 1/n with 55 bits or more of quotient, the rest a remainder.
    const std::size_t shift = bit_length(n) + 55;
    bool remainder_left = false;
    Limbs q = power_of_two_over(shift, n, remainder_left);
    d = nearest_double(q, -std::int64_t(shift), remainder_left);
  }
  if (negative) d = -d;
  return e > 0 ? Num::exact_or_float(d) : Num(d);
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

  // An inexact integer is odd or even as its value is; gcd and lcm of one
  // are inexact, as the other operations on inexact numbers are.
  define_named(ops, "odd?", {"n"}, [](const std::string& op) {
    return [op](const Value& n) { return std::fmod(integer_argument(n, op).v, 2.0) != 0.0; };
  });
  define_named(ops, "even?", {"n"}, [](const std::string& op) {
    return [op](const Value& n) { return std::fmod(integer_argument(n, op).v, 2.0) == 0.0; };
  });
  define_raw_named(ops, "gcd", {"n"}, 0, -1, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      bool all_exact = true;
      for (const Value& n : a) all_exact = integer_argument(n, op).exact && all_exact;
      if (!all_exact) {
        double g = 0.0;
        for (const Value& n : a) g = gcd_of(g, integer_argument(n, op).v);
        return make_flonum(g);
      }
      std::int64_t g = 0;
      for (const Value& n : a) g = gcd_of(g, n.fixnum_value());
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
      bool all_exact = true;
      for (const Value& n : a) all_exact = integer_argument(n, op).exact && all_exact;
      if (!all_exact) {
        double l = 1.0;
        for (const Value& v : a) {
          const double n = std::fabs(integer_argument(v, op).v);
          if (n == 0.0) return make_flonum(0.0);
          l = l / gcd_of(l, n) * n;
        }
        return make_flonum(l);
      }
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
        if (base.v == 0.0 && power.v < 0) runtime_error(op, "Divisor is equal to 0: ~s", Value(0));
        return exact_power(std::int64_t(base.v), std::int64_t(power.v));
      }
      if (base.v < 0.0 && std::trunc(power.v) != power.v) runtime_error(op, "Argument is out of range: ~s", num_to_value(base));
      if (base.v == 0.0 && power.v < 0.0) runtime_error(op, "Divisor is equal to 0: ~s", num_to_value(base));
      return Num(std::pow(base.v, power.v));
    };
  });
}

}  // namespace caldrakit
