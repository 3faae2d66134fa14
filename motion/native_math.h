// Numeric routines of the native layer: sums of values held as logarithms,
// guarded elementary functions, angles, quadratic roots, the closed-form
// eigen-analysis of 2×2 symmetric matrices, and normal densities.
#pragma once

#include <cmath>
#include <limits>
#include <source_location>
#include <span>

#include "geometry/native_math.h"
#include "motion/arrays.h"

namespace marlib::native {

inline double my_exp(double x);   // exactly 0 for minus infinity
inline double my_log(double x);   // minus infinity for 0
// log(e^a + e^b): minus infinity when the larger is minus infinity; the
// larger itself when the two differ by more than 35; otherwise
// hi + my_log(my_exp(lo − hi) + 1).  A NaN argument gives NaN.
inline double add_exp(double a, double b);
// add_exp folded from minus infinity over p[n − 1] down to p[0] (the running
// sum first); minus infinity for an empty run.
double sumOfLogs(std::span<const double> p, int n);
// add_exp, but a NaN result is traced on channel 2 and stops with the panic
// "factor = %g, rv = %g\n".
double my_add_exp(double a, double b, std::source_location where = std::source_location::current());

using caldrakit::my_sqrt;  // −1e-7 < x < 0 counts as 0
// `__my_sqrt`: a negative argument is first traced on channel 2.
double my_sqrt_at(double x, std::source_location where = std::source_location::current());

using caldrakit::my_atan2;
// Into (−π, π] by steps of 2π (π stays π, −π becomes π).  A value that is
// not finite gives NaN; one beyond 64π is first brought near by remainder.
double normalise_rotation(double x);
double radial_distance(double a, double b);  // normalise_rotation(b − a)

// Quadratic roots and the 2×2 symmetric eigen-analysis (geometry).
using caldrakit::clip_symmatrix;
using caldrakit::eigenvalue1;
using caldrakit::eigenvalue2;
using caldrakit::eigenvector_angle1;
using caldrakit::eigenvector_angle2;
using caldrakit::eigenvectors;
using caldrakit::quadratic1;
using caldrakit::quadratic2;

// Densities of an n-dimensional normal, x, mu and inv indexed from 1.
double log_normal(int n, const OffsetVector& x, const OffsetVector& mu, double s, const OffsetMatrix& inv);
double normal(int n, const OffsetVector& x, const OffsetVector& mu, double s, const OffsetMatrix& inv);
// One-dimensional densities; a sigma below 0.01 is taken as 0.01 (traced
// on channel 0).
double log_normal_1d(double x, double mu, double sigma);
double normal_1d(double x, double mu, double sigma);

// ---------------------------------------------------------------------------
// The sums of the forward and backward passes call these once per pair of
// states and time step.

inline double my_exp(double x) { return x == -std::numeric_limits<double>::infinity() ? 0.0 : std::exp(x); }

inline double my_log(double x) { return x == 0.0 ? -std::numeric_limits<double>::infinity() : std::log(x); }

inline double add_exp(double a, double b) {
  if (a != a || b != b) return std::numeric_limits<double>::quiet_NaN();
  double hi = a > b ? a : b;
  double lo = a > b ? b : a;
  if (hi == -std::numeric_limits<double>::infinity()) return hi;
  if (hi - lo > 35.0) return hi;
  return hi + my_log(my_exp(lo - hi) + 1.0);
}

}  // namespace marlib::native
