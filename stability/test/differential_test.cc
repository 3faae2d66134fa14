// The solver driving judged by a second solver: the same stability programs
// put to GLPK, and lp_solve with and without the cut of its fixed cost.
#include <glpk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "core/error.h"
#include "core/printer.h"
#include "stability/lp.h"
#include "stability/rows.h"
#include "stability/tableau.h"
#include "stability/test/random_scenes.h"

namespace marlib::test {
namespace {

// GLPK on the bounded form of the question: the largest C'.x over
// A'.x <= 0 with every free variable in [-1, 1]; the cone holds a motion
// with C'.x > 0 exactly when that maximum is positive.  GLPK's simplex can
// cycle on these cones too, so every solve has an iteration limit; nullopt
// when it stops there or ends without an optimum.
std::optional<double> glpk_maximum(const Presolved& p, bool exact) {
  int m = p.a.rows, n = p.a.cols;
  glp_prob* lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MAX);
  if (m > 0) glp_add_rows(lp, m);
  glp_add_cols(lp, n);
  for (int j = 0; j < n; ++j) {
    glp_set_col_bnds(lp, j + 1, GLP_DB, -1.0, 1.0);
    glp_set_obj_coef(lp, j + 1, p.c[std::size_t(j)]);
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
  parm.it_lim = 10000;
  int rc = exact ? glp_exact(lp, &parm) : glp_simplex(lp, &parm);
  std::optional<double> best;
  if (rc == 0 && glp_get_status(lp) == GLP_OPT) best = glp_get_obj_val(lp);
  glp_delete_prob(lp);
  return best;
}

// GLPK's verdict: its floating-point simplex, where its exact simplex (in
// rational arithmetic, on the same doubles) agrees.  Where the two differ
// the verdict hangs on rounding: joints of nearly parallel edges leave
// entries of 1e-13 that presolve did not cancel, which the exact solver
// takes at their word and a floating-point one, within its tolerances, does
// not.  Such a program, or one that a solver could not finish, has no
// verdict to compare: nullopt.
std::optional<bool> glpk_consistent_p(const Presolved& p) {
  if (p.a.cols == 0) return false;
  double scale = 1.0;
  for (double c : p.c) scale = std::fmax(scale, std::fabs(c));
  std::optional<double> rounded = glpk_maximum(p, false);
  // (GLPK's exact simplex wants a row; without one, the maximum is the sum
  // of the objective's magnitudes, and nothing is left to rounding.)
  std::optional<double> exact = p.a.rows == 0 ? rounded : glpk_maximum(p, true);
  if (!rounded || !exact) return std::nullopt;
  bool verdict = *rounded > 1e-7 * scale;
  if (verdict != (*exact > 0.0)) return std::nullopt;
  return verdict;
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
    // Joints at every angle, nearly parallel edges included.
    for (int m = 0; m < models_per_scene; ++m)
      out.push_back({s.frame, s.contacts, random_model(rng, s, 0.15, 0.0)});
  }
  return out;
}

class Differential : public ::testing::TestWithParam<double> {};

// Every program of a fixed number of piles is solved: each solve of either
// solver is bounded, so the test's work is bounded too.
TEST_P(Differential, LpSolveAgreesWithGlpk) {
  int unstable = 0, total = 0, gave_up = 0, no_verdict = 0;
  const StabilityOptions options;
  for (const Trial& t : trials(17, 300, 3, GetParam())) {
    StabilityProgram p = polygon_stability_program(t.frame, t.contacts, t.model, options);
    long failures = lp_solve_failed_inversions();
    bool lp = lp_solve_consistent_p(p.a, p.b, p.c, options);
    if (lp_solve_failed_inversions() != failures) {
      // lp_solve gave up; the program counts as stable by decree, not by
      // solution, so there is nothing to compare.
      ++gave_up;
      continue;
    }
    std::optional<bool> glpk = glpk_consistent_p(presolve(p.a, p.b, p.c));
    if (!glpk) {
      ++no_verdict;
      continue;
    }
    EXPECT_EQ(lp, *glpk) << "objects " << t.frame.size() << ", contacts " << t.contacts.size() << ", rows "
                         << p.a.rows << " + " << p.b.rows;
    unstable += lp;
    ++total;
  }
  // Both verdicts occur often enough for the comparison to mean something,
  // lp_solve seldom gives up and few programs hang on rounding.
  EXPECT_LT(gave_up, total / 100);
  EXPECT_LT(no_verdict, total / 10);
  EXPECT_GT(unstable, total / 10);
  EXPECT_LT(unstable, total - total / 10);
}

// With an iteration bound of one, most programs go from a stopped solve to
// the tableau simplex: the verdicts are still GLPK's, both verdicts come
// out of stopped solves, so a stopped solve is decided, not taken as stable.
TEST_P(Differential, StoppedSolvesAreDecidedByTheTableauSimplex) {
  int stopped_verdicts[2] = {0, 0};
  StabilityOptions bounded;
  bounded.iteration_limit = 1;
  for (const Trial& t : trials(19, 100, 3, GetParam())) {
    StabilityProgram p = polygon_stability_program(t.frame, t.contacts, t.model, bounded);
    std::optional<bool> glpk = glpk_consistent_p(presolve(p.a, p.b, p.c));
    long stopped = lp_solve_bounded_solves();
    bool lp = lp_solve_consistent_p(p.a, p.b, p.c, bounded);
    if (!glpk) continue;
    EXPECT_EQ(lp, *glpk) << "objects " << t.frame.size() << ", rows " << p.a.rows << " + " << p.b.rows;
    if (lp_solve_bounded_solves() != stopped) ++stopped_verdicts[lp];
  }
  EXPECT_GT(stopped_verdicts[false], 10);
  EXPECT_GT(stopped_verdicts[true], 10);
}

// Nor does lp_solve give up or run into its iteration bound on other
// programs when its blocks come from its own heap.
TEST_P(Differential, CuttingTheFixedCostChangesNoVerdict) {
  for (const Trial& t : trials(23, 300, 3, GetParam())) {
    auto solve = [&](bool cut, long& failed, long& bounded) {
      StabilityOptions options;
      options.own_heap = options.blas_search_cut = cut;
      long failures = lp_solve_failed_inversions(), stopped = lp_solve_bounded_solves();
      bool stable = polygon_stable_p(t.frame, t.contacts, t.model, options);
      failed = lp_solve_failed_inversions() - failures;
      bounded = lp_solve_bounded_solves() - stopped;
      return stable;
    };
    long failed_uncut, bounded_uncut, failed_cut, bounded_cut;
    bool searching = solve(false, failed_uncut, bounded_uncut);
    EXPECT_EQ(solve(true, failed_cut, bounded_cut), searching);
    EXPECT_EQ(failed_cut, failed_uncut);
    EXPECT_EQ(bounded_cut, bounded_uncut);
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST_P(Differential, FrameCacheGivesTheSameProgramsBitForBit) {
  std::vector<Trial> ts = trials(29, 100, 4, GetParam());
  StabilityOptions uncached, cache;
  uncached.frame_cache = false;
  cache.frame_cache = true;
  for (const Trial& t : ts) {
    StabilityProgram plain = polygon_stability_program(t.frame, t.contacts, t.model, uncached);
    for (int twice = 0; twice < 2; ++twice) {
      StabilityProgram cached = polygon_stability_program(t.frame, t.contacts, t.model, cache);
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
  StabilityOptions cache;
  cache.frame_cache = true;
  EXPECT_EQ(polygon_stability_program(f, {}, m, cache).a.rows, 4);
  StabilityOptions narrower = cache;
  narrower.switches.epsilon1 = 4.0;
  EXPECT_EQ(polygon_stability_program(f, {}, m, narrower).a.rows, 0);
  // The global is not what the test reads: only the record is.
  const double saved = epsilon1;
  epsilon1 = 4.0;
  EXPECT_EQ(polygon_stability_program(f, {}, m, cache).a.rows, 4);
  epsilon1 = saved;
  EXPECT_EQ(polygon_stability_program(f, {}, m, narrower).a.rows, 0);
  EXPECT_EQ(polygon_stability_program(f, {}, m, cache).a.rows, 4);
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
  const StabilityOptions options;
  for (int k = 0; k < 300; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 7, 1.5);
    for (int m = 0; m < 3; ++m) {
      KinematicModel model = random_model(rng, s, 0.3);
      StabilityProgram p = polygon_stability_program(s.frame, s.contacts, model, options);
      long failures = lp_solve_failed_inversions();
      testing::internal::CaptureStdout();
      bool consistent = lp_solve_consistent_p(p.a, p.b, p.c, options);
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
