// Training hidden Markov motion models on ellipse movies, converting them
// between psi records and native models, scoring, decoding, and classifying
// or ranking a movie against several psis while trying orders of its
// objects.
//
// Training re-estimates a native model by Baum-Welch steps from random
// starting points (restarts) and keeps the best converged one.  Every
// movie's observation matrix is built once per call and reused by every
// restart and step; the two models (the working one and the best so far)
// change places on a strictly better restart.
//
// Native objects are reached by the bridge's handles (motion/native_bridge.h); every
// operation frees what it makes, except the model that train_model returns.
//
// Library panics (status 255): "Nan result", "No model has same number of
// ellipses as movie", "Model and movie have different numbers of ellipses",
// "BEST-STATES: movie has zero length", "Unrecognized feature type".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/operations.h"
#include "core/search.h"
#include "core/value.h"
#include "motion/features.h"
#include "motion/likelihood.h"

namespace marlib {

using caldrakit::Cont;
using caldrakit::Flow;

// *verbose?*: the correspondence search prints its progress when true.
extern bool verbose_p;

#define MARLIB_MATCH_FIELDS(F, R) F(R, psi, "psi") F(R, log_likelihood, "log-likelihood") F(R, permutation, "permutation")
CALDRA_DEFINE_RECORD(match, "match", MARLIB_MATCH_FIELDS)

#define MARLIB_STATE_SEQUENCE_FIELDS(F, R) F(R, states, "states") F(R, deltas, "deltas")
CALDRA_DEFINE_RECORD(state_sequence, "state-sequence", MARLIB_STATE_SEQUENCE_FIELDS)

// ---------------------------------------------------------------------------
// psi records and native models.

int psi_ii(const Value& psi);  // the length of row 0 of the parameters
int psi_uu(const Value& psi);  // the number of rows of the parameters
// The handle of a new native model with the psi's types, probabilities and
// parameters (every Gaussian declared with the initial deviation 100.0).
Value psi_to_model(const Value& psi);
Value model_to_psi(const Value& name, const Value& features, const Value& kk, const Value& model);

// ---------------------------------------------------------------------------
// Scoring and decoding.

// The run-length form of the Viterbi path of n rows.
Value best_states(const Value& n, const Value& model, const Value& observations);
Value best_state_sequence_of_ellipse_movie(const Value& psi, const Value& movie);
// "0 -5-> 2 -9-> 1": each change as "state -frame-> ", the frame being
// delta + offset + 2, lines broken before a piece that would pass 75
// characters.
std::string format_state_sequence(const Value& s, const Value& offset);
// The native scorer: the forward log-likelihood per feature.
double c_log_likelihood_of_ellipse_movie(const Value& psi, const Value& movie);
// The sum of model-log-likelihood over a list of observation matrices.
double rmats_log_likelihood(const Value& model, const Value& matrices);

// ---------------------------------------------------------------------------
// Object orders.

// Frame f of the result lists the ellipses at positions p[0], p[1], ... of
// frame f of the movie.
Value apply_permutation(const Value& permutation, const Value& movie);
// Pairwise, up to the end of the list of permutations.
Value apply_permutations(const Value& permutations, const Value& movies);

// A permutation generator: given the psi's number of ellipses m and the
// movie's k, it delivers each object order to try (a list of movie indices)
// and fails when there is none or no further one.
using PermutationGenerator = std::function<Flow(std::int64_t m, std::int64_t k, Cont<const Value&> yield)>;

// The identity when m = k; every permutation of 0 .. k − 1 when m = k, the
// identity first; every permutation of every m-subset, subsets keeping
// earlier indices first.
Flow a_permutation1(std::int64_t m, std::int64_t k, Cont<const Value&> yield);
Flow a_permutation2(std::int64_t m, std::int64_t k, Cont<const Value&> yield);
Flow a_permutation3(std::int64_t m, std::int64_t k, Cont<const Value&> yield);

// A generator given as a library value: a-permutation1, -2 or -3 as the
// console names them, or any procedure of (m k) that delivers each
// candidate as a value of the search (a choice point, or a console closure
// that makes choices) and fails when it has no further one.
PermutationGenerator permutation_generator_of(const Value& generator, std::string_view op);
// The three generators as nondeterministic procedures of (m k): the
// function (for the console's operations) and the procedure values that
// stand for them.
caldrakit::NondeterministicFn permutation_generator_function(int which);
const Value& permutation_generator_value(int which);

Value classify_ellipse_movie(const Value& psis, const Value& movie, const PermutationGenerator& generator);
Value rank_ellipse_movie(const Value& psis, const Value& movie, const PermutationGenerator& generator);

// ---------------------------------------------------------------------------
// Training.

struct TrainingOptions {
  int kk = 1, uu = 1;
  Value features;
  bool upper_triangular = false, random = false;
  double min_iterations = 0;
  std::optional<double> max_iterations;  // none: no limit
  double tolerance = 0;
  std::int64_t restarts = 0;
};

// The nine arguments after the movies, as the library passes them.
TrainingOptions training_options_of(const Value& kk, const Value& uu, const Value& features,
                                    const Value& upper_triangular, const Value& random, const Value& min_iterations,
                                    const Value& max_iterations, const Value& tolerance, const Value& restarts,
                                    std::string_view op);

struct TrainedModel {
  Value model;  // the handle of the native model, owned by the caller
  double log_likelihood;
};

// Every movie must have kk ellipses per frame and three frames or more.
TrainedModel train_model_and_log_likelihood(const Value& movies, const TrainingOptions& options);
Value train_model(const Value& movies, const TrainingOptions& options);
double train_log_likelihood(const Value& movies, const TrainingOptions& options);

}  // namespace marlib
