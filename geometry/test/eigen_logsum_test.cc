/*
 * Checks quadratic roots, the Jacobi eigenvalue decomposition and functions built on it, and sums
 * of numbers held as logarithms. Fixed examples compare printed text, which also pins ordering,
 * signs and exactness, while the larger matrix is checked through properties that a decomposition
 * must have. The death tests match the exit status and message of refused input.
 */
#include "core/globals.h"
#include "geometry/eigen.h"
#include "geometry/logsum.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

// quadratic1 adds the square root and quadratic2 subtracts it before dividing by 2·a, so
// quadratic1 is not always the larger root: with a = −1 it gives (−3 + 1)/−2 = 1.
TEST(Quadratic, Roots) {
  struct Case {
    Num a, b, c;
    double r1, r2;
  } cases[] = {
      {Num(1), Num(-3), Num(2), 2.0, 1.0},
      {Num(-1), Num(3), Num(-2), 1.0, 2.0},
      {Num(1), Num(2), Num(1), -1.0, -1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(num_to_value(quadratic1(c.a, c.b, c.c))), w(Value(c.r1)));
    EXPECT_EQ(w(num_to_value(quadratic2(c.a, c.b, c.c))), w(Value(c.r2)));
  }
  // D = 1 − 4·(0.25 + 2.5e-8) = −1e-7 (to rounding) counts as 0.0.
  EXPECT_NEAR(quadratic1(Num(1), Num(1), Num(0.25 + 2.5e-8)).v, -0.5, 1e-12);
}

TEST(QuadraticDeathTest, Errors) {
  as_program();
  // D = −4 · 0.25e-6 = −1e-6 is too far below zero to count as rounding, so it reaches the square
  // root.
  EXPECT_EXIT(quadratic1(Num(1), Num(0), Num(0.25e-6)), testing::ExitedWithCode(1),
              leading_text("***** SQRT Argument must be a non-negative NUMBER: -1e-06\n"));
  EXPECT_EXIT(quadratic1(Num(0), Num(1), Num(1)), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0.\n"));
}

struct JacobiCase {
  const char* m;
  const char* expected;
};

// Eigenvalues come largest first and the vectors, as rows, follow the same order: 3 pairs with (0
// 1 0). Diagonal input needs no rotation, so its integers stay exact.
TEST(Jacobi, WorkedExamples) {
  const JacobiCase cases[] = {
      {"#(#(2 1) #(1 2))", "(#(3. 1.) #(#(0.7071067811865475 0.7071067811865476) #(0.7071067811865476 -0.7071067811865475)))"},
      {"#(#(1. 0.) #(0. 1.))", "(#(1. 1.) #(#(0. 1.) #(1. 0.)))"},
      {"#(#(7))", "(#(7) #(#(1.)))"},
      {"#(#(1 0 0) #(0 3 0) #(0 0 2))", "(#(3 2 1) #(#(0. 1. 0.) #(0. 0. 1.) #(1. 0. 0.)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(jacobi(rd(c.m))), c.expected) << c.m;
}

TEST(Jacobi, DecomposesALargerMatrix) {
  Matrix m{{Num(4), Num(1), Num(2), Num(0.5)},
           {Num(1), Num(3), Num(0), Num(1)},
           {Num(2), Num(0), Num(5), Num(1.5)},
           {Num(0.5), Num(1), Num(1.5), Num(2)}};
  EigenDecomposition e = jacobi(m);
  for (std::size_t k = 0; k < 4; ++k) {
    if (k) {
      EXPECT_GE(e.values[k - 1].v, e.values[k].v);
    }
    NumVector mv = m_times_v(m, e.vectors[k]);
    // Multiplying by an eigenvector must only scale it by its eigenvalue.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(mv[i].v, e.values[k].v * e.vectors[k][i].v, 1e-10);
    EXPECT_NEAR(magnitude(e.vectors[k]).v, 1.0, 1e-12);
  }
  // A floor of −100 lies below every eigenvalue, so nothing is raised and the rebuilt matrix must
  // equal m.
  Matrix back = clip_eigenvalues(m, NumVector(4, Num(-100.0)));
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(back[i][j].v, m[i][j].v, 1e-10);
  Matrix clipped = clip_eigenvalues(m, NumVector(4, Num(3.0)));
  // The rebuilt matrix is symmetric only to rounding.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NEAR(clipped[i][j].v, clipped[j][i].v, 1e-12);
      // jacobi refuses even a last-digit difference between mirrored entries, so they are made
      // equal before the eigenvalues are taken.
      clipped[i][j] = clipped[j][i];
    }
  for (const Num& v : eigenvalues(clipped)) EXPECT_GE(v.v, 3.0 - 1e-9);
}

TEST(Jacobi, EigenvectorAngles) {
  Matrix a{{Num(2), Num(0)}, {Num(0), Num(1)}}, b{{Num(1), Num(0)}, {Num(0), Num(2)}},
      c{{Num(1), Num(0)}, {Num(0), Num(1)}};
  EXPECT_EQ(eigenvector_angle1(a), 0.0);
  EXPECT_EQ(eigenvector_angle2(a), half_pi);
  EXPECT_EQ(eigenvector_angle1(b), half_pi);
  EXPECT_EQ(eigenvector_angle2(b), 0.0);
  // With equal eigenvalues no direction is preferred, and the axes are reported in order.
  EXPECT_EQ(eigenvector_angle1(c), 0.0);
  EXPECT_EQ(eigenvector_angle2(c), half_pi);
  Matrix d{{Num(2), Num(1)}, {Num(1), Num(2)}};
  EXPECT_NEAR(eigenvector_angle1(d), pi / 4, 1e-12);
  // An eigenvector's sign is free, so −pi/4 and 3·pi/4 name the same axis and either is accepted.
  EXPECT_NEAR(eigenvector_angle2(d), -pi / 4 + pi * (eigenvector_angle2(d) > 0), 1e-12);
}

TEST(JacobiDeathTest, Errors) {
  as_program();
  const std::string symmetric = "geomtest: Can only compute eigenvalues/eigenvectors of a symmetric matrix\n";
  EXPECT_EXIT(jacobi(rd("#(#(1 2 3) #(2 1 0))")), testing::ExitedWithCode(255), exact_text(symmetric));
  EXPECT_EXIT(jacobi(rd("#(#(1. 0.30000000000000004) #(0.3 1.))")), testing::ExitedWithCode(255),
              exact_text(symmetric));
  EXPECT_EXIT(jacobi(rd("#()")), testing::ExitedWithCode(1), leading_text("***** VECTOR-REF Index is not in bounds: 0\n"));
}

TEST(LogSum, AddExp) {
  EXPECT_EQ(w(num_to_value(add_exp(Num(0.0), Num(0.0)))), "0.6931471805599453");
  // exp(−5000) underflows to 0, so the sum has to be worked out from the difference of the
  // arguments.
  EXPECT_NEAR(add_exp(Num(-5000.0), Num(-5000.0)).v, -5000.0 + 0.6931471805599453, 1e-9);
  // The smaller term would add only about e^−40, far below the precision of 50.
  EXPECT_EQ(w(num_to_value(add_exp(Num(50.0), Num(10.0)))), "50.");
  EXPECT_EQ(w(num_to_value(add_exp(Num(50), Num(10)))), "50");  // the larger one itself
  EXPECT_EQ(w(num_to_value(add_exp(Num(0.5), Num(100.7)))), "100.7");
  EXPECT_EQ(add_exp(Num(-3.25), Num(minus_infinity)).v, -3.25);
  EXPECT_EQ(add_exp(Num(minus_infinity), Num(-3.25)).v, -3.25);
  // The difference of two minus infinities is NaN, so this case must not depend on it.
  EXPECT_EQ(add_exp(Num(minus_infinity), Num(minus_infinity)).v, minus_infinity);
}

TEST(LogSum, LogSumCallsFromTheTop) {
  std::vector<std::int64_t> calls;
  auto f = [&](std::int64_t i) {
    calls.push_back(i);
    return Num(double(i));
  };
  EXPECT_EQ(log_sum(f, 0).v, minus_infinity);
  EXPECT_EQ(log_sum(f, -3).v, minus_infinity);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(w(num_to_value(log_sum([](std::int64_t) { return Num(4); }, 1))), "4");
  Num three = log_sum(f, 3);
  // The order of calls is part of the contract: from n − 1 down to 0, each value being joined to
  // the sum of those above it.
  EXPECT_EQ(calls, (std::vector<std::int64_t>{2, 1, 0}));
  EXPECT_EQ(three.v, add_exp(Num(0.0), add_exp(Num(1.0), Num(2.0))).v);
}

}  // namespace
}  // namespace geomtest
