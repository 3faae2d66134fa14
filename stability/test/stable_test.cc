// Physical scenes with known verdicts, and the clear stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "core/error.h"

#include "stability/contacts.h"
#include "stability/lp.h"
#include "stability/rows.h"
#include "stability/stable.h"
#include "stability/test/cycling_pile.h"
#include "stability/test/random_scenes.h"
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
  s.contacts = all_contacts(s.frame, epsilon2, marlib::fast_p);
  s.model = empty_model(s.frame.size(), s.contacts.size());
  return s;
}

bool stable(const Scene& s) { return polygon_stable_p(s.frame, s.contacts, s.model, StabilityOptions{}); }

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

// The pile on which lp_solve's simplex cycles: its solve is stopped by the
// iteration bound and the program goes to the tableau simplex, which finds
// the motion.
TEST(PolygonStable, PileOnWhichLpSolveCyclesIsUnstable) {
  CyclingPile pile = cycling_pile();
  ASSERT_EQ(pile.contacts.size(), 18u);
  long stopped = lp_solve_bounded_solves();
  EXPECT_FALSE(polygon_stable_p(pile.frame, pile.contacts, pile.model, StabilityOptions{}));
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

void PrintTo(const BadModel& b, std::ostream* os) { *os << b.name << ": \"" << b.message << "\""; }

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

// A vertex touching an edge within the tolerance on the line through the
// edge owner's centroid parallel to the edge takes the owner's side from
// the edge's line; its rows are, row by row, those of the frames beside it
// on that side, and the frame is judged, never stopped.  A flat owner (its
// centroid on the edge's line) has no side and gives no row.
struct CentroidLine {
  const char* what;
  // The frame with its touching vertices moved by t from the degenerate
  // place, and the object grounded.
  PolygonFrame (*frame)(double t);
  std::size_t grounded;
  bool stable;
  // For each row, newest first, the frames beside this one whose row it is
  // the limit of: '-' those moved by t < 0 only, '+' by t > 0 only, '=' both.
  const char* sides;
};

void PrintTo(const CentroidLine& c, std::ostream* os) { *os << c.what; }

const CentroidLine centroid_lines[] = {
    // The bottom vertices of the block lie 5 pixels deep in the square, at
    // the depth of its centroid, and 5 pixels from its bottom edge: the
    // top edge's rows are those of a shallower block, the bottom edge's
    // those of a deeper one.
    {"block resting at a small square's centroid depth",
     [](double t) {
       return PolygonFrame{box(0, 50, 10, 60), {pt(2, 20), pt(8, 20), pt(8, 55 + t), pt(2, 55 + t)}};
     },
     0, true, "============++++----"},
    // The lower left vertex of the small block, 5 pixels below the square,
    // touches both upright edges of the square on the square's centre line:
    // each edge keeps it out of the square's side of its own line.
    {"small block below a square's centre line",
     [](double t) {
       return PolygonFrame{box(0, 0, 8, 8), {pt(4 + t, 9), pt(8 + t, 9), pt(8 + t, 13), pt(4 + t, 13)}};
     },
     0, true, "====--====++=="},
    // A flat object lying across a corner of a block: the corner touches the
    // flat edge, whose line holds its own centroid (no row); the flat
    // object's end on the block's top edge gives the two rows.
    {"flat polygon across a block's corner",
     [](double t) {
       return PolygonFrame{box(0, 50, 100, 70), {pt(-20 + t, 50), pt(20 + t, 50)}};
     },
     0, true, "=="},
};

class CentroidLineTest : public ::testing::TestWithParam<CentroidLine> {};

TEST_P(CentroidLineTest, JudgedWithTheRowsOfTheOwnersSide) {
  const CentroidLine& c = GetParam();
  bool saved = caldrakit::panic_p;
  caldrakit::panic_p = false;  // a stop fails the test instead of ending it
  BoolMatrix one{{0, 1}, {0, 0}};
  auto rows_at = [&](double t) { return make_inequalities_for_polygons_on_same_layer(c.frame(t), one, SearchSwitches{}); };
  LpMatrix at;
  EXPECT_NO_THROW(at = rows_at(0.0));
  Scene s = scene(c.frame(0.0));
  s.model.ground_p[c.grounded] = 1;
  s.model.same_layer_p[0][1] = 1;
  bool verdict = !c.stable;
  EXPECT_NO_THROW(verdict = stable(s));
  EXPECT_EQ(verdict, c.stable);
  caldrakit::panic_p = saved;
  ASSERT_EQ(std::size_t(at.rows), std::strlen(c.sides));
  // The rows the search keeps for a frame are the same.
  const PolygonFrame frame = c.frame(0.0);
  FrameRows kept(frame, SearchSwitches{});
  LpMatrix kept_rows = kept.same_layer(one);
  EXPECT_EQ(kept_rows.rows, at.rows);
  EXPECT_EQ(kept_rows.a, at.a);
  // Each row is the limit of the same row of the frames beside this one on
  // the side where the vertex lies nearer the edge's line than the owner's
  // centroid: the top and the left edge's beside t < 0, the bottom and the
  // right edge's beside t > 0.
  const double d = 1e-7;
  LpMatrix before = rows_at(-d), after = rows_at(d);
  ASSERT_EQ(before.rows, at.rows);
  ASSERT_EQ(after.rows, at.rows);
  for (int r = 0; r < at.rows; ++r) {
    double from_before = 0.0, from_after = 0.0;
    for (int k = 0; k < at.cols; ++k) {
      from_before = std::fmax(from_before, std::fabs(at.at(r, k) - before.at(r, k)));
      from_after = std::fmax(from_after, std::fabs(at.at(r, k) - after.at(r, k)));
    }
    const char side = c.sides[r];
    EXPECT_EQ(from_before < 1e-5, side != '+') << "row " << r << ", " << from_before << " from t < 0";
    EXPECT_EQ(from_after < 1e-5, side != '-') << "row " << r << ", " << from_after << " from t > 0";
  }
}

INSTANTIATE_TEST_SUITE_P(PolygonStable, CentroidLineTest, ::testing::ValuesIn(centroid_lines));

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

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The builders of one frame, its geometry made once, give every builder's
// rows bit for bit, whichever rows are asked for first.
TEST(FrameRows, SameRowsAsTheBuilders) {
  std::mt19937 rng(7);
  for (int k = 0; k < 30; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 5, k % 3 ? 0.7 : 0.0);
    const PolygonFrame& f = s.frame;
    const std::size_t n = f.size(), c = s.contacts.size();
    FrameRows rows(f, current_stability_options().switches);
    // Pairs last first on odd scenes, so that the shapes are first
    // triangulated by other pairs.
    for (std::size_t at = 0; at < n * n; ++at) {
      std::size_t x = k % 2 ? n * n - 1 - at : at, a = x / n, b = x % n;
      if (a >= b) continue;
      BoolMatrix one(n, BoolVector(n, 0));
      one[a][b] = 1;
      LpMatrix mine = rows.same_layer(one), theirs = make_inequalities_for_polygons_on_same_layer(f, one, marlib::current_stability_options().switches);
      EXPECT_EQ(mine.rows, theirs.rows) << k << " " << a << " " << b;
      EXPECT_TRUE(same_bits(mine.a, theirs.a)) << k << " " << a << " " << b;
    }
    for (std::size_t j = 0; j < c; ++j) {
      BoolVector one(c, 0);
      one[j] = 1;
      EXPECT_TRUE(same_bits(rows.joints_i(s.contacts, one).a,
                            polygon_make_equations_for_joints_with_i_rigid(f, s.contacts, one, marlib::current_stability_options().switches).a)) << k << " " << j;
      EXPECT_TRUE(same_bits(rows.joints_j(s.contacts, one).a,
                            polygon_make_equations_for_joints_with_j_rigid(f, s.contacts, one, marlib::current_stability_options().switches).a)) << k << " " << j;
      EXPECT_TRUE(same_bits(rows.joints_w(s.contacts, one).a,
                            polygon_make_equations_for_joints_with_w_rigid(f, s.contacts, one, marlib::current_stability_options().switches).a)) << k << " " << j;
    }
    BoolVector all(c, 1), grounds(n, 0);
    EXPECT_TRUE(same_bits(rows.joints_i(s.contacts, all).a,
                          polygon_make_equations_for_joints_with_i_rigid(f, s.contacts, all, marlib::current_stability_options().switches).a)) << k;
    for (std::size_t g = 0; g < n; g += 2) grounds[g] = 1;
    EXPECT_TRUE(same_bits(rows.ground(grounds).a, polygon_make_equations_for_ground(f, grounds).a)) << k;
    EXPECT_TRUE(same_bits(rows.dpe(), polygon_make_equation_for_dpe(f))) << k;
  }
}

TEST(FrameRows, StopsAsTheBuilders) {
  struct Case {
    const char* what;
    PolygonFrame frame;
    std::string words;
  } cases[] = {
      {"crossing pair", {box(0, 0, 10, 10), box(5, 5, 15, 15)}, "test: Some polygons on same layer cross"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          as_program();
          FrameRows rows(c.frame, current_stability_options().switches);
          BoolMatrix one(2, BoolVector(2, 0));
          one[0][1] = 1;
          rows.dpe();
          rows.same_layer(one);
        },
        ::testing::ExitedWithCode(255), exactly(c.words))
        << c.what;
}

}  // namespace
}  // namespace marlib::test
