// A small typed number for the hot paths: a double and an exactness flag.
//
// It follows the rules of the generic arithmetic on values: two exact
// operands give an exact result while it stays an integer in the value range,
// a quotient of two integers is exact only when the division is exact, the
// square root of a perfect square is exact, and any inexact operand makes the
// result inexact.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/integer_range.h"

namespace caldrakit {

// The run-time errors of the operations below, raised as the generic
// arithmetic on values raises them (core/value.cc).
[[noreturn]] void num_divide_by_zero(double divisor, bool exact);

struct Num {
  double v = 0.0;
  bool exact = true;

  constexpr Num() = default;
  constexpr Num(int i) : v(i), exact(true) {}
  constexpr Num(long i) : v(double(i)), exact(true) {}
  constexpr Num(long long i) : v(double(i)), exact(true) {}
  constexpr Num(double d) : v(d), exact(false) {}
  constexpr Num(double d, bool e) : v(d), exact(e) {}

  static constexpr Num inexact(double d) { return Num(d, false); }
  constexpr double value() const { return v; }
  constexpr bool is_integer() const { return exact; }

  // An exact result that leaves the integer range becomes inexact.
  // (Adding 0.0 drops the sign of an exact zero: integers have no -0.)
  static constexpr Num exact_or_float(double d) {
    return Num(d + 0.0, d >= double(fixnum_min) && d <= double(fixnum_max));
  }
};

inline Num operator+(Num a, Num b) {
  return (a.exact && b.exact) ? Num::exact_or_float(a.v + b.v) : Num(a.v + b.v);
}
inline Num operator-(Num a, Num b) {
  return (a.exact && b.exact) ? Num::exact_or_float(a.v - b.v) : Num(a.v - b.v);
}
inline Num operator-(Num a) { return a.exact ? Num::exact_or_float(0.0 - a.v) : Num(0.0 - a.v); }
inline Num operator*(Num a, Num b) {
  return (a.exact && b.exact) ? Num::exact_or_float(a.v * b.v) : Num(a.v * b.v);
}
inline Num operator/(Num a, Num b) {
  if (b.v == 0.0) num_divide_by_zero(b.v, b.exact);
  if (a.exact && b.exact) {
    double q = a.v / b.v;
    if (std::fmod(a.v, b.v) == 0.0) return Num::exact_or_float(q);
    return Num(q);
  }
  return Num(a.v / b.v);
}
inline Num& operator+=(Num& a, Num b) { return a = a + b; }
inline Num& operator-=(Num& a, Num b) { return a = a - b; }
inline Num& operator*=(Num& a, Num b) { return a = a * b; }
inline Num& operator/=(Num& a, Num b) { return a = a / b; }

// Numeric comparison across kinds: 1 equals 1.0.
inline bool operator==(Num a, Num b) { return a.v == b.v; }
inline bool operator!=(Num a, Num b) { return a.v != b.v; }
inline bool operator<(Num a, Num b) { return a.v < b.v; }
inline bool operator<=(Num a, Num b) { return a.v <= b.v; }
inline bool operator>(Num a, Num b) { return a.v > b.v; }
inline bool operator>=(Num a, Num b) { return a.v >= b.v; }

[[noreturn]] void num_negative_sqrt(Num a);
inline Num num_sqrt(Num a) {
  if (a.v < 0.0) num_negative_sqrt(a);
  double r = std::sqrt(a.v);
  if (a.exact && a.v >= 0.0 && std::floor(r) == r && r * r == a.v) return Num(r, true);
  return Num(r);
}
inline Num num_abs(Num a) { return Num(std::fabs(a.v), a.exact); }
inline Num num_max(Num a, Num b) { return a.v < b.v ? b : a; }  // returns the chosen one
inline Num num_min(Num a, Num b) { return b.v < a.v ? b : a; }
inline Num sqr(Num a) { return a * a; }
inline Num to_inexact(Num a) { return Num(a.v); }

// The conversions to and from values are in core/value.h.

}  // namespace caldrakit
