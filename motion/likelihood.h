// Scoring feature matrices and ellipse movies under a psi record on library
// values, without the native model library, and the gradients of that
// score.
//
// The densities are the Gaussian and the von Mises densities with the exact
// constants sqrt(2 pi) and log(2 pi) (the native library truncates them, so
// the two scorers differ by design in the seventh digit or so).  The forward
// algorithm works in log space with the library's add-exp, summing
// predecessors from the highest state down and a row's emissions from the
// last column down, and reports the log-likelihood divided by the number of
// columns.
//
// A zero standard deviation, a zero *delta* and a matrix without columns are
// divisions by zero: "***** / Divisor is equal to 0: ~s", status 1.
//
// Feature matrices are flat (motion/feature_matrix.h); their library form
// (a vector of row vectors) is converted at the edges.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/ellipse.h"
#include "motion/feature_matrix.h"

namespace marlib {

using caldrakit::Num;
using caldrakit::Value;

// sqrt(2 pi) and log(2 pi).
extern const double sqrt_two_pi;
extern const double log_two_pi;

// *delta*, the step of the forward-difference gradient, is the variable
// `delta` that the event filter shares (default 1e-11).

// ---------------------------------------------------------------------------
// Densities, natural logarithms throughout.

double log_univariate_gaussian(double x, double mean, Num sigma);
// log of the x-derivative of the normal density: minus infinity at x = mean,
// NaN above it.
double log_d_univariate_gaussian_d_x(double x, double mean, Num sigma);
// log I0(x) by the polynomial approximations 9.8.1 (|x| < 3.75) and 9.8.2 of
// Abramowitz and Stegun, in double precision.
double lbessi0(double x);
double log_von_mises(double x, double mean, double kappa);
double log_d_von_mises_d_x(double x, double mean, double kappa);

// ---------------------------------------------------------------------------
// Feature matrices of the library.

// A matrix of the library (a vector of row vectors of numbers) as a flat
// one; feature_matrix_to_value converts back.  The columns are those of row
// 0; a shorter row stops with the vector-index error, any non-number with
// the number conversion's.
FeatureMatrix feature_matrix_of_value(const Value& m);

// ---------------------------------------------------------------------------
// The densities, transitions and initial probabilities of a psi, read for
// the first `cols` feature columns of each state.

struct ColumnDensity {
  bool radial = false;
  double p0 = 0.0;  // mean or mean direction
  Num p1;           // standard deviation or concentration
};

struct ScoringModel {
  std::size_t uu = 0, cols = 0;
  std::vector<double> a, b;          // probabilities: a[v * uu + u], b[u]
  std::vector<double> log_a, log_b;  // their logarithms
  std::vector<ColumnDensity> density;  // density[u * cols + i]
};

// From a psi's parameters, a and b: uu is the length of b; an entry of any
// type other than CONTINUOUS or RADIAL stops with "This shouldn't happen";
// a state with fewer than `cols` entries with the vector-index error.
ScoringModel scoring_model(const Value& parameters, const Value& a, const Value& b, std::size_t cols);
ScoringModel scoring_model_of_psi(const Value& psi, std::size_t cols);

// The log density of x under one column's density.
double log_density(const ColumnDensity& d, double x);

// ---------------------------------------------------------------------------
// The forward algorithm and its gradients.

double log_likelihood_of_feature_matrix(const ScoringModel& model, const FeatureMatrix& m);
// The exact gradient: entry (t, i) is the partial derivative of the
// log-likelihood with respect to m(t, i).
FeatureMatrix d_log_likelihood_of_feature_matrix_d_feature_matrix(const ScoringModel& model, const FeatureMatrix& m);
// The same by forward differences with step delta.
FeatureMatrix numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(const ScoringModel& model,
                                                                       const FeatureMatrix& m, Num delta);

// Library forms: a psi record and a matrix of the library.
double log_likelihood_of_feature_matrix(const Value& psi, const Value& m);
Value d_log_likelihood_of_feature_matrix_d_feature_matrix(const Value& psi, const Value& m);
Value numeric_d_log_likelihood_of_feature_matrix_d_feature_matrix(const Value& psi, const Value& m);

// The library scorer of a psi on an ellipse movie: the log-likelihood of
// its feature matrix (for the psi's features).  The movie's number of
// ellipses is not compared with the psi's.
double log_likelihood_of_ellipse_movie(const Value& psi, const Value& movie);
double log_likelihood_of_ellipse_movie(const Value& psi, const EllipseMovie& movie);
// The gradient of that score with respect to every field of every ellipse,
// through the forward-difference gradient of the feature matrix: a vector
// over frames of lists over objects of ellipse records.
Value d_log_likelihood_of_ellipse_movie_d_ellipse_movie(const Value& psi, const Value& movie);

// *delta* as a number ("Argument is not a NUMBER" for anything else).
Num delta_step();

// ---------------------------------------------------------------------------
// Ellipse arithmetic: ellipse records as five-component vectors, in the
// generic arithmetic of values.

Value e_plus(const Value& e1, const Value& e2);
Value k_times_e(const Value& k, const Value& e);
// f(n − 1) + ... + f(0), starting from the ellipse of five 0.0 fields.
Value sum_ellipse(const std::function<Value(std::int64_t)>& f, std::int64_t n);
// The same with a procedure value of one integer.
Value sum_ellipse(const Value& procedure, const Value& n);

}  // namespace marlib
