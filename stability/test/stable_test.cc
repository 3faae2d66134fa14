// Physical scenes with known verdicts, and the clear stops on bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"

#include "stability/contacts.h"
#include "stability/lp.h"
#include "stability/stable.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

struct Scene {
  PolygonFrame frame;
  ContactList contacts;
  KinematicModel model;
};

Scene scene(PolygonFrame frame) {
  Scene s{std::move(frame), {}, {}};
  s.contacts = all_contacts(s.frame, epsilon2);
  s.model = empty_model(s.frame.size(), s.contacts.size());
  return s;
}

bool stable(const Scene& s) { return polygon_stable_p(s.frame, s.contacts, s.model); }

// Index of the contact at point (x, y).
std::size_t contact_at(const Scene& s, double x, double y) {
  for (std::size_t k = 0; k < s.contacts.size(); ++k)
    if (s.contacts[k].p.x.v == x && s.contacts[k].p.y.v == y) return k;
  ADD_FAILURE() << "no contact at " << x << ", " << y;
  return 0;
}

// Object 0 is a wide block on the ground, object 1 a block resting on it.
Scene resting() { return scene({box(0, 50, 100, 70), box(30, 30, 60, 50)}); }

TEST(PolygonStable, EmptyFrameIsStable) {
  Scene s = scene({});
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, LoneBlockFallsUnlessGrounded) {
  Scene s = scene({box(0, 0, 10, 10)});
  EXPECT_FALSE(stable(s));
  s.model.ground_p[0] = 1;
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, FlatObjectsHaveNoWeight) {
  // Two-vertex polygons have zero area, so nothing can lose energy.
  Scene s = scene({{ipt(0, 0), ipt(10, 0)}, {ipt(0, 20), ipt(10, 25)}});
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, BlockOnWiderGroundedBlock) {
  Scene s = resting();
  s.model.ground_p[0] = 1;
  EXPECT_FALSE(stable(s)) << "without the same layer the upper block falls through";
  s.model.same_layer_p[0][1] = 1;
  EXPECT_TRUE(stable(s));
}

// Coordinates up to the checked bound keep their verdicts: the resting
// pair blown up to a trillion pixels.
TEST(PolygonStable, LargeCoordinatesWithinTheBound) {
  auto big = [](double x0, double y0, double x1, double y1) {
    const double k = 1e10;
    return Polygon{pt(k * x0, k * y0), pt(k * x1, k * y0), pt(k * x1, k * y1), pt(k * x0, k * y1)};
  };
  Scene s = scene({big(0, 50, 100, 70), big(30, 30, 60, 50)});
  s.model.ground_p[0] = 1;
  EXPECT_FALSE(stable(s));
  s.model.same_layer_p[0][1] = 1;
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, BlockOnUngroundedBlockFallsWithIt) {
  Scene s = resting();
  s.model.same_layer_p[0][1] = 1;
  EXPECT_FALSE(stable(s));
}

TEST(PolygonStable, TowerOfThree) {
  Scene s = scene({box(0, 80, 100, 100), box(20, 50, 80, 80), box(35, 20, 65, 50)});
  s.model.ground_p[0] = 1;
  one_layer(s.model);
  EXPECT_TRUE(stable(s));
  s.model.ground_p[0] = 0;
  EXPECT_FALSE(stable(s));
}

TEST(PolygonStable, TowerTopFallsWithoutItsLayer) {
  // Blocks 0 and 1 on one layer, block 2 on another: block 2 falls through.
  Scene s = scene({box(0, 80, 100, 100), box(20, 50, 80, 80), box(35, 20, 65, 50)});
  s.model.ground_p[0] = 1;
  s.model.same_layer_p[0][1] = 1;
  EXPECT_FALSE(stable(s));
  s.model.ground_p[2] = 1;
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, OverhangingBlockTopples) {
  // The upper centroid (x = 60) lies beyond the supporting corner (x = 40).
  Scene s = scene({box(0, 50, 40, 70), box(30, 30, 90, 50)});
  s.model.ground_p[0] = 1;
  s.model.same_layer_p[0][1] = 1;
  EXPECT_FALSE(stable(s));
  // Shifted back over the support (centroid at x = 30) it stays.
  Scene back = scene({box(0, 50, 40, 70), box(10, 30, 50, 50)});
  back.model.ground_p[0] = 1;
  back.model.same_layer_p[0][1] = 1;
  EXPECT_TRUE(stable(back));
}

TEST(PolygonStable, BlockHeldByRigidJoint) {
  // A block sticking out sideways from a grounded wall.
  Scene s = scene({box(0, 0, 10, 100), box(10, 40, 40, 60)});
  s.model.ground_p[0] = 1;
  ASSERT_EQ(s.contacts.size(), 2u);
  EXPECT_FALSE(stable(s));
  std::size_t k = contact_at(s, 10, 40);
  s.model.joint_i_p[k] = s.model.joint_j_p[k] = s.model.joint_w_p[k] = 1;
  EXPECT_TRUE(stable(s));
}

TEST(PolygonStable, RotationalJointAloneLetsTheBlockDrop) {
  Scene s = scene({box(0, 0, 10, 100), box(10, 40, 40, 60)});
  s.model.ground_p[0] = 1;
  std::size_t k = contact_at(s, 10, 40);
  s.model.joint_w_p[k] = 1;
  EXPECT_FALSE(stable(s));
}

TEST(PolygonStable, EveryObjectGroundedIsStableWithOrWithoutLayerRows) {
  Scene s = resting();
  s.model.ground_p = {1, 1};
  EXPECT_TRUE(stable(s));
  s.model.same_layer_p[0][1] = 1;  // rows remain, but no column does
  EXPECT_TRUE(stable(s));
}

// A jittered pile of seven blocks with joints at nearly parallel edges, on
// which lp_solve's simplex cycles without end (20 rows by 13 free columns
// after presolve).  The solve is stopped by its iteration bound and the
// program goes to the tableau simplex, which finds the motion (GLPK's
// maximum of the objective over the motions in [-1, 1] is 3132).
TEST(PolygonStable, PileOnWhichLpSolveCyclesIsUnstable) {
  Scene s = scene({
      {pt(0x1.5776c91b3c7dp-1, 0x1.8d6b4d555ceddp+7), pt(0x1.2c74723fb9b78p+8, 0x1.8d55af5fccdb5p+7),
       pt(0x1.2ba4f14433403p+8, 0x1.b5e9d14359c0ep+7), pt(0x1.3012efa22078cp+0, 0x1.b5e66ee699e79p+7)},
      {pt(0x1.65910969bb0edp+4, 0x1.60eca8abe9ae7p+7), pt(0x1.9867588e5b63ap+5, 0x1.5e295f9d0ee3bp+7),
       pt(0x1.a78f4468f097cp+5, 0x1.8f1479137f4fcp+7), pt(0x1.656609a3df137p+4, 0x1.8d5065cfc1d81p+7)},
      {pt(0x1.282cce2631976p+5, 0x1.498f6239fcc3cp+7), pt(0x1.884ac9ab8c81dp+6, 0x1.457858c43a1c2p+7),
       pt(0x1.80c0c950bf909p+6, 0x1.603fcc0ca5066p+7), pt(0x1.3609a5311af2dp+5, 0x1.5e8ccc9c4fd57p+7)},
      {pt(-0x1.656424339d649p+3, 0x1.477daf3d212ecp+7), pt(0x1.7a4d82bc7108dp+5, 0x1.494a61225ff3cp+7),
       pt(0x1.838972cef5725p+5, 0x1.6053dd9691129p+7), pt(-0x1.6ec6d45ef6507p+3, 0x1.5f6c43e1ebef4p+7)},
      {pt(-0x1.33f0742e420b4p+5, 0x1.204ed073b96a2p+7), pt(0x1.6f4b0042374e7p+3, 0x1.1d5ae8a59106ep+7),
       pt(0x1.ab120ff4e775ep+3, 0x1.4b981272eda1cp+7), pt(-0x1.2d8ddfb5f899dp+5, 0x1.4a9177ef996ebp+7)},
      {pt(0x1.630dc394c809dp+4, 0x1.1a206d549bb5fp+7), pt(0x1.23216baf8dd83p+6, 0x1.1d208d600201ap+7),
       pt(0x1.28d8b1eee584bp+6, 0x1.4c20dbfc47936p+7), pt(0x1.7a5b2840f7f7bp+4, 0x1.4a9d776aa849cp+7)},
      {pt(-0x1.1ea55b1297214p+6, 0x1.c31ceea78103dp+6), pt(-0x1.72c7bdf6b4502p+3, 0x1.c5a553db36b65p+6),
       pt(-0x1.5ea2753ef41e8p+3, 0x1.1f75dbb3764b3p+7), pt(-0x1.147209041e86ap+6, 0x1.21d96e901eb64p+7)},
  });
  ASSERT_EQ(s.contacts.size(), 18u);
  auto bits = [](const char* b) {
    BoolVector v;
    for (; *b; ++b) v.push_back(*b == '1');
    return v;
  };
  s.model.joint_i_p = bits("000000101000000000");
  s.model.joint_j_p = bits("000010100000000000");
  s.model.joint_w_p = bits("000000001011000000");
  s.model.ground_p = bits("1000000");
  s.model.same_layer_p = {bits("0000110"), bits("0011000"), bits("0001000"), bits("0000000"),
                          bits("0000010"), bits("0000000"), bits("0000000")};
  long stopped = lp_solve_bounded_solves();
  EXPECT_FALSE(stable(s));
  EXPECT_EQ(lp_solve_bounded_solves(), stopped + 1);
}

// A frame whose objective cannot be made (its polygon has no ear to clip)
// stops every time it is tested, also right after a frame that worked; it
// is never tested with the objective of the frame before.
TEST(PolygonStable, FrameThatStopsIsStoppedAgain) {
  bool saved = caldrakit::panic_p;
  caldrakit::panic_p = false;
  Scene fine = scene({box(0, 0, 10, 10)});
  EXPECT_FALSE(stable(fine));
  Scene reversed = scene({{ipt(0, 0), ipt(0, 10), ipt(10, 10), ipt(10, 0)}});
  for (int twice = 0; twice < 2; ++twice)
    EXPECT_THROW(stable(reversed), caldrakit::InternalError) << "test " << twice + 1;
  EXPECT_FALSE(stable(fine));
  caldrakit::panic_p = saved;
}

// ---------------------------------------------------------------------------
// Bad input stops with a clear message.

struct BadModel {
  const char* name;
  void (*spoil)(Scene&);
  const char* message;
};

const BadModel bad_models[] = {
    {"below_diagonal", [](Scene& s) { s.model.same_layer_p[1][0] = 1; },
     "The same-layer matrix is not boolean upper triangular"},
    {"diagonal", [](Scene& s) { s.model.same_layer_p[1][1] = 1; },
     "The same-layer matrix is not boolean upper triangular"},
    {"not_square", [](Scene& s) { s.model.same_layer_p[0].push_back(0); }, "Matrix must be square"},
    {"joint_vector_short", [](Scene& s) { s.model.joint_i_p.pop_back(); },
     "The joint vectors of the kinematic model do not match the contacts"},
    {"joint_vector_long", [](Scene& s) { s.model.joint_w_p.push_back(1); },
     "The joint vectors of the kinematic model do not match the contacts"},
    {"ground_vector", [](Scene& s) { s.model.ground_p.push_back(1); },
     "The ground vector of the kinematic model does not match the objects"},
    {"same_layer_size", [](Scene& s) { s.model.same_layer_p = {{0}}; },
     "The same-layer matrix of the kinematic model does not match the objects"},
    {"contact_of_other_frame", [](Scene& s) { s.contacts[0].j = 5; }, "Some contact does not belong to the frame"},
    {"crossing_layer", [](Scene& s) {
       s.frame[1] = box(30, 30, 60, 60);  // sunk 10 pixels into the lower block
       s.model.same_layer_p[0][1] = 1;
     },
     "Some polygons on same layer cross"},
    {"zero_length_edge", [](Scene& s) { s.frame[1].insert(s.frame[1].begin() + 1, s.frame[1][1]); },
     "Some polygon has a zero-length edge: #(#(30 30) #(60 30) #(60 30) #(60 50) #(30 50))"},
    {"nan_vertex", [](Scene& s) { s.frame[1][1] = pt(std::nan(""), 30); },
     "Some polygon has a coordinate that is not a finite number within 1e12: #(#(30 30) #(nan. 30.) #(60 50) #(30 50))"},
    {"huge_vertex", [](Scene& s) { s.frame[1] = {pt(30, 30), pt(1e160, 30), pt(1e160, 50), pt(30, 50)}; },
     "Some polygon has a coordinate that is not a finite number within 1e12: "
     "#(#(30. 30.) #(1e+160 30.) #(1e+160 50.) #(30. 50.))"},
};

class BadModelTest : public ::testing::TestWithParam<BadModel> {};

TEST_P(BadModelTest, Stops) {
  const BadModel& bad = GetParam();
  EXPECT_EXIT(
      {
        as_program();
        Scene s = resting();
        bad.spoil(s);
        stable(s);
      },
      ::testing::ExitedWithCode(255), exactly(std::string("test: ") + bad.message));
}

INSTANTIATE_TEST_SUITE_P(PolygonStable, BadModelTest, ::testing::ValuesIn(bad_models),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolygonStable, NonTransitiveLayersStop) {
  EXPECT_EXIT(
      {
        as_program();
        Scene s = scene({box(0, 80, 100, 100), box(20, 50, 80, 80), box(35, 20, 65, 50)});
        s.model.same_layer_p[0][1] = s.model.same_layer_p[1][2] = 1;
        stable(s);
      },
      ::testing::ExitedWithCode(255), exactly("test: Matrix must be transitive"));
}

TEST(PolygonStable, FlatPolygonOnALayerStops) {
  // A flat object lying across a corner of a block: the corner touches the
  // flat edge, whose line holds its own centroid.
  EXPECT_EXIT(
      {
        as_program();
        Scene s = scene({box(0, 50, 100, 70), {ipt(-20, 50), ipt(20, 50)}});
        s.model.same_layer_p[0][1] = 1;
        s.model.ground_p[0] = 1;
        stable(s);
      },
      ::testing::ExitedWithCode(255), exactly("test: Some polygon on same layer is flat"));
}

TEST(PolygonStable, JointOnParallelEdgesStopsButRotationalJointIsAccepted) {
  // Two triangles whose contact edges are exactly parallel but meet
  // end to end within the tolerance are not found as contacts, so build the
  // contact by hand.
  Scene s = scene({box(0, 0, 10, 10), box(10, 0, 20, 10)});
  Contact c{ipt(10, 0), LineSegment(ipt(10, 0), ipt(10, 10)), LineSegment(ipt(10, 10), ipt(10, 0)), 0, 1};
  s.contacts = {c};
  s.model = empty_model(2, 1);
  s.model.ground_p[0] = 1;
  s.model.joint_w_p[0] = 1;
  EXPECT_FALSE(stable(s));
  EXPECT_EXIT(
      {
        as_program();
        s.model.joint_i_p[0] = 1;
        stable(s);
      },
      ::testing::ExitedWithCode(255), exactly("test: Cannot handle joined collinear line segments"));
}

TEST(PolygonStable, JointOnSeparatedEdgesStops) {
  Scene s = scene({box(0, 0, 10, 10), box(30, 0, 40, 10)});
  Contact c{ipt(10, 0), LineSegment(ipt(10, 0), ipt(10, 10)), LineSegment(ipt(30, 0), ipt(40, 0)), 0, 1};
  s.contacts = {c};
  s.model = empty_model(2, 1);
  s.model.joint_w_p[0] = 1;
  EXPECT_EXIT(
      {
        as_program();
        stable(s);
      },
      ::testing::ExitedWithCode(255), exactly("test: Some joined line segments don't intersect"));
}

}  // namespace
}  // namespace marlib::test
