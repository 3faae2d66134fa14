/*
 * Checks EM clustering from the first random weights up to whole clusterings, on inputs small
 * enough to work out by hand. Weights from initial_z feed m_step, which yields a mixture; e_step
 * turns a mixture into a likelihood and new weights. The random weights depend on the global
 * std::srand state, so tests that draw them seed it first.
 */
#include "geometry/em.h"

#include <cmath>
#include <cstdlib>

#include "core/globals.h"
#include "core/random.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

// The result depends on the seed alone and leaves the std::rand sequence untouched. dx and dy lie
// in [-0.5, 0.499], so points stay within 1 of the centre on both axes.
Points blob(double cx, double cy, int n, unsigned seed) {
  Points out;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    double dx = double((seed >> 16) % 1000) / 1000.0 - 0.5;
    seed = seed * 1103515245u + 12345u;
    double dy = double((seed >> 16) % 1000) / 1000.0 - 0.5;
    out.push_back(NumVector{Num(cx + 2 * dx), Num(cy + 2 * dy)});
  }
  return out;
}

TEST(Em, InitialZDrawsPointByPoint) {
  std::srand(1);
  Matrix z = initial_z(3, 2);
  // Seeding again replays the same draws, so the loop must draw row by row, then component by
  // component, as initial_z does. The leading 0.5 is 1/K for two components.
  std::srand(1);
  for (std::size_t i = 0; i < 3; ++i) {
    double w0 = 0.5 + (2.0 * (0.5 * random_real()) - 0.5);
    double w1 = 0.5 + (2.0 * (0.5 * random_real()) - 0.5);
    double r = 1 / (w0 + w1);
    EXPECT_EQ(z[i][0].v, w0 * r);
    EXPECT_EQ(z[i][1].v, w1 * r);
  }
  // One component: 1/K is the exact 1 and every row normalises to 1.0.
  Matrix one = initial_z(4, 1);
  for (const NumVector& row : one) EXPECT_EQ(row[0].v, 1.0);
}

TEST(Em, StepsOfOneComponent) {
  Points pts{NumVector{Num(0), Num(0)}, NumVector{Num(2), Num(0)}, NumVector{Num(0), Num(2)}, NumVector{Num(2), Num(2)}};
  Matrix ones(4, NumVector{Num(1.0)});
  Mixture m = m_step(pts, ones, NumVector{Num(0.5), Num(0.5)});
  ASSERT_EQ(m.size(), 1u);
  // Coordinates lie 1 from the mean, so each variance is 4/4 = 1 and the mixed products 1 - 1 - 1
  // + 1 cancel. The minima of 0.5 lie below these eigenvalues and change nothing.
  EXPECT_EQ(w(num_vector_to_value(m[0].mu)), "#(1. 1.)");
  EXPECT_NEAR(m[0].sigma[0][0].v, 1.0, 1e-12);
  EXPECT_NEAR(m[0].sigma[0][1].v, 0.0, 1e-12);
  EXPECT_EQ(m[0].pi.v, 1.0);
  EXPECT_NEAR(m[0].log_determinant_sigma.v, 0.0, 1e-12);
  // At the mean the quadratic form vanishes.
  EXPECT_NEAR(log_likelihood(NumVector{Num(1), Num(1)}, m[0]).v, 0.0, 1e-12);
  EXPECT_NEAR(log_likelihood(NumVector{Num(2), Num(1)}, m[0]).v, -0.5, 1e-12);
  auto [ll, z] = e_step(pts, m);
  // Each corner has squared distance 2 from the mean and so contributes -2/2 = -1; the likelihood
  // carries no 2 pi term.
  EXPECT_NEAR(ll.v, 4 * -1.0, 1e-12);
  for (const NumVector& row : z) EXPECT_EQ(row[0].v, 1.0);
  // Clipping raises the eigenvalues to the minima.
  Mixture clipped = m_step(pts, ones, NumVector{Num(4.0), Num(4.0)});
  EXPECT_NEAR(clipped[0].sigma[0][0].v, 4.0, 1e-12);
  EXPECT_EQ(w(model_to_value(m[0])).rfind("#(MODEL 1. #(1. 1.) #(#(", 0), 0u);
}

TEST(Em, EmOfOneComponentEndsQuickly) {
  Points pts = blob(0, 0, 20, 7);
  std::srand(1);
  Mixture start = m_step(pts, initial_z(pts.size(), 1), NumVector{Num(0.1), Num(0.1)});
  auto [ll, mixture] = em(pts, {start[0].pi}, {start[0].mu}, {start[0].sigma}, NumVector{Num(0.1), Num(0.1)},
                          Num(1.0), Num(0.01));
  ASSERT_EQ(mixture.size(), 1u);
  // With one component the weights are 1 whatever the model, so a further M step cannot improve on
  // the start and the likelihood must match exactly.
  EXPECT_EQ(ll.v, e_step(pts, start).first.v);
}

TEST(Em, ClustersTwoBlobs) {
  Points a = blob(0, 0, 30, 1), b = blob(20, 20, 30, 2);
  Points all;
  // Interleaving the blobs keeps input order from producing the right grouping by accident.
  for (std::size_t i = 0; i < a.size(); ++i) {
    all.push_back(a[i]);
    all.push_back(b[i]);
  }
  std::srand(1);
  std::vector<Points> clusters = em_clusterer(all, NumVector{Num(0.01), Num(0.01)}, Num(1.0), Num(0.01), Num(0.1));
  std::vector<Points> nonempty;
  for (auto& c : clusters)
    if (!c.empty()) nonempty.push_back(c);
  ASSERT_EQ(nonempty.size(), 2u);
  for (const Points& c : nonempty) {
    EXPECT_EQ(c.size(), 30u);
    bool first = c[0][0].v < 10;
    for (const NumVector& p : c) EXPECT_EQ(p[0].v < 10, first);
  }
  std::srand(1);
  std::vector<Points> two = em_jj_clusterer(all, 2, NumVector{Num(0.01), Num(0.01)}, Num(1.0), Num(0.01));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size() + two[1].size(), 60u);
}

TEST(Em, GenericFormKeepsThePointValues) {
  Points a = blob(0, 0, 10, 3);
  std::vector<Value> pts;
  for (const NumVector& p : a) pts.push_back(num_vector_to_value(p));
  Value points = make_vector(pts);
  std::srand(1);
  Value clusters = em_jj_clusterer(points, 1, rd("#(0.1 0.1)"), Value(1.0), Value(0.01));
  ASSERT_EQ(length(clusters), 1u);
  // eq_p tests identity: the cluster holds the caller's own point, not an equal copy.
  EXPECT_TRUE(eq_p(car(car(clusters)), pts[0]));
  EXPECT_EQ(length(car(clusters)), 10u);
}

TEST(EmDeathTest, SingularCovariance) {
  as_program();
  Points same{NumVector{Num(1), Num(1)}, NumVector{Num(1), Num(1)}};
  Matrix ones(2, NumVector{Num(1.0)});
  // Identical points have zero covariance, and minima of 0 cannot lift the eigenvalues.
  EXPECT_EXIT(m_step(same, ones, NumVector{Num(0.0), Num(0.0)}), testing::ExitedWithCode(255),
              exact_text("geomtest: EM: singular covariance matrix\n"));
  EXPECT_EXIT(m_step(Points{}, ones, NumVector{Num(1.0), Num(1.0)}), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 0\n"));
}

}  // namespace
}  // namespace geomtest
