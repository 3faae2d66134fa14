#include "motion/native_math.h"

#include <cmath>
#include <limits>

namespace marlib::native {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The diagonal test of the 2×2 routines: both off-diagonal entries within
// (−1e-7, 1e-7).
bool diagonal(double b, double c) { return b > -1e-7 && b < 1e-7 && c > -1e-7 && c < 1e-7; }
}  // namespace

double sumOfLogs(std::span<const double> p, int n) {
  require(n <= 0 || std::size_t(n) <= p.size(), "sumOfLogs()", "n<=length");
  double s = kMinusInfinity;
  for (int k = n - 1; k >= 0; --k) s = add_exp(s, p[std::size_t(k)]);
  return s;
}

double my_add_exp(double a, double b, std::source_location where) {
  double result = add_exp(a, b);
  if (result == result) return result;
  double larger = a > b ? a : b, smaller = a > b ? b : a;
  trace(2, "%s(%d) add_exp: Nan found e1=%g e2=%g e_max=%g e_min=%g\n", where.file_name(), int(where.line()), a, b,
        larger, smaller);
  panic("factor = %g, rv = %g\n", std::floor(smaller), result);
}

double my_sqrt(double x) {
  if (x > -1e-7 && x < 0.0) x = 0.0;
  return std::sqrt(x);
}

double my_sqrt_at(double x, std::source_location where) {
  if (x < 0.0) trace(2, "%s(%d) sqrt: arg1 = %g\n", where.file_name(), int(where.line()), x);
  return my_sqrt(x);
}

double normalise_rotation(double x) {
  if (!std::isfinite(x)) return kNaN;
  if (std::fabs(x) > 64.0 * kPi) x = std::remainder(x, kTwoPi);
  while (x > kPi) x -= kTwoPi;
  while (x <= -kPi) x += kTwoPi;
  return x;
}

double radial_distance(double a, double b) { return normalise_rotation(b - a); }

double quadratic1(double a, double b, double c) {
  double d = b * b - 4.0 * a * c;
  if (d > -1e-7 && d < 0.0) d = 0.0;
  return (-b + std::sqrt(d)) / (2.0 * a);
}

double quadratic2(double a, double b, double c) {
  double d = b * b - 4.0 * a * c;
  if (d > -1e-7 && d < 0.0) d = 0.0;
  return (-b - std::sqrt(d)) / (2.0 * a);
}

double eigenvalue1(double a, double b, double, double d) { return quadratic1(1.0, -(a + d), a * d - b * b); }

double eigenvalue2(double a, double b, double, double d) { return quadratic2(1.0, -(a + d), a * d - b * b); }

double eigenvector_angle1(double a, double b, double c, double d) {
  if (diagonal(b, c)) return a < d ? 1.5707963267948966 : 0.0;
  return my_atan2(c, eigenvalue1(a, b, c, d) - d);
}

double eigenvector_angle2(double a, double b, double c, double d) {
  if (diagonal(b, c)) return a < d ? 0.0 : 1.5707963267948966;
  return my_atan2(c, eigenvalue2(a, b, c, d) - d);
}

void eigenvectors(double a, double b, double c, double d, double& x1, double& y1, double& x2, double& y2) {
  if (diagonal(b, c)) {
    if (d > a) {
      x1 = 0.0, y1 = 1.0, x2 = 1.0, y2 = 0.0;
    } else {
      x1 = 1.0, y1 = 0.0, x2 = 0.0, y2 = 1.0;
    }
    return;
  }
  double l1 = eigenvalue1(a, b, c, d), l2 = eigenvalue2(a, b, c, d);
  x1 = l1 - d, y1 = c;
  x2 = l2 - d, y2 = c;
  double n1 = std::sqrt(x1 * x1 + y1 * y1), n2 = std::sqrt(x2 * x2 + y2 * y2);
  x1 /= n1, y1 /= n1;
  x2 /= n2, y2 /= n2;
}

void clip_symmatrix(double& a, double& b, double& d, double floor) {
  double l1 = eigenvalue1(a, b, b, d), l2 = eigenvalue2(a, b, b, d);
  double L1 = l1 > floor ? l1 : floor;
  double L2 = l2 > floor ? l2 : floor;
  double x1, y1, x2, y2;
  eigenvectors(a, b, b, d, x1, y1, x2, y2);
  a = L1 * x1 * x1 + L2 * x2 * x2;
  b = L1 * x1 * y1 + L2 * x2 * y2;
  d = L1 * y1 * y1 + L2 * y2 * y2;
}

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
