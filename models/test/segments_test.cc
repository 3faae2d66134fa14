// The line-segment searches on scripted scenes: which pairs intersect and
// cross, and the stability verdicts, come from the test.
#include "models/segments.h"

#include <gtest/gtest.h>

#include "stability/segments.h"
#include "test_util.h"

namespace marlib {
namespace {

using test::bv;
using test::str;
using test::values_of;
using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<int, int>>;

// The two pair lists are independent: a test may list (0,1) as crossing without listing it as
// intersecting, as the same-layer tests do. Stability comes only from the given rule, so neither
// list changes a verdict by itself.
std::unique_ptr<SegmentScene> scene(int n, Pairs intersecting, Pairs crossing,
                                    std::function<bool(const KinematicModel&)> stable) {
  auto in = [](const Pairs& ps) {
    // The inner lambda copies the pairs because it outlives this call inside the scene, while the
    // vectors it was built from are parameters that end with it. Both orders of a pair match, so a
    // test need list each pair only once.
    return [ps](int a, int b) {
      for (auto [x, y] : ps)
        if ((x == a && y == b) || (x == b && y == a)) return true;
      return false;
    };
  };
  return std::make_unique<SegmentScene>(n, in(intersecting), in(crossing), std::move(stable));
}

// Only b is checked against the size, so callers pass the smaller index first. A matrix too small
// to hold the pair, such as an empty one, reads as unrelated instead of being indexed out of
// range.
bool pair(const BoolMatrix& m, int a, int b) { return m.size() > std::size_t(b) && m[a][b]; }

// Only the upper triangles are printed, row by row, so three segments give the pairs (0,1), (0,2),
// (1,2) in that order. One segment has no pairs and prints empty strings after the grounding.
std::string str_segment_model(const KinematicModel& m) {
  return "G=" + str(m.ground_p) + " S=" + str(upper_triangular_matrix_to_vector(m.same_layer_p)) +
         " I=" + str(upper_triangular_matrix_to_vector(m.joint_i_matrix)) +
         " J=" + str(upper_triangular_matrix_to_vector(m.joint_j_matrix)) +
         " W=" + str(upper_triangular_matrix_to_vector(m.joint_w_matrix));
}
// The order of the list is kept, so comparing these strings checks the order in which a search
// returns its models as well as the models themselves.
Strings strs(const ModelList& ms) {
  Strings out;
  for (const auto& m : ms) out.push_back(str_segment_model(m));
  return out;
}

auto always = [](const KinematicModel&) { return true; };

TEST(SegmentLattices, JointMovesSetOnlyIntersectingPairs) {
  auto s = scene(3, {{0, 1}, {1, 2}}, {}, always);
  EXPECT_EQ(str(joint_p_eve(*s)), "TFT");
  // A lexicographic daughter clears a position only after the last false one. In TFT that false is
  // (0,2), so only (1,2) may be cleared, giving TFF; clearing (0,1) would give FFT, which is not a
  // daughter here.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_joint_p_daughter(joint_p_eve(*s), k); }),
            (Strings{"TFF"}));
  // Position (0,2) is passed over because those segments do not intersect, so FTF never appears
  // among the mothers.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_joint_p_mother(*s, bv("FFF"), k); }),
            (Strings{"TFF", "FFT"}));
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_joint_p_mother(*s, bv("TFF"), k); }),
            (Strings{"TFT"}));
  // Unlike the lexicographic mother, this one may set a position before the last true one: (0,1)
  // is set although (1,2) already is.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_joint_p_mother(*s, bv("FFT"), k); }), (Strings{"TFT"}));
  auto all = scene(3, {{0, 1}, {0, 2}, {1, 2}}, {}, always);
  EXPECT_EQ(str(joint_p_eve(*all)), "TTT");
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_joint_p_daughter(joint_p_eve(*all), k); }),
            (Strings{"FTT", "TFT", "TTF"}));
  // Here the eve is TTF. Its last position is already false, so no later position is left to clear
  // and there is no daughter.
  auto last_apart = scene(3, {{0, 1}, {0, 2}}, {}, always);
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_joint_p_daughter(joint_p_eve(*last_apart), k); }),
            Strings{});
}

TEST(SegmentLattices, SameLayerEvesAndConsistency) {
  auto none = scene(3, {}, {}, always);
  EXPECT_EQ(values_of([&](VectorCont k) { return a_same_layer_p_eve(*none, k); }), (Strings{"TTT"}));
  auto two = scene(2, {}, {{0, 1}}, always);
  EXPECT_EQ(values_of([&](VectorCont k) { return a_same_layer_p_eve(*two, k); }), (Strings{"F"}));
  auto three = scene(3, {}, {{0, 1}}, always);
  // Segments 0 and 1 cross and so cannot share a layer. Segment 2 may join either of them but not
  // both, since transitivity would then put 0 and 1 together; hence two eves.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_same_layer_p_eve(*three, k); }), (Strings{"FFT", "FTF"}));
  // TFT puts 0 with 1 and 1 with 2 but keeps 0 apart from 2, which breaks transitivity. The next
  // vector, TFF, is transitive but puts the crossing pair in one layer.
  EXPECT_FALSE(same_layer_p_consistent(*none, bv("TFT")));
  EXPECT_FALSE(same_layer_p_consistent(*three, bv("TFF")));
  // Joints play no part: joined segments may share a layer.
  auto joined = scene(2, {{0, 1}}, {}, always);
  EXPECT_TRUE(same_layer_p_consistent(*joined, bv("T")));
  // One step may clear several positions: clearing (0,1) from TTT breaks
  // transitivity, so the lexicographic daughter goes on to a later pair.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_same_layer_p_daughter(*none, bv("TTT"), k); }),
            (Strings{"FFT", "FTF", "TFF"}));
  EXPECT_EQ(values_of([&](VectorCont k) { return a_lexicographic_same_layer_p_mother(*none, bv("FFF"), k); }),
            (Strings{"TFF", "FTF", "FFT"}));
}

TEST(SegmentSearch, OneSegmentIsGrounded) {
  auto s = scene(1, {}, {}, [](const KinematicModel& m) { return m.ground_p[0] != 0; });
  ModelList models = minimal_kinematic_models(*s);
  EXPECT_EQ(strs(models), (Strings{"G=T S= I= J= W="}));
  EXPECT_EQ(str(models[0].joint_w_matrix), "F");  // a 1 x 1 pair matrix
  auto t = scene(1, {}, {}, [](const KinematicModel& m) { return m.ground_p[0] != 0; });
  EXPECT_EQ(strs(top_down_minimal_kinematic_models(*t)), strs(models));
}

TEST(SegmentSearch, RelationsMinimisedInPriorityOrder) {
  // Segment 0 must be grounded; segment 1 is held when grounded or joined
  // in every way to segment 0.
  auto rule = [](const KinematicModel& m) {
    if (!m.ground_p[0]) return false;
    return m.ground_p[1] || (pair(m.joint_i_matrix, 0, 1) && pair(m.joint_j_matrix, 0, 1) &&
                             pair(m.joint_w_matrix, 0, 1));
  };
  auto s = scene(2, {{0, 1}}, {}, rule);
  // Grounding both segments would also be stable with no joints at all, but TF grounds fewer, so
  // TT is not minimal. With TF the rule needs all three joint relations, and only the layer can be
  // given up.
  EXPECT_EQ(strs(top_down_minimal_kinematic_models(*s)), (Strings{"G=TF S=F I=T J=T W=T"}));
  auto t = scene(2, {{0, 1}}, {}, rule);
  EXPECT_EQ(strs(minimal_kinematic_models(*t)), (Strings{"G=TF S=F I=T J=T W=T"}));
  // Held by the layer instead: no joint is needed, and the pair keeps its
  // layer.
  auto layer = [](const KinematicModel& m) {
    return m.ground_p[0] && (m.ground_p[1] || pair(m.same_layer_p, 0, 1));
  };
  auto u = scene(2, {{0, 1}}, {}, layer);
  // Grounding is reduced before the layer is considered, so the result is TF with the shared layer
  // kept and not TT with the layer cleared.
  EXPECT_EQ(strs(minimal_kinematic_models(*u)), (Strings{"G=TF S=T I=F J=F W=F"}));
}

TEST(SegmentSearch, TopDownSameLayerSkipsUnstableEves) {
  // Segments 0 and 1 cross: the eve yields (FFT) then (FTF); only models
  // with (0,2) in one layer are stable.
  auto rule = [](const KinematicModel& m) { return pair(m.same_layer_p, 0, 2); };
  auto s = scene(3, {}, {{0, 1}}, rule);
  BoolMatrix none = vector_to_upper_triangular_matrix(bv("FFF"));
  Strings found;
  a_top_down_same_layer_p(*s, none, none, none, bv("TTT"), [&](const BoolMatrix& m) {
    found.push_back(str(upper_triangular_matrix_to_vector(m)));
    // Fail asks the search for its next answer, so the list collects everything it yields. FTF
    // itself is the answer because its only smaller relation, FFF, loses the pair (0,2) and is
    // unstable.
    return Flow::Fail;
  });
  EXPECT_EQ(found, (Strings{"FTF"}));
}

TEST(SegmentSearch, GroundOrdersOfBothDirections) {
  auto two = [](const KinematicModel& m) {
    int n = 0;
    for (char g : m.ground_p) n += g;
    return n >= 2;
  };
  auto s = scene(3, {}, {}, two);
  // Both directions find the same three groundings. Top-down clears the earliest segment first and
  // so begins with FTT; bottom-up sets the earliest first and so begins with TTF.
  EXPECT_EQ(values_of([&](VectorCont k) { return a_top_down_ground_p(*s, k); }),
            (Strings{"FTT", "TFT", "TTF"}));
  EXPECT_EQ(values_of([&](VectorCont k) { return a_bottom_up_ground_p(*s, k); }),
            (Strings{"TTF", "TFT", "FTT"}));
  // The same set in another order passes the cross-check; the bottom-up
  // order is returned.
  ModelList models = minimal_kinematic_models(*s);
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(str(models[0].ground_p), "TTF");
}

TEST(SegmentSearchDeathTest, DirectionsThatDifferPanic) {
  // Stability here is lost and regained as segments are grounded. From TT both single releases, FT
  // and TF, are unstable, so the descent stays there, while the climb finds FF stable at once; the
  // two sets cannot match.
  auto odd = [](const KinematicModel& m) { return str(m.ground_p) == "TT" || str(m.ground_p) == "FF"; };
  auto s = scene(2, {}, {}, odd);
  EXPECT_PANIC(minimal_kinematic_models(*s), "Top-down and bottom-up differ");
}

}  // namespace
}  // namespace marlib

namespace marlib {
namespace {

caldrakit::Point spt(int x, int y) { return caldrakit::Point(caldrakit::Num(x), caldrakit::Num(y)); }

TEST(RealSegments, OneSegmentIsGroundedBothWays) {
  // From here the verdicts come from real geometry instead of a scripted rule. A lone segment has
  // no partner for a joint or a layer, so grounding is the only relation left to hold it.
  std::vector<LineSegment> one{LineSegment(spt(10, 100), spt(90, 60))};
  ModelList models = minimal_kinematic_models(one, StabilityOptions{});
  EXPECT_EQ(strs(models), (Strings{"G=T S= I= J= W="}));
}

TEST(RealSegments, EveryModelIsStableAndTheDirectionsAgree) {
  // A lever leaning on a beam.
  std::vector<LineSegment> scene{LineSegment(spt(0, 150), spt(200, 150)),
                                 LineSegment(spt(100, 150), spt(160, 90))};
  ModelList models = minimal_kinematic_models(scene, StabilityOptions{});
  ASSERT_FALSE(models.empty());
  for (const KinematicModel& m : models) EXPECT_TRUE(stable_p(scene, m, StabilityOptions{})) << str_segment_model(m);
  // The lists are compared as sets because the two directions may return the same models in
  // different orders.
  EXPECT_TRUE(model_sets_equal(models, top_down_minimal_kinematic_models(scene, StabilityOptions{})));
}

TEST(RealSegmentsDeathTest, JoinedCollinearSegmentsStop) {
  // Both segments lie on y = 100 and share the end point (50,100), so they are collinear and
  // joined. The search must panic on such a pair instead of returning models.
  std::vector<LineSegment> collinear{LineSegment(spt(0, 100), spt(50, 100)),
                                     LineSegment(spt(50, 100), spt(120, 100))};
  EXPECT_PANIC(minimal_kinematic_models(collinear, StabilityOptions{}), "Cannot handle joined collinear line segments");
}

}  // namespace
}  // namespace marlib
