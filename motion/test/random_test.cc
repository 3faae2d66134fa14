// The native generator, the log Bessel functions and Ridders' root finder.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "motion/random.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using namespace marlib::native;

// Checks the random generator, the log Bessel functions and the root finder, in many places by
// computing the expected value another way: words from nrand48 and the table, variates from the
// words they use up, Bessel values from the standard library. The generator works on whichever
// state record is current, so tests install their own and put the previous one back. Copying that
// record before a draw and assigning it back later replays the same words through another
// function. Failures that end the process are tested in a child process.
constexpr double kPi = 3.141592653589793;

// Draws from a state record of the test's own, put back as it was at the
// end of the scope.
class OwnState {
 public:
  // The current record is remembered in the initializer, before the switch replaces it. Seeding
  // has to follow the switch, because rand_seed works on the current record.
  explicit OwnState(int seed) : previous_(rand_get_state()) {
    rand_use_state(&state_);
    rand_seed(seed);
  }
  // The destructor body runs before state_ is destroyed, so the generator is not left pointing at
  // a dead record.
  ~OwnState() { rand_use_state(previous_); }
  RandState& state() { return state_; }

 private:
  RandState state_;
  RandState* previous_;
};

// The word that rand_word will draw next from `s`, computed from nrand48 and
// the table without touching s.
int next_word(RandState s, const RandTable& table) {
  // s is a by-value copy, so nrand48 advances the copy's lcg and the live generator keeps its
  // place.
  std::uint32_t w = std::uint32_t(nrand48(s.lcg));
  // Each of the five counters picks one word from its own table, and all five are xored onto the
  // nrand48 word. The mask then clears the top bit, giving 0 to 2147483647.
  for (int i = 0; i < 5; ++i) w ^= table[std::size_t(i)][std::size_t(s.counter[i])];
  return int(w & 0x7fffffff);
}

TEST(NativeRandomDeathTest, AProcessStartsFromSeedOne) {
  // The style flag is global, so it is saved here and restored at the end. The threadsafe style
  // runs the test binary anew for the child, so no earlier test has drawn from or seeded its
  // generator.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  // Two words are drawn before any seeding and must equal the first two after rand_seed(1); exit
  // code 5 reports a difference.
  EXPECT_EXIT(
      {
        int first = rand_word();
        int second = rand_word();
        rand_seed(1);
        std::exit(rand_word() == first && rand_word() == second ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(NativeRandom, WithAZeroTableAWordIsNrand48sOwn) {
  auto zeros = std::make_unique<RandTable>();
  for (auto& t : *zeros) t.fill(0);
  // Xor with zero changes nothing, so with this table only the nrand48 sequence is left to
  // compare.
  rand_use_table(zeros.get());
  for (int seed : {0, 1, 4999, 5000, 123456789, 2147483647}) {
    OwnState own(seed);
    // The nrand48 state is the seed's high 16 bits, its low 16 bits, then the low 16 bits of a
    // table word, which is 0 here.
    unsigned short xsubi[3] = {(unsigned short)(std::uint32_t(seed) >> 16), (unsigned short)(seed & 0xffff), 0};
    for (int k = 0; k < 200; ++k) ASSERT_EQ(rand_word(), nrand48(xsubi)) << "seed " << seed << " word " << k;
  }
  // Takes the pointer to zeros back before the array is freed; the next test compares words with
  // the built-in table again.
  rand_use_table(nullptr);
}

TEST(NativeRandom, SeedingAndTheOdometer) {
  const RandTable& table = rand_builtin_table();
  OwnState own(1);
  RandState& s = own.state();
  EXPECT_EQ(s.seed, 1);
  // The counters are the digits of the seed in base 5000, lowest first. The lowest digit also
  // picks the word of table 0 that fills the third part of lcg.
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(s.lcg[0], 0);
  EXPECT_EQ(s.lcg[1], 1);
  EXPECT_EQ(s.lcg[2], table[0][1] & 0xffff);

  rand_seed(123456789);  // 123456789 = (4·5000 + 4691)·5000 + 1789
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), (std::vector<int>{1789, 4691, 4, 0, 0}));
  EXPECT_EQ(s.lcg[0], 123456789 >> 16);
  EXPECT_EQ(s.lcg[1], 123456789 & 0xffff);
  EXPECT_EQ(s.lcg[2], table[0][1789] & 0xffff);

  rand_seed(1);
  // The lowest counter starts at 1, so 4999 draws bring it to 5000, which wraps to 0 and carries 1
  // into the next.
  for (int k = 0; k < 4999; ++k) {
    // The expected word must be computed before the draw, since rand_word moves both lcg and the
    // counters.
    int expected = next_word(s, table);
    ASSERT_EQ(rand_word(), expected) << k;
  }
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), (std::vector<int>{0, 1, 0, 0, 0}));

  // From 4999, 4999, 17 a draw wraps the first two counters and the carry stops at 18, leaving the
  // last two alone. With all five at 4999 the last carry is dropped and every counter returns to
  // 0.
  for (int& d : s.counter) d = 4999;
  s.counter[2] = 17;
  (void)rand_word();
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), (std::vector<int>{0, 0, 18, 4999, 4999}));
  for (int& d : s.counter) d = 4999;
  (void)rand_word();
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(NativeRandom, StateRecordsAreSwitchedWithoutReseeding) {
  RandState a, b;
  RandState* previous = rand_get_state();
  rand_use_state(&a);
  rand_seed(7);
  rand_use_state(&b);
  rand_seed(7);
  // Both records have seed 7, so they hold the same sequence. The draws alternate between them,
  // and each must go on from its own place after a switch.
  int b1 = rand_word();
  rand_use_state(&a);
  EXPECT_EQ(rand_get_state(), &a);
  EXPECT_EQ(rand_word(), b1);
  int a2 = rand_word();
  rand_use_state(&b);
  EXPECT_EQ(rand_word(), a2);
  // a and b are locals, so the earlier record must be current again before they go out of scope.
  rand_use_state(previous);
}

TEST(NativeRandom, VariatesFromWords) {
  OwnState own(42);
  RandState& s = own.state();
  for (int k = 0; k < 50; ++k) {
    // Assigning this copy back to s rewinds the generator, so each function below uses the very
    // word held in w. The comparisons are exact, so even a reordering of the arithmetic can fail
    // them.
    RandState before = s;
    double w = rand_word();
    s = before;
    EXPECT_EQ(rand_uniform(), w / 2147483648.0);
    s = before;
    // The added half keeps the value above 0 when the word is 0, so the logarithm in rand_exp
    // stays finite.
    EXPECT_EQ(rand_uniopen(), (w + 0.5) / 2147483648.0);
    s = before;
    EXPECT_EQ(rand_int(10), int(w / 2147483648.0 * 10));
    s = before;
    EXPECT_EQ(rand_exp(), -std::log((w + 0.5) / 2147483648.0));
    s = before;
    EXPECT_EQ(rand_cauchy(), std::tan(kPi * ((w + 0.5) / 2147483648.0 - 0.5)));

    // Two words for a Gaussian: uniform first, then uniopen.
    s = before;
    double u1 = rand_uniform(), u2 = rand_uniopen();
    // The counters after a Gaussian must match those after the two separate draws, which shows
    // that it uses two words.
    RandState after = s;
    s = before;
    EXPECT_EQ(rand_gaussian(), std::cos(2 * kPi * u1) * std::sqrt(-2 * std::log(u2)));
    EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), std::vector<int>(after.counter, after.counter + 5));
  }
}

TEST(NativeRandom, GammaBranchesAndDrawCounts) {
  OwnState own(3);
  RandState& s = own.state();
  RandState before = s;
  // A shape this small comes back as the result itself, and the unchanged counters show that no
  // word was drawn.
  EXPECT_EQ(rand_gamma(0.000001), 0.000001);
  EXPECT_EQ(std::vector<int>(s.counter, s.counter + 5), std::vector<int>(before.counter, before.counter + 5));

  before = s;
  double e = rand_exp();
  s = before;
  // Just above 1 the result is a plain exponential variate, while shape 1.0 itself follows the
  // rule for a ≤ 1 tested next.
  EXPECT_EQ(rand_gamma(1.000005), e);

  // a ≤ 1: a uniopen word, then a variate of shape a + 1.
  before = s;
  double u = rand_uniopen();
  double g = rand_gamma(2.0);
  s = before;
  EXPECT_EQ(rand_gamma(1.0), g * std::pow(u, 1.0));
  s = before;
  (void)rand_uniopen();
  // After the rewind and the skipped uniopen word, this draw starts where the inner one of
  // rand_gamma(0.5) will. The result is then scaled by u to the power 1/0.5 = 2.
  double g2 = rand_gamma(1.5);
  s = before;
  EXPECT_EQ(rand_gamma(0.5), g2 * std::pow(u, 2.0));

  // Shapes above 1: the sample mean and variance are the shape's.
  for (double a : {1.5, 3.5, 20.0}) {
    double sum = 0, sum2 = 0;
    const int n = 40000;
    for (int k = 0; k < n; ++k) {
      double x = rand_gamma(a);
      ASSERT_GT(x, 0.0);
      sum += x, sum2 += x * x;
    }
    double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, a, 0.05 * a) << a;
    EXPECT_NEAR(var, a, 0.1 * a) << a;
  }
  double sum = 0;
  for (int k = 0; k < 20000; ++k) {
    double r = rand_beta(2.0, 3.0);
    ASSERT_GT(r, 0.0);
    ASSERT_LT(r, 1.0);
    sum += r;
  }
  // The mean of a beta variate with parameters 2 and 3 is 2/(2 + 3) = 0.4.
  EXPECT_NEAR(sum / 20000, 0.4, 0.01);
}

TEST(NativeRandom, WeightedPicks) {
  OwnState own(11);
  std::vector<double> w = {0, 0, 2};
  // Zero weights are accepted by rand_pickd but must not be picked, so index 2 comes out each
  // time.
  for (int k = 0; k < 100; ++k) ASSERT_EQ(rand_pickd(w, 3), 2);
  std::vector<double> w2 = {1, 3};
  int ones = 0;
  for (int k = 0; k < 10000; ++k) ones += rand_pickd(w2, 2);
  EXPECT_NEAR(ones / 10000.0, 0.75, 0.02);
  std::vector<float> f = {1, 1, 2};
  int twos = 0;
  for (int k = 0; k < 10000; ++k) twos += rand_pickf(f, 3) == 2;
  EXPECT_NEAR(twos / 10000.0, 0.5, 0.02);

  // The pick follows the uniform draw: t = sum·u less each weight in turn.
  RandState& s = own.state();
  for (int k = 0; k < 20; ++k) {
    RandState before = s;
    // The weights sum to 4, so u = 0.2 gives t = 0.8 and index 0, while u = 0.5 gives t = 2 and
    // index 1.
    double t = 4.0 * rand_uniform();
    s = before;
    EXPECT_EQ(rand_pickd(w2, 2), t < 1.0 ? 0 : 1);
  }
}

TEST(NativeRandomDeathTest, BadWeightsAbort) {
  // A negative weight or a zero sum aborts by signal, while a failed precondition exits with code
  // 1 and a message. rand_pickf is the stricter of the two: it aborts on {0, 0, 2}, which
  // rand_pickd accepts.
  std::vector<double> negative = {1, -1, 2}, none = {0, 0};
  std::vector<float> zero = {0, 0, 2};
  EXPECT_EXIT(rand_pickd(negative, 3), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(rand_pickd(none, 2), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(rand_pickf(zero, 3), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(rand_seed(-1), testing::ExitedWithCode(1), precondition_text("rand_seed()", "seed>=0"));
  EXPECT_EXIT(
      {
        RandState bad;
        rand_use_state(&bad);
        bad.counter[3] = 5000;
        (void)rand_word();
      },
      testing::ExitedWithCode(1),
      precondition_text("rand_word()", "state->counter[i]>=0&&state->counter[i]<5000"));
}

TEST(NativeRandom, TheBuiltInTableIsFixedData) {
  const RandTable& t = rand_builtin_table();
  // Words spread over the whole range, and not all alike.
  long long ones = 0;
  for (const auto& table : t)
    for (std::uint32_t w : table) ones += __builtin_popcount(w);
  EXPECT_NEAR(double(ones) / (25000.0 * 32), 0.5, 0.005);
  EXPECT_NE(t[0][0], t[0][1]);
  EXPECT_NE(t[0][0], t[1][0]);
}

// ---------------------------------------------------------------------------

TEST(NativeBessel, AgainstTheLibraryBesselFunctions) {
  for (float x : {0.0f, 0.001f, 0.5f, 1.0f, 2.0f, 3.0f, 3.7499f, 3.75f, 4.0f, 9.42477796f, 20.0f, 100.0f, 700.0f}) {
    double i0 = std::log(std::cyl_bessel_i(0.0, double(x)));
    // The tolerance is absolute near 0 and relative for large values: at x = 700 the logarithm is
    // about 696, which allows about 3e-4.
    EXPECT_NEAR(lbessi0(x), i0, 4e-7 * (1 + std::fabs(i0))) << x;
    EXPECT_EQ(lbessi0(-x), lbessi0(x));
    // I1 is 0 at x = 0, so its logarithm is minus infinity and no difference can be taken; that
    // value is checked by itself below.
    if (x > 0) {
      double i1 = std::log(std::cyl_bessel_i(1.0, double(x)));
      EXPECT_NEAR(lbessi1(x), i1, 4e-7 * (1 + std::fabs(i1))) << x;
    }
  }
  EXPECT_EQ(lbessi0(0.0f), 0.0f);
  EXPECT_EQ(lbessi1(0.0f), -std::numeric_limits<float>::infinity());
  // Past the range of e^x in doubles, still a finite logarithm.
  EXPECT_NEAR(lbessi0(1e6f), 1e6 - 0.5 * std::log(2 * kPi * 1e6), 1.0);
}

TEST(NativeBesselDeathTest, NegativeArgumentOfI1) {
  EXPECT_EXIT(lbessi1(-0.5f), testing::ExitedWithCode(1), precondition_text("lbessi1()", "x>=0.0"));
  // A comparison with NaN is false, so x>=0.0 refuses NaN as well; a check written as x<0 would
  // let it through.
  EXPECT_EXIT(lbessi1(std::nanf("")), testing::ExitedWithCode(1), precondition_text("lbessi1()", "x>=0.0"));
}

TEST(NativeRoots, Ridders) {
  float root = zriddr([](float x) { return x * x - 2.0f; }, 0.0f, 2.0f, 1e-6f);
  EXPECT_NEAR(root, std::sqrt(2.0), 2e-6);
  // The ends may be given in either order; here the larger one comes first.
  root = zriddr([](float x) { return std::cos(x) - x; }, 1.0f, 0.0f, 1e-6f);
  EXPECT_NEAR(root, 0.7390851332151607, 2e-6);
  // Ends that are roots themselves.
  EXPECT_EQ(zriddr([](float x) { return x * (x - 1.0f); }, 0.0f, 1.0f, 1e-6f), 0.0f);
  EXPECT_EQ(zriddr([](float x) { return x - 1.0f; }, 3.0f, 1.0f, 1e-6f), 1.0f);
}

TEST(NativeRootsDeathTest, RiddersFailures) {
  // The function is 1 and 2 at the ends, with no change of sign, so there is no bracketed root to
  // return.
  EXPECT_EXIT(zriddr([](float x) { return x; }, 1.0f, 2.0f, 1e-6f), testing::ExitedWithCode(1),
              exact_text("panic: root must be bracketed in zriddr. (l, h) = 1.000000 2.000000\n"));
  // A function that is a number only at the two ends never converges.
  EXPECT_EXIT(zriddr([](float x) { return x == -1.0f ? -1.0f : x == 1.0f ? 1.0f : std::nanf(""); }, -1.0f, 1.0f,
                     1e-6f),
              testing::ExitedWithCode(1), exact_text("panic: zriddr exceed maximum iterations\n"));
}

}  // namespace
}  // namespace motiontest
