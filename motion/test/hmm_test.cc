// Hidden Markov models in log space: the hand-computable model, forward,
// Viterbi and Baum-Welch against a straightforward implementation in plain
// probabilities, the edge cases of re-estimation, and the stops.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "motion/hmm.h"
#include "motion/native_math.h"
#include "motion/random.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using namespace marlib::native;

constexpr double kPi = 3.141592653589793;

RMat rmat(const std::vector<std::vector<double>>& rows) {
  RMat m(int(rows.size()), int(rows[0].size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m.at(int(i), int(j)) = rows[i][j];
  return m;
}

// The printout that displayModel writes.
std::string display(const Model* m) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  displayModel(f, m);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The two-state model that can be worked out by hand: one Gaussian feature
// with means 0 and 10, standard deviations 1, sticky transitions.
std::unique_ptr<Model> hand_model() {
  auto m = allocModel(1, 2);
  defineContFeat(m.get(), 0, 1.0);
  set_model_parameter(m.get(), 0, 0, 0, 0.0);
  set_model_parameter(m.get(), 0, 0, 1, 1.0);
  set_model_parameter(m.get(), 1, 0, 0, 10.0);
  set_model_parameter(m.get(), 1, 0, 1, 1.0);
  set_model_a(m.get(), 0, 0, 0.9);
  set_model_a(m.get(), 0, 1, 0.1);
  set_model_a(m.get(), 1, 0, 0.1);
  set_model_a(m.get(), 1, 1, 0.9);
  set_model_b(m.get(), 0, 0.5);
  set_model_b(m.get(), 1, 0.5);
  return m;
}

// Draws from a generator state of the test's own while it lives.
class OwnRandom {
 public:
  explicit OwnRandom(int seed) : previous_(rand_get_state()) {
    rand_use_state(&state_);
    rand_seed(seed);
  }
  ~OwnRandom() { rand_use_state(previous_); }
  RandState& state() { return state_; }

 private:
  RandState state_;
  RandState* previous_;
};

TEST(HiddenMarkovModels, TheHandComputableModel) {
  auto m = hand_model();
  RMat data = rmat({{0.0, 10.0}});
  // ln ½ + ln 0.1 − 2 ln 2.506628: the path through state 1 lies more than 35
  // below and is dropped.
  EXPECT_NEAR(logLike(m.get(), data), -4.833609120839489, 1e-12);
  EXPECT_EQ(best_state_sequence(m.get(), data), (std::vector<int>{0, 1}));

  // In plain probabilities with √(2π) itself, summed over the four paths, the
  // value of the library's own scorer: 2.2e-7 apart by design.
  auto density = [](double x, double mu) { return std::exp(-(x - mu) * (x - mu) / 2) / std::sqrt(2 * kPi); };
  double mu[2] = {0, 10}, a[2][2] = {{0.9, 0.1}, {0.1, 0.9}};
  double p = 0;
  for (int s0 = 0; s0 < 2; ++s0)
    for (int s1 = 0; s1 < 2; ++s1) p += 0.5 * density(0, mu[s0]) * a[s0][s1] * density(10, mu[s1]);
  EXPECT_NEAR(std::log(p), -4.833609339963337, 1e-12);
  EXPECT_NEAR(logLike(m.get(), data) - std::log(p), 2 * std::log(std::sqrt(2 * kPi) / 2.506628), 1e-12);

  // The re-estimation scores the sequence the same way before it steps.
  auto table = allocate_rmat_vector(1);
  rmat_vector_set(*table, 0, &data);
  double before = logLike(m.get(), data);
  EXPECT_NEAR(update(m.get(), *table, 1), before, 1e-12);

  EXPECT_EQ(display(hand_model().get()),
            "Model Display\n"
            "            0    1\n"
            "HMM:  B: 0.50 0.50\n"
            "      A:    0    1\n"
            "       0 0.90 0.10\n"
            "       1 0.10 0.90\n"
            "-------\n"
            "U =   0\n"
            "-------\n"
            "\n"
            "FFM Features: Type       Mean      Variance\n"
            "            0 CONT       0.00          1.00\n"
            "-------\n"
            "U =   1\n"
            "-------\n"
            "\n"
            "FFM Features: Type       Mean      Variance\n"
            "            0 CONT      10.00          1.00\n");
}

TEST(HiddenMarkovModels, OneStateTrainingNeedsNoRandomTable) {
  // Speeds 2, 3 and 4: whatever the random start, one step fits mean 3 and
  // variance 2/3, and a single state's probabilities are exactly 1.
  OwnRandom own(5);
  auto m = allocModel(1, 1);
  defineContFeat(m.get(), 0, 1.0);
  randomiseModel(m.get(), 0, 1);
  RMat data = rmat({{2.0, 3.0, 4.0}});
  auto table = allocate_rmat_vector(1);
  rmat_vector_set(*table, 0, &data);
  (void)update(m.get(), *table, 1);
  EXPECT_NEAR(model_parameter(m.get(), 0, 0, 0), 3.0, 1e-9);
  EXPECT_NEAR(model_parameter(m.get(), 0, 0, 1), 0.816496580927726, 1e-9);
  EXPECT_EQ(model_a(m.get(), 0, 0), 1.0);
  EXPECT_EQ(model_b(m.get(), 0), 1.0);
  double score = logLike(m.get(), data);
  EXPECT_NEAR(score, -3.648617608766001, 1e-9);
  double sigma = std::sqrt(2.0 / 3.0), independent = 0;
  for (double x : {2.0, 3.0, 4.0}) independent += -(x - 3) * (x - 3) / (2 * sigma * sigma) - std::log(2.506628 * sigma);
  EXPECT_NEAR(score, independent, 1e-12);
  // The next step reports the score of the model it starts from.
  EXPECT_NEAR(update(m.get(), *table, 1), score, 1e-12);
}

// ---------------------------------------------------------------------------
// Against plain probabilities.

// A model with random features, parameters and probabilities, and the same
// model's densities computed directly from their definitions (with the
// native constants, so that the recursions are what is compared).
struct Case {
  std::unique_ptr<Model> model;
  std::vector<int> types;  // per feature
  int uu = 0, ii = 0;
};

Case random_case(std::mt19937& gen, int uu, int ii, bool gaussian_only, bool some_zero_transitions) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Case c;
  c.uu = uu, c.ii = ii;
  c.model = allocModel(ii, uu);
  for (int i = 0; i < ii; ++i) {
    bool radial = !gaussian_only && unit(gen) < 0.4;
    c.types.push_back(radial ? RAD : CONT);
    if (radial)
      defineRadialFeat(c.model.get(), i);
    else
      defineContFeat(c.model.get(), i, 1.0);
  }
  for (int u = 0; u < uu; ++u)
    for (int i = 0; i < ii; ++i) {
      if (c.types[std::size_t(i)] == RAD) {
        set_model_parameter(c.model.get(), u, i, 0, -kPi + 2 * kPi * unit(gen) * 0.999);
        set_model_parameter(c.model.get(), u, i, 1, 0.5 + 4.5 * unit(gen));
      } else {
        set_model_parameter(c.model.get(), u, i, 0, -2 + 4 * unit(gen));
        set_model_parameter(c.model.get(), u, i, 1, 0.8 + 1.2 * unit(gen));
      }
    }
  auto distribution = [&](int n, bool zeros) {
    std::vector<double> w(static_cast<std::size_t>(n));
    double sum = 0;
    for (auto& x : w) {
      x = zeros && unit(gen) < 0.3 ? 0.0 : 0.05 + unit(gen);
      sum += x;
    }
    if (sum == 0) w[0] = sum = 1;
    for (auto& x : w) x /= sum;
    return w;
  };
  std::vector<double> b = distribution(uu, false);
  for (int u = 0; u < uu; ++u) set_model_b(c.model.get(), u, b[std::size_t(u)]);
  for (int u = 0; u < uu; ++u) {
    std::vector<double> row = distribution(uu, some_zero_transitions);
    for (int v = 0; v < uu; ++v) set_model_a(c.model.get(), u, v, row[std::size_t(v)]);
  }
  return c;
}

RMat random_observations(std::mt19937& gen, const Case& c, int tt) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  RMat d(c.ii, tt);
  for (int i = 0; i < c.ii; ++i)
    for (int t = 0; t < tt; ++t)
      d.at(i, t) = c.types[std::size_t(i)] == RAD ? -kPi + 2 * kPi * unit(gen) * 0.999 : -3 + 6 * unit(gen);
  return d;
}

// The density of column t under state u, a product of plain densities.
double density(const Case& c, const RMat& d, int u, int t) {
  double p = 1;
  for (int i = 0; i < c.ii; ++i) {
    double mean = model_parameter(c.model.get(), u, i, 0), spread = model_parameter(c.model.get(), u, i, 1);
    double x = d.at(i, t);
    if (c.types[std::size_t(i)] == RAD)
      p *= std::exp(spread * std::cos(x - mean)) / std::exp(1.837877 + double(lbessi0(float(spread))));
    else
      p *= std::exp(-(x - mean) * (x - mean) / (2 * spread * spread)) / (2.506628 * spread);
  }
  return p;
}

// Calls f(path, joint probability) for every state path of the sequence.
void every_path(const Case& c, const RMat& d, const std::function<void(const std::vector<int>&, double)>& f) {
  int tt = d.x;
  std::vector<int> path(std::size_t(tt), 0);
  for (;;) {
    double p = model_b(c.model.get(), path[0]) * density(c, d, path[0], 0);
    for (int t = 1; t < tt; ++t)
      p *= model_a(c.model.get(), path[std::size_t(t - 1)], path[std::size_t(t)]) * density(c, d, path[std::size_t(t)], t);
    f(path, p);
    int t = 0;
    while (t < tt && path[std::size_t(t)] == c.uu - 1) path[std::size_t(t++)] = 0;
    if (t == tt) return;
    ++path[std::size_t(t)];
  }
}

TEST(HiddenMarkovModels, ForwardAndViterbiAgainstEveryPath) {
  std::mt19937 gen(20240611);
  int decoded = 0;
  for (int k = 0; k < 400; ++k) {
    int uu = 1 + k % 4, ii = 1 + (k / 4) % 3, tt = 1 + (k / 12) % 6;
    Case c = random_case(gen, uu, ii, false, k % 3 == 0);
    RMat d = random_observations(gen, c, tt);
    double total = 0, best = -1, second = -1;
    std::vector<int> best_path;
    every_path(c, d, [&](const std::vector<int>& path, double p) {
      total += p;
      if (p > best) {
        second = best, best = p, best_path = path;
      } else if (p > second) {
        second = p;
      }
    });
    ASSERT_GT(total, 0.0);
    double ll = logLike(c.model.get(), d) * ii;
    EXPECT_NEAR(ll, std::log(total), 1e-10 * (1 + std::fabs(ll))) << "case " << k;
    if (best > second * (1 + 1e-9)) {
      EXPECT_EQ(best_state_sequence(c.model.get(), d), best_path) << "case " << k;
      ++decoded;
    }
  }
  EXPECT_GT(decoded, 300);
}

TEST(HiddenMarkovModels, OneBaumWelchStepAgainstEveryPath) {
  std::mt19937 gen(77);
  for (int k = 0; k < 60; ++k) {
    int uu = 1 + k % 3, ii = 1 + (k / 3) % 2;
    Case c = random_case(gen, uu, ii, true, false);
    std::vector<RMat> sequences;
    for (int s = 0; s < 1 + k % 3; ++s) sequences.push_back(random_observations(gen, c, 2 + (k + s) % 4));

    // Expected counts in plain probabilities.
    std::vector<double> b(std::size_t(uu), 0), from(std::size_t(uu), 0);
    std::vector<std::vector<double>> a(std::size_t(uu), std::vector<double>(std::size_t(uu), 0));
    std::vector<std::vector<double>> w(std::size_t(uu), std::vector<double>(std::size_t(ii), 0)), s1 = w, s2 = w;
    double expected_sum = 0;
    for (const RMat& d : sequences) {
      double total = 0;
      every_path(c, d, [&](const std::vector<int>&, double p) { total += p; });
      expected_sum += std::log(total);
      every_path(c, d, [&](const std::vector<int>& path, double p) {
        double g = p / total;
        b[std::size_t(path[0])] += g;
        for (int t = 0; t + 1 < d.x; ++t) a[std::size_t(path[std::size_t(t)])][std::size_t(path[std::size_t(t + 1)])] += g;
        for (int t = 0; t < d.x; ++t)
          for (int i = 0; i < ii; ++i) {
            std::size_t u = std::size_t(path[std::size_t(t)]);
            double x = d.at(i, t);
            w[u][std::size_t(i)] += g, s1[u][std::size_t(i)] += g * x, s2[u][std::size_t(i)] += g * x * x;
          }
      });
    }

    auto table = allocate_rmat_vector(int(sequences.size()));
    for (std::size_t s = 0; s < sequences.size(); ++s) rmat_vector_set(*table, int(s), &sequences[s]);
    double sum = update(c.model.get(), *table, int(sequences.size()));
    EXPECT_NEAR(sum, expected_sum, 1e-9 * (1 + std::fabs(sum))) << k;
    for (int u = 0; u < uu; ++u) {
      EXPECT_NEAR(model_b(c.model.get(), u), b[std::size_t(u)] / double(sequences.size()), 1e-10) << k;
      double out = 0;
      for (double x : a[std::size_t(u)]) out += x;
      for (int v = 0; v < uu; ++v)
        EXPECT_NEAR(model_a(c.model.get(), u, v), a[std::size_t(u)][std::size_t(v)] / out, 1e-10) << k;
      for (int i = 0; i < ii; ++i) {
        double W = w[std::size_t(u)][std::size_t(i)], mean = s1[std::size_t(u)][std::size_t(i)] / W;
        double var = std::max(s2[std::size_t(u)][std::size_t(i)] / W - mean * mean, 0.0001);
        EXPECT_NEAR(model_parameter(c.model.get(), u, i, 0), mean, 1e-9) << k;
        EXPECT_NEAR(model_parameter(c.model.get(), u, i, 1), std::sqrt(var), 1e-8) << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Edge cases.

TEST(HiddenMarkovModels, OneStepSequencesAndTies) {
  auto m = hand_model();
  RMat one = rmat({{3.0}});
  FeatParam p0 = {0.0, 1.0}, p1 = {10.0, 1.0};
  double expected = add_exp(add_exp(-INFINITY, logGauss(3.0, &p0) + std::log(0.5)), logGauss(3.0, &p1) + std::log(0.5));
  EXPECT_NEAR(logLike(m.get(), one), expected, 1e-14);
  EXPECT_EQ(best_state_sequence(m.get(), one), std::vector<int>{0});

  // Two states alike in everything: ties keep the lowest state.
  auto twins = allocModel(2, 2);
  defineContFeat(twins.get(), 0, 1.0);
  defineRadialFeat(twins.get(), 1);
  randomiseModel(twins.get(), 0, 0);
  for (int u = 0; u < 2; ++u) {
    set_model_parameter(twins.get(), u, 0, 0, 1.0);
    set_model_parameter(twins.get(), u, 0, 1, 2.0);
    set_model_parameter(twins.get(), u, 1, 0, 0.5);
    set_model_parameter(twins.get(), u, 1, 1, 3.0);
  }
  EXPECT_NEAR(model_a(twins.get(), 1, 0), 0.5, 1e-15);
  RMat d = rmat({{0.0, 1.0, 5.0, -2.0}, {0.1, 3.0, -3.0, 0.0}});
  EXPECT_EQ(best_state_sequence(twins.get(), d), (std::vector<int>{0, 0, 0, 0}));
}

void update_with_one_step_sequences() {
  auto m = hand_model();
  RMat a = rmat({{3.0}});
  RMat b = rmat({{8.0}});
  auto table = allocate_rmat_vector(2);
  rmat_vector_set(*table, 0, &a);
  rmat_vector_set(*table, 1, &b);
  (void)update(m.get(), *table, 2);
}

TEST(HiddenMarkovModelsDeathTest, OneStepSequencesAloneHaveNoTransitions) {
  EXPECT_EXIT(update_with_one_step_sequences(), testing::ExitedWithCode(1),
              precondition_text("normaliseHMM()", "sum>(-1.0/0.0)"));
}

TEST(HiddenMarkovModels, StartingPoints) {
  OwnRandom own(17);
  RandState& s = own.state();
  auto m = allocModel(1, 3);
  defineContFeat(m.get(), 0, 4.0);

  // Random: b[0], row 0, b[1], row 1, ..., each a fresh uniform; then the
  // feature parameters.
  RandState before = s;
  std::vector<double> draws;
  for (int k = 0; k < 12; ++k) draws.push_back(rand_uniform());
  double mean0 = rand_gaussian() * 2.0;
  s = before;
  randomiseModel(m.get(), 0, 1);
  double bsum = draws[0] + draws[4] + draws[8];
  for (int u = 0; u < 3; ++u) {
    EXPECT_NEAR(model_b(m.get(), u), draws[std::size_t(4 * u)] / bsum, 1e-14);
    double rsum = draws[std::size_t(4 * u + 1)] + draws[std::size_t(4 * u + 2)] + draws[std::size_t(4 * u + 3)];
    for (int v = 0; v < 3; ++v)
      EXPECT_NEAR(model_a(m.get(), u, v), draws[std::size_t(4 * u + 1 + v)] / rsum, 1e-14);
  }
  EXPECT_EQ(model_parameter(m.get(), 0, 0, 0), mean0);
  EXPECT_EQ(model_parameter(m.get(), 0, 0, 1), 4.0);

  // Upper triangular: b[0], a[0][0..2], b[1], a[1][1..2], b[2], a[2][2].
  before = s;
  draws.clear();
  for (int k = 0; k < 9; ++k) draws.push_back(rand_uniform());
  s = before;
  randomiseModel(m.get(), 1, 1);
  EXPECT_NEAR(model_b(m.get(), 1), draws[4] / (draws[0] + draws[4] + draws[7]), 1e-14);
  EXPECT_NEAR(model_a(m.get(), 1, 2), draws[6] / (draws[5] + draws[6]), 1e-14);
  EXPECT_EQ(model_a(m.get(), 2, 2), 1.0);
  for (int u = 0; u < 3; ++u)
    for (int v = 0; v < u; ++v) EXPECT_EQ(model_a(m.get(), u, v), 0.0);

  // Uniform, and uniform over the states ahead.
  randomiseModel(m.get(), 0, 0);
  for (int u = 0; u < 3; ++u) {
    EXPECT_NEAR(model_b(m.get(), u), 1.0 / 3, 1e-15);
    for (int v = 0; v < 3; ++v) EXPECT_NEAR(model_a(m.get(), u, v), 1.0 / 3, 1e-15);
  }
  randomiseModel(m.get(), 1, 0);
  EXPECT_NEAR(model_a(m.get(), 0, 1), 1.0 / 3, 1e-15);
  EXPECT_EQ(model_a(m.get(), 1, 0), 0.0);
  EXPECT_NEAR(model_a(m.get(), 1, 2), 0.5, 1e-15);
  EXPECT_EQ(model_a(m.get(), 2, 2), 1.0);
}

TEST(HiddenMarkovModels, UpperTriangularModelsStayUpperTriangular) {
  OwnRandom own(23);
  auto m = allocModel(1, 3);
  defineContFeat(m.get(), 0, 3.0);
  randomiseModel(m.get(), 1, 1);
  RMat d = rmat({{-2.0, -1.5, -2.2, 0.1, 0.3, -0.2, 2.5, 2.9, 3.1, 2.7}});
  auto table = allocate_rmat_vector(1);
  rmat_vector_set(*table, 0, &d);
  for (int k = 0; k < 5; ++k) {
    (void)update(m.get(), *table, 1);
    for (int u = 0; u < 3; ++u)
      for (int v = 0; v < u; ++v) EXPECT_EQ(model_a(m.get(), u, v), 0.0) << k;
  }
}

TEST(HiddenMarkovModels, ProbabilitiesAndParameters) {
  auto m = hand_model();
  set_model_a(m.get(), 0, 1, 0.0);
  EXPECT_EQ(model_a(m.get(), 0, 1), 0.0);
  set_model_a(m.get(), 0, 1, 1.0);
  EXPECT_EQ(model_a(m.get(), 0, 1), 1.0);
  set_model_b(m.get(), 1, 0.0);
  EXPECT_EQ(model_b(m.get(), 1), 0.0);
  EXPECT_EQ(model_ii(m.get()), 1);
  EXPECT_EQ(model_uu(m.get()), 2);
  EXPECT_EQ(model_feature_type(m.get(), 0), CONT);
  defineRadialFeat(m.get(), 0);
  EXPECT_EQ(model_feature_type(m.get(), 0), RAD);
  // The parameter records are kept through the redefinition.
  EXPECT_EQ(model_parameter(m.get(), 1, 0, 0), 10.0);
  set_model_parameter(m.get(), 1, 0, 1, 7.5);
  EXPECT_EQ(model_parameter(m.get(), 1, 0, 1), 7.5);

  auto fresh = allocModel(2, 2);
  EXPECT_EQ(model_feature_type(fresh.get(), 1), UNDEFINED_FEAT);
  EXPECT_TRUE(std::isnan(model_a(fresh.get(), 0, 1)));
  EXPECT_TRUE(std::isnan(model_b(fresh.get(), 0)));
}

TEST(HiddenMarkovModels, UpdateReportsTheScoreBeforeItsStep) {
  OwnRandom own(31);
  std::mt19937 gen(5);
  Case c = random_case(gen, 3, 2, false, false);
  randomiseModel(c.model.get(), 0, 1);
  std::vector<RMat> sequences;
  for (int tt : {8, 5, 12}) sequences.push_back(random_observations(gen, c, tt));
  auto table = allocate_rmat_vector(3);
  for (int s = 0; s < 3; ++s) rmat_vector_set(*table, s, &sequences[std::size_t(s)]);
  double previous = update(c.model.get(), *table, 3);
  for (int k = 0; k < 4; ++k) {
    double between = 0;
    for (const RMat& d : sequences) between += logLike(c.model.get(), d);
    double reported = update(c.model.get(), *table, 3);
    EXPECT_NEAR(reported, 2 * between, 1e-9 * std::fabs(reported));
    // Baum-Welch never lowers the likelihood (the von Mises fit is exact to
    // within its root's accuracy).
    EXPECT_GE(reported, previous - 1e-6 * std::fabs(previous));
    previous = reported;
  }
}

TEST(HiddenMarkovModels, TheReestimationWorkFollowsItsTable) {
  auto m = hand_model();
  RMat short_one = rmat({{0.0, 10.0, 9.0}}), long_one = rmat({{0.0, 1.0, 10.0, 11.0, 0.5}});
  auto table = allocate_rmat_vector(1);
  rmat_vector_set(*table, 0, &short_one);
  (void)update(m.get(), *table, 1);
  // The same table holding a matrix of another length: forgotten first.
  rmat_vector_set(*table, 0, &long_one);
  force_init_globals();
  double before = logLike(m.get(), long_one);
  EXPECT_NEAR(update(m.get(), *table, 1), before, 1e-12);
  // A new table is never taken for an old one, wherever it lies.
  table.reset();
  auto other = allocate_rmat_vector(1);
  rmat_vector_set(*other, 0, &short_one);
  before = logLike(m.get(), short_one);
  EXPECT_NEAR(update(m.get(), *other, 1), before, 1e-12);
  // Fewer sequences of the same table reuse the work.
  auto two = allocate_rmat_vector(2);
  rmat_vector_set(*two, 0, &long_one);
  rmat_vector_set(*two, 1, &short_one);
  (void)update(m.get(), *two, 2);
  before = logLike(m.get(), long_one);
  EXPECT_NEAR(update(m.get(), *two, 1), before, 1e-12);
}

void update_with_other_lengths_in_the_same_table() {
  auto m = hand_model();
  RMat short_one = rmat({{0.0, 10.0, 9.0}});
  RMat long_one = rmat({{0.0, 1.0, 10.0, 11.0}});
  auto table = allocate_rmat_vector(1);
  rmat_vector_set(*table, 0, &short_one);
  (void)update(m.get(), *table, 1);
  rmat_vector_set(*table, 0, &long_one);
  (void)update(m.get(), *table, 1);
}

TEST(HiddenMarkovModelsDeathTest, AStaleReestimationCacheStopsLoudly) {
  EXPECT_EXIT(update_with_other_lengths_in_the_same_table(), testing::ExitedWithCode(1),
              precondition_text("FFM_logL()", "tt==((logL)->x)"));
}

TEST(HiddenMarkovModels, PrintoutOfManyStates) {
  auto m = allocModel(1, 12);
  defineContFeat(m.get(), 0, 1.0);
  randomiseModel(m.get(), 0, 0);
  std::string text = display(m.get());
  std::string first = "        ";
  for (int u = 0; u < 10; ++u) first += "    " + std::to_string(u);
  std::string expected = "Model Display\n" + first + "\nHMM:  B:";
  for (int u = 0; u < 10; ++u) expected += " 0.08";
  expected += "\n\n           10   11\n 0.08 0.08\n      A:" + first.substr(8) + "\n";
  for (int u = 0; u < 10; ++u) {
    expected += "       " + std::to_string(u);
    for (int v = 0; v < 10; ++v) expected += " 0.08";
    expected += "\n";
  }
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(expected.size(), 8), "-------\n");
}

TEST(HiddenMarkovModelsDeathTest, PanicsAndPreconditions) {
  struct Stop {
    const char* name;
    void (*run)();
    std::string expected;
  };
  const Stop stops[] = {
      {"ii", [] { (void)allocModel(0, 0); }, exact_text("panic: allocModel(): ii must be>0\n")},
      {"uu", [] { (void)allocModel(1, 0); }, exact_text("panic: allocModel(): uu must be>0\n")},
      {"define i", [] { defineContFeat(allocModel(2, 1).get(), 2, 1.0); },
       exact_text("panic: defineContFeat(): i = 2 is outside range [0,1]\n")},
      {"define sigma", [] { defineContFeat(allocModel(2, 1).get(), 1, 0.0); },
       exact_text("panic: defineContFeat(): sigma = 0 must be>0.0\n")},
      {"define radial", [] { defineRadialFeat(allocModel(2, 1).get(), -1); },
       exact_text("panic: defineRadialFeat(): i = -1 is outside range [0,1]\n")},
      {"feature type", [] { (void)model_feature_type(allocModel(2, 1).get(), 2); },
       exact_text("panic: model_feature_type(): i = 2 out of range [0, 2]\n")},
      {"parameter i", [] { (void)model_parameter(hand_model().get(), 0, 1, 0); },
       exact_text("panic: model_parameter(): i = 1 out of range [0, 1]\n")},
      {"parameter u", [] { (void)model_parameter(hand_model().get(), 2, 0, 0); },
       exact_text("panic: model_parameter(): u = 2 out of range [0, 2]\n")},
      {"parameter n", [] { (void)model_parameter(hand_model().get(), 1, 0, 2); },
       exact_text("panic: model_parameter(): n = 2 out of range [0, 1]\n")},
      {"parameter type", [] { (void)model_parameter(allocModel(1, 1).get(), 0, 0, 0); },
       exact_text("panic: model_parameter(): Unrecognised feature type: 2\n")},
      {"set parameter i", [] { set_model_parameter(hand_model().get(), 0, 5, 0, 1.0); },
       exact_text("panic: set_model_parameter(): i = 5 out of range [0, 1]\n")},
      {"set parameter u", [] { set_model_parameter(hand_model().get(), -1, 0, 0, 1.0); },
       exact_text("panic: set_movel_parameter(): u = -1 out of range [0, 2]\n")},
      {"set parameter undefined", [] { set_model_parameter(allocModel(2, 1).get(), 0, 1, 0, 1.0); },
       exact_text("panic: set_model_parameter(): feature 1 is not initialised\n")},
      {"set parameter x", [] { set_model_parameter(hand_model().get(), 0, 0, 1, 0.0); },
       exact_text("panic: set_model_parameter(): x = 0.000000 is out of range (0, inf)\n")},
      {"set parameter n", [] { set_model_parameter(hand_model().get(), 0, 0, 3, 1.0); },
       exact_text("panic: set_model_parameter(): n = 3 out of range [0, 1]\n")},
      {"set parameter type",
       [] {
         auto m = hand_model();
         (void)setFeatType(m->ffm[1].get(), 0, UNDEFINED_FEAT, nullptr);
         set_model_parameter(m.get(), 1, 0, 0, 1.0);
       },
       exact_text("panic: set_model_paramter(): Unrecognised feature type: 2, 1, 0\n")},
      {"a range", [] { (void)model_a(hand_model().get(), 0, 2); },
       exact_text("panic: model_a(): u = 0 or v = 2 out of range [0, 2]\n")},
      {"set a range", [] { set_model_a(hand_model().get(), -1, 0, 0.5); },
       exact_text("panic: set_model_a(): u = -1 or v = 0 out of range [0, 2]\n")},
      {"set a value", [] { set_model_a(hand_model().get(), 0, 0, 1.5); },
       exact_text("panic: set_model_a(): x = 1.500000 is out of range [0, 1]\n")},
      {"set a NaN", [] { set_model_a(hand_model().get(), 0, 0, std::nan("")); },
       exact_text("panic: set_model_a(): x = nan is out of range [0, 1]\n")},
      {"b range", [] { (void)model_b(hand_model().get(), 2); },
       exact_text("panic: model_b(): u = 2 out of range [0, 2]\n")},
      {"set b range", [] { set_model_b(hand_model().get(), 5, 0.5); },
       exact_text("panic: set_model_b(): u = 5 out of range [0, 2]\n")},
      {"set b value", [] { set_model_b(hand_model().get(), 0, -0.1); },
       exact_text("panic: set_model_b(): x = -0.100000 is out of range [0, 1]\n")},
      {"no model uu", [] { (void)model_uu(nullptr); }, precondition_text("model_uu()", "m!=((void *)0)")},
      {"no model ii", [] { (void)model_ii(nullptr); }, precondition_text("model_ii()", "m!=((void *)0)&&m->uu>0")},
      {"no model a", [] { (void)model_a(nullptr, 0, 0); },
       precondition_text("model_a()", "m!=((void *)0)&&m->hmm!=((void *)0)")},
      {"no states", [] { (void)allocHMM(0); }, precondition_text("allocHMM()", "uu>0")},
      {"copy", [] { copyHMM(allocHMM(2).get(), allocHMM(3).get()); }, precondition_text("copyHMM()", "m1->uu==m2->uu")},
      {"rows", [] { (void)logLike(hand_model().get(), rmat({{1.0}, {2.0}})); },
       precondition_text("logLike()", "((data)->y)==m->ffm[u]->ii")},
      {"decode rows", [] { (void)best_state_sequence(hand_model().get(), rmat({{1.0}, {2.0}})); },
       precondition_text("best_state_sequence()", "((data)->y)==m->ffm[u]->ii")},
      {"no columns", [] { (void)logLike(hand_model().get(), RMat(1, 0)); },
       precondition_text("logLike()", "((data)->x)>0")},
      {"unset probabilities",
       [] {
         auto m = allocModel(1, 2);
         defineContFeat(m.get(), 0, 1.0);
         (void)logLike(m.get(), rmat({{1.0}}));
       },
       precondition_text("logLike()", "!is_nan(m->hmm->b[u])")},
      {"undefined feature",
       [] {
         auto m = allocModel(1, 2);
         constantHMM(m->hmm.get(), 0);
         (void)best_state_sequence(m.get(), rmat({{1.0}}));
       },
       precondition_text("best_state_sequence()", "m->ffm[u]->featTypes[i]!=2")},
      {"unset parameter",
       [] {
         auto table = allocate_rmat_vector(1);
         RMat d = rmat({{1.0, 2.0}});
         rmat_vector_set(*table, 0, &d);
         auto fresh = allocModel(1, 2);
         defineContFeat(fresh.get(), 0, 1.0);
         constantHMM(fresh->hmm.get(), 0);
         set_model_parameter(fresh.get(), 0, 0, 1, 1.0);
         (void)update(fresh.get(), *table, 1);
       },
       precondition_text("update()",
                         "!is_nan(m->ffm[u]->params[i]->mean)&&!is_nan(m->ffm[u]->params[i]->sigma)")},
      {"too few slots",
       [] {
         auto table = allocate_rmat_vector(1);
         RMat d = rmat({{1.0, 2.0}});
         rmat_vector_set(*table, 0, &d);
         (void)update(hand_model().get(), *table, 2);
       },
       precondition_text("update()", "n>=0&&n<=data->n")},
      {"empty slot", [] { (void)update(hand_model().get(), *allocate_rmat_vector(1), 1); },
       precondition_text("update()", "data[s]!=((void *)0)")},
      {"sigma below the floor",
       [] {
         auto m = hand_model();
         set_model_parameter(m.get(), 1, 0, 1, 0.005);
         (void)logLike(m.get(), rmat({{1.0}}));
       },
       precondition_text("logGauss()", "p->sigma>=0.01")},
      {"posteriors of another length",
       [] {
         auto hmm = allocHMM(1);
         constantHMM(hmm.get(), 0);
         auto acc = allocHMM(1);
         zeroHMM(acc.get());
         std::vector<RVec> L, gamma;
         L.emplace_back(3);
         gamma.emplace_back(2);
         for (int t = 0; t < 3; ++t) L[0][t] = 0.0;
         (void)HMM_updateModel(hmm.get(), acc.get(), L, gamma);
       },
       precondition_text("HMM_updateModel()", "((logL[0])->x)==((gamma[0])->x)")},
  };
  for (const auto& s : stops) EXPECT_EXIT(s.run(), testing::ExitedWithCode(1), s.expected) << s.name;
}

}  // namespace
}  // namespace motiontest
