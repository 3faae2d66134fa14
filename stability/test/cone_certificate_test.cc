#include "stability/cone_certificate.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "stability/rows.h"
#include "stability/test/earlier_cone_certificate.h"
#include "stability/test/lp_solve_only.h"
#include "stability/test/random_scenes.h"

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

// The certificate calls a program unbounded, and lp_solve alone, given the
// same program, agrees.
void expect_certified_unbounded_as_lp_solve_finds(const Case& k) {
  Presolved p = program(k);
  EXPECT_EQ(int(cone_certificate(p)), int(ConeAnswer::unbounded));
  test::LpSolveOnly lp_solve_only;
  EXPECT_TRUE(presolved_consistent_p(p));
}

// A program of a row of blocks: the simplex ends with a ray on the face of
// the second row, which its product keeps only to within rounding (1e-16 on
// the wrong side).  A short step inside that face gives a ray every row
// keeps exactly; lp_solve calls the program unbounded too.
TEST(ConeCertificate, RayKeptOnlyToRoundingIsSteppedInsideItsFace) {
  Case k{"",
         {{-531.31821173227672, -0.93969262078590843, 0.34202014332566871},
          {456.14280206940407, -0.93969262078590843, -0.34202014332566871},
          {-568.90591656371305, -0.93969262078590843, 0.34202014332566871},
          {418.55509723796774, -0.93969262078590843, -0.34202014332566871}},
         {539999.99999999884, 5099.9999999999909, 0.0},
         ConeAnswer::unbounded};
  expect_certified_unbounded_as_lp_solve_finds(k);
}

// Another program of that row: the ray keeps its first component at zero,
// pinned by rows of both signs there, while a family of rows nearly keeps
// it.  A step against the sum of those rows breaks the pinning rows; a
// step along the second axis leaves them all strictly kept.
TEST(ConeCertificate, RayPinnedByRowsOfBothSignsIsSteppedAlongAnAxis) {
  const double a1 = -0.93969262078590843, b1 = 0.34202014332566871, a2 = -0.93969262078590821,
               b2 = 0.34202014332566866;
  Case k{"",
         {{-13.663550265833139, a1, b1},   {-23.924154565603203, a1, -b1}, {23.924154565603203, a1, b1},
          {13.663550265833139, a1, -b1},   {19.225691461673652, a2, b2},   {8.9650871619035932, a2, -b2},
          {-8.9650871619035932, a2, b2},   {-19.225691461673652, a2, -b2}, {-587.69976897943127, a1, b1},
          {399.76124482224952, a1, -b1},   {-625.2874738108676, a1, b1},   {362.1735399908132, a1, -b1},
          {-531.31821173227672, a1, b1},   {456.14280206940407, a1, -b1},  {-568.90591656371305, a1, b1},
          {418.55509723796774, a1, -b1}},
         {539999.99999999884, 5099.9999999999909, 0.0},
         ConeAnswer::unbounded};
  expect_certified_unbounded_as_lp_solve_finds(k);
}

// A program of a tower: two stacked blocks that the ray moves as one, so
// that the four rows between them and one row of the lower block are kept
// only to within rounding.  Neither the sum of those rows nor an axis frees
// them all; the step the simplex finds for them does.
TEST(ConeCertificate, RayOfBlocksMovingAsOneIsSteppedAsTheSimplexFinds) {
  const double a = 0.93969262078590843, a3 = 0.93969262078590832, b = 0.34202014332566871;
  const double u = 36.216173164694936, w = 46.476777464465002, x = 38.959236498177731, y = 28.698632198407665;
  Case k{"",
         {{0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0},
          {x, -a3, b, 0, 0, 0},
          {y, -a3, -b, 0, 0, 0},
          {-y, -a3, b, 0, 0, 0},
          {-x, -a3, -b, 0, 0, 0},
          {-u, a, -b, w, -a, b},
          {-w, a, b, u, -a, -b},
          {w, a, -b, -u, -a, b},
          {u, a, b, -w, -a, -b}},
         {0, 1320, 0, 0, 7560.0000000000073, 0},
         ConeAnswer::unbounded};
  expect_certified_unbounded_as_lp_solve_finds(k);
}

// The certificate keeps half a tableau where its first form kept all of
// it, and finds small entries in one pass where that took two: it must
// answer exactly the programs that form answered, each the same way, or
// the search would hand lp_solve other programs than before.  Judged on
// the programs of random piles (jittered or not, joints of nearly parallel
// edges included, which leave the entries of cancellation) and of a row and
// a tower like the benchmark's, under random models, and on programs made
// to sit at the edges of the small-entry test.
TEST(ConeCertificate, AnswersExactlyAsTheFullTableau) {
  int answers[3] = {};
  auto compare = [&](const Presolved& p, const char* what) {
    ConeAnswer now = cone_certificate(p), earlier = test::earlier::earlier_cone_certificate(p);
    EXPECT_EQ(int(now), int(earlier)) << what << ", rows " << p.a.rows << ", columns " << p.a.cols;
    ++answers[int(now)];
  };
  auto compare_scene = [&](std::mt19937& rng, const test::RandomScene& s, double joint_rate, const char* what) {
    StabilityProgram program = polygon_stability_program(s.frame, s.contacts, test::random_model(rng, s, joint_rate));
    Presolved p = presolve(program.a, program.b, program.c);
    if (!presolved_answer(p)) compare(p, what);
  };
  std::mt19937 rng(23);
  for (int k = 0; k < 600; ++k) {
    test::RandomScene s = test::random_pile(rng, 2 + k % 6, k % 3 == 0 ? 0.0 : 1.5);
    for (double joint_rate : {0.1, 0.3}) compare_scene(rng, s, joint_rate, "random pile");
  }
  for (int objects = 3; objects <= 6; ++objects) {
    test::RandomScene row, tower;
    row.frame.push_back(test::box(10, 200, 310, 230));
    tower.frame.push_back(test::box(20, 200, 300, 230));
    for (int k = 1; k < objects; ++k) {
      if (k == objects - 1 && k > 1)
        row.frame.push_back(test::box(25, 140, 55, 170));
      else
        row.frame.push_back(test::box(20 + 60 * (k - 1), 170, 60 + 60 * (k - 1), 200));
      tower.frame.push_back(test::box(160 - 60 + 8 * (k - 1), 200 - 30 * k, 160 + 60 - 8 * (k - 1), 230 - 30 * k));
    }
    row.contacts = all_contacts(row.frame, epsilon2);
    tower.contacts = all_contacts(tower.frame, epsilon2);
    for (int k = 0; k < 150; ++k) {
      compare_scene(rng, row, 0.2, "row");
      compare_scene(rng, tower, 0.2, "tower");
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double edge = 1e-9 * 4.0;  // the smallest entry that is not a residue beside 4
  const Case edges[] = {
      {"entry at the edge of a residue in A", {{4.0, edge}, {0.0, 1.0}}, {1.0, -1.0}, ConeAnswer::unbounded},
      {"entry just below it in A", {{4.0, edge * (1 - 1e-15)}, {0.0, 1.0}}, {1.0, -1.0}, ConeAnswer::undecided},
      {"entry at the edge in C", {{1.0, 0.0}, {0.0, 1.0}}, {-4.0, edge}, ConeAnswer::unbounded},
      {"entry just below it in C", {{1.0, 0.0}, {0.0, 1.0}}, {-4.0, edge * (1 - 1e-15)}, ConeAnswer::undecided},
      {"entry just below it, last of an odd count", {{4.0, 1.0, edge * (1 - 1e-15)}}, {0.0, -1.0, 0.0},
       ConeAnswer::undecided},
      {"entry at the edge, last of an odd count", {{4.0, 1.0, edge}}, {0.0, -1.0, 0.0}, ConeAnswer::unbounded},
      {"negative zeros", {{-0.0, 1.0}, {1.0, -0.0}}, {-0.0, -1.0}, ConeAnswer::unbounded},
      {"an infinite entry", {{inf, 1.0}, {0.0, 1.0}}, {1.0, 1.0}, ConeAnswer::undecided},
      {"a zero objective", {{1.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0}, ConeAnswer::bounded},
  };
  for (const Case& k : edges) {
    compare(program(k), k.what);
    EXPECT_EQ(int(cone_certificate(program(k))), int(k.expected)) << k.what;
  }
  // Each answer is compared often.
  for (int answer : answers) EXPECT_GT(answer, 20);
}

}  // namespace
}  // namespace marlib
