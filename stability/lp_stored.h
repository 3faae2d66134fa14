// The entries of a program as lp_solve stores them when it is given them:
// lp_solve drops a constraint entry of magnitude at most its epsilon
// (1e-12) and an objective entry below it, and rounds every other entry to
// some twelve significant digits (an entry within 1e-12 of an integer
// becomes that integer).  Its arithmetic then sees only what it stored.
// The driver (lp.h) gives lp_solve the entries as they are; the verdicts
// kept for programs stored alike (program_verdicts.h) compare them so.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace marlib {

// An entry as lp_solve stores it, by lp_solve's own roundToPrecision.
double lp_solve_stored_entry(double v);
double lp_solve_stored_objective(double v);
// lp_solve's epsilon for the entries it is given.
double lp_solve_epsilon();

// lp_solve's roundToPrecision (a, precision) of a magnitude a that is not
// below the precision, for a precision that is finite and positive and an
// a that is normal or infinite (a NaN, or a subnormal a, is the caller's
// to hand to lp_solve's routine).  Its result for -a is minus this, bit for
// bit (lp_solve takes the sign off and puts it back by a multiplication).
//
// lp_solve's routine keeps an integer (every double from 2^52 on is one),
// makes a value within the precision below an integer that integer, and
// otherwise rounds the binary mantissa m of a (frexp's, in [0.5, 1)) to a
// multiple of the precision times pow (10, (int) log10 (m)); log10 (m) lies
// in (-1, 0], so that power is always 10^0 = 1 and the multiple is of the
// precision itself.  Here its modf, frexp and ldexp are done on the bits,
// each exact or rounded once as ldexp rounds, in its order of operations.
inline double lp_rounded_magnitude(double a, double precision) {
  if (!(a < 0x1p52)) return a;
  // Below 2^52 the conversions to an integer truncate exactly.
  if (a == double(std::int64_t(a))) return a;
  // a + precision is below 2^53 (the precision is at most a), and modf's
  // fraction of it is exact.
  const double above = a + precision;
  const double fraction = above < 0x1p52 ? above - double(std::int64_t(above)) : 0.0;
  if (fraction < precision) return double(std::int64_t(a + 0.5));
  // a = m 2^x with m in [0.5, 1), from the bits of a normal a.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  const int x = int(bits >> 52) - 1022;
  const double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3fe0000000000000ULL);
  // modf's whole part of a positive number: every double from 2^52 on (and
  // infinity) is whole.
  const double scaled = m / precision + 0.5;
  const double whole = scaled < 0x1p52 ? double(std::int64_t(scaled)) : scaled;
  const double r = precision * whole;
  // ldexp (r, x): x lies in [-1021, 52] here, so 2^x is a normal double and
  // the product is ldexp's result, rounded once.
  return x == 0 ? r : r * std::bit_cast<double>(std::uint64_t(x + 1023) << 52);
}

// An entry v as lp_solve stores it with epsilon e (normal): a constraint's
// (dropped at magnitude e and below) and the objective's (dropped below e).
inline double lp_stored_entry_with(double v, double e) {
  const double a = std::fabs(v);
  if (!(a > e)) return a <= e ? 0.0 : v;
  const double r = lp_rounded_magnitude(a, e);
  return v < 0 ? -r : r;
}
inline double lp_stored_objective_with(double v, double e) {
  const double a = std::fabs(v);
  if (!(a >= e)) return a < e ? 0.0 : v;
  const double r = lp_rounded_magnitude(a, e);
  return v < 0 ? -r : r;
}

}  // namespace marlib
