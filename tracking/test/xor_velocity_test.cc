// Point-set velocity by exclusive-or matching and sums of minima, and edge
// flow between two small frames.
#include "tracking/xor_velocity.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/test/expected_text.h"

namespace {

using namespace marlib;
using Points = std::vector<std::pair<int, int>>;

void load(const Points& a, const Points& b) {
  set_n_points(static_cast<int>(a.size()), static_cast<int>(b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) set_point1(static_cast<int>(i), a[i].first, a[i].second);
  for (std::size_t i = 0; i < b.size(); ++i) set_point2(static_cast<int>(i), b[i].first, b[i].second);
}

Points shifted(const Points& p, int dx, int dy) {
  Points out;
  for (auto [x, y] : p) out.emplace_back(x + dx, y + dy);
  return out;
}

// An L-shaped blob of edge points, listed in (y, x) order.
const Points kShape = {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {10, 11}, {10, 12}, {10, 13}, {11, 13}};

TEST(XorVelocity, ExhaustiveSearchFindsTheTranslation) {
  struct Case {
    const char* what;
    Points a, b;
    int X, Y, vx, vy, score_at_velocity;
  } cases[] = {
      {"shape moved (2, -1)", kShape, shifted(kShape, 2, -1), 3, 3, 2, -1, 0},
      {"shape moved (-3, 2)", kShape, shifted(kShape, -3, 2), 3, 3, -3, 2, 0},
      {"identical sets", kShape, kShape, 2, 2, 0, 0, 0},
      // Equal zero scores at (-2, 0), (0, 0) and (2, 0): the first in
      // dy-then-dx order wins.
      {"periodic row", {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}},
       {{-2, 0}, {0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}}, 2, 1, -2, 0, 2},
      {"single points (0 0) and (3 1)", {{0, 0}}, {{3, 1}}, 3, 3, 3, 1, 0},
      {"sets that never meet", {{0, 0}}, {{50, 50}}, 2, 2, -2, -2, 2},
  };
  for (const Case& c : cases) {
    load(c.a, c.b);
    full_xor_velocity_points(c.X, c.Y);
    EXPECT_EQ(get_x_velocity(), c.vx) << c.what;
    EXPECT_EQ(get_y_velocity(), c.vy) << c.what;
    EXPECT_EQ(xor_points_count(c.vx, c.vy), c.score_at_velocity) << c.what;
    free_points();
  }
}

TEST(XorVelocity, UnsortedPointsScoreAsSortedOnes) {
  // The same sets given in scrambled order: the merge still counts the
  // symmetric difference, so the velocity and the scores are those of the
  // sorted sets.
  Points a = kShape, b = shifted(kShape, 1, 2);
  Points ra(a.rbegin(), a.rend());
  Points rb = {b[3], b[7], b[0], b[5], b[1], b[6], b[2], b[4]};
  load(ra, rb);
  full_xor_velocity_points(3, 3);
  EXPECT_EQ(get_x_velocity(), 1);
  EXPECT_EQ(get_y_velocity(), 2);
  EXPECT_EQ(xor_points_count(0, 0), 14);
  EXPECT_EQ(xor_points_count(1, 2), 0);
  // The full sets keep the caller's indices: point 0 is still the last one
  // given.
  EXPECT_EQ(full_points1[0].x, 11);
  EXPECT_EQ(full_points1[0].y, 13);
  free_points();
}

TEST(XorVelocity, ClippingKeepsThePointsInsideTheBoxOfBothSets) {
  // A moving shape and a still point far away: unclipped, the still point
  // costs 2 at every translation but (0, 0) of its own; clipped to the
  // shape's box the shape's motion alone decides.
  Points a = kShape, b = shifted(kShape, 1, 1);
  a.emplace_back(40, 40);
  b.emplace_back(40, 40);
  load(a, b);
  clipped_xor_velocity_points(2, 2, 0, 0, 20, 20);
  EXPECT_EQ(n_points1, 8);
  EXPECT_EQ(n_points2, 8);
  EXPECT_EQ(get_x_velocity(), 1);
  EXPECT_EQ(get_y_velocity(), 1);
  free_points();
}

TEST(XorVelocity, HillClimbingPrintsItsNeighbourhoodAndTheComparison) {
  struct Case {
    const char* what;
    Points a, b;
    int X, Y;
    std::string printed;
  } cases[] = {
      // A single moved point: every translation but (3, 1) scores 2, so the
      // climb drifts to the window's corner while the search finds (3, 1).
      {"flat surface", {{0, 0}}, {{3, 1}}, 3, 3, "-1 -1 -1\n-1 2 2\n-1 2 2\nbad (-3 -3) vs. (3 1)\n"},
      {"one-step move", kShape, shifted(kShape, 1, 0), 2, 2, "14 10 14\n8 0 8\n14 10 14\ngood (1 0) vs. (1 0)\n"},
  };
  for (const Case& c : cases) {
    load(c.a, c.b);
    full_xor_velocity_points(c.X, c.Y);
    testing::internal::CaptureStdout();
    xor_velocity_points(c.X, c.Y);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
    free_points();
  }
}

TEST(XorVelocity, SumOfMinimaCapsEachDistanceAtTen) {
  Points a = kShape, b = shifted(kShape, -1, 2);
  augmented_set_n_points(8, 8, 3, 3);
  for (int i = 0; i < 8; ++i) set_point1(i, a[i].first, a[i].second), set_point2(i, b[i].first, b[i].second);
  augmented_model(3, 3);
  // Point (10 10) moved by (-3, -3) lies at (7 7), 2 + 5 = 7 from (9 12).
  EXPECT_EQ(full_points1[0].table[0][0], 7);
  EXPECT_EQ(full_points1[0].table[2 + 3][-1 + 3], 0);
  full_sum_min_velocity_points(3, 3);
  EXPECT_EQ(get_x_velocity(), -1);
  EXPECT_EQ(get_y_velocity(), 2);
  augmented_free_points(0, 3);

  // A second set far away: every entry above 10 counts 10, so all
  // translations tie and the first, (-X, -Y), wins.
  augmented_set_n_points(2, 1, 1, 1);
  set_point1(0, 0, 0);
  set_point1(1, 5, 0);
  set_point2(0, 100, 100);
  augmented_model(1, 1);
  EXPECT_EQ(full_points1[1].table[1][1], 195);
  full_sum_min_velocity_points(1, 1);
  EXPECT_EQ(get_x_velocity(), -1);
  EXPECT_EQ(get_y_velocity(), -1);
  augmented_free_points(0, 1);

  // No second set: the tables hold -1.
  augmented_set_n_points(1, 0, 1, 1);
  set_point1(0, 3, 3);
  augmented_model(1, 1);
  EXPECT_EQ(full_points1[0].table[0][2], -1);
  augmented_free_points(0, 1);
}

TEST(XorVelocity, ClippedSumOfMinimaUsesOnlyTheBoxesPoints) {
  // Two first-set points: one matches at (1, 0), the other, outside the
  // box, would pull towards (-1, 0).
  augmented_set_n_points(2, 2, 1, 1);
  set_point1(0, 10, 10);
  set_point1(1, 30, 10);
  set_point2(0, 11, 10);
  set_point2(1, 29, 10);
  augmented_model(1, 1);
  clipped_sum_min_velocity_points(1, 1, 0, 0, 20, 20);
  EXPECT_EQ(n_points1, 1);
  EXPECT_EQ(get_x_velocity(), 1);
  EXPECT_EQ(get_y_velocity(), 0);
  augmented_free_points(0, 1);
}

class EdgeFlowTest : public testing::Test {
 protected:
  // Two 6 x 8 frames: a grey ramp, and in frame 2 the same ramp moved one
  // column right.
  void SetUp() override {
    edge_flow_set_height_width(6, 8);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        edge_flow_set_rgb1(x, y, 10 * x, 5 * y, 7);
        edge_flow_set_rgb2(x, y, 10 * (x - 1), 5 * y, 7);
      }
  }
  void TearDown() override { edge_flow_free(); }
};

TEST_F(EdgeFlowTest, EachPointMatchesTheLeastDifferentPointWithinTheDistance) {
  edge_flow_set_n_points(3, 4);
  edge_flow_set_point1(0, 3, 2);
  edge_flow_set_point1(1, 0, 0);
  edge_flow_set_point1(2, 6, 5);
  edge_flow_set_point2(0, 3, 2);   // same place: differs by 10 in red per pixel
  edge_flow_set_point2(1, 4, 2);   // the moved ramp: no difference
  edge_flow_set_point2(2, 1, 0);   // one column from point 1, exactly at D = 1
  edge_flow_set_point2(3, 7, 3);   // farther than D = 1 from point 2
  edge_flow(1, 1, 1);
  EXPECT_EQ(edge_flow_get(0), 1);
  EXPECT_EQ(edge_flow_get(1), 2);
  EXPECT_EQ(edge_flow_get(2), -1);
  // Grey uses the red component only: the same matches here.
  edge_flow_grey(1, 1, 1);
  EXPECT_EQ(edge_flow_get(0), 1);
}

TEST_F(EdgeFlowTest, EqualDifferencesKeepTheFirstCandidate) {
  // The second-set points one row above and one row below differ from the
  // first point by the same green step: the earlier one stays.
  edge_flow_set_n_points(1, 2);
  edge_flow_set_point1(0, 3, 3);
  edge_flow_set_point2(0, 4, 2);
  edge_flow_set_point2(1, 4, 4);
  edge_flow(2, 0, 0);
  EXPECT_EQ(edge_flow_get(0), 0);
}

TEST_F(EdgeFlowTest, WindowDifferencesCountOnlyOffsetsInsideBothImages) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2, X, Y;
    double rgb, grey;
  } cases[] = {
      // 3 x 3 window inside: red differs by 10 per pixel, nothing else.
      {"inside", 3, 2, 3, 2, 1, 1, 900.0, 900.0},
      {"matched", 3, 2, 4, 2, 1, 1, 0.0, 0.0},
      // At the corner only the 2 x 2 offsets inside both count.
      {"corner", 0, 0, 0, 0, 1, 1, 400.0, 400.0},
      // Rows differ by 1: green differs by 5 as well.
      {"row apart", 3, 2, 4, 3, 0, 0, 25.0, 0.0},
      // The second window's column 8 lies outside: two of three columns.
      {"second past the edge", 5, 2, 7, 2, 1, 0, 2 * 100.0, 2 * 100.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(edge_flow_absolute_difference(c.x1, c.y1, c.x2, c.y2, c.X, c.Y), c.rgb) << c.what;
    EXPECT_DOUBLE_EQ(edge_flow_grey_difference(c.x1, c.y1, c.x2, c.y2, c.X, c.Y), c.grey) << c.what;
  }
}

TEST(XorVelocityDeathTest, RunningOutOfMemoryIsTheNativePanic) {
  EXPECT_EXIT(set_n_points(-1, 3), testing::ExitedWithCode(1),
              caldratest::exact_text("panic: set_n_points: out of memory error\n"));
  EXPECT_EXIT(augmented_set_n_points(2, 2, -1, 1), testing::ExitedWithCode(1),
              caldratest::exact_text("panic: augmented_set_n_points: out of memory error\n"));
  EXPECT_EXIT(edge_flow_set_n_points(2, -5), testing::ExitedWithCode(1),
              caldratest::exact_text("panic: edge_flow_set_n_points: out of memory error\n"));
  EXPECT_EXIT(edge_flow_set_height_width(-1, 4), testing::ExitedWithCode(1),
              caldratest::exact_text("panic: edge_flow_set_height_width: out of memory error\n"));
}

}  // namespace
