/*
 * Computes sums of logarithms, wraps angles and evaluates normal densities in plain and
 * logarithmic form. The multi-dimensional densities share one quadratic form, and the
 * one-dimensional pair share a lower limit on sigma. Odd inputs are reported through the trace
 * channels; only a failed precondition or a NaN in my_add_exp stops the process.
 */
#include "motion/native_math.h"

#include <cmath>
#include <limits>

namespace marlib::native {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double sumOfLogs(std::span<const double> p, int n) {
  require(n <= 0 || std::size_t(n) <= p.size(), "sumOfLogs()", "n<=length");
  double s = kMinusInfinity;
  // The order matters to the last digits, since add_exp rounds and drops terms more than 35 below
  // the running sum. For p = {0, 0} the sum goes from minus infinity to 0, then to log 2, about
  // 0.693.
  for (int k = n - 1; k >= 0; --k) s = add_exp(s, p[std::size_t(k)]);
  return s;
}

double my_add_exp(double a, double b, std::source_location where) {
  double result = add_exp(a, b);
  // Only NaN differs from itself, so every other result, infinities included, returns here.
  if (result == result) return result;
  double larger = a > b ? a : b, smaller = a > b ? b : a;
  trace(2, "%s(%d) add_exp: Nan found e1=%g e2=%g e_max=%g e_min=%g\n", where.file_name(), int(where.line()), a, b,
        larger, smaller);
  panic("factor = %g, rv = %g\n", std::floor(smaller), result);
}

double my_sqrt_at(double x, std::source_location where) {
  if (x < 0.0) trace(2, "%s(%d) sqrt: arg1 = %g\n", where.file_name(), int(where.line()), x);
  return my_sqrt(x);
}

double normalise_rotation(double x) {
  if (!std::isfinite(x)) return kNaN;
  // Keeps the loops below to about 32 steps at most, however large x is. A value of 7.0 skips this
  // and needs one step, to about 0.717.
  if (std::fabs(x) > 64.0 * kPi) x = std::remainder(x, kTwoPi);
  while (x > kPi) x -= kTwoPi;
  while (x <= -kPi) x += kTwoPi;
  return x;
}

double radial_distance(double a, double b) { return normalise_rotation(b - a); }

namespace {
double mahalanobis(int n, const OffsetVector& x, const OffsetVector& mu, const OffsetMatrix& inv) {
  double d = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) d += (x[i] - mu[i]) * inv(i, j) * (x[j] - mu[j]);
  return d;
}
}  // namespace

double log_normal(int n, const OffsetVector& x, const OffsetVector& mu, double s, const OffsetMatrix& inv) {
  double d = mahalanobis(n, x, mu, inv);
  // Here s acts as a divisor of the density, while normal multiplies by its s; the two agree when
  // one s is the reciprocal of the other.
  return -0.5 * d - std::log(s) - std::log(std::pow(kTwoPi, n / 2.0));
}

double normal(int n, const OffsetVector& x, const OffsetVector& mu, double s, const OffsetMatrix& inv) {
  double d = mahalanobis(n, x, mu, inv);
  return s * std::exp(-0.5 * d) / std::pow(kTwoPi, n / 2.0);
}

double log_normal_1d(double x, double mu, double sigma) {
  if (sigma < 0.01) {
    trace(0, "log_normal_1d: Sigma(%g) too small, replacing with minimum(%g)\n", sigma, 0.01);
    sigma = 0.01;
  }
  // Stays finite far from the mean: 50 sigmas out with sigma 1 it gives about -1250.9, where
  // normal_1d underflows to 0.
  return -(x - mu) * (x - mu) / (2.0 * sigma * sigma) - std::log(sigma * std::sqrt(kTwoPi));
}

double normal_1d(double x, double mu, double sigma) {
  if (sigma < 0.01) {
    trace(0, "normal_1d: Sigma(%g) too small, replacing with minimum(%g)\n", sigma, 0.01);
    sigma = 0.01;
  }
  return std::exp(-(x - mu) * (x - mu) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(kTwoPi));
}

}  // namespace marlib::native
