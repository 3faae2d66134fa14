// Hidden Markov models in log space: a model of uu states whose
// observations are vectors of ii features, each state with its own feature
// model.  Every probability is held as its natural logarithm (minus infinity
// for 0) and added with add_exp, so long sequences need no scaling.  The
// forward algorithm scores a sequence, the Viterbi algorithm decodes its
// most probable state path, and one Baum-Welch step at a time re-estimates
// the model from several sequences.
//
// An observation matrix has ii rows, one per feature, and tt ≥ 1 columns,
// one per time step.
//
// Process-wide and reused by every call: the forward-backward work arrays
// (which only grow) and the re-estimation work, which is kept for the
// matrix table it was built for (known by the table's serial number) while
// the counts allow; force_init_globals forgets it.  One scoring, decoding or
// re-estimation runs at a time.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "motion/arrays.h"
#include "motion/ffm.h"

namespace marlib::native {

// The transition part: a[u][v] = ln P(v next | u now), b[u] = ln P(u first).
struct HMM {
  RMat a;
  RVec b;
  int uu = 0;
};

struct Model {
  std::unique_ptr<HMM> hmm;
  std::vector<std::unique_ptr<FFM>> ffm;  // one per state, all with the same ii
  int uu = 0;
};

// ---------------------------------------------------------------------------
// The model API.

// Unset probabilities and parameters, every feature undefined.  An ii, then
// a uu, below 1 panics with "allocModel(): %s must be>0".
std::unique_ptr<Model> allocModel(int ii, int uu);
// Feature i Gaussian (initial standard deviation sigma) or von Mises in
// every state.
void defineContFeat(Model* m, int i, double sigma);
void defineRadialFeat(Model* m, int i);
// Starting point for training: uniform (random = 0) or random probabilities,
// only to the state itself and higher states when upper is nonzero, then
// random feature parameters in state order.
void randomiseModel(Model* m, int upper, int random);
// ln P(data | m) divided by ii.
double logLike(Model* m, const RMat& data);
// The Viterbi path, one state per column.
std::vector<int> best_state_sequence(Model* m, const RMat& data);
// One Baum-Welch step over slots 0 .. n − 1 of the table; returns the total
// ln P of the n sequences under the model as it was before the step.
double update(Model* m, RMatVector& data, int n);
void force_init_globals();
void print_model(const Model* m);  // displayModel on standard output
void displayModel(std::FILE* stream, const Model* m);
void freeModel(std::unique_ptr<Model> m);

int model_ii(const Model* m);
int model_uu(const Model* m);
int model_feature_type(const Model* m, int i);
double model_parameter(const Model* m, int u, int i, int n);
void set_model_parameter(Model* m, int u, int i, int n, double value);
double model_a(const Model* m, int u, int v);
void set_model_a(Model* m, int u, int v, double p);
double model_b(const Model* m, int u);
void set_model_b(Model* m, int u, double p);

// ---------------------------------------------------------------------------
// The transition part and the passes over one sequence.  L holds the
// observation log-likelihoods of each state, L[u][t].

std::unique_ptr<HMM> allocHMM(int uu);
void copyHMM(HMM* dst, const HMM* src);
void zeroHMM(HMM* hmm);
void constantHMM(HMM* hmm, int upper);
void randomiseHMM(HMM* hmm, int upper);
void normaliseHMM(HMM* hmm);
void displayHMM(std::FILE* stream, const HMM* hmm);
void appendHMM(std::string& out, const HMM* hmm);

void HMM_initGlobals(int uu, int tt);
void HMM_calcAlphas(const HMM* hmm, std::span<const RVec> L);
void HMM_calcDeltas(const HMM* hmm, std::span<const RVec> L);
double HMM_logL(const HMM* hmm, std::span<const RVec> L);
std::vector<int> HMM_best_state_sequence(const HMM* hmm, std::span<const RVec> L);
// Adds one sequence's expected counts to acc and turns gamma into the state
// posteriors; returns ln P of the sequence.
double HMM_updateModel(const HMM* hmm, HMM* acc, std::span<const RVec> L, std::span<RVec> gamma);

// The warning tolerance on the log of the total initial-state posterior.
inline constexpr double g_HMM_errorSumTol = 0.01;

}  // namespace marlib::native
