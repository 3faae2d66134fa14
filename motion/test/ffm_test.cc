// Per-state feature models: definitions, densities, fits, starting
// parameters and the printout.
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "motion/ffm.h"
#include "motion/random.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using namespace marlib::native;

constexpr double kPi = 3.141592653589793;

RVec rvec(const std::vector<double>& values) {
  RVec v(int(values.size()));
  for (std::size_t k = 0; k < values.size(); ++k) v[int(k)] = values[k];
  return v;
}

// A matrix from its rows.
RMat rmat(const std::vector<std::vector<double>>& rows) {
  RMat m(int(rows.size()), int(rows[0].size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m.at(int(i), int(j)) = rows[i][j];
  return m;
}

FeatParam param(double mean, double second) {
  FeatParam p;
  p.mean = mean;
  p.sigma = second;
  return p;
}

// One fit from sequences of values with their weights.
void fit(MaxFunc f, FeatParam& p, const std::vector<std::vector<double>>& values,
         const std::vector<std::vector<double>>& weights) {
  std::vector<std::span<const double>> rows;
  std::vector<RVec> w;
  std::vector<const RVec*> wp;
  for (const auto& v : values) rows.emplace_back(v);
  for (const auto& x : weights) w.push_back(rvec(x));
  for (const auto& x : w) wp.push_back(&x);
  f(&p, rows, wp, int(values.size()));
}

TEST(FeatureModels, DefiningFeatures) {
  auto m = allocFFM(3);
  EXPECT_EQ(getFeatNum(m.get()), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(getFeatType(m.get(), i), UNDEFINED_FEAT);
    EXPECT_EQ(getParam(m.get(), i), nullptr);
    EXPECT_EQ(getFeatInfo(m.get(), i), nullptr);
  }

  // A Gaussian without information gets the initial standard deviation.
  EXPECT_EQ(setFeatType(m.get(), 0, CONT, nullptr), nullptr);
  ASSERT_NE(getFeatInfo(m.get(), 0), nullptr);
  EXPECT_EQ(*getFeatInfo(m.get(), 0), 10.0);
  FeatParam* p0 = getParam(m.get(), 0);
  ASSERT_NE(p0, nullptr);
  EXPECT_TRUE(std::isnan(p0->mean) && std::isnan(p0->sigma));
  EXPECT_EQ(m->logLikeFuncs[0], &logGauss);
  EXPECT_EQ(m->maxFuncs[0], &maxGauss);

  // Redefining hands back the old information and keeps the parameters.
  std::unique_ptr<double> old = setFeatType(m.get(), 0, CONT, std::make_unique<double>(2.5));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(*old, 10.0);
  EXPECT_EQ(*getFeatInfo(m.get(), 0), 2.5);
  EXPECT_EQ(getParam(m.get(), 0), p0);
  old = setFeatType(m.get(), 0, RAD, nullptr);
  EXPECT_EQ(*old, 2.5);
  EXPECT_EQ(getFeatInfo(m.get(), 0), nullptr);
  EXPECT_EQ(getParam(m.get(), 0), p0);
  EXPECT_EQ(m->logLikeFuncs[0], &logVonMises);
  EXPECT_EQ(m->maxFuncs[0], &maxVonMises);

  setInitialSigma(3.0);
  EXPECT_EQ(getInitialSigma(), 3.0);
  setFeatType(m.get(), 2, CONT, nullptr);
  EXPECT_EQ(*getFeatInfo(m.get(), 2), 3.0);
  setInitialSigma(10.0);

  auto replacement = std::make_unique<FeatParam>(param(1, 2));
  FeatParam* r = replacement.get();
  EXPECT_NE(setParam(m.get(), 2, std::move(replacement)), nullptr);
  EXPECT_EQ(getParam(m.get(), 2), r);
  setLogLikeFunc(m.get(), 2, logVonMises);
  setMaxFunc(m.get(), 2, maxVonMises);
  EXPECT_EQ(m->logLikeFuncs[2], &logVonMises);
  EXPECT_EQ(m->maxFuncs[2], &maxVonMises);
  EXPECT_EQ(getFeatType(m.get(), 2), CONT);
}

struct StopCase {
  const char* name;
  void (*run)();
  std::string expected;  // a regular expression for all of standard error
};

TEST(FeatureModelsDeathTest, PreconditionsAndPanics) {
  const StopCase cases[] = {
      {"getFeatType", [] { (void)getFeatType(allocFFM(2).get(), -1); },
       precondition_text("getFeatType()", "i>=0&&i<m->ii")},
      {"getFeatInfo", [] { (void)getFeatInfo(allocFFM(2).get(), 2); },
       precondition_text("getFeatInfo()", "i>=0&&i<m->ii")},
      {"getParam", [] { (void)getParam(allocFFM(2).get(), 2); }, precondition_text("getParam()", "i>=0&&i<m->ii")},
      {"setFeatType", [] { (void)setFeatType(allocFFM(2).get(), 2, CONT, nullptr); },
       precondition_text("setFeatType()", "i>=0&&i<m->ii")},
      {"setParam", [] { (void)setParam(allocFFM(2).get(), -1, nullptr); },
       precondition_text("setParam()", "i>=0&&i<m->ii")},
      {"setMaxFunc", [] { setMaxFunc(allocFFM(2).get(), 5, maxGauss); },
       precondition_text("setMaxFunc()", "i>=0&&i<m->ii")},
      {"setLogLikeFunc", [] { setLogLikeFunc(allocFFM(2).get(), 2, logGauss); },
       precondition_text("setLogLikeFunc()", "i>=0&&i<m->ii")},
      {"setInitialSigma", [] { setInitialSigma(0.0); }, precondition_text("setInitialSigma()", "x>0.0")},
      {"unknown type", [] { (void)setFeatType(allocFFM(2).get(), 1, 5, nullptr); },
       exact_text("panic: setFeatType(): Unrecognised feature type: 5\n")},
      {"randomise unknown type",
       [] {
         auto m = allocFFM(1);
         m->featTypes[0] = 7;
         randomiseParams(m.get());
       },
       exact_text("panic: randomizeParams(): Unrecognised feature type: 7\n")},
      {"sigma too small", [] { FeatParam p = param(0, 0.0099); (void)logGauss(0, &p); },
       precondition_text("logGauss()", "p->sigma>=0.01")},
      {"sigma unset", [] { FeatParam p; (void)logGauss(0, &p); }, precondition_text("logGauss()", "p->sigma>=0.01")},
      {"kappa", [] { FeatParam p = param(0, 0); (void)logVonMises(0, &p); },
       precondition_text("logVonMises()", "p->kappa>0.0")},
      {"mean at pi", [] { FeatParam p = param(kPi, 1); (void)logVonMises(0, &p); },
       precondition_text("logVonMises()", "p->mean>=-3.14159265358979323846&&p->mean<3.14159265358979323846")},
      {"angle past pi", [] { FeatParam p = param(0, 1); (void)logVonMises(kPi + 2e-6, &p); },
       precondition_text("logVonMises()", "x>=-3.14159265358979323846&&x<3.14159265358979323846+1e-6")},
      {"angle below -pi", [] { FeatParam p = param(0, 1); (void)logVonMises(-kPi - 1e-9, &p); },
       precondition_text("logVonMises()", "x>=-3.14159265358979323846&&x<3.14159265358979323846+1e-6")},
      {"R above 1", [] { (void)kappaEstimate(1.1); }, precondition_text("kappaEstimate()", "r>=0.0&&r<=1.0")},
      {"R below 0", [] { (void)kappaEstimate(-0.1); }, precondition_text("kappaEstimate()", "r>=0.0&&r<=1.0")},
      {"logL length",
       [] {
         auto m = allocFFM(1);
         setFeatType(m.get(), 0, CONT, nullptr);
         RVec out(2);
         FFM_logL(m.get(), out, rmat({{1, 2, 3}}));
       },
       precondition_text("FFM_logL()", "tt==((logL)->x)")},
      {"logL rows",
       [] {
         auto m = allocFFM(2);
         RVec out(3);
         FFM_logL(m.get(), out, rmat({{1, 2, 3}}));
       },
       precondition_text("FFM_logL()", "((data)->y)==ii")},
      {"undefined feature",
       [] {
         auto m = allocFFM(1);
         RVec out(3);
         FFM_logL(m.get(), out, rmat({{1, 2, 3}}));
       },
       precondition_text("FFM_logL()", "m->logLikeFuncs[i]!=((void *)0)")},
      {"weights of another length",
       [] {
         auto m = allocFFM(1);
         setFeatType(m.get(), 0, CONT, nullptr);
         RMat d = rmat({{1, 2, 3}});
         RVec w = rvec({1, 1});
         const RMat* dp[] = {&d};
         const RVec* wp[] = {&w};
         FFM_maximise(m.get(), dp, wp, 1);
       },
       precondition_text("FFM_maximise()", "((data[s])->x)==((w[s])->x)")},
  };
  for (const auto& c : cases) EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.expected) << c.name;
}

TEST(FeatureModels, LogDensities) {
  FeatParam g = param(0.5, 2.0);
  EXPECT_NEAR(logGauss(1.5, &g), -1.0 / 8 - std::log(2.506628 * 2.0), 1e-15);
  g = param(0, 0.01);  // the smallest sigma accepted
  EXPECT_EQ(logGauss(0, &g), -std::log(2.506628 * 0.01));

  FeatParam v = param(0.25, 4.0);
  for (double x : {-kPi, kPi, kPi + 0.9e-6, 0.0, 1.0}) {
    double expected = 4.0 * std::cos(x - 0.25) - 1.837877 - lbessi0(4.0f);
    EXPECT_EQ(logVonMises(x, &v), expected) << x;
    // Close to the density itself.
    EXPECT_NEAR(logVonMises(x, &v), 4.0 * std::cos(x - 0.25) - std::log(2 * kPi * std::cyl_bessel_i(0.0, 4.0)), 1e-6);
  }
  v = param(-kPi, 1.0);  // the lowest mean accepted
  EXPECT_NEAR(logVonMises(kPi, &v), 1.0 - 1.837877 - lbessi0(1.0f), 1e-12);
}

TEST(FeatureModels, GaussianFit) {
  FeatParam p = param(7, 3);
  fit(maxGauss, p, {{1, 2}, {3}}, {{0, 0}, {0}});
  EXPECT_EQ(p.mean, 7.0);
  EXPECT_EQ(p.sigma, 3.0);

  fit(maxGauss, p, {{1, 2}, {3}}, {{1, 0.5}, {0.5}});
  EXPECT_DOUBLE_EQ(p.mean, 1.75);                       // (1 + 1 + 1.5) / 2
  EXPECT_DOUBLE_EQ(p.sigma, std::sqrt(3.75 - 1.75 * 1.75));  // (1 + 2 + 4.5) / 2 − mean²

  // Identical values: variance 0, raised to 0.0001.
  fit(maxGauss, p, {{4, 4, 4}}, {{0.2, 0.3, 1}});
  EXPECT_EQ(p.mean, 4.0);
  EXPECT_EQ(p.sigma, 0.01);
  EXPECT_EQ(logGauss(4.0, &p), -std::log(2.506628 * 0.01));

  // Only the first w[s].x values of a sequence count.
  fit(maxGauss, p, {{1, 3, 1000}}, {{1, 1}});
  EXPECT_EQ(p.mean, 2.0);
  EXPECT_EQ(p.sigma, 1.0);
}

TEST(FeatureModels, VonMisesFit) {
  FeatParam p = param(0.5, 3);
  fit(maxVonMises, p, {{1.0, 1.0}, {1.0}}, {{0.5, 1}, {2}});
  EXPECT_NEAR(p.mean, 1.0, 1e-15);
  EXPECT_EQ(p.kappa(), 100.0);

  // Clustered at π: the mean is stored as −π.
  fit(maxVonMises, p, {{kPi, kPi}}, {{1, 1}});
  EXPECT_EQ(p.mean, -kPi);
  EXPECT_EQ(p.kappa(), 100.0);

  // Too little weight leaves everything as it was.
  p = param(0.5, 3);
  fit(maxVonMises, p, {{1.0, 2.0}}, {{1e-7, 1e-7}});
  EXPECT_EQ(p.mean, 0.5);
  EXPECT_EQ(p.kappa(), 3.0);

  // Spread angles: the concentration solves I1(κ)/I0(κ) = R.
  const std::vector<std::vector<double>> sets[] = {
      {{0.1, 0.5, -0.3, 0.2, 0.4}},
      {{2.0, 3.0, -3.0, 2.5}},
      {{-1.0, 1.0, 0.0, 0.3, -0.2, 0.9}},
      {{0.0, 1.5, 3.0, -1.5}},
  };
  for (const auto& values : sets) {
    std::vector<double> ones(values[0].size(), 1.0);
    fit(maxVonMises, p, values, {ones});
    double C = 0, S = 0;
    for (double x : values[0]) C += std::cos(x), S += std::sin(x);
    C /= double(ones.size()), S /= double(ones.size());
    double R = std::sqrt(C * C + S * S);
    EXPECT_NEAR(p.mean, std::atan2(S, C), 1e-12);
    EXPECT_GT(p.kappa(), 0.0);
    double ratio = std::cyl_bessel_i(1.0, p.kappa()) / std::cyl_bessel_i(0.0, p.kappa());
    EXPECT_NEAR(ratio, R, 2e-5) << R;
  }

  // A resultant that nearly cancels: a tiny positive concentration.
  fit(maxVonMises, p, {{0.0, kPi}}, {{1, 1}});
  EXPECT_GT(p.kappa(), 0.0);
  EXPECT_LT(p.kappa(), 1e-10);
}

TEST(FeatureModels, ConcentrationEstimateAndRootFunction) {
  auto cubic = [](double r) { return 31.1282 * r * r * r - 47.2724 * r * r + 26.9889 * r - 4.3941; };
  EXPECT_EQ(kappaEstimate(0.0), 0.0);
  EXPECT_NEAR(kappaEstimate(0.3), 2 * 0.3 + 0.027 + 5.0 / 6 * 0.00243, 1e-15);
  EXPECT_EQ(kappaEstimate(0.45), cubic(0.45));
  EXPECT_EQ(kappaEstimate(0.8), cubic(0.8));
  EXPECT_EQ(kappaEstimate(0.8000001), 1 / (0.8000001 * (1 - 0.8000001) * (3 - 0.8000001)));
  EXPECT_TRUE(std::isinf(kappaEstimate(1.0)));

  g_rx = 0.0;
  EXPECT_EQ(vonMisesOpt(0.0f), 0.0f);
  g_rx = 0.5;
  for (float k : {0.5f, 1.1f, 3.0f, 10.0f, 50.0f}) {
    double ratio = std::cyl_bessel_i(1.0, double(k)) / std::cyl_bessel_i(0.0, double(k));
    EXPECT_NEAR(vonMisesOpt(k), ratio - 0.5, 1e-6) << k;
  }
}

TEST(FeatureModels, RandomStartingParameters) {
  RandState own;
  RandState* previous = rand_get_state();
  rand_use_state(&own);
  rand_seed(99);

  auto m = allocFFM(4);
  setFeatType(m.get(), 0, CONT, std::make_unique<double>(4.0));
  setFeatType(m.get(), 1, RAD, nullptr);
  setFeatType(m.get(), 3, CONT, std::make_unique<double>(9.0));
  RandState before = own;
  double g0 = rand_gaussian(), u1 = rand_uniform(), g3 = rand_gaussian();
  own = before;
  randomiseParams(m.get());
  EXPECT_EQ(getParam(m.get(), 0)->mean, g0 * 2.0);
  EXPECT_EQ(getParam(m.get(), 0)->sigma, 4.0);
  EXPECT_EQ(getParam(m.get(), 1)->mean, u1 * 2.0 * kPi - kPi);
  EXPECT_EQ(getParam(m.get(), 1)->kappa(), 9.42477796076938);
  EXPECT_EQ(getParam(m.get(), 2), nullptr);
  EXPECT_EQ(getParam(m.get(), 3)->mean, g3 * 3.0);
  EXPECT_EQ(getParam(m.get(), 3)->sigma, 9.0);
  rand_use_state(previous);
}

TEST(FeatureModels, LogLikelihoodsAndFitsOfAWholeModel) {
  auto m = allocFFM(2);
  setFeatType(m.get(), 0, CONT, nullptr);
  setFeatType(m.get(), 1, RAD, nullptr);
  *getParam(m.get(), 0) = param(1.0, 0.5);
  *getParam(m.get(), 1) = param(0.3, 2.0);
  RMat d = rmat({{0.5, 1.0, 2.0}, {0.0, -1.0, 3.0}});
  RVec out(3);
  FFM_logL(m.get(), out, d);
  for (int t = 0; t < 3; ++t)
    EXPECT_EQ(out[t], 0.0 + logGauss(d.at(0, t), getParam(m.get(), 0)) + logVonMises(d.at(1, t), getParam(m.get(), 1)));

  // Each feature is fitted from its own row of every sequence.
  RMat d2 = rmat({{4.0, 6.0}, {0.2, 0.4}});
  RVec w1 = rvec({1, 1, 0}), w2 = rvec({0.5, 0.5});
  const RMat* data[] = {&d, &d2};
  const RVec* weights[] = {&w1, &w2};
  FFM_maximise(m.get(), data, weights, 2);
  FeatParam g = param(0, 1), v = param(0, 1);
  fit(maxGauss, g, {{0.5, 1.0, 2.0}, {4.0, 6.0}}, {{1, 1, 0}, {0.5, 0.5}});
  fit(maxVonMises, v, {{0.0, -1.0, 3.0}, {0.2, 0.4}}, {{1, 1, 0}, {0.5, 0.5}});
  EXPECT_EQ(getParam(m.get(), 0)->mean, g.mean);
  EXPECT_EQ(getParam(m.get(), 0)->sigma, g.sigma);
  EXPECT_EQ(getParam(m.get(), 1)->mean, v.mean);
  EXPECT_EQ(getParam(m.get(), 1)->kappa(), v.kappa());
  EXPECT_DOUBLE_EQ(g.mean, (0.5 + 1.0 + 2.0 + 3.0) / 3.0);
}

TEST(FeatureModels, Printout) {
  auto m = allocFFM(2);
  std::string text;
  appendFFM(text, m.get());
  EXPECT_EQ(text,
            "FFM Features: Type       Mean      Variance\n"
            "            0  UNK\n"
            "            1  UNK\n");
  setFeatType(m.get(), 0, CONT, nullptr);
  setFeatType(m.get(), 1, RAD, nullptr);
  *getParam(m.get(), 0) = param(1.234, 0.5);
  *getParam(m.get(), 1) = param(-3.0, 100.0);
  text.clear();
  appendFFM(text, m.get());
  EXPECT_EQ(text,
            "FFM Features: Type       Mean      Variance\n"
            "            0 CONT       1.23          0.50\n"
            "            1  RAD      -3.00        100.00\n");
}

}  // namespace
}  // namespace motiontest
