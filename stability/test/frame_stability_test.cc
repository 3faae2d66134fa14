// The shared stability test of one frame against polygon_stable_p: the same
// presolved programs bit for bit, the same verdicts and the same reports of
// failed inversions, over many models of each frame, as the model search
// puts them (a few joint and ground sets, each with many layer relations).
#include "stability/frame_stability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/kept_blocks.h"
#include "stability/lp.h"
#include "stability/rows.h"
#include "stability/test/random_scenes.h"

namespace marlib::test {
namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Models of one scene that share their parts: each of a few joint and
// ground sets under each of a few layer relations, and again.
std::vector<KinematicModel> related_models(std::mt19937& rng, const RandomScene& s, double joint_rate) {
  std::vector<KinematicModel> parts;
  for (int k = 0; k < 4; ++k) parts.push_back(random_model(rng, s, joint_rate));
  std::vector<KinematicModel> out;
  for (const KinematicModel& joints : parts)
    for (const KinematicModel& layers : parts) {
      KinematicModel m = joints;
      m.same_layer_p = layers.same_layer_p;
      out.push_back(m);
    }
  std::vector<KinematicModel> again(out.begin(), out.begin() + 4);
  out.insert(out.end(), again.begin(), again.end());
  return out;
}

struct Captured {
  bool stable;
  std::string output;
};

template <class F>
Captured captured(F f) {
  testing::internal::CaptureStdout();
  bool stable = f();
  caldrakit::flush_stdout();
  return {stable, testing::internal::GetCapturedStdout()};
}

// Layer pairs that cross would stop both tests with a panic; the search
// never asks for them.
bool crossing_layers(const RandomScene& s, const KinematicModel& m) {
  for (std::size_t a = 0; a < s.frame.size(); ++a)
    for (std::size_t b = a + 1; b < s.frame.size(); ++b)
      if (m.same_layer_p[a][b] && polygons_cross_p(s.frame[a], s.frame[b], epsilon1, marlib::epsilon2)) return true;
  return false;
}

TEST(FrameStability, SameProgramsVerdictsAndReportsAsPolygonStable) {
  std::mt19937 rng(5);
  int compared = 0, reports = 0, unstable = 0;
  std::int64_t reuses = 0;
  for (int k = 0; k < 240; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 5, k % 3 == 0 ? 0.0 : 1.5);
    FrameStability frame(s.frame, s.contacts, StabilityOptions{});
    for (const KinematicModel& m : related_models(rng, s, k % 2 ? 0.15 : 0.4)) {
      if (crossing_layers(s, m)) continue;
      StabilityProgram p = polygon_stability_program(s.frame, s.contacts, m, StabilityOptions{});
      Presolved plain = presolve(p.a, p.b, p.c);
      Presolved shared = frame.presolved(m);
      ASSERT_EQ(shared.eliminated, plain.eliminated);
      ASSERT_EQ(shared.a.rows, plain.a.rows);
      ASSERT_EQ(shared.a.cols, plain.a.cols);
      ASSERT_TRUE(same_bits(shared.a.a, plain.a.a)) << "scene " << k;
      ASSERT_TRUE(same_bits(shared.c, plain.c)) << "scene " << k;

      Captured expected = captured([&] { return polygon_stable_p(s.frame, s.contacts, m, StabilityOptions{}); });
      Captured got = captured([&] { return frame.stable(m); });
      ASSERT_EQ(got.stable, expected.stable) << "scene " << k;
      ASSERT_EQ(got.output, expected.output) << "scene " << k;
      reports += !expected.output.empty();
      unstable += !expected.stable;
      ++compared;
    }
    reuses += frame.counts().solver_reuses;
  }
  // Both verdicts and programs answered from an earlier run were compared.
  EXPECT_GT(unstable, compared / 10);
  EXPECT_LT(unstable, compared - compared / 10);
  EXPECT_GT(reuses, 0);
  RecordProperty("failed_inversions", reports);
}

// A frame held to small bounds lets its eliminations and its kept
// programs go again and again, and makes them again: the same verdicts and
// the same reports as a frame that keeps everything.  Between two tests its
// eliminations take at most half their bound (their stores grow by
// doubling), while the frame that keeps everything takes more.
TEST(FrameStability, BoundsChangeNoVerdictNorReport) {
  std::mt19937 rng(17);
  StabilityOptions small;
  small.kept_program_bytes = std::size_t(1) << 19;
  small.kept_elimination_bytes = std::size_t(1) << 14;
  std::int64_t let_go = 0, compared = 0;
  std::size_t most_kept = 0;
  for (int k = 0; k < 24; ++k) {
    RandomScene s = random_pile(rng, 4 + k % 3, k % 2 ? 0.0 : 1.5);
    FrameStability whole(s.frame, s.contacts, StabilityOptions{}), bounded(s.frame, s.contacts, small);
    for (int round = 0; round < 6; ++round)
      for (const KinematicModel& m : related_models(rng, s, round % 2 ? 0.15 : 0.4)) {
        if (crossing_layers(s, m)) continue;
        Captured expected = captured([&] { return whole.stable(m); });
        Captured got = captured([&] { return bounded.stable(m); });
        ASSERT_EQ(got.stable, expected.stable) << "scene " << k;
        ASSERT_EQ(got.output, expected.output) << "scene " << k;
        ASSERT_LE(bounded.elimination_bytes(), small.kept_elimination_bytes / 2) << "scene " << k;
        most_kept = std::max(most_kept, whole.elimination_bytes());
        ++compared;
      }
    let_go += bounded.counts().let_go;
    EXPECT_EQ(whole.counts().let_go, 0);
  }
  EXPECT_GT(let_go, 0);
  EXPECT_GT(compared, 1000);
  EXPECT_GT(most_kept, small.kept_elimination_bytes);
}

// The verdicts a frame leaves serve the next frame of the thread: a frame
// searched again asks lp_solve only what it gave up on, and answers and
// reports as the first did.  Under other options, or once the thread's
// kept blocks are given back, the next frame starts afresh.
TEST(FrameStability, VerdictsCarryOverToTheNextFrameOfTheThread) {
  std::mt19937 rng(29);
  int carried = 0, searched = 0;
  for (int k = 0; k < 30; ++k) {
    caldrakit::release_kept_blocks();
    RandomScene s = random_pile(rng, 3 + k % 4, k % 2 ? 0.0 : 1.5);
    std::vector<KinematicModel> models;
    for (const KinematicModel& m : related_models(rng, s, 0.3))
      if (!crossing_layers(s, m)) models.push_back(m);
    struct Search {
      std::vector<Captured> answers;
      long calls = 0, gave_up = 0;
    };
    auto search = [&](const StabilityOptions& options) {
      Search out;
      const long calls = lp_solve_calls(), failed = lp_solve_failed_inversions();
      FrameStability frame(s.frame, s.contacts, options);
      for (const KinematicModel& m : models) out.answers.push_back(captured([&] { return frame.stable(m); }));
      out.calls = lp_solve_calls() - calls;
      out.gave_up = lp_solve_failed_inversions() - failed;
      return out;
    };
    const Search first = search(StabilityOptions{}), again = search(StabilityOptions{});
    StabilityOptions other;
    other.quick_scaling = false;
    const Search elsewhere = search(other);
    caldrakit::release_kept_blocks();
    const Search released = search(StabilityOptions{});
    for (const Search* next : {&again, &elsewhere, &released})
      for (std::size_t m = 0; m < models.size(); ++m) {
        ASSERT_EQ(next->answers[m].stable, first.answers[m].stable) << "scene " << k;
        ASSERT_EQ(next->answers[m].output, first.answers[m].output) << "scene " << k;
      }
    EXPECT_EQ(again.calls, first.gave_up) << "scene " << k;
    EXPECT_EQ(elsewhere.calls, first.calls) << "scene " << k;
    EXPECT_EQ(released.calls, first.calls) << "scene " << k;
    carried += first.calls > first.gave_up;
    ++searched;
  }
  EXPECT_GT(carried, searched / 2);
}

// lp_solve gives up on about one program in a thousand of these jittered
// piles; each time the frame meets such a program again, it is put to
// lp_solve again and reported again, as polygon_stable_p would.
TEST(FrameStability, FailedInversionIsReportedAtEveryMeeting) {
  std::mt19937 rng(1);
  int found = 0;
  for (int k = 0; k < 400 && found < 2; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 7, 1.5);
    for (int m = 0; m < 10 && found < 2; ++m) {
      KinematicModel model = random_model(rng, s, 0.15);
      if (crossing_layers(s, model)) continue;
      long failures = lp_solve_failed_inversions();
      Captured first = captured([&] { return polygon_stable_p(s.frame, s.contacts, model, StabilityOptions{}); });
      if (lp_solve_failed_inversions() == failures) continue;
      ++found;
      FrameStability frame(s.frame, s.contacts, StabilityOptions{});
      for (int meeting = 1; meeting <= 2; ++meeting) {
        Captured got = captured([&] { return frame.stable(model); });
        EXPECT_TRUE(got.stable);
        EXPECT_EQ(got.output, first.output);
        EXPECT_EQ(frame.counts().solver_runs, meeting);
      }
      EXPECT_EQ(first.output.rfind("Inverting failed\n", 0), 0u);
      // verdict() says at every meeting that lp_solve gave up.
      BoolVector pairs;
      for (std::size_t a = 0; a < model.same_layer_p.size(); ++a)
        for (std::size_t b = a + 1; b < model.same_layer_p.size(); ++b) pairs.push_back(model.same_layer_p[a][b]);
      auto mask = [](const BoolVector& v) {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < v.size() && k < 64; ++k) m |= std::uint64_t(v[k] != 0) << k;
        return m;
      };
      const FrameStability::Masks masks{mask(pairs), mask(model.joint_i_p), mask(model.joint_j_p),
                                        mask(model.joint_w_p), mask(model.ground_p)};
      FrameStability again(s.frame, s.contacts, StabilityOptions{});
      for (int meeting = 1; meeting <= 2; ++meeting) {
        FrameStability::Verdict v{};
        Captured got = captured([&] {
          v = again.verdict(pairs, model.joint_i_p, model.joint_j_p, model.joint_w_p, model.ground_p, masks);
          return v.stable;
        });
        EXPECT_TRUE(v.stable);
        EXPECT_TRUE(v.gave_up);
        EXPECT_EQ(got.output, first.output);
      }
      // A model whose program lp_solve answers: grounded everywhere.
      KinematicModel held = model;
      held.ground_p.assign(held.ground_p.size(), 1);
      const FrameStability::Masks held_masks{masks.pairs, masks.ji, masks.jj, masks.jw, mask(held.ground_p)};
      long before = lp_solve_failed_inversions();
      FrameStability::Verdict v =
          again.verdict(pairs, held.joint_i_p, held.joint_j_p, held.joint_w_p, held.ground_p, held_masks);
      EXPECT_EQ(v.gave_up, lp_solve_failed_inversions() != before);
    }
  }
  EXPECT_EQ(found, 2);
}

// The elimination kept step by step makes of each inequality row, put
// through it later, what presolve makes of it with the others, bit for bit.
TEST(FrameStability, RowsPutThroughTheKeptStepsAreThoseOfPresolve) {
  std::mt19937 rng(11);
  int rows = 0;
  for (int k = 0; k < 200; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 5, k % 2 ? 1.5 : 0.0);
    KinematicModel m = random_model(rng, s, k % 3 ? 0.3 : 0.6);
    if (crossing_layers(s, m)) continue;
    StabilityProgram p = polygon_stability_program(s.frame, s.contacts, m, StabilityOptions{});
    Presolved whole = presolve(p.a, p.b, p.c);
    EliminationSteps steps;
    Presolved alone = presolve(LpMatrix(0, p.a.cols), p.b, p.c, &steps);
    ASSERT_EQ(alone.eliminated, whole.eliminated);
    ASSERT_TRUE(same_bits(alone.c, whole.c));
    std::vector<double> row(std::size_t(whole.a.cols));
    for (int r = 0; r < p.a.rows; ++r, ++rows) {
      eliminate_row(steps, p.a.row(r), row.data());
      if (row.empty()) continue;  // every column eliminated: nothing to compare
      ASSERT_EQ(std::memcmp(row.data(), whole.a.row(r), row.size() * sizeof(double)), 0) << "scene " << k << " row " << r;
    }
  }
  EXPECT_GT(rows, 1000);
}

TEST(FrameStability, FieldsFormAgreesWithTheModelForm) {
  std::mt19937 rng(9);
  for (int k = 0; k < 40; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 4, 1.0);
    FrameStability by_model(s.frame, s.contacts, StabilityOptions{}),
        by_fields(s.frame, s.contacts, StabilityOptions{});
    for (const KinematicModel& m : related_models(rng, s, 0.2)) {
      if (crossing_layers(s, m)) continue;
      BoolVector pairs;
      for (std::size_t a = 0; a < m.same_layer_p.size(); ++a)
        for (std::size_t b = a + 1; b < m.same_layer_p.size(); ++b) pairs.push_back(m.same_layer_p[a][b]);
      testing::internal::CaptureStdout();
      bool a = by_model.stable(m);
      bool b = by_fields.stable(pairs, m.joint_i_p, m.joint_j_p, m.joint_w_p, m.ground_p);
      caldrakit::flush_stdout();
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(a, b);
    }
  }
}

// Models that are not models of the frame, and layer pairs that cross, stop
// with polygon_stable_p's own panics.
TEST(FrameStabilityDeathTest, PanicsAreThoseOfPolygonStable) {
  PolygonFrame frame{box(0, 50, 100, 70), box(30, 25, 60, 45)};
  ContactList contacts = all_contacts(frame, epsilon2, marlib::fast_p);
  KinematicModel short_ground = empty_model(2, contacts.size());
  short_ground.ground_p.pop_back();
  EXPECT_EXIT(
      {
        as_program();
        FrameStability(frame, contacts, StabilityOptions{}).stable(short_ground);
      },
      ::testing::ExitedWithCode(255), exactly("test: The ground vector of the kinematic model does not match the objects"));

  PolygonFrame crossing{box(0, 50, 100, 70), box(30, 40, 60, 60)};
  KinematicModel layered = empty_model(2, all_contacts(crossing, epsilon2, marlib::fast_p).size());
  layered.same_layer_p[0][1] = 1;
  EXPECT_EXIT(
      {
        as_program();
        FrameStability(crossing, all_contacts(crossing, epsilon2, marlib::fast_p), StabilityOptions{}).stable(layered);
      },
      ::testing::ExitedWithCode(255), exactly("test: Some polygons on same layer cross"));
}

}  // namespace
}  // namespace marlib::test
