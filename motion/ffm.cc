/*
 * Scores, draws and refits the feature densities of one state. setFeatType picks a feature's
 * density, its fit and its parameter record; randomiseParams or setParam then supplies the
 * numbers, after which FFM_logL can add up log densities and FFM_maximise can hand row i of the
 * matrices to feature i's own fit. Both fits reduce the data to weighted sums and write straight
 * into the parameter record. The von Mises fit reaches its root function through g_rx, and
 * FFM_maximise reuses g_rows, so two fits must not run at once.
 */
#include "motion/ffm.h"

#include <cmath>

#include "motion/native_math.h"
#include "motion/random.h"

namespace marlib::native {

double g_rx = 0.0;

namespace {

// Copied into a Gaussian when it is defined without information, so a later change does not reach
// features already defined.
double g_initialSigma = 10.0;

// The fitting driver's rows, one per sequence; it only grows.
std::vector<std::span<const double>> g_rows;

constexpr double kPi = 3.141592653589793;

void check_index(const FFM* m, int i, const char* routine) { require(i >= 0 && i < m->ii, routine, "i>=0&&i<m->ii"); }

// The weighted sums of a fit: W = Σw, and Σw·f(v) for each f given.
void check_fit_sizes(std::span<const std::span<const double>> rows, std::span<const RVec* const> w, int n,
                     const char* routine) {
  require(n >= 0 && std::size_t(n) <= rows.size() && std::size_t(n) <= w.size(), routine,
          "n<=rows.size()&&n<=w.size()");
  // A weight vector may be shorter than its row but not longer, because the fits index the row up
  // to the weight vector's length.
  for (int s = 0; s < n; ++s)
    require(w[std::size_t(s)] != nullptr && std::size_t(w[std::size_t(s)]->x) <= rows[std::size_t(s)].size(), routine,
            "((w[s])->x)<=rows[s].size()");
}

}  // namespace

std::unique_ptr<FFM> allocFFM(int ii) {
  require(ii >= 0, "allocFFM()", "ii>=0");
  auto m = std::make_unique<FFM>();
  m->ii = ii;
  m->params.resize(std::size_t(ii));
  m->logLikeFuncs.assign(std::size_t(ii), nullptr);
  m->maxFuncs.assign(std::size_t(ii), nullptr);
  m->featTypes.assign(std::size_t(ii), UNDEFINED_FEAT);
  m->featInfo.resize(std::size_t(ii));
  return m;
}

std::unique_ptr<double> setFeatType(FFM* m, int i, int type, std::unique_ptr<double> info) {
  check_index(m, i, "setFeatType()");
  std::size_t k = std::size_t(i);
  // The type is checked before anything is written, so a refused type leaves the feature as it
  // was.
  if (type != CONT && type != RAD && type != UNDEFINED_FEAT) panic("setFeatType(): Unrecognised feature type: %d", type);
  m->featTypes[k] = type;
  std::unique_ptr<double> old = std::move(m->featInfo[k]);
  m->featInfo[k] = std::move(info);
  if (type == CONT) {
    m->maxFuncs[k] = maxGauss;
    m->logLikeFuncs[k] = logGauss;
    if (!m->featInfo[k]) m->featInfo[k] = std::make_unique<double>(g_initialSigma);
    // An existing record keeps its numbers through a change of type, and sigma and kappa are one
    // field: a standard deviation of 10 would be read as a concentration of 10 until the
    // parameters are drawn or set anew.
    if (!m->params[k]) m->params[k] = std::make_unique<FeatParam>();
  } else if (type == RAD) {
    m->maxFuncs[k] = maxVonMises;
    m->logLikeFuncs[k] = logVonMises;
    if (!m->params[k]) m->params[k] = std::make_unique<FeatParam>();
  }
  return old;
}

int getFeatType(const FFM* m, int i) {
  check_index(m, i, "getFeatType()");
  return m->featTypes[std::size_t(i)];
}

double* getFeatInfo(const FFM* m, int i) {
  check_index(m, i, "getFeatInfo()");
  return m->featInfo[std::size_t(i)].get();
}

FeatParam* getParam(const FFM* m, int i) {
  check_index(m, i, "getParam()");
  return m->params[std::size_t(i)].get();
}

std::unique_ptr<FeatParam> setParam(FFM* m, int i, std::unique_ptr<FeatParam> p) {
  check_index(m, i, "setParam()");
  std::unique_ptr<FeatParam> old = std::move(m->params[std::size_t(i)]);
  m->params[std::size_t(i)] = std::move(p);
  return old;
}

void setMaxFunc(FFM* m, int i, MaxFunc f) {
  check_index(m, i, "setMaxFunc()");
  m->maxFuncs[std::size_t(i)] = f;
}

void setLogLikeFunc(FFM* m, int i, LogLikeFunc f) {
  check_index(m, i, "setLogLikeFunc()");
  m->logLikeFuncs[std::size_t(i)] = f;
}

int getFeatNum(const FFM* m) { return m->ii; }

double getInitialSigma() { return g_initialSigma; }

void setInitialSigma(double x) {
  require(x > 0.0, "setInitialSigma()", "x>0.0");
  g_initialSigma = x;
}

void randomiseParams(FFM* m) {
  for (int i = 0; i < m->ii; ++i) {
    std::size_t k = std::size_t(i);
    switch (m->featTypes[k]) {
      case CONT: {
        // setFeatType gives a CONT feature a value when the caller has none. With s = 4 the mean
        // is twice the draw and sigma is 4.
        double s = *m->featInfo[k];
        m->params[k]->mean = rand_gaussian() * std::sqrt(s);
        m->params[k]->sigma = s;
        break;
      }
      case RAD:
        // A draw of 0.25 gives π/2 − π = −π/2.
        m->params[k]->mean = rand_uniform() * 2.0 * kPi - kPi;
        m->params[k]->kappa() = 9.42477796076938;
        break;
      // Nothing is drawn here, so an undefined feature does not shift the random numbers of the
      // features after it.
      case UNDEFINED_FEAT:
        break;
      default:
        panic("randomizeParams(): Unrecognised feature type: %d", m->featTypes[k]);
    }
  }
}

void FFM_logL(const FFM* m, RVec& out, const RMat& data) {
  int tt = data.x;
  require(tt == out.x, "FFM_logL()", "tt==((logL)->x)");
  require(data.y == m->ii, "FFM_logL()", "((data)->y)==ii");
  for (int t = 0; t < tt; ++t) out[t] = 0.0;
  for (int i = 0; i < m->ii; ++i) {
    LogLikeFunc f = m->logLikeFuncs[std::size_t(i)];
    const FeatParam* p = m->params[std::size_t(i)].get();
    require(f != nullptr && p != nullptr, "FFM_logL()", "m->logLikeFuncs[i]!=((void *)0)");
    std::span<const double> row = data.row(i);
    for (int t = 0; t < tt; ++t) out[t] += f(row[std::size_t(t)], p);
  }
}

void FFM_maximise(FFM* m, std::span<const RMat* const> data, std::span<const RVec* const> w, int n) {
  require(n >= 0 && std::size_t(n) <= data.size() && std::size_t(n) <= w.size(), "FFM_maximise()",
          "n<=data.size()&&n<=w.size()");
  // Sizes are checked for all sequences before the first fit, while the parameters are still
  // untouched.
  for (int s = 0; s < n; ++s) {
    const RMat* d = data[std::size_t(s)];
    require(d != nullptr && d->y == m->ii, "FFM_maximise()", "((data[s])->y)==m->ii");
    require(w[std::size_t(s)] != nullptr && w[std::size_t(s)]->x == d->x, "FFM_maximise()",
            "((data[s])->x)==((w[s])->x)");
  }
  // The vector may be longer than n from an earlier call; the first n entries are refilled for
  // every feature and only those are passed on.
  if (g_rows.size() < std::size_t(n)) g_rows.resize(std::size_t(n));
  for (int i = 0; i < m->ii; ++i) {
    MaxFunc f = m->maxFuncs[std::size_t(i)];
    require(f != nullptr && m->params[std::size_t(i)], "FFM_maximise()", "m->maxFuncs[i]!=((void *)0)");
    for (int s = 0; s < n; ++s) g_rows[std::size_t(s)] = data[std::size_t(s)]->row(i);
    f(m->params[std::size_t(i)].get(), std::span<const std::span<const double>>(g_rows.data(), std::size_t(n)), w, n);
  }
}

double logGauss(double x, const FeatParam* p) {
  // The bound matches the variance floor of maxGauss: √0.0001 = 0.01.
  require(p->sigma >= 0.01, "logGauss()", "p->sigma>=0.01");
  double d = x - p->mean;
  // 2.506628 is √(2π), so at x = mean with sigma 1 the result is about −0.919.
  return -d * d / (2.0 * p->sigma * p->sigma) - std::log(2.506628 * p->sigma);
}

double logVonMises(double x, const FeatParam* p) {
  require(p->kappa() > 0.0, "logVonMises()", "p->kappa>0.0");
  require(p->mean >= -3.14159265358979323846 && p->mean < 3.14159265358979323846, "logVonMises()",
          "p->mean>=-3.14159265358979323846&&p->mean<3.14159265358979323846");
  // The upper end has a little slack for angles that rounding puts at or just past π; the cosine
  // is periodic, so they score correctly.
  require(x >= -3.14159265358979323846 && x < 3.14159265358979323846 + 1e-6, "logVonMises()",
          "x>=-3.14159265358979323846&&x<3.14159265358979323846+1e-6");
  return p->kappa() * std::cos(x - p->mean) - 1.837877 - lbessi0(float(p->kappa()));
}

void maxGauss(FeatParam* p, std::span<const std::span<const double>> rows, std::span<const RVec* const> w, int n) {
  check_fit_sizes(rows, w, n, "maxGauss()");
  double W = 0.0, S1 = 0.0, S2 = 0.0;
  for (int s = 0; s < n; ++s) {
    const RVec& ws = *w[std::size_t(s)];
    std::span<const double> row = rows[std::size_t(s)];
    for (int t = 0; t < ws.x; ++t) {
      double wt = ws[t], v = row[std::size_t(t)];
      W += wt;
      S1 += wt * v;
      S2 += wt * v * v;
    }
  }
  // A state that was never occupied keeps its old parameters. The negated test also catches a NaN
  // weight sum.
  if (!(W > 0.0)) return;
  double mean = S1 / W;
  // Values 1 and 3 with weight 1 each give W = 2, S1 = 4, S2 = 10, hence mean 2 and variance 5 − 4
  // = 1.
  double variance = S2 / W - mean * mean;
  // Constant data give variance 0, or slightly less through rounding; without the floor logGauss
  // would refuse the fitted sigma.
  if (variance < 0.0001) variance = 0.0001;
  p->mean = mean;
  p->sigma = std::sqrt(variance);
}

void maxVonMises(FeatParam* p, std::span<const std::span<const double>> rows, std::span<const RVec* const> w,
                 int n) {
  check_fit_sizes(rows, w, n, "maxVonMises()");
  double W = 0.0, C = 0.0, S = 0.0;
  for (int s = 0; s < n; ++s) {
    const RVec& ws = *w[std::size_t(s)];
    std::span<const double> row = rows[std::size_t(s)];
    for (int t = 0; t < ws.x; ++t) {
      double wt = ws[t], v = row[std::size_t(t)];
      W += wt;
      C += wt * std::cos(v);
      S += wt * std::sin(v);
    }
  }
  if (W <= 1e-6) return;
  double mean = my_atan2(S / W, C / W);
  // π and −π are the same direction, but the mean's range is half-open and excludes π.
  if (mean == 3.141592653589793) mean = -3.141592653589793;
  p->mean = mean;
  require(p->mean >= -3.14159265358979323846 && p->mean < 3.14159265358979323846, "maxVonMises()",
          "p->mean>=-3.14159265358979323846&&p->mean<3.14159265358979323846");
  // The length of the mean unit vector: equal weights on 0 and π/2 give S/W = C/W = 0.5, mean π/4
  // and R ≈ 0.707.
  double R = std::sqrt((S / W) * (S / W) + (C / W) * (C / W));
  // As R nears 1 the root grows without bound and kappaEstimate would divide by 1 − R, so the fit
  // goes straight to the cap of 100.
  if (std::fabs(R - 1.0) < 1e-6 || R > 1.0) {
    p->kappa() = 100.0;
    return;
  }
  // Must be set before the first call of vonMisesOpt below.
  g_rx = R;
  double k0 = kappaEstimate(R);
  float f0 = vonMisesOpt(float(k0));
  // I1/I0 rises with k, so a positive value means the estimate is too large and the search steps
  // down.
  double sign = f0 > 0.0f ? -0.02 : 0.02;
  double lo = k0, hi = k0;
  if (f0 != 0.0f) {
    double k = k0;
    float f = f0;
    for (int i = 0;; ++i) {
      require(i < 10, "maxVonMises()", "i<10");
      // Each step scales the last k, by 1.02, 1.04, 1.08, 1.16, 1.32 and then 1.64 going up, or
      // 0.98 down to 0.36 going down; the capped shift keeps the factor positive.
      double k1 = k * (1.0 + sign * double(1 << (i < 5 ? i : 5)));
      float f1 = vonMisesOpt(float(k1));
      if (f * f1 <= 0.0f) {
        // The ends stay in search order, so lo is the larger one after stepping down.
        lo = k, hi = k1;
        break;
      }
      k = k1, f = f1;
    }
  }
  p->kappa() = zriddr(vonMisesOpt, float(lo), float(hi), float(g_vonMisesTol));
  require(p->kappa() > 0.0, "maxVonMises()", "p->kappa>0.0");
  if (p->kappa() > 100.0) p->kappa() = 100.0;
}

// A closed-form starting point for the root search, in three pieces by r: 0.4 gives about 0.873 by
// the series, 0.9 gives 1/0.189 ≈ 5.29 by the last formula, which needs r < 1.
double kappaEstimate(double r) {
  require(r >= 0.0 && r <= 1.0, "kappaEstimate()", "r>=0.0&&r<=1.0");
  if (r < 0.45) return r * (2.0 + r * r * (1.0 + 0.8333333333333334 * r * r));
  if (r <= 0.8) return 31.1282 * r * r * r - 47.2724 * r * r + 26.9889 * r - 4.3941;
  return 1.0 / (r * (1.0 - r) * (3.0 - r));
}

// Subtracting logarithms first keeps the ratio finite where the Bessel functions would not fit in
// a float, as I0(100) does not.
float vonMisesOpt(float k) { return float(my_exp(double(lbessi1(k) - lbessi0(k))) - g_rx); }

void appendFFM(std::string& out, const FFM* m) {
  out += "FFM Features: Type       Mean      Variance\n";
  for (int i = 0; i < m->ii; ++i) {
    int type = m->featTypes[std::size_t(i)];
    if (type == CONT || type == RAD) {
      const FeatParam* p = m->params[std::size_t(i)].get();
      // The last column is the sigma field as stored: a standard deviation for CONT, a
      // concentration for RAD.
      appendf(out, "%13d %4s %10.2f %13.2f\n", i, type == CONT ? "CONT" : "RAD", p->mean, p->sigma);
    } else {
      appendf(out, "%13d %4s\n", i, "UNK");
    }
  }
}

void displayFFM(std::FILE* stream, const FFM* m) {
  std::string text;
  appendFFM(text, m);
  std::fputs(text.c_str(), stream);
}

}  // namespace marlib::native
