#include "motion/likelihood.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "events/series.h"
#include "geometry/logsum.h"
#include "motion/psi.h"

namespace marlib {

using caldrakit::make_flonum;
using caldrakit::number_value;
using caldrakit::vector_length;
using caldrakit::vector_ref;

const double sqrt_two_pi = std::sqrt(2.0 * caldrakit::pi);
const double log_two_pi = std::log(2.0 * caldrakit::pi);

namespace {

void check_divisor(Num d) {
  if (d.v == 0.0) caldrakit::num_divide_by_zero(d.v, d.exact);
}

// The library's add-exp on doubles.
double add_exp(double e1, double e2) { return caldrakit::add_exp(Num(e1), Num(e2)).v; }

// log-sum of f(0) .. f(n − 1), accumulated from n − 1 down to 0.
template <class F>
double log_sum(F f, std::size_t n) {
  if (n == 0) return caldrakit::minus_infinity;
  double running = f(n - 1);
  for (std::size_t i = n - 1; i-- > 0;) running = add_exp(f(i), running);
  return running;
}

}  // namespace

// ---------------------------------------------------------------------------
// Densities.

double log_univariate_gaussian(double x, double mean, Num sigma) {
  check_divisor(sigma);
  double z = (x - mean) / sigma.v;
  return -0.5 * (z * z) - std::log(sigma.v * sqrt_two_pi);
}

double log_d_univariate_gaussian_d_x(double x, double mean, Num sigma) {
  double l = log_univariate_gaussian(x, mean, sigma);
  return l + std::log((mean - x) / (sigma.v * sigma.v));
}

double lbessi0(double x) {
  double a = std::fabs(x);
  if (a < 3.75) {
    double y = x / 3.75;
    y *= y;
    return std::log(1.0 +
                    y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813))))));
  }
  double y = 3.75 / a;
  double p = 0.39894228 +
             y * (0.01328592 +
                  y * (0.00225319 +
                       y * (-0.00157565 +
                            y * (0.00916281 + y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377)))))));
  return a - 0.5 * std::log(a) + std::log(p);
}

double log_von_mises(double x, double mean, double kappa) {
  return kappa * std::cos(x - mean) - log_two_pi - lbessi0(kappa);
}

double log_d_von_mises_d_x(double x, double mean, double kappa) {
  return log_von_mises(x, mean, kappa) + std::log(0.0 - kappa * std::sin(x - mean));
}

// ---------------------------------------------------------------------------
// Flat matrices.

FeatureMatrix feature_matrix_of_value(const Value& m) {
  FeatureMatrix r;
  r.rows = int(vector_length(m));
  r.cols = r.rows == 0 ? 0 : int(vector_length(vector_ref(m, 0)));
  r.values.resize(std::size_t(r.rows) * std::size_t(r.cols));
  for (int t = 0; t < r.rows; ++t) {
    const Value& row = vector_ref(m, t);
    for (int i = 0; i < r.cols; ++i) r.at(t, i) = number_value(vector_ref(row, i));
  }
  return r;
}

// ---------------------------------------------------------------------------
// The scoring model.

ScoringModel scoring_model(const Value& parameters, const Value& a, const Value& b, std::size_t cols) {
  ScoringModel s;
  s.uu = vector_length(b);
  s.cols = cols;
  s.a.resize(s.uu * s.uu);
  s.log_a.resize(s.uu * s.uu);
  for (std::size_t v = 0; v < s.uu; ++v) {
    const Value& row = vector_ref(a, std::int64_t(v));
    for (std::size_t u = 0; u < s.uu; ++u) {
      s.a[v * s.uu + u] = number_value(vector_ref(row, std::int64_t(u)));
      s.log_a[v * s.uu + u] = std::log(s.a[v * s.uu + u]);
    }
  }
  s.b.resize(s.uu);
  s.log_b.resize(s.uu);
  for (std::size_t u = 0; u < s.uu; ++u) {
    s.b[u] = number_value(vector_ref(b, std::int64_t(u)));
    s.log_b[u] = std::log(s.b[u]);
  }
  static const Value continuous = caldrakit::intern("CONTINUOUS"), radial = caldrakit::intern("RADIAL");
  s.density.resize(s.uu * cols);
  for (std::size_t u = 0; u < s.uu; ++u) {
    const Value& row = vector_ref(parameters, std::int64_t(u));
    for (std::size_t i = 0; i < cols; ++i) {
      const Value& entry = vector_ref(row, std::int64_t(i));
      const Value& type = caldrakit::car(entry);
      if (type != continuous && type != radial) caldrakit::fuck_up();
      ColumnDensity& d = s.density[u * cols + i];
      d.radial = type == radial;
      d.p0 = number_value(caldrakit::car(caldrakit::cdr(entry)));
      d.p1 = caldrakit::num_from_value(caldrakit::car(caldrakit::cdr(caldrakit::cdr(entry))));
    }
  }
  return s;
}

ScoringModel scoring_model_of_psi(const Value& psi, std::size_t cols) {
  const Value& parameters = psi_parameters(psi);
  return scoring_model(parameters, psi_a(psi), psi_b(psi), cols);
}

double log_density(const ColumnDensity& d, double x) {
  return d.radial ? log_von_mises(x, d.p0, d.p1.v) : log_univariate_gaussian(x, d.p0, d.p1);
}

// ---------------------------------------------------------------------------
// The forward algorithm.

namespace {

// Log forward variables alpha[t * uu + u] and emissions of the same shape.
struct Forward {
  std::vector<double> alpha, emission;
};

double row_emission(const ScoringModel& s, const FeatureMatrix& m, int t, std::size_t u) {
  double e = 0.0;
  const ColumnDensity* d = &s.density[u * s.cols];
  for (int i = m.cols; i-- > 0;) e = e + log_density(d[i], m.at(t, i));
  return e;
}

// The prefix of state u at row t > 0 from the alphas of row t − 1.
double prefix(const ScoringModel& s, const double* previous, std::size_t u) {
  return log_sum([&](std::size_t v) { return previous[v] + s.log_a[v * s.uu + u]; }, s.uu);
}

// Rows `from` .. T − 1 of the forward pass; the rows before are taken as
// they stand.  The emissions are computed for the rows before `kept` and
// taken as they stand from there on.
void forward_rows(const ScoringModel& s, const FeatureMatrix& m, int from, Forward& f, int kept) {
  const std::size_t uu = s.uu;
  for (int t = from; t < m.rows; ++t)
    for (std::size_t u = 0; u < uu; ++u) {
      const std::size_t at = std::size_t(t) * uu + u;
      double p = t == 0 ? s.log_b[u] : prefix(s, &f.alpha[at - u - uu], u);
      if (t < kept) f.emission[at] = row_emission(s, m, t, u);
      f.alpha[at] = p + f.emission[at];
    }
}

Forward forward(const ScoringModel& s, const FeatureMatrix& m) {
  Forward f;
  f.alpha.resize(std::size_t(m.rows) * s.uu);
  f.emission.resize(std::size_t(m.rows) * s.uu);
  forward_rows(s, m, 0, f, m.rows);
  return f;
}

double row_log_sum(const ScoringModel& s, const std::vector<double>& alpha, std::size_t t) {
  return log_sum([&](std::size_t u) { return alpha[t * s.uu + u]; }, s.uu);
}

// The score of a finished pass: log-sum over the last row, divided by I.
double result(const ScoringModel& s, const FeatureMatrix& m, const std::vector<double>& alpha) {
  double total = m.rows == 0 ? caldrakit::minus_infinity : row_log_sum(s, alpha, std::size_t(m.rows) - 1);
  return total / double(m.cols);
}

void check_columns(const FeatureMatrix& m) {
  if (m.cols == 0) caldrakit::num_divide_by_zero(0.0, true);
}

// The derivative of the log density of x under d.
double d_log_density(const ColumnDensity& d, double x) {
  if (d.radial) return -d.p1.v * std::sin(x - d.p0);
  return (d.p0 - x) / (d.p1.v * d.p1.v);
}

}  // namespace

double log_likelihood_of_feature_matrix(const ScoringModel& s, const FeatureMatrix& m) {
  check_columns(m);
  Forward f = forward(s, m);
  return result(s, m, f.alpha);
}

// Differentiating the forward recursion with respect to m(t1, i1) gives
// D(u, t1) = P(u, t1) g(u, t1, i1) and D(u, t) = E(u, t) sum_v D(v, t − 1)
// A(v, u) for t > t1; the entry is sum_u D(u, T − 1) / (I sum_u P(u, T − 1)).
// The map from D(., t1) to that entry is linear, so it is carried backwards
// once for all entries: with c_t the log of sum_u P(u, t), the scaled
// variables w(v, T − 1) = 1 and w(v, t − 1) = sum_u A(v, u) E(u, t)
// exp(c_{t−1} − c_t) w(u, t) make the entry sum_u exp(alpha(u, t1) − c_t1)
// g(u, t1, i1) w(u, t1) / I.  Every term stays of moderate size and keeps
// its sign.
FeatureMatrix d_log_likelihood_of_feature_matrix_d_feature_matrix(const ScoringModel& s, const FeatureMatrix& m) {
  check_columns(m);
  const std::size_t uu = s.uu, T = std::size_t(m.rows), I = std::size_t(m.cols);
  Forward f = forward(s, m);
  std::vector<double> c(T);
  for (std::size_t t = 0; t < T; ++t) c[t] = row_log_sum(s, f.alpha, t);
  std::vector<double> w(T * uu, 1.0);
  for (std::size_t t = T; t-- > 1;)
    for (std::size_t v = 0; v < uu; ++v) {
      double sum = 0.0;
      for (std::size_t u = 0; u < uu; ++u)
        sum += s.a[v * uu + u] * std::exp(f.emission[t * uu + u] + c[t - 1] - c[t]) * w[t * uu + u];
      w[(t - 1) * uu + v] = sum;
    }
  FeatureMatrix g{m.rows, m.cols, std::vector<double>(T * I)};
  std::vector<double> weight(uu);
  for (std::size_t t = 0; t < T; ++t) {
    for (std::size_t u = 0; u < uu; ++u) weight[u] = std::exp(f.alpha[t * uu + u] - c[t]) * w[t * uu + u];
    for (std::size_t i = 0; i < I; ++i) {
      double sum = 0.0;
      for (std::size_t u = 0; u < uu; ++u) sum += weight[u] * d_log_density(s.density[u * I + i], m.values[t * I + i]);
      g.values[t * I + i] = sum / double(I);
    }
  }
  return g;
}

// Each entry is scored on a copy of the matrix that differs in that entry
// alone.  The rows before it give the same forward variables as the
// unchanged matrix and the rows after it the same emissions, so the pass
// is resumed at the entry's row with only that row's emissions new; the
// arithmetic is that of a whole pass.
FeatureMatrix numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(const ScoringModel& s,
                                                                       const FeatureMatrix& m, Num delta) {
  check_columns(m);
  Forward base = forward(s, m);
  double l0 = result(s, m, base.alpha);
  FeatureMatrix g{m.rows, m.cols, std::vector<double>(m.values.size())};
  if (m.values.empty()) return g;
  check_divisor(delta);
  FeatureMatrix changed = m;
  Forward f = base;
  for (int t = 0; t < m.rows; ++t) {
    // Row t − 1 is the unchanged matrix's again.
    if (t > 0)
      for (std::size_t u = 0; u < s.uu; ++u) {
        const std::size_t at = std::size_t(t - 1) * s.uu + u;
        f.alpha[at] = base.alpha[at];
        f.emission[at] = base.emission[at];
      }
    for (int i = 0; i < m.cols; ++i) {
      double old = changed.at(t, i);
      changed.at(t, i) = old + delta.v;
      forward_rows(s, changed, t, f, t + 1);
      g.at(t, i) = (result(s, changed, f.alpha) - l0) / delta.v;
      changed.at(t, i) = old;
    }
  }
  return g;
}

double log_likelihood_of_feature_matrix(const Value& psi, const Value& m) {
  FeatureMatrix flat = feature_matrix_of_value(m);
  return log_likelihood_of_feature_matrix(scoring_model_of_psi(psi, std::size_t(flat.cols)), flat);
}

Value d_log_likelihood_of_feature_matrix_d_feature_matrix(const Value& psi, const Value& m) {
  FeatureMatrix flat = feature_matrix_of_value(m);
  return feature_matrix_to_value(
      d_log_likelihood_of_feature_matrix_d_feature_matrix(scoring_model_of_psi(psi, std::size_t(flat.cols)), flat));
}

Value numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(const Value& psi, const Value& m) {
  FeatureMatrix flat = feature_matrix_of_value(m);
  return feature_matrix_to_value(
      numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(scoring_model_of_psi(psi, std::size_t(flat.cols)), flat,
                                                                  delta_step()));
}

double log_likelihood_of_ellipse_movie(const Value& psi, const EllipseMovie& movie) {
  FeatureMatrix m = feature_matrix(movie, feature_set_of(psi_features(psi)));
  return log_likelihood_of_feature_matrix(scoring_model_of_psi(psi, std::size_t(m.cols)), m);
}

double log_likelihood_of_ellipse_movie(const Value& psi, const Value& movie) {
  psi_features(psi);
  return log_likelihood_of_ellipse_movie(psi, feature_movie_of(movie));
}

Value d_log_likelihood_of_ellipse_movie_d_ellipse_movie(const Value& psi, const Value& movie) {
  FeatureSet features = feature_set_of(psi_features(psi));
  EllipseMovie mv = feature_movie_of(movie);
  FeatureMatrix m = feature_matrix(mv, features);
  FeatureMatrix g = numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(
      scoring_model_of_psi(psi, std::size_t(m.cols)), m, delta_step());
  DerivativeMatrix d = derivative_matrix(mv, features);
  // Field by field, the sum over rows (last first) of the sums over columns
  // (last first) of the entry's gradient times its partial, each sum
  // starting from 0.0.
  std::vector<Value> frames;
  frames.reserve(std::size_t(mv.frames));
  for (int f = 0; f < mv.frames; ++f) {
    std::vector<Value> objects;
    for (int k = 0; k < mv.kk; ++k) {
      EllipseD total;
      for (int t = m.rows; t-- > 0;) {
        EllipseD row;
        for (int n = m.cols; n-- > 0;) {
          double x = g.at(t, n);
          EllipseD p = d.entry(f, k, t, n);
          row.x0 += x * p.x0;
          row.y0 += x * p.y0;
          row.t0 += x * p.t0;
          row.a += x * p.a;
          row.b += x * p.b;
        }
        total.x0 += row.x0;
        total.y0 += row.y0;
        total.t0 += row.t0;
        total.a += row.a;
        total.b += row.b;
      }
      objects.push_back(partial_to_value(total));
    }
    frames.push_back(caldrakit::list_from(objects));
  }
  return caldrakit::make_vector(std::move(frames));
}

Num delta_step() {
  if (!caldrakit::number_p(delta)) caldrakit::runtime_error("*DELTA*", "Argument is not a NUMBER: ~s", delta);
  return caldrakit::num_from_value(delta);
}

// ---------------------------------------------------------------------------
// Ellipse arithmetic.

namespace {
using caldrakit::ellipse_a;
using caldrakit::ellipse_b;
using caldrakit::ellipse_t0;
using caldrakit::ellipse_x0;
using caldrakit::ellipse_y0;
using caldrakit::make_ellipse;
}  // namespace

Value e_plus(const Value& e1, const Value& e2) {
  using caldrakit::add;
  return make_ellipse(add(ellipse_x0(e1), ellipse_x0(e2)), add(ellipse_y0(e1), ellipse_y0(e2)),
                      add(ellipse_t0(e1), ellipse_t0(e2)), add(ellipse_a(e1), ellipse_a(e2)),
                      add(ellipse_b(e1), ellipse_b(e2)));
}

Value k_times_e(const Value& k, const Value& e) {
  using caldrakit::mul;
  return make_ellipse(mul(k, ellipse_x0(e)), mul(k, ellipse_y0(e)), mul(k, ellipse_t0(e)), mul(k, ellipse_a(e)),
                      mul(k, ellipse_b(e)));
}

Value sum_ellipse(const std::function<Value(std::int64_t)>& f, std::int64_t n) {
  Value sum = make_ellipse(make_flonum(0.0), make_flonum(0.0), make_flonum(0.0), make_flonum(0.0), make_flonum(0.0));
  for (std::int64_t i = n - 1; i >= 0; --i) sum = e_plus(sum, f(i));
  return sum;
}

Value sum_ellipse(const Value& procedure, const Value& n) {
  return sum_ellipse([&](std::int64_t i) { return caldrakit::call(procedure, {Value(i)}); },
                     caldrakit::integer_value(n));
}

}  // namespace marlib
