/*
 * Trains, scores and decodes hidden Markov models whose states each own a set of feature
 * densities. Probabilities are kept as logarithms, so products become sums and sums go through
 * add_exp or sumOfLogs. Scoring and decoding first turn the data into one log-likelihood vector
 * per state and then run the forward or the Viterbi pass; update does the same for each sequence,
 * collects expected counts in g_acc and posteriors in g_gamma, and only then rewrites transitions
 * and densities. A model must be allocated, have its features defined and its parameters set or
 * drawn before any of this. The passes share file-level work arrays, so they must not overlap.
 */
#include "motion/hmm.h"

#include <cmath>
#include <limits>

#include "core/printer.h"
#include "motion/native_math.h"
#include "motion/random.h"

namespace marlib::native {

namespace {

// The logarithm of probability 0, and the starting value of every running log sum and maximum
// here.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The forward-backward work arrays: at least uu rows and tt columns.
// g_deltav holds the Viterbi back-pointers.  (The pair posteriors are summed
// as they are made, so they need no array of their own.)
std::unique_ptr<RMat> g_alpha, g_beta, g_delta, g_deltav;

// The re-estimation work: g_logL[s][u] and g_gamma[s][u] for sequence s and
// state u, g_gamma_r[u][s] the same posterior vectors by state first; built
// for g_ll sequences and g_uu states of the table with serial g_lastData.
std::vector<std::vector<RVec>> g_logL, g_gamma;
// These pointers lead into g_gamma, so they hold only until g_gamma is next rebuilt; initGlobals
// renews both together. They give FFM_maximise one state's weights across sequences without
// copying.
std::vector<std::vector<RVec*>> g_gamma_r;
int g_ll = 0, g_uu = 0;
std::uint64_t g_lastData = 0;  // no table has serial 0
// The expected counts of the step in progress.
std::unique_ptr<HMM> g_acc;

int states_to_print(int uu) { return uu < 10 ? uu : 10; }

// The observation log-likelihoods: one per state, all of one length.
int sequence_length(const HMM* hmm, std::span<const RVec> L, const char* routine) {
  // Only the first uu vectors are used; more are allowed.
  require(L.size() >= std::size_t(hmm->uu), routine, "nL>=hmm->uu");
  int tt = L[0].x;
  require(tt > 0, routine, "tt>0");
  for (int u = 0; u < hmm->uu; ++u) require(L[std::size_t(u)].x == tt, routine, "((logL[u])->x)==tt");
  return tt;
}

// A model is scored, decoded or re-estimated only when everything in it has
// been set: every feature defined, every parameter and probability a number
// (minus infinity being the probability 0).
void require_set(const Model* m, const char* routine) {
  require(m != nullptr && m->uu > 0 && m->hmm != nullptr, routine, "m!=((void *)0)&&m->uu>0");
  const HMM& h = *m->hmm;
  for (int u = 0; u < m->uu; ++u) {
    // NaN marks a value that was never set. Minus infinity passes, so forbidden transitions are
    // accepted.
    require(!is_nan(h.b[u]), routine, "!is_nan(m->hmm->b[u])");
    for (int v = 0; v < m->uu; ++v) require(!is_nan(h.a.at(u, v)), routine, "!is_nan(m->hmm->a[u][v])");
    const FFM& f = *m->ffm[std::size_t(u)];
    for (int i = 0; i < f.ii; ++i) {
      require(f.featTypes[std::size_t(i)] != UNDEFINED_FEAT, routine, "m->ffm[u]->featTypes[i]!=2");
      const FeatParam* p = f.params[std::size_t(i)].get();
      require(p != nullptr && !is_nan(p->mean) && !is_nan(p->sigma), routine,
              "!is_nan(m->ffm[u]->params[i]->mean)&&!is_nan(m->ffm[u]->params[i]->sigma)");
    }
  }
}

// The observation log-likelihoods of data under each state, for scoring
// and decoding.
std::vector<RVec> observation_logL(const Model* m, const RMat& data, const char* routine) {
  // The data must have one row per feature, and one column per time step.
  for (int u = 0; u < m->uu; ++u)
    require(data.y == m->ffm[std::size_t(u)]->ii, routine, "((data)->y)==m->ffm[u]->ii");
  require_set(m, routine);
  require(data.x > 0, routine, "((data)->x)>0");
  std::vector<RVec> L;
  L.reserve(std::size_t(m->uu));
  for (int u = 0; u < m->uu; ++u) {
    L.emplace_back(data.x);
    FFM_logL(m->ffm[std::size_t(u)].get(), L.back(), data);
  }
  return L;
}

// Sizes the vectors from each matrix's own length, so sequences may differ in length. The caller
// must have checked that the first n slots are not null.
void initGlobals(int n, int uu, const RMatVector& data) {
  g_logL.clear();
  g_gamma.clear();
  g_logL.resize(std::size_t(n));
  g_gamma.resize(std::size_t(n));
  for (int s = 0; s < n; ++s) {
    int tt = data.slots[std::size_t(s)]->x;
    g_logL[std::size_t(s)].reserve(std::size_t(uu));
    g_gamma[std::size_t(s)].reserve(std::size_t(uu));
    for (int u = 0; u < uu; ++u) {
      g_logL[std::size_t(s)].emplace_back(tt);
      g_gamma[std::size_t(s)].emplace_back(tt);
    }
  }
  // Addresses are taken only after all the vectors are built, since growing a vector could move
  // its elements and leave the pointers dangling.
  g_gamma_r.assign(std::size_t(uu), std::vector<RVec*>(std::size_t(n), nullptr));
  for (int u = 0; u < uu; ++u)
    for (int s = 0; s < n; ++s) g_gamma_r[std::size_t(u)][std::size_t(s)] = &g_gamma[std::size_t(s)][std::size_t(u)];
  g_uu = uu;
  g_ll = n;
}

void check_model(const Model* m, const char* routine) {
  require(m != nullptr && m->uu > 0, routine, "m!=((void *)0)&&m->uu>0");
}

void check_hmm(const Model* m, const char* routine) {
  require(m != nullptr && m->hmm != nullptr, routine, "m!=((void *)0)&&m->hmm!=((void *)0)");
}

}  // namespace

// ---------------------------------------------------------------------------
// The transition part.

std::unique_ptr<HMM> allocHMM(int uu) {
  require(uu > 0, "allocHMM()", "uu>0");
  auto hmm = std::make_unique<HMM>();
  hmm->a = RMat(uu, uu);
  hmm->b = RVec(uu);
  hmm->uu = uu;
  return hmm;
}

// Copies into the storage dst already has, which is why both models must have the same number of
// states.
void copyHMM(HMM* dst, const HMM* src) {
  require(dst->uu == src->uu, "copyHMM()", "m1->uu==m2->uu");
  for (int u = 0; u < src->uu; ++u) {
    dst->b[u] = src->b[u];
    for (int v = 0; v < src->uu; ++v) dst->a.at(u, v) = src->a.at(u, v);
  }
}

void zeroHMM(HMM* hmm) {
  for (int u = 0; u < hmm->uu; ++u) {
    hmm->b[u] = kMinusInfinity;
    for (int v = 0; v < hmm->uu; ++v) hmm->a.at(u, v) = kMinusInfinity;
  }
}

namespace {
// b[u], then a[u][v] for v from u (upper) or 0, state by state, each from
// `draw`; then normalised.
template <class Draw>
void start_hmm(HMM* hmm, int upper, Draw draw) {
  // Clearing first leaves the entries below the diagonal at probability 0 when `upper` is set,
  // since the loop skips them.
  zeroHMM(hmm);
  for (int u = 0; u < hmm->uu; ++u) {
    hmm->b[u] = draw();
    // With three states and `upper`, constant draws end as rows (1/3, 1/3, 1/3), (0, 1/2, 1/2) and
    // (0, 0, 1): a state can only be kept or left for a later one. b is not restricted.
    for (int v = upper ? u : 0; v < hmm->uu; ++v) hmm->a.at(u, v) = draw();
  }
  normaliseHMM(hmm);
}
}  // namespace

// Every permitted entry starts at log 1 = 0, so normalising makes all of them in a row equal.
void constantHMM(HMM* hmm, int upper) {
  start_hmm(hmm, upper, [] { return 0.0; });
}

void randomiseHMM(HMM* hmm, int upper) {
  start_hmm(hmm, upper, [] { return my_log(rand_uniform()); });
}

// Subtracting the log of the sum divides by the sum: entries log 1 and log 3 have sum log 4 and
// become log 0.25 and log 0.75. A start vector or row whose entries are all probability 0 cannot
// be scaled and stops the call; by then the parts before it have already been changed.
void normaliseHMM(HMM* hmm) {
  double sum = sumOfLogs(hmm->b.span(), hmm->uu);
  require(sum > kMinusInfinity, "normaliseHMM()", "sum>(-1.0/0.0)");
  for (int u = 0; u < hmm->uu; ++u) hmm->b[u] -= sum;
  for (int u = 0; u < hmm->uu; ++u) {
    std::span<double> row = hmm->a.row(u);
    sum = sumOfLogs(row, hmm->uu);
    require(sum > kMinusInfinity, "normaliseHMM()", "sum>(-1.0/0.0)");
    for (int v = 0; v < hmm->uu; ++v) row[std::size_t(v)] -= sum;
  }
}

void appendHMM(std::string& out, const HMM* hmm) {
  int shown = states_to_print(hmm->uu);
  appendf(out, "%8s", "");
  for (int u = 0; u < shown; ++u) appendf(out, " %4d", u);
  out += "\n";
  out += "HMM:  B:";
  for (int u = 0; u < shown; ++u) appendf(out, " %4.2f", std::exp(hmm->b[u]));
  out += "\n";
  // The start probabilities continue in blocks of ten, whereas the transition table below stops at
  // the first ten states. With 12 states, B gets a second block for states 10 and 11, and A shows
  // neither.
  for (int first = 10; first < hmm->uu; first += 10) {
    int last = first + 10 < hmm->uu ? first + 10 : hmm->uu;
    out += "\n";
    appendf(out, "%8s", "");
    for (int u = first; u < last; ++u) appendf(out, " %4d", u);
    out += "\n";
    for (int u = first; u < last; ++u) appendf(out, " %4.2f", std::exp(hmm->b[u]));
    out += "\n";
  }
  appendf(out, "%8s", "A:");
  for (int v = 0; v < shown; ++v) appendf(out, " %4d", v);
  out += "\n";
  for (int u = 0; u < shown; ++u) {
    appendf(out, "%8d", u);
    for (int v = 0; v < shown; ++v) appendf(out, " %4.2f", std::exp(hmm->a.at(u, v)));
    out += "\n";
  }
}

void displayHMM(std::FILE* stream, const HMM* hmm) {
  std::string text;
  appendHMM(text, hmm);
  std::fputs(text.c_str(), stream);
}

// ---------------------------------------------------------------------------
// The passes.

void HMM_initGlobals(int uu, int tt) {
  // The four arrays are always allocated together, so testing one is enough. They may be larger
  // than the current problem, so loops must run to uu and tt rather than to the array sizes. If
  // either dimension is too small, all are replaced at exactly uu by tt and their contents are
  // lost.
  if (g_alpha && g_alpha->x >= tt && g_alpha->y >= uu) return;
  g_alpha = std::make_unique<RMat>(uu, tt);
  g_delta = std::make_unique<RMat>(uu, tt);
  g_deltav = std::make_unique<RMat>(uu, tt);
  g_beta = std::make_unique<RMat>(uu, tt);
}

// Fills alpha[v][t], the log probability of the observations up to t with state v at t. For
// predecessors with probabilities 0.1 and 0.3 and transitions 0.5 and 0.2 into v, the inner sum is
// 0.05 + 0.06 = 0.11, then multiplied by v's likelihood at t, all in logarithms.
void HMM_calcAlphas(const HMM* hmm, std::span<const RVec> L) {
  int tt = sequence_length(hmm, L, "HMM_calcAlphas()");
  int uu = hmm->uu;
  HMM_initGlobals(uu, tt);
  RMat& alpha = *g_alpha;
  for (int u = 0; u < uu; ++u) alpha.at(u, 0) = L[std::size_t(u)][0] + hmm->b[u];
  for (int t = 1; t < tt; ++t)
    for (int v = 0; v < uu; ++v) {
      double s = kMinusInfinity;
      for (int u = 0; u < uu; ++u) s = add_exp(s, hmm->a.at(u, v) + alpha.at(u, t - 1));
      alpha.at(v, t) = s + L[std::size_t(v)][t];
    }
}

// The same recursion as HMM_calcAlphas with the maximum in place of the sum, remembering which
// predecessor won.
void HMM_calcDeltas(const HMM* hmm, std::span<const RVec> L) {
  int tt = sequence_length(hmm, L, "HMM_calcDeltas()");
  int uu = hmm->uu;
  HMM_initGlobals(uu, tt);
  RMat& delta = *g_delta;
  RMat& from = *g_deltav;
  for (int u = 0; u < uu; ++u) delta.at(u, 0) = L[std::size_t(u)][0] + hmm->b[u];
  for (int t = 1; t < tt; ++t)
    for (int v = 0; v < uu; ++v) {
      double best = kMinusInfinity;
      int arg = 0;
      for (int u = 0; u < uu; ++u) {
        double q = hmm->a.at(u, v) + delta.at(u, t - 1);
        // The strict comparison gives ties to the lowest state, and state 0 stands when no
        // predecessor is possible.
        if (q > best) best = q, arg = u;
      }
      delta.at(v, t) = best + L[std::size_t(v)][t];
      // The state number is stored as a double and cast back during the trace. Column 0 is not
      // written, because the trace reads back-pointers from column 1 on.
      from.at(v, t) = arg;
    }
}

double HMM_logL(const HMM* hmm, std::span<const RVec> L) {
  HMM_calcAlphas(hmm, L);
  int tt = L[0].x;
  double s = kMinusInfinity;
  // Reads the alphas that the call above left in the shared array; the sum over the final states
  // is the log-likelihood of the whole sequence.
  for (int u = 0; u < hmm->uu; ++u) s = add_exp(s, g_alpha->at(u, tt - 1));
  return s;
}

std::vector<int> HMM_best_state_sequence(const HMM* hmm, std::span<const RVec> L) {
  HMM_calcDeltas(hmm, L);
  int tt = L[0].x;
  std::vector<int> path(std::size_t(tt), 0);
  double best = kMinusInfinity;
  int last = 0;
  for (int u = 0; u < hmm->uu; ++u)
    if (g_delta->at(u, tt - 1) > best) best = g_delta->at(u, tt - 1), last = u;
  path[std::size_t(tt - 1)] = last;
  // The back-pointer at t + 1 names the best state at t, so the path can only be filled from the
  // end. A sequence of length 1 skips the loop.
  for (int t = tt - 2; t >= 0; --t) path[std::size_t(t)] = int(g_deltav->at(path[std::size_t(t + 1)], t + 1));
  return path;
}

// The expectation step for one sequence. Counts are added to acc rather than stored, so the caller
// clears it once and can pass several sequences through it; gamma is overwritten. Returns the
// sequence's log-likelihood under hmm, which is not changed.
double HMM_updateModel(const HMM* hmm, HMM* acc, std::span<const RVec> L, std::span<RVec> gamma) {
  int tt = sequence_length(hmm, L, "HMM_updateModel()");
  int uu = hmm->uu;
  require(gamma.size() >= std::size_t(uu) && L[0].x == gamma[0].x, "HMM_updateModel()",
          "((logL[0])->x)==((gamma[0])->x)");
  for (int u = 0; u < uu; ++u) require(gamma[std::size_t(u)].x == tt, "HMM_updateModel()", "((gamma[u])->x)==tt");
  require(acc->uu == uu, "HMM_updateModel()", "acc->uu==hmm->uu");
  // Comes before the references are taken, since a reallocation would invalidate them; the call
  // inside HMM_calcAlphas then finds the arrays large enough and returns at once.
  HMM_initGlobals(uu, tt);
  HMM_calcAlphas(hmm, L);
  RMat& alpha = *g_alpha;
  RMat& beta = *g_beta;

  // After the last step nothing remains to be explained, which is probability 1, or 0 as a
  // logarithm.
  for (int u = 0; u < uu; ++u) beta.at(u, tt - 1) = 0.0;
  for (int t = tt - 2; t >= 0; --t)
    for (int u = 0; u < uu; ++u) {
      double s = kMinusInfinity;
      for (int v = 0; v < uu; ++v) s = add_exp(s, hmm->a.at(u, v) + beta.at(v, t + 1) + L[std::size_t(v)][t + 1]);
      beta.at(u, t) = s;
    }

  double P = kMinusInfinity;
  for (int u = 0; u < uu; ++u) P = add_exp(P, alpha.at(u, tt - 1));

  // Dividing by the sequence probability P makes the state posteriors at each time step sum to 1.
  for (int u = 0; u < uu; ++u)
    for (int t = 0; t < tt; ++t) gamma[std::size_t(u)][t] = alpha.at(u, t) + beta.at(u, t) - P;

  // The posteriors at time 0 are the expected starts. Their log sum S should be 0, so its size
  // measures rounding error; too large a value is only reported, and the step goes on.
  double S = kMinusInfinity;
  for (int u = 0; u < uu; ++u) {
    acc->b[u] = add_exp(acc->b[u], gamma[std::size_t(u)][0]);
    S = add_exp(S, gamma[std::size_t(u)][0]);
  }
  if (std::fabs(S) > g_HMM_errorSumTol) reportWarn("B sum disparity exceeds tolerance: %f\n", std::exp(std::fabs(S)));

  // The pair posteriors ξ[u][v][t] = α[u][t] + a[u][v] + L_v[t + 1] +
  // β[v][t + 1] − P, summed as sumOfLogs sums them (from t = tt − 2 down),
  // each as it is made rather than stored first.
  for (int u = 0; u < uu; ++u)
    for (int v = 0; v < uu; ++v) {
      double auv = hmm->a.at(u, v), xi = kMinusInfinity;
      const RVec& Lv = L[std::size_t(v)];
      // A sequence of length 1 has no transitions, so the loop does not run and xi stays at
      // probability 0.
      for (int t = tt - 2; t >= 0; --t) xi = add_exp(xi, alpha.at(u, t) + auv + Lv[t + 1] + beta.at(v, t + 1) - P);
      acc->a.at(u, v) = add_exp(acc->a.at(u, v), xi);
    }

  // The conversion to plain probabilities comes last because the start counts above need the
  // logarithms; FFM_maximise expects plain weights.
  for (int u = 0; u < uu; ++u)
    for (int t = 0; t < tt; ++t) gamma[std::size_t(u)][t] = my_exp(gamma[std::size_t(u)][t]);
  return P;
}

// ---------------------------------------------------------------------------
// The model API.

std::unique_ptr<Model> allocModel(int ii, int uu) {
  if (ii < 1) panic("allocModel(): %s must be>0", "ii");
  if (uu < 1) panic("allocModel(): %s must be>0", "uu");
  auto m = std::make_unique<Model>();
  m->hmm = allocHMM(uu);
  m->uu = uu;
  m->ffm.reserve(std::size_t(uu));
  // Every state gets its own feature set of the same size, which lets the functions below read the
  // feature count from state 0.
  for (int u = 0; u < uu; ++u) m->ffm.push_back(allocFFM(ii));
  return m;
}

void defineContFeat(Model* m, int i, double sigma) {
  check_model(m, "defineContFeat()");
  int ii = m->ffm[0]->ii;
  if (i < 0 || i >= ii) panic("defineContFeat(): i = %d is outside range [0,%d]", i, ii - 1);
  // Written as a negation so that NaN is refused as well.
  if (!(sigma > 0.0)) panic("defineContFeat(): sigma = %g must be>0.0", sigma);
  // Each state gets its own copy of sigma, because the feature set owns the value.
  for (int u = 0; u < m->uu; ++u) setFeatType(m->ffm[std::size_t(u)].get(), i, CONT, std::make_unique<double>(sigma));
}

void defineRadialFeat(Model* m, int i) {
  check_model(m, "defineRadialFeat()");
  int ii = m->ffm[0]->ii;
  if (i < 0 || i >= ii) panic("defineRadialFeat(): i = %d is outside range [0,%d]", i, ii - 1);
  for (int u = 0; u < m->uu; ++u) setFeatType(m->ffm[std::size_t(u)].get(), i, RAD, nullptr);
}

// `random` affects only the transition part: feature parameters are drawn at random either way.
// Transitions are drawn before features, and that order fixes which random number goes where.
void randomiseModel(Model* m, int upper, int random) {
  check_hmm(m, "randomiseModel()");
  if (random)
    randomiseHMM(m->hmm.get(), upper);
  else
    constantHMM(m->hmm.get(), upper);
  for (int u = 0; u < m->uu; ++u) randomiseParams(m->ffm[std::size_t(u)].get());
}

double logLike(Model* m, const RMat& data) {
  check_model(m, "logLike()");
  std::vector<RVec> L = observation_logL(m, data, "logLike()");
  // The result is per feature but not per time step: a log-likelihood of −120 with 4 features
  // gives −30. The sum that update returns is not divided.
  return HMM_logL(m->hmm.get(), L) / m->ffm[0]->ii;
}

std::vector<int> best_state_sequence(Model* m, const RMat& data) {
  check_model(m, "best_state_sequence()");
  std::vector<RVec> L = observation_logL(m, data, "best_state_sequence()");
  return HMM_best_state_sequence(m->hmm.get(), L);
}

// Makes the next update rebuild its work vectors. This is needed if sequence lengths change while
// the table's serial stays the same, as update compares only the serial.
void force_init_globals() { g_lastData = 0; }

// One expectation-maximisation step over the first n sequences. The returned sum of
// log-likelihoods belongs to the parameters from before the step, so the gain shows only in the
// next call's result.
double update(Model* m, RMatVector& data, int n) {
  check_model(m, "update()");
  require(n >= 0 && n <= data.n, "update()", "n>=0&&n<=data->n");
  for (int s = 0; s < n; ++s) {
    const RMat* d = data.slots[std::size_t(s)];
    require(d != nullptr, "update()", "data[s]!=((void *)0)");
    require(d->x > 0, "update()", "((data[s])->x)>0");
  }
  require_set(m, "update()");
  int uu = m->uu;
  // The vectors fit the sequence lengths of one table, so another table forces a rebuild, as do
  // more sequences or more states. Fewer of either reuse the first n and uu entries.
  if (data.serial != g_lastData || n > g_ll || uu > g_uu) {
    g_lastData = data.serial;
    initGlobals(n, uu, data);
  }
  // Unlike the work vectors, the accumulator must match uu exactly, since normaliseHMM and copyHMM
  // work on its full size.
  if (!g_acc || g_acc->uu != uu) g_acc = allocHMM(uu);
  zeroHMM(g_acc.get());

  double sum = 0.0;
  // All sequences are scored with the old parameters; neither transitions nor densities may change
  // until the loop is done.
  for (int s = 0; s < n; ++s) {
    std::vector<RVec>& logL = g_logL[std::size_t(s)];
    for (int u = 0; u < uu; ++u)
      FFM_logL(m->ffm[std::size_t(u)].get(), logL[std::size_t(u)], *data.slots[std::size_t(s)]);
    sum += HMM_updateModel(m->hmm.get(), g_acc.get(), std::span<const RVec>(logL.data(), std::size_t(uu)),
                           std::span<RVec>(g_gamma[std::size_t(s)].data(), std::size_t(uu)));
  }
  // Normalising the accumulator rather than the model means that a failure, such as a state with
  // no expected transitions, stops the step before the model is written.
  normaliseHMM(g_acc.get());
  copyHMM(m->hmm.get(), g_acc.get());
  std::span<const RMat* const> matrices(data.slots.data(), std::size_t(n));
  // Each state is refitted with its own posteriors as weights, using the vectors filled in the
  // loop above.
  for (int u = 0; u < uu; ++u)
    FFM_maximise(m->ffm[std::size_t(u)].get(), matrices,
                 std::span<const RVec* const>(g_gamma_r[std::size_t(u)].data(), std::size_t(n)), n);
  return sum;
}

namespace {
std::string model_text(const Model* m) {
  std::string text = "Model Display\n";
  appendHMM(text, m->hmm.get());
  for (int u = 0; u < m->uu; ++u) {
    text += "-------\n";
    appendf(text, "U = %3d\n", u);
    text += "-------\n\n";
    appendFFM(text, m->ffm[std::size_t(u)].get());
  }
  return text;
}
}  // namespace

void displayModel(std::FILE* stream, const Model* m) {
  check_hmm(m, "displayModel()");
  std::fputs(model_text(m).c_str(), stream);
}

// Through the library's own standard output, which keeps track of its column.
void print_model(const Model* m) {
  check_hmm(m, "print_model()");
  caldrakit::standard_output().put(model_text(m));
}

// Taking the pointer by value is what frees the model: it is destroyed along with the parameter.
void freeModel(std::unique_ptr<Model>) {}

// ---------------------------------------------------------------------------
// Parameters and probabilities.

int model_ii(const Model* m) {
  check_model(m, "model_ii()");
  return m->ffm[0]->ii;
}

int model_uu(const Model* m) {
  require(m != nullptr, "model_uu()", "m!=((void *)0)");
  return m->uu;
}

int model_feature_type(const Model* m, int i) {
  check_model(m, "model_feature_type()");
  int ii = m->ffm[0]->ii;
  if (i < 0 || i >= ii) panic("model_feature_type(): i = %d out of range [0, %d]", i, ii);
  // State 0 can answer for all states because the define functions set a feature's type in every
  // state.
  return getFeatType(m->ffm[0].get(), i);
}

double model_parameter(const Model* m, int u, int i, int n) {
  check_model(m, "model_parameter()");
  int ii = m->ffm[0]->ii;
  if (i < 0 || i >= ii) panic("model_parameter(): i = %d out of range [0, %d]", i, ii);
  if (u < 0 || u >= m->uu) panic("model_parameter(): u = %d out of range [0, %d]", u, m->uu);
  const FFM* f = m->ffm[std::size_t(u)].get();
  int type = getFeatType(f, i);
  // Checking the type first keeps an undefined feature, which may have no parameter record, from
  // reaching the reads below.
  if (type != CONT && type != RAD) panic("model_parameter(): Unrecognised feature type: %d", type);
  const FeatParam* p = getParam(f, i);
  if (n == 0) return p->mean;
  if (n == 1) return p->sigma;
  panic("model_parameter(): n = %d out of range [0, 1]", n);
}

void set_model_parameter(Model* m, int u, int i, int n, double value) {
  check_model(m, "set_model_parameter()");
  int ii = m->ffm[0]->ii;
  if (i < 0 || i >= ii) panic("set_model_parameter(): i = %d out of range [0, %d]", i, ii);
  if (u < 0 || u >= m->uu) panic("set_movel_parameter(): u = %d out of range [0, %d]", u, m->uu);
  FFM* f = m->ffm[std::size_t(u)].get();
  FeatParam* p = getParam(f, i);
  if (p == nullptr) panic("set_model_parameter(): feature %d is not initialised", i);
  int type = getFeatType(f, i);
  if (type != CONT && type != RAD) panic("set_model_paramter(): Unrecognised feature type: %d, %d, %d", type, u, i);
  // The mean is stored as given. Callers must keep a RAD mean in [−π, π) and a CONT sigma at 0.01
  // or more, because the densities stop on other values when the model is next scored.
  if (n == 0) {
    p->mean = value;
  } else if (n == 1) {
    if (!(value > 0.0)) panic("set_model_parameter(): x = %f is out of range (0, inf)", value);
    p->sigma = value;
  } else {
    panic("set_model_parameter(): n = %d out of range [0, 1]", n);
  }
}

double model_a(const Model* m, int u, int v) {
  check_hmm(m, "model_a()");
  if (u < 0 || u >= m->uu || v < 0 || v >= m->uu)
    panic("model_a(): u = %d or v = %d out of range [0, %d]", u, v, m->uu);
  return std::exp(m->hmm->a.at(u, v));
}

// Changes one entry and does not rescale the rest of row u, so a caller must set the whole row to
// values that sum to 1. The range test is negated so that NaN is refused too.
void set_model_a(Model* m, int u, int v, double p) {
  check_hmm(m, "set_model_a()");
  if (u < 0 || u >= m->uu || v < 0 || v >= m->uu)
    panic("set_model_a(): u = %d or v = %d out of range [0, %d]", u, v, m->uu);
  if (!(p >= 0.0 && p <= 1.0)) panic("set_model_a(): x = %f is out of range [0, 1]", p);
  m->hmm->a.at(u, v) = my_log(p);
}

double model_b(const Model* m, int u) {
  check_hmm(m, "model_b()");
  if (u < 0 || u >= m->uu) panic("model_b(): u = %d out of range [0, %d]", u, m->uu);
  return std::exp(m->hmm->b[u]);
}

// As with set_model_a, the other start probabilities are left alone and the caller keeps their sum
// at 1.
void set_model_b(Model* m, int u, double p) {
  check_hmm(m, "set_model_b()");
  if (u < 0 || u >= m->uu) panic("set_model_b(): u = %d out of range [0, %d]", u, m->uu);
  if (!(p >= 0.0 && p <= 1.0)) panic("set_model_b(): x = %f is out of range [0, 1]", p);
  m->hmm->b[u] = my_log(p);
}

}  // namespace marlib::native
