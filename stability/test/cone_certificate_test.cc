#include "stability/cone_certificate.h"

#include <gtest/gtest.h>

#include <vector>

namespace marlib {
namespace {

struct Case {
  const char* what;
  std::vector<std::vector<double>> a;
  std::vector<double> c;
  ConeAnswer expected;
};

Presolved program(const Case& k) {
  Presolved p;
  int n = int(k.c.size());
  p.a = LpMatrix::from_rows(k.a, n);
  p.c = k.c;
  return p;
}

TEST(ConeCertificate, SmallConesGetTheirAnswers) {
  const Case cases[] = {
      {"half-line against the objective", {{1.0}}, {1.0}, ConeAnswer::bounded},
      {"half-line along the objective", {{1.0}}, {-1.0}, ConeAnswer::unbounded},
      {"quadrant, objective into it", {{1.0, 0.0}, {0.0, 1.0}}, {1.0, 1.0}, ConeAnswer::bounded},
      {"quadrant, objective along one edge", {{1.0, 0.0}, {0.0, 1.0}}, {1.0, -1.0}, ConeAnswer::unbounded},
      {"line of equality, objective across it", {{1.0, 2.0}, {-1.0, -2.0}}, {2.0, 4.0}, ConeAnswer::bounded},
      {"line of equality, objective along it", {{1.0, 2.0}, {-1.0, -2.0}}, {3.0, 1.0}, ConeAnswer::unbounded},
      {"pointed cone in three dimensions, objective in its dual",
       {{-1.0, 0.0, -1.0}, {1.0, 0.0, -1.0}, {0.0, -1.0, -1.0}, {0.0, 1.0, -1.0}},
       {0.0, 0.0, -1.0},
       ConeAnswer::bounded},
      {"pointed cone in three dimensions, objective along its axis",
       {{-1.0, 0.0, -1.0}, {1.0, 0.0, -1.0}, {0.0, -1.0, -1.0}, {0.0, 1.0, -1.0}},
       {0.0, 0.0, 1.0},
       ConeAnswer::unbounded},
  };
  for (const Case& k : cases) EXPECT_EQ(int(cone_certificate(program(k))), int(k.expected)) << k.what;
}

// An objective that is all but orthogonal to the cone's only rays: the ray
// exists, but its gain is below the margin, so lp_solve must decide.
TEST(ConeCertificate, RayWithTooSmallAGainIsLeftUndecided) {
  Case k{"", {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}}, {1.0, -1e-9}, ConeAnswer::undecided};
  EXPECT_EQ(int(cone_certificate(program(k))), int(ConeAnswer::undecided));
}

}  // namespace
}  // namespace marlib
