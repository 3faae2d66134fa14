/*
 * Draws random numbers from one process-wide state and table, and evaluates Bessel logarithms and
 * finds roots without touching either. Each distribution goes through rand_uniform or rand_uniopen
 * to rand_word, which advances the state, so the number and order of those calls fixes the
 * sequence. The first call that needs the state sets it up and seeds it with 1. rand_use_table
 * does not reseed, and rand_seed takes part of its state from the current table, so the table is
 * chosen first and the seed given after.
 */
#include "motion/random.h"

#include <cmath>
#include <cstdlib>

#include "motion/native.h"

namespace marlib::native {

namespace {

// 25,000 words of splitmix64 output from a fixed seed, made by the
// compiler.
constexpr RandTable make_table() {
  RandTable t{};
  std::uint64_t s = 0x6d6f74696f6e3132ULL;
  for (auto& table : t)
    for (auto& word : table) {
      s += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = s;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      z ^= z >> 31;
      word = std::uint32_t(z >> 32);
    }
  return t;
}

constexpr RandTable kBuiltinTable = make_table();

const RandTable* table = &kBuiltinTable;
RandState state0;
RandState* state = nullptr;
bool initialized = false;

void initialize() {
  if (initialized) return;
  state = &state0;
  // Set before seeding, because rand_seed calls initialize again and would otherwise recurse
  // without end.
  initialized = true;
  rand_seed(1);
}

constexpr double kTwoToMinus31 = 1.0 / 2147483648.0;
constexpr double kPi = 3.141592653589793;

}  // namespace

const RandTable& rand_builtin_table() { return kBuiltinTable; }

void rand_use_table(const RandTable* t) { table = t ? t : &kBuiltinTable; }

void rand_seed(int seed) {
  initialize();
  require(seed >= 0, "rand_seed()", "seed>=0");
  state->seed = seed;
  std::uint32_t s = std::uint32_t(seed);
  state->lcg[0] = (unsigned short)(s >> 16);
  state->lcg[1] = (unsigned short)(s & 0xffff);
  state->lcg[2] = (unsigned short)((*table)[0][(s & 0x7fffffff) % 5000] & 0xffff);
  // Seed 12345 gives the digits 2345, 2, 0, 0, 0. A seed below 2^31 fills at most the first three.
  for (int i = 0; i < 5; ++i) {
    state->counter[i] = std::int32_t(s % 5000);
    s /= 5000;
  }
}

void rand_use_state(RandState* s) {
  // Runs first so that a later draw cannot put state0 back. The new record is used as it stands,
  // without seeding.
  initialize();
  require(s != nullptr, "rand_use_state()", "st!=((void *)0)");
  state = s;
}

RandState* rand_get_state() {
  initialize();
  return state;
}

int rand_word() {
  initialize();
  std::uint32_t w = std::uint32_t(nrand48(state->lcg));
  for (int i = 0; i < 5; ++i) {
    std::int32_t digit = state->counter[i];
    require(digit >= 0 && digit < 5000, "rand_word()", "state->counter[i]>=0&&state->counter[i]<5000");
    w ^= (*table)[std::size_t(i)][std::size_t(digit)];
  }
  // Moves the digits on for the next draw: 4999, 7 becomes 0, 8, and five digits of 4999 all
  // return to 0.
  int i = 0;
  while (i < 5 && state->counter[i] == 4999) state->counter[i++] = 0;
  if (i < 5) ++state->counter[i];
  return int(w & 0x7fffffff);
}

double rand_uniform() { return rand_word() * kTwoToMinus31; }

// The half step keeps both ends out: the least value is 2^−32, so the logarithms taken of it stay
// finite.
double rand_uniopen() { return (rand_word() + 0.5) * kTwoToMinus31; }

int rand_int(int n) { return int(rand_uniform() * n); }

double rand_gaussian() {
  // Two statements, since the order of two calls inside one expression is not fixed and would
  // change the sequence.
  double u1 = rand_uniform();
  double u2 = rand_uniopen();
  return std::cos(2.0 * kPi * u1) * std::sqrt(-2.0 * std::log(u2));
}

double rand_exp() { return -std::log(rand_uniopen()); }

double rand_cauchy() { return std::tan(kPi * (rand_uniopen() - 0.5)); }

double rand_gamma(double a) {
  double r;
  if (a < 0.00001) {
    r = a;
  } else if (a <= 1.0) {
    // Drawn before the recursive call, which goes one level deep because a + 1 is above 1.
    double u = rand_uniopen();
    double g = rand_gamma(a + 1.0);
    r = g * std::pow(u, 1.0 / a);
  } else if (a < 1.00001) {
    r = rand_exp();
  } else {
    // Best's rejection method (1978).
    double b = a - 1.0, c = 3.0 * a - 0.75;
    for (;;) {
      double u = rand_uniopen();
      double v = rand_uniopen();
      double w = u * (1.0 - u);
      double y = std::sqrt(c / w) * (u - 0.5);
      double x = b + y;
      if (x < 0.0) continue;
      double z = 64.0 * w * w * w * v * v;
      if (z <= 1.0 - 2.0 * y * y / x || std::log(z) <= 2.0 * (b * std::log(x / b) - y)) {
        r = x;
        break;
      }
    }
  }
  // Keeps a positive a from giving 0, so rand_beta does not divide 0 by 0.
  double least = a < 1e-30 ? a : 1e-30;
  return r < least ? least : r;
}

double rand_beta(double a, double b) {
  double r;
  do {
    double x = rand_gamma(a);
    double y = rand_gamma(b);
    r = x / (x + y);
    // Values too small to change 1 become 0 (and are drawn again).
    r = (r + 1.0) - 1.0;
  } while (!(r > 0.0 && r < 1.0));
  return r;
}

namespace {
template <class T>
int pick(std::span<const T> w, int n, bool zero_allowed) {
  if (n < 0 || std::size_t(n) > w.size()) std::abort();
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    T x = w[std::size_t(j)];
    // Written negated so that NaN also aborts.
    if (zero_allowed ? !(x >= 0) : !(x > 0)) std::abort();
    sum += x;
  }
  if (!(sum > 0.0)) std::abort();
  double t = sum * rand_uniform();
  for (int j = 0; j < n; ++j) {
    // With weights 1 and 3 and a uniform of 0.5, t runs 2, 1, −2 and index 1 is returned. A zero
    // weight leaves t unchanged and so is never picked here.
    t -= w[std::size_t(j)];
    if (t < 0.0) return j;
  }
  // Reached when rounding leaves t at or above 0 after the last weight.
  for (int j = 0; j < n; ++j)
    if (w[std::size_t(j)] > 0) return j;
  std::abort();
}
}  // namespace

int rand_pickd(std::span<const double> w, int n) { return pick(w, n, true); }

int rand_pickf(std::span<const float> w, int n) { return pick(w, n, false); }

// ---------------------------------------------------------------------------

float lbessi0(float x) {
  double ax = std::fabs(double(x));
  if (ax < 3.75) {
    double y = double(x) / 3.75;
    y *= y;
    return float(std::log(
        1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))))));
  }
  double y = 3.75 / ax;
  double p = 0.39894228 +
             y * (0.01328592 +
                  y * (0.00225319 +
                       y * (-0.00157565 +
                            y * (0.00916281 +
                                 y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377)))))));
  return float(ax - 0.5 * std::log(ax) + std::log(p));
}

float lbessi1(float x) {
  require(x >= 0.0, "lbessi1()", "x>=0.0");
  double ax = double(x);
  if (ax < 3.75) {
    double y = ax / 3.75;
    y *= y;
    double q = 0.5 + y * (0.87890594 +
                          y * (0.51498869 + y * (0.15084934 + y * (0.02658733 + y * (0.00301532 + y * 0.00032411)))));
    // At x = 0 this is ln 0, minus infinity, in keeping with I1(0) = 0.
    return float(std::log(ax * q));
  }
  double y = 3.75 / ax;
  double r = 0.39894228 +
             y * (-0.03988024 +
                  y * (-0.00362018 +
                       y * (0.00163801 +
                            y * (-0.01031555 +
                                 y * (0.02282967 + y * (-0.02895312 + y * (0.01787654 + y * -0.00420059)))))));
  return float(ax - 0.5 * std::log(ax) + std::log(r));
}

namespace {
// |a| with the sign of b (b ≥ 0 gives |a|).
float sign_of(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }
}  // namespace

float zriddr(float (*f)(float), float x1, float x2, float xacc) {
  float fl = f(x1), fh = f(x2);
  if (!((fl > 0.0f && fh < 0.0f) || (fl < 0.0f && fh > 0.0f))) {
    if (fl == 0.0f) return x1;
    if (fh == 0.0f) return x2;
    panic("root must be bracketed in zriddr. (l, h) = %f %f", double(fl), double(fh));
  }
  float xl = x1, xh = x2, ans = -1.11e30f;
  for (int j = 0; j < 60; ++j) {
    float xm = 0.5f * (xl + xh);
    float fm = f(xm);
    float s = std::sqrt(fm * fm - fl * fh);
    if (s == 0.0f) return ans;
    // For f(x) = x − 1 on 0 to 4: fm = 1, s = √(1 + 3) = 2 and xnew = 2 − 2 · 1/2 = 1, the root at
    // once.
    float xnew = xm + (xm - xl) * ((fl >= fh ? 1.0f : -1.0f) * fm / s);
    if (std::fabs(xnew - ans) <= xacc) return ans;
    ans = xnew;
    float fnew = f(ans);
    if (fnew == 0.0f) return ans;
    // Each case keeps fl and fh of opposite sign, which holds s real. This one may leave xl above
    // xh, hence the absolute width in the test below.
    if (sign_of(fm, fnew) != fm) {
      xl = xm, fl = fm, xh = ans, fh = fnew;
    } else if (sign_of(fl, fnew) != fl) {
      xh = ans, fh = fnew;
    } else if (sign_of(fh, fnew) != fh) {
      xl = ans, fl = fnew;
    } else {
      panic("never get here.");
    }
    if (std::fabs(xh - xl) <= xacc) return ans;
  }
  panic("zriddr exceed maximum iterations");
}

}  // namespace marlib::native
