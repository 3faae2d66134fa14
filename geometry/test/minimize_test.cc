/*
 * Checks one-dimensional bracketing and minimisation and the multidimensional search built on
 * them. mnbrak finds three abscissas around a minimum, brent narrows them, linmin does this along
 * a direction, and powell repeats line searches over a set of directions. linmin and powell update
 * their vector arguments in place. Iteration limits are globals, which the death tests lower.
 */
#include "geometry/minimize.h"

#include <cmath>

#include "core/globals.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

double parabola(double t) { return (t - 3) * (t - 3); }

TEST(Minimize, MnbrakLandsOnTheMinimum) {
  // f(0) = 9 and f(1) = 4, so the search goes on to 1 + 1.61803399 = 2.61803399. A parabola
  // through the three points hits 3 exactly, and one more golden step gives 3 + 1.618 * 0.382 =
  // 3.618.
  Bracket b = mnbrak(0.0, 1.0, parabola);
  EXPECT_DOUBLE_EQ(b.ax, 2.61803399);
  EXPECT_NEAR(b.fa, 0.1459, 1e-4);
  EXPECT_EQ(b.bx, 3.0);
  EXPECT_EQ(b.fb, 0.0);
  EXPECT_NEAR(b.cx, 3.6180339872, 1e-9);
  EXPECT_NEAR(b.fc, 0.38197, 1e-5);
  // The continuation form passes the same six numbers.
  double sum = mnbrak(0.0, 1.0, parabola, [](double ax, double, double bx, double, double cx, double) {
    return ax + bx + cx;
  });
  EXPECT_DOUBLE_EQ(sum, b.ax + b.bx + b.cx);
}

TEST(Minimize, MnbrakSearchesDownhill) {
  // f(0) < f(1): the search turns towards negative abscissas.
  Bracket b = mnbrak(0.0, 1.0, [](double t) { return (t + 4) * (t + 4); });
  EXPECT_LT(b.fb, b.fc);
  EXPECT_LE(b.fb, b.fa);
  // The abscissas may come in descending order, hence min and max; the product below is positive
  // only if bx lies strictly between the other two.
  EXPECT_LT(std::min(b.ax, b.cx), -4.0);
  EXPECT_GT(std::max(b.ax, b.cx), -4.0);
  EXPECT_TRUE((b.ax - b.bx) * (b.bx - b.cx) > 0);
}

TEST(Minimize, Brent) {
  BrentResult r = brent(0.0, 1.0, 5.0, parabola, 2e-4);
  EXPECT_NEAR(r.xmin, 3.0, 1e-6);
  EXPECT_NEAR(r.fmin, 0.0, 1e-12);
  Bracket b = mnbrak(1.0, 2.0, [](double t) { return std::cos(t); });
  BrentResult c = brent(b.ax, b.bx, b.cx, [](double t) { return std::cos(t); }, 1e-8);
  // Near the minimum cos changes with the square of the distance, so doubles cannot resolve it
  // much beyond 1e-8; the bound leaves room for that.
  EXPECT_NEAR(c.xmin, M_PI, 1e-7);
}

TEST(Minimize, Linmin) {
  std::vector<double> p{0, 0}, xi{1, 0};
  double fmin = linmin(p, xi, [](const std::vector<double>& v) { return (v[0] - 3) * (v[0] - 3) + v[1] * v[1]; });
  EXPECT_NEAR(fmin, 0.0, 1e-12);
  EXPECT_NEAR(p[0], 3.0, 1e-9);
  EXPECT_EQ(p[1], 0.0);
  // The direction comes back as the step actually taken, from 0 to 3, not as the unit vector
  // passed in.
  EXPECT_NEAR(xi[0], 3.0, 1e-9);
  EXPECT_EQ(xi[1], 0.0);
}

TEST(Minimize, PowellOnRosenbrock) {
  // The function starts at 100 * 0.44^2 + 2.2^2 = 24.2 and must fall to 0 at (1, 1) along a curved
  // valley.
  std::vector<double> p{-1.2, 1};
  std::vector<std::vector<double>> xi{{1, 0}, {0, 1}};
  int calls = 0;
  double fmin = powell(p, xi, 1e-10, [&](const std::vector<double>& v) {
    ++calls;
    return 100 * std::pow(v[1] - v[0] * v[0], 2) + std::pow(1 - v[0], 2);
  });
  EXPECT_NEAR(p[0], 1.0, 1e-9);
  EXPECT_NEAR(p[1], 1.0, 1e-9);
  EXPECT_LT(fmin, 1e-15);
  EXPECT_GT(calls, 0);
}

TEST(Minimize, PowellInOneDimension) {
  std::vector<double> p{10};
  std::vector<std::vector<double>> xi{{1}};
  double fmin = powell(p, xi, 1e-10, [](const std::vector<double>& v) { return std::pow(v[0] - 2, 2) + 1; });
  EXPECT_NEAR(p[0], 2.0, 1e-6);
  EXPECT_NEAR(fmin, 1.0, 1e-12);
}

double rosenbrock(const std::vector<double>& v) {
  return 100 * std::pow(v[1] - v[0] * v[0], 2) + std::pow(1 - v[0], 2);
}

// Commas inside braces would split the macro arguments of EXPECT_EXIT, so such statements sit in
// functions.
void powell_on_a_constant() {
  std::vector<double> p{1, 2};
  std::vector<std::vector<double>> xi{{1, 0}, {0, 1}};
  powell(p, xi, 1e-6, [](const std::vector<double>&) { return 1.0; });
}

void brent_with_two_passes() {
  // The limit is global. EXPECT_EXIT runs this in a child process, so later tests keep the old
  // value; a direct call would not.
  itmax_brent = 2;
  brent(0.0, 1.0, 5.0, parabola, 1e-12);
}

void powell_with_one_pass() {
  itmax_powell = 0;
  std::vector<double> p{-1.2, 1};
  std::vector<std::vector<double>> xi{{1, 0}, {0, 1}};
  powell(p, xi, 1e-10, rosenbrock);
}

TEST(MinimizeDeathTest, BadFunctionsStop) {
  as_program();
  const std::string flat = "geomtest: MNBRAK: no minimum to bracket (function constant or unbounded below)\n";
  EXPECT_EXIT(mnbrak(0.0, 1.0, [](double) { return 5.0; }), testing::ExitedWithCode(255), exact_text(flat));
  EXPECT_EXIT(mnbrak(0.0, 1.0, [](double t) { return -t; }), testing::ExitedWithCode(255), exact_text(flat));
  // The constant function reaches mnbrak through powell's line search, so the message is the same.
  EXPECT_EXIT(powell_on_a_constant(), testing::ExitedWithCode(255), exact_text(flat));
  EXPECT_EXIT(brent_with_two_passes(), testing::ExitedWithCode(255),
              exact_text("geomtest: Too many iterations in BRENT\n"));
  EXPECT_EXIT(powell_with_one_pass(), testing::ExitedWithCode(255),
              exact_text("geomtest: Too many iterations in routine POWELL\n"));
}

}  // namespace
}  // namespace geomtest
