// Per-state feature models: one independent density per feature, a Gaussian
// for an ordinary quantity or a von Mises density for an angle, with their
// weighted maximum-likelihood fits, random starting parameters and printout.
// The log-likelihood of one observation under a state is the plain sum of
// its features' log densities.
#pragma once

#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "motion/arrays.h"

namespace marlib::native {

// Feature types.
inline constexpr int CONT = 0;          // Gaussian
inline constexpr int RAD = 1;           // von Mises
inline constexpr int UNDEFINED_FEAT = 2;

// The parameters of one feature: the mean, then the standard deviation of a
// Gaussian or the concentration of a von Mises feature.  Unset is NaN.
struct FeatParam {
  double mean = std::numeric_limits<double>::quiet_NaN();
  double sigma = std::numeric_limits<double>::quiet_NaN();
  double& kappa() { return sigma; }
  double kappa() const { return sigma; }
};

// A log density of one value, and a weighted fit from n sequences: rows[s]
// holds the feature's values in sequence s, w[s] the probability that the
// state was occupied at each of its time steps.
using LogLikeFunc = double (*)(double x, const FeatParam* p);
using MaxFunc = void (*)(FeatParam* p, std::span<const std::span<const double>> rows, std::span<const RVec* const> w,
                         int n);

struct FFM {
  std::vector<std::unique_ptr<FeatParam>> params;  // null until the feature is defined
  std::vector<LogLikeFunc> logLikeFuncs;
  std::vector<MaxFunc> maxFuncs;
  std::vector<int> featTypes;
  std::vector<std::unique_ptr<double>> featInfo;   // a Gaussian's initial standard deviation
  int ii = 0;
};

// Every feature undefined.
std::unique_ptr<FFM> allocFFM(int ii);

// Defines feature i (0 ≤ i < ii) as `type`, storing `info`, and returns the
// information it held before.  A Gaussian without information gets the
// initial standard deviation g_initialSigma; a defined feature gets a
// parameter record (kept through redefinitions).  A type other than 0, 1 and
// 2 panics with "setFeatType(): Unrecognised feature type: %d".
std::unique_ptr<double> setFeatType(FFM* m, int i, int type, std::unique_ptr<double> info);
int getFeatType(const FFM* m, int i);
double* getFeatInfo(const FFM* m, int i);
FeatParam* getParam(const FFM* m, int i);
std::unique_ptr<FeatParam> setParam(FFM* m, int i, std::unique_ptr<FeatParam> p);  // returns the previous
void setMaxFunc(FFM* m, int i, MaxFunc f);
void setLogLikeFunc(FFM* m, int i, LogLikeFunc f);
int getFeatNum(const FFM* m);

double getInitialSigma();
void setInitialSigma(double x);  // x > 0

// Starting parameters, features in order: a Gaussian's mean is
// rand_gaussian·√s and its sigma s (s its initial standard deviation); a
// von Mises mean is uniform in [−π, π) and its concentration 3π.
void randomiseParams(FFM* m);

// out[t] = the sum over features of their log densities at column t.
void FFM_logL(const FFM* m, RVec& out, const RMat& data);
// Refits every feature from row i of each of the n matrices with the
// weights w.
void FFM_maximise(FFM* m, std::span<const RMat* const> data, std::span<const RVec* const> w, int n);

double logGauss(double x, const FeatParam* p);
double logVonMises(double x, const FeatParam* p);
void maxGauss(FeatParam* p, std::span<const std::span<const double>> rows, std::span<const RVec* const> w, int n);
void maxVonMises(FeatParam* p, std::span<const std::span<const double>> rows, std::span<const RVec* const> w, int n);
double kappaEstimate(double r);
// I1(k)/I0(k) − g_rx in single precision: the root function of the fit.
float vonMisesOpt(float k);

// The mean resultant length of the von Mises fit in progress.
extern double g_rx;
inline constexpr double g_vonMisesTol = 1e-6;

// "FFM Features: Type       Mean      Variance\n", then one line a feature.
void displayFFM(std::FILE* stream, const FFM* m);
void appendFFM(std::string& out, const FFM* m);

}  // namespace marlib::native
