// Gaussian-mixture clustering by expectation-maximisation.  em_clusterer
// grows the number of components from one until another no longer pays;
// em_jj_clusterer uses a given number.
#pragma once

#include <utility>
#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"
#include "geometry/matrix.h"

namespace caldrakit {

// One component of a mixture.  The derived fields are computed once, when
// the model is made.
struct Model {
  Num pi;
  NumVector mu;
  Matrix sigma;  // already clipped from below in its eigenvalues
  Num log_pi;
  Matrix sigma_inverse;
  Num log_determinant_sigma;
};
using Mixture = std::vector<Model>;
using Points = std::vector<NumVector>;

#define CALDRA_MODEL_FIELDS(F, R)                                                                        \
  F(R, pi, "pi") F(R, mu, "mu") F(R, sigma, "sigma") F(R, log_pi, "log-pi") F(R, sigma_inverse, "sigma-inverse") \
      F(R, log_determinant_sigma, "log-determinant-sigma")
CALDRA_DEFINE_RECORD(model, "model", CALDRA_MODEL_FIELDS)

Value model_to_value(const Model& m);

// The model of weight pi, mean mu and covariance sigma with its derived
// fields.  A covariance that cannot be inverted (minima of zero or below)
// stops with the panic "EM: singular covariance matrix", one without a
// positive determinant with "EM: covariance matrix is not positive
// definite".
Model make_model_from(Num pi, const NumVector& mu, const Matrix& sigma);

// log-pi − 0.5·(log-determinant-sigma + (x−mu)·(sigma-inverse·(x−mu))).
Num log_likelihood(const NumVector& x, const Model& m);
// The total log-likelihood and the N×K responsibilities.
std::pair<Num, Matrix> e_step(const Points& points, const Mixture& mixture);
Mixture m_step(const Points& points, const Matrix& z, const NumVector& minima);
// The log-likelihood before the last m-step, and the mixture evaluated last.
std::pair<Num, Mixture> em(const Points& points, const NumVector& weights, const std::vector<NumVector>& means,
                           const std::vector<Matrix>& covariances, const NumVector& minima, Num jump, Num tolerance);
// x·(2u − 1) for one random draw u, computed as 2.0·(x·u) − x.
Num noise(Num x);
Matrix initial_z(std::size_t n, std::size_t k);
Mixture ems(const Points& points, const NumVector& minima, Num jump, Num tolerance, Num ratio);
// For each component, the points assigned to it, in input order.
std::vector<Points> em_jj_clusterer(const Points& points, std::size_t k, const NumVector& minima, Num jump,
                                    Num tolerance);
std::vector<Points> em_clusterer(const Points& points, const NumVector& minima, Num jump, Num tolerance,
                                 Num ratio);

// Generic forms: points a vector of point vectors; the result a list of
// lists of the same point values.
Value em_clusterer(const Value& points, const Value& minima, const Value& jump, const Value& tolerance,
                   const Value& ratio);
Value em_jj_clusterer(const Value& points, std::int64_t k, const Value& minima, const Value& jump,
                      const Value& tolerance);

}  // namespace caldrakit
