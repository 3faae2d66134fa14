/*
 * Fits Gaussian mixtures to points and sorts the points into one class per component. em
 * alternates e_step, which shares each point out among the components, with m_step, which rebuilds
 * the components from those shares, until the likelihood stops gaining. em_with_k starts it from
 * random shares, and ems calls that with one component more each time until the gain is too small.
 * The clusterers then give each point to its most likely component; the Value forms compute on
 * converted numbers but return the caller's own point values.
 */
#include "geometry/em.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"
#include "core/random.h"
#include "geometry/eigen.h"
#include "geometry/logsum.h"

namespace caldrakit {

namespace {
[[noreturn]] void out_of_range(std::size_t i) {
  runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
}
}  // namespace

Value model_to_value(const Model& m) {
  return make_model(num_to_value(m.pi), num_vector_to_value(m.mu), matrix_to_value(m.sigma), num_to_value(m.log_pi),
                    matrix_to_value(m.sigma_inverse), num_to_value(m.log_determinant_sigma));
}

Model make_model_from(Num pi_, const NumVector& mu, const Matrix& sigma) {
  std::optional<Matrix> inverse = invert_matrix(sigma);
  // Both checks come before the logarithm and the dereference below, which need a positive
  // determinant and an existing inverse.
  if (!inverse) panic("EM: singular covariance matrix");
  Num det = determinant(sigma);
  if (!(det > Num(0))) panic("EM: covariance matrix is not positive definite");
  return Model{pi_, mu, sigma, Num(std::log(pi_.v)), *inverse, Num(std::log(det.v))};
}

Num log_likelihood(const NumVector& x, const Model& m) {
  NumVector d = v_(x, m.mu);
  // The constant with log 2π is left out. It is the same for every component, so it cancels in the
  // shares, but the totals compared in em and ems are without it. With log-pi 0, unit variance and
  // a distance of 2 the result is −0.5 · (0 + 4) = −2.
  return m.log_pi - Num(0.5) * (m.log_determinant_sigma + dot(d, m_times_v(m.sigma_inverse, d)));
}

std::pair<Num, Matrix> e_step(const Points& points, const Mixture& mixture) {
  std::size_t n = points.size(), k = mixture.size();
  Matrix z(n, NumVector(k));
  Num total;
  for (std::size_t i = 0; i < n; ++i) {
    NumVector l(k);
    for (std::size_t c = 0; c < k; ++c) l[c] = log_likelihood(points[i], mixture[c]);
    // The sum below starts from l[0], which an empty mixture does not have.
    if (k == 0) out_of_range(0);
    Num s = l[0];
    for (std::size_t c = 1; c < k; ++c) s = add_exp(s, l[c]);
    total = i == 0 ? s : total + s;
    // s is the logarithm of the summed likelihoods, so each row adds up to 1 but for rounding.
    // Likelihoods 0.3 and 0.1 give s = log 0.4 and shares 0.75 and 0.25. Staying in logarithms
    // until here keeps very small likelihoods from underflowing to zero.
    for (std::size_t c = 0; c < k; ++c) z[i][c] = Num(std::exp((l[c] - s).v));
  }
  return {total, z};
}

Mixture m_step(const Points& points, const Matrix& z, const NumVector& minima) {
  if (points.empty()) out_of_range(0);
  std::size_t k = matrix_columns(z), n = points.size();
  auto times = [](Num a, Num b) { return a * b; };
  Mixture out;
  for (std::size_t c = 0; c < k; ++c) {
    // nk is the number of points the component holds, counted in shares. For points 0 and 4 with
    // shares 0.25 and 0.75, nk is 1, the mean 3, the covariance 0.25 · 9 + 0.75 · 1 = 3 and the
    // weight 1 / 2.
    Num nk = matrix_ref(z, 0, c);
    for (std::size_t i = 1; i < n; ++i) nk = nk + matrix_ref(z, i, c);
    NumVector sum = k_times_v(z[0][c], points[0]);
    for (std::size_t i = 1; i < n; ++i) sum = v_plus(sum, k_times_v(matrix_ref(z, i, c), points[i]));
    Num reciprocal = Num(1) / nk;
    NumVector mu = k_times_v(reciprocal, sum);
    Matrix cov;
    for (std::size_t i = 0; i < n; ++i) {
      Matrix term = k_times_m(z[i][c], self_outer_product(times, v_(points[i], mu)));
      // cov begins as an empty matrix, so the first term has to replace it rather than be added to
      // it.
      cov = i == 0 ? term : m_plus(cov, term);
    }
    // A component that shrinks onto one point or a line has eigenvalues near zero; raising them to
    // positive minima keeps sigma invertible for make_model_from.
    Matrix sigma = clip_eigenvalues(k_times_m(reciprocal, cov), minima);
    out.push_back(make_model_from(nk / Num(std::int64_t(n)), mu, sigma));
  }
  return out;
}

std::pair<Num, Mixture> em(const Points& points, const NumVector& weights, const std::vector<NumVector>& means,
                           const std::vector<Matrix>& covariances, const NumVector& minima, Num jump, Num tolerance) {
  Mixture mixture;
  for (std::size_t c = 0; c < weights.size(); ++c) {
    // weights sets the number of components; a shorter list of means or covariances stops at its
    // first absent index.
    if (c >= means.size() || c >= covariances.size()) out_of_range(c);
    mixture.push_back(make_model_from(weights[c], means[c], covariances[c]));
  }
  Num previous(minus_infinity);
  bool climbing = true;
  while (true) {
    auto [ll, z] = e_step(points, mixture);
    // While climbing, any gain is enough to go on; afterwards the gain must exceed tolerance. With
    // jump 10 and tolerance 1, totals of −100, −97, −80 and −79.5 end climbing at −80 and stop at
    // −79.5, returning −80 with the mixture that scored −79.5.
    if (!((climbing && ll > previous) || ll > previous + tolerance)) return {previous, mixture};
    Mixture next = m_step(points, z, minima);
    if (climbing) {
      // A single component has a share of 1 in every point, so one m_step already settles it and
      // there is no slow climb to wait out.
      if (mixture.size() == 1)
        climbing = false;
      else if (previous.v != minus_infinity)
        climbing = ll < previous + jump;
    }
    previous = ll;
    mixture = std::move(next);
  }
}

// For x = 0.5 and a draw of 0.75 the result is 2 · 0.375 − 0.5 = 0.25.
Num noise(Num x) { return Num(2.0) * (x * Num(random_real())) - x; }

Matrix initial_z(std::size_t n, std::size_t k) {
  Matrix z(n, NumVector(k));
  Num share = Num(1) / Num(std::int64_t(k));
  for (std::size_t i = 0; i < n; ++i) {
    // One draw per entry, row by row; another loop order would hand the draws to different
    // entries.
    for (std::size_t c = 0; c < k; ++c) z[i][c] = share + noise(share);
    Num s = z[i][0];
    for (std::size_t c = 1; c < k; ++c) s = s + z[i][c];
    // The noise upsets the row sums, so each row is scaled back to a sum of 1, as e_step would
    // deliver it.
    Num reciprocal = Num(1) / s;
    for (std::size_t c = 0; c < k; ++c) z[i][c] = z[i][c] * reciprocal;
  }
  return z;
}

namespace {

std::pair<Num, Mixture> em_with_k(const Points& points, std::size_t k, const NumVector& minima, Num jump,
                                  Num tolerance) {
  Mixture start = m_step(points, initial_z(points.size(), k), minima);
  NumVector weights;
  std::vector<NumVector> means;
  std::vector<Matrix> covariances;
  // Only weight, mean and covariance are handed on; em derives the other fields again through
  // make_model_from.
  for (const Model& m : start) {
    weights.push_back(m.pi);
    means.push_back(m.mu);
    covariances.push_back(m.sigma);
  }
  return em(points, weights, means, covariances, minima, jump, tolerance);
}

// Equal as values: numbers by value and kind.
bool same_num(Num a, Num b) { return a.exact == b.exact && a.v == b.v; }
bool same_vector(const NumVector& a, const NumVector& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_num(a[i], b[i])) return false;
  return true;
}
bool same_matrix(const Matrix& a, const Matrix& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_vector(a[i], b[i])) return false;
  return true;
}

// Weights are not compared: two components with the same mean and covariance describe one cluster,
// however they split it.
bool has_twin_components(const Mixture& m) {
  for (std::size_t a = 0; a < m.size(); ++a)
    for (std::size_t b = a + 1; b < m.size(); ++b)
      if (same_vector(m[a].mu, m[b].mu) && same_matrix(m[a].sigma, m[b].sigma)) return true;
  return false;
}

std::vector<std::size_t> assignments(const Points& points, const Mixture& mixture) {
  Matrix z = e_step(points, mixture).second;
  std::vector<std::size_t> out;
  for (const NumVector& row : z) {
    std::size_t best = 0;
    for (std::size_t c = 1; c < row.size(); ++c)
      if (row[c] > row[best]) best = c;
    out.push_back(best);
  }
  return out;
}

std::vector<Points> group(const Points& points, const Mixture& mixture) {
  // One class per component, in mixture order; a component that wins no point keeps an empty
  // class.
  std::vector<Points> out(mixture.size());
  std::vector<std::size_t> a = assignments(points, mixture);
  for (std::size_t i = 0; i < points.size(); ++i) out[a[i]].push_back(points[i]);
  return out;
}

Value group_values(const Value& points, const Points& typed, const Mixture& mixture) {
  std::vector<std::vector<Value>> classes(mixture.size());
  std::vector<std::size_t> a = assignments(typed, mixture);
  // typed must hold the points in the same order as the vector, since the index found for one
  // picks the value from the other.
  for (std::size_t i = 0; i < typed.size(); ++i) classes[a[i]].push_back(vector_ref(points, std::int64_t(i)));
  std::vector<Value> out;
  for (const auto& c : classes) out.push_back(list_from(c));
  return list_from(out);
}

Points points_from_value(const Value& v) {
  Points out;
  for (const Value& p : vector_elements(v)) out.push_back(num_vector_from_value(p));
  return out;
}

}  // namespace

Mixture ems(const Points& points, const NumVector& minima, Num jump, Num tolerance, Num ratio) {
  Num previous_ll(minus_infinity);
  Mixture previous;
  for (std::size_t k = 1;; ++k) {
    auto [ll, mixture] = em_with_k(points, k, minima, jump, tolerance);
    // With ratio 0.05, going from −200 to −195 gains 5 / 200 = 0.025, so the smaller mixture is
    // returned. The first round has nothing to compare with, and a previous total of 0 cannot be
    // divided by.
    if (previous_ll.v != minus_infinity && previous_ll.v != 0.0 &&
        (ll - previous_ll) / num_abs(previous_ll) <= ratio)
      return previous;
    // One component has no twin, so previous is filled before it can be returned here.
    if (has_twin_components(mixture)) return previous;
    previous_ll = ll;
    previous = std::move(mixture);
  }
}

std::vector<Points> em_jj_clusterer(const Points& points, std::size_t k, const NumVector& minima, Num jump,
                                    Num tolerance) {
  return group(points, em_with_k(points, k, minima, jump, tolerance).second);
}

std::vector<Points> em_clusterer(const Points& points, const NumVector& minima, Num jump, Num tolerance,
                                 Num ratio) {
  return group(points, ems(points, minima, jump, tolerance, ratio));
}

Value em_clusterer(const Value& points, const Value& minima, const Value& jump, const Value& tolerance,
                   const Value& ratio) {
  Points typed = points_from_value(points);
  Mixture m = ems(typed, num_vector_from_value(minima), num_from_value(jump), num_from_value(tolerance),
                  num_from_value(ratio));
  return group_values(points, typed, m);
}

Value em_jj_clusterer(const Value& points, std::int64_t k, const Value& minima, const Value& jump,
                      const Value& tolerance) {
  Points typed = points_from_value(points);
  // k must be at least 1: initial_z divides by it, and the cast turns a negative number into a
  // huge count.
  Mixture m = em_with_k(typed, std::size_t(k), num_vector_from_value(minima), num_from_value(jump),
                        num_from_value(tolerance))
                  .second;
  return group_values(points, typed, m);
}

}  // namespace caldrakit
