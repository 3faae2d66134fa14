// The stability test of line-segment scenes.
#include <gtest/gtest.h>

#include "stability/segments.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

// Checks stable_p on small scenes of line segments whose verdicts can be worked out by hand, then
// on scenes that must stop with a given message. The tests start from a model with nothing
// grounded, layered or joined and switch on a few entries, so a changed verdict comes from the
// entries just set. Segments and matrix rows share their index, and the entry for a pair goes
// above the diagonal. The bad cases form a table of functions that damage one valid scene, run by
// a single death test.
LineSegment iseg(int x0, int y0, int x1, int y1) { return LineSegment(ipt(x0, y0), ipt(x1, y1)); }

// Joints are kept here in n by n matrices, one entry for a pair of segments, where empty_model
// keeps one entry for a contact.
KinematicModel segment_model(std::size_t n) {
  KinematicModel m;
  m.segment_model = true;
  m.same_layer_p = m.joint_i_matrix = m.joint_j_matrix = m.joint_w_matrix = BoolMatrix(n, BoolVector(n, 0));
  m.ground_p.assign(n, 0);
  return m;
}

TEST(SegmentsStable, LoneSegment) {
  KinematicModel m = segment_model(1);
  EXPECT_FALSE(stable_p({iseg(0, 0, 10, 0)}, m, StabilityOptions{}));
  EXPECT_TRUE(stable_p({iseg(3, 3, 3, 3)}, m, StabilityOptions{})) << "no length, no weight";
  m.ground_p[0] = 1;
  EXPECT_TRUE(stable_p({iseg(0, 0, 10, 0)}, m, StabilityOptions{}));
  EXPECT_TRUE(stable_p({}, segment_model(0), StabilityOptions{}));
}

TEST(SegmentsStable, StandingAndLeaningOnTheGround) {
  KinematicModel m = segment_model(2);
  m.ground_p[0] = 1;
  LineSegment ground = iseg(0, 50, 100, 50);
  EXPECT_FALSE(stable_p({ground, iseg(50, 50, 50, 20)}, m, StabilityOptions{})) << "different layers: it falls through";
  m.same_layer_p[0][1] = 1;
  EXPECT_TRUE(stable_p({ground, iseg(50, 50, 50, 20)}, m, StabilityOptions{})) << "upright on the ground";
  // The upper end moves from x = 50 to x = 80, which puts the segment's middle at x = 65 while its
  // foot stays at x = 50.
  EXPECT_FALSE(stable_p({ground, iseg(50, 50, 80, 20)}, m, StabilityOptions{})) << "leaning, it topples";
}

TEST(SegmentsStable, RigidJointHoldsASegmentOffAWall) {
  LineSegments scene = {iseg(0, 0, 0, 100), iseg(0, 50, 40, 50)};
  KinematicModel m = segment_model(2);
  m.ground_p[0] = 1;
  EXPECT_FALSE(stable_p(scene, m, StabilityOptions{}));
  // The pair stays on different layers, so only the joint can hold the segment up.
  m.joint_i_matrix[0][1] = m.joint_j_matrix[0][1] = m.joint_w_matrix[0][1] = 1;
  EXPECT_TRUE(stable_p(scene, m, StabilityOptions{}));
  m.joint_i_matrix[0][1] = m.joint_j_matrix[0][1] = 0;
  EXPECT_FALSE(stable_p(scene, m, StabilityOptions{})) << "a rotational joint alone lets it slide down";
}

struct Bad {
  const char* name;
  void (*spoil)(LineSegments&, KinematicModel&);
  const char* message;
};

void PrintTo(const Bad& b, std::ostream* os) { *os << b.name << ": \"" << b.message << "\""; }

const Bad bads[] = {
    {"joint_below_diagonal", [](LineSegments&, KinematicModel& m) { m.joint_i_matrix[1][0] = 1; },
     "Some matrix is not boolean upper triangular"},
    {"layer_diagonal", [](LineSegments&, KinematicModel& m) { m.same_layer_p[0][0] = 1; },
     "Some matrix is not boolean upper triangular"},
    {"joint_not_square", [](LineSegments&, KinematicModel& m) { m.joint_w_matrix[0].push_back(0); },
     "Matrix must be square"},
    {"crossing_layer",
     [](LineSegments& s, KinematicModel& m) {
       // Reaches from y = 80 to y = 20 and so passes through the ground segment at (50, 50),
       // inside both.
       s[1] = iseg(50, 80, 50, 20);
       m.same_layer_p[0][1] = 1;
     },
     "Some line segments on same layer cross"},
    {"joint_apart",
     [](LineSegments& s, KinematicModel& m) {
       // The lower end stops at y = 40, 10 pixels short of the ground segment.
       s[1] = iseg(50, 40, 50, 20);
       m.joint_w_matrix[0][1] = 1;
     },
     "Some joined line segments don't intersect"},
    {"joint_collinear",
     [](LineSegments& s, KinematicModel& m) {
       // Shares the end point (100, 50) with the ground segment but lies on the same line, y = 50.
       s[1] = iseg(100, 50, 150, 50);
       m.joint_j_matrix[0][1] = 1;
     },
     "Cannot handle joined collinear line segments"},
    {"wrong_size", [](LineSegments& s, KinematicModel&) { s.push_back(iseg(0, 0, 1, 1)); },
     "The matrices of the kinematic model do not match the line segments"},
};

class SegmentsBad : public ::testing::TestWithParam<Bad> {};

TEST_P(SegmentsBad, Stops) {
  LineSegments s{iseg(0, 50, 100, 50), iseg(50, 50, 50, 20)};
  KinematicModel m = segment_model(2);
  GetParam().spoil(s, m);
  // The statement runs in a child process, so the globals set by as_program do not reach the other
  // tests.
  EXPECT_EXIT(
      {
        as_program();
        stable_p(s, m, StabilityOptions{});
      },
      ::testing::ExitedWithCode(255), exactly(std::string("test: ") + GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(SegmentsStable, SegmentsBad, ::testing::ValuesIn(bads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlib::test
