// The solver driving judged by a second solver: the same stability programs
// put to GLPK, and lp_solve with and without the cut of its fixed cost.
#include <glpk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/printer.h"
#include "stability/lp.h"
#include "stability/rows.h"
#include "stability/test/random_scenes.h"

namespace marlib::test {
namespace {

// GLPK on the bounded form of the question: maximise C'.x over
// A'.x <= 0 with every free variable in [-1, 1]; the cone holds a motion
// with C'.x > 0 exactly when that maximum is positive.
bool glpk_consistent_p(const Presolved& p) {
  int m = p.a.rows, n = p.a.cols;
  if (n == 0) return false;
  glp_prob* lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MAX);
  if (m > 0) glp_add_rows(lp, m);
  glp_add_cols(lp, n);
  double scale = 0.0;
  for (int j = 0; j < n; ++j) {
    glp_set_col_bnds(lp, j + 1, GLP_DB, -1.0, 1.0);
    glp_set_obj_coef(lp, j + 1, p.c[std::size_t(j)]);
    scale = std::fmax(scale, std::fabs(p.c[std::size_t(j)]));
  }
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0.0};
  for (int r = 0; r < m; ++r) {
    glp_set_row_bnds(lp, r + 1, GLP_UP, 0.0, 0.0);
    for (int j = 0; j < n; ++j)
      if (p.a.at(r, j) != 0.0) {
        ia.push_back(r + 1);
        ja.push_back(j + 1);
        ar.push_back(p.a.at(r, j));
      }
  }
  glp_load_matrix(lp, int(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  int rc = glp_simplex(lp, &parm);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(glp_get_status(lp), GLP_OPT);
  double best = glp_get_obj_val(lp);
  glp_delete_prob(lp);
  return best > 1e-7 * std::fmax(scale, 1.0);
}

struct Trial {
  PolygonFrame frame;
  ContactList contacts;
  KinematicModel model;
};

std::vector<Trial> trials(unsigned seed, int scenes, int models_per_scene, double jitter) {
  std::mt19937 rng(seed);
  std::vector<Trial> out;
  for (int k = 0; k < scenes; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 5, jitter);
    // Joining two nearly parallel edges gives rows with coefficients of 1e9
    // and more, where either solver's answer is rounding noise; the
    // comparison keeps to joints at a clear angle.
    for (int m = 0; m < models_per_scene; ++m)
      out.push_back({s.frame, s.contacts, random_model(rng, s, 0.15, 0.3)});
  }
  return out;
}

class Differential : public ::testing::TestWithParam<double> {};

TEST_P(Differential, LpSolveAgreesWithGlpk) {
  int unstable = 0, total = 0, gave_up = 0;
  for (const Trial& t : trials(17, 300, 3, GetParam())) {
    StabilityProgram p = polygon_stability_program(t.frame, t.contacts, t.model);
    bool glpk = glpk_consistent_p(presolve(p.a, p.b, p.c));
    long failures = lp_solve_failed_inversions();
    bool lp = lp_solve_consistent_p(p.a, p.b, p.c);
    if (lp_solve_failed_inversions() != failures) {
      // lp_solve gave up; the program counts as stable by decree, not by
      // solution, so there is nothing to compare.
      ++gave_up;
      continue;
    }
    EXPECT_EQ(lp, glpk) << "objects " << t.frame.size() << ", contacts " << t.contacts.size() << ", rows "
                        << p.a.rows << " + " << p.b.rows;
    unstable += lp;
    ++total;
  }
  // Both verdicts occur often enough for the comparison to mean something,
  // and lp_solve seldom gives up.
  EXPECT_LT(gave_up, total / 100);
  EXPECT_GT(unstable, total / 10);
  EXPECT_LT(unstable, total - total / 10);
}

TEST_P(Differential, CuttingTheFixedCostChangesNoVerdict) {
  for (const Trial& t : trials(23, 300, 3, GetParam())) {
    lp_solve_cut_fixed_cost = false;
    bool searching = polygon_stable_p(t.frame, t.contacts, t.model);
    lp_solve_cut_fixed_cost = true;
    EXPECT_EQ(polygon_stable_p(t.frame, t.contacts, t.model), searching);
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST_P(Differential, FrameCacheGivesTheSameProgramsBitForBit) {
  std::vector<Trial> ts = trials(29, 100, 4, GetParam());
  for (const Trial& t : ts) {
    set_frame_cache(false);
    StabilityProgram plain = polygon_stability_program(t.frame, t.contacts, t.model);
    set_frame_cache(true);
    for (int twice = 0; twice < 2; ++twice) {
      StabilityProgram cached = polygon_stability_program(t.frame, t.contacts, t.model);
      EXPECT_EQ(cached.a.rows, plain.a.rows);
      EXPECT_TRUE(same_bits(cached.a.a, plain.a.a));
      EXPECT_EQ(cached.b.rows, plain.b.rows);
      EXPECT_TRUE(same_bits(cached.b.a, plain.b.a));
      EXPECT_TRUE(same_bits(cached.c, plain.c));
    }
  }
}

TEST(FrameCache, ChangedToleranceIsNotServedFromTheCache) {
  // A block 5 pixels above a grounded one: within epsilon1 = 7 the pair
  // gives layer rows, within 4 it does not.
  PolygonFrame f = {box(0, 50, 100, 70), box(30, 25, 60, 45)};
  KinematicModel m = empty_model(2, 0);
  m.same_layer_p[0][1] = 1;
  m.ground_p[0] = 1;
  set_frame_cache(true);
  EXPECT_EQ(polygon_stability_program(f, {}, m).a.rows, 4);
  double saved = epsilon1;
  epsilon1 = 4.0;
  EXPECT_EQ(polygon_stability_program(f, {}, m).a.rows, 0);
  epsilon1 = saved;
  EXPECT_EQ(polygon_stability_program(f, {}, m).a.rows, 4);
}

INSTANTIATE_TEST_SUITE_P(Piles, Differential, ::testing::Values(0.0, 1.5),
                         [](const auto& info) { return info.param == 0.0 ? std::string("square") : std::string("jittered"); });

}  // namespace
}  // namespace marlib::test

namespace marlib::test {
namespace {

// Joints of nearly parallel edges make lp_solve give up now and then; such
// a program is reported with its presolved form and counts as stable.
TEST(FailedInversion, IsReportedAndCountsAsStable) {
  std::mt19937 rng(1);
  for (int k = 0; k < 300; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 7, 1.5);
    for (int m = 0; m < 3; ++m) {
      KinematicModel model = random_model(rng, s, 0.3);
      StabilityProgram p = polygon_stability_program(s.frame, s.contacts, model);
      long failures = lp_solve_failed_inversions();
      testing::internal::CaptureStdout();
      bool consistent = lp_solve_consistent_p(p.a, p.b, p.c);
      caldrakit::flush_stdout();
      std::string out = testing::internal::GetCapturedStdout();
      if (lp_solve_failed_inversions() == failures) {
        EXPECT_EQ(out, "");
        continue;
      }
      EXPECT_FALSE(consistent);
      EXPECT_EQ(out, "Inverting failed\n" + caldrakit::write_to_string(presolved_to_value(presolve(p.a, p.b, p.c))) + "\n");
      return;
    }
  }
  GTEST_SKIP() << "lp_solve solved every program of the sequence";
}

}  // namespace
}  // namespace marlib::test
