/*
 * Checks model location by projecting a block with a known pose and asking for that pose back. The
 * projection in seen() supplies the image points and edges, posit3 estimates a pose from one quad
 * and its four image points, and find_model searches for a pose from all corners and edges. Both
 * return an empty optional when nothing acceptable is found, so the tests assert a result before
 * reading it. The remaining tests cover the segment geometry, including its exact bounds, and the
 * setters of the global parameters.
 */
#include "regions/locate.h"

#include <gtest/gtest.h>

#include "geometry/line_segment.h"
#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using caldrakit::LineSegment;
using caldrakit::Num;
using caldrakit::NumVector;
using caldrakit::Point;

// The block 30 × 40 × 50 seen unrotated from (10, −20, 600) at f = 760.
Point seen(const NumVector& m) {
  // Depth is the model z plus 600, and the perspective division uses it. The corner (0, 0, 0)
  // lands at about (12.67, -25.33), and (30, 40, 50), at depth 650, at about (46.77, 23.38).
  double z = m[2].v + 600;
  return Point(Num(760 * (m[0].v + 10) / z), Num(760 * (m[1].v - 20) / z));
}

marlib::LocateModel block() { return marlib::create_block(Value(0), Num(30), Num(40), Num(50)); }

// The pose is the one built into seen(): no rotation, so the identity matrix, and the same offsets
// 10, -20 and 600. The tolerances leave room for an iterative estimate.
void expect_pose(const caldrakit::Transform& pose) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose.rotation[std::size_t(r)][std::size_t(c)].v, r == c ? 1 : 0, 0.001);
  EXPECT_NEAR(pose.translation[0].v, 10, 0.01);
  EXPECT_NEAR(pose.translation[1].v, -20, 0.01);
  EXPECT_NEAR(pose.translation[2].v, 600, 0.01);
}

TEST(Locate, BlockHasEightPointsTwelveEdgesAndFiftyEightQuads) {
  marlib::LocateModel b = block();
  EXPECT_EQ(b.points.size(), 8u);
  EXPECT_EQ(b.line_segments.size(), 12u);
  // Four of eight corners can be chosen in 70 ways; 12 of these lie in one plane, on the 6 faces
  // and the 6 diagonal planes, which leaves 58.
  ASSERT_EQ(b.quads.size(), 58u);
  // The first 46 characters hold the origin and its three vectors; the rest of the record is not
  // compared.
  EXPECT_EQ(w(caldrakit::car(marlib::locate_model_quads(marlib::locate_model_to_value(b)))).substr(0, 46),
            "#(QUAD #(0 0 0) (#(0 0 50) #(0 40 0) #(30 0 0)");
  // With one side zero all corners lie in a single plane, so no four of them span a volume and
  // there are no quads.
  EXPECT_TRUE(marlib::create_block(Value(0), Num(30), Num(0), Num(50)).quads.empty());
  // The record survives its value form.
  Value v = marlib::locate_model_to_value(b);
  // Compared as printed text after a trip from value to record and back.
  EXPECT_EQ(w(marlib::locate_model_to_value(marlib::locate_model_from_value(v))), w(v));
}

TEST(Locate, Posit3OnTheFirstQuad) {
  marlib::LocateModel b = block();
  const marlib::Quad& q = b.quads[0];
  std::vector<Point> images;
  // The quad stores its three points relative to the origin, so the origin is added before
  // projecting. The images must keep the order of three_points, since posit3 pairs them by
  // position.
  for (const NumVector& v : q.three_points) images.push_back(seen(caldrakit::v_plus(q.origin, v)));
  std::optional<caldrakit::Transform> pose = marlib::posit3(seen(q.origin), images, q.origin, q.three_points, q.inverse);
  ASSERT_TRUE(pose);
  expect_pose(*pose);
  // Another origin, (0, 0, 50), with the same kind of pairing: accepted too
  // (POSIT's scaled orthography fits it less closely).
  for (const marlib::Quad& other : b.quads) {
    // The first quad with this origin is enough; the loop stops after it.
    if (!(other.origin[2] == Num(50) && other.origin[0] == Num(0) && other.origin[1] == Num(0))) continue;
    std::vector<Point> im;
    for (const NumVector& v : other.three_points) im.push_back(seen(caldrakit::v_plus(other.origin, v)));
    std::optional<caldrakit::Transform> p2 =
        marlib::posit3(seen(other.origin), im, other.origin, other.three_points, other.inverse);
    // Only acceptance is tested here, not the accuracy of the pose.
    EXPECT_TRUE(p2);
    break;
  }
  // A wrong pairing is rejected, and so is an estimate without a direction:
  // every image point on the origin's.
  std::vector<Point> swapped{images[1], images[0], images[2]};
  EXPECT_FALSE(marlib::posit3(seen(q.origin), swapped, q.origin, q.three_points, q.inverse));
  std::vector<Point> flat(3, seen(q.origin));
  EXPECT_FALSE(marlib::posit3(seen(q.origin), flat, q.origin, q.three_points, q.inverse));
}

TEST(Locate, FindModelOnTheProjectedBlock) {
  marlib::LocateModel b = block();
  std::vector<Point> corners;
  // All eight corners and twelve edges are projected, including those a solid block would hide.
  for (const NumVector& p : b.points) corners.push_back(seen(p));
  std::vector<LineSegment> edges;
  for (const marlib::ModelEdge& e : b.line_segments) edges.emplace_back(seen(e.p), seen(e.q));
  std::optional<caldrakit::Transform> pose = marlib::find_model(corners, edges, b);
  ASSERT_TRUE(pose);
  expect_pose(*pose);
  // Three corners are too few: a quad needs four image points, one for the origin and three for
  // its vectors.
  EXPECT_FALSE(marlib::find_model(std::vector<Point>(corners.begin(), corners.begin() + 3), edges, b));
  // Without image edges there is nothing to confirm a pose, even though the corners fit.
  EXPECT_FALSE(marlib::find_model(corners, {}, b));
  // Zero-length image segments match nothing, so they cannot make up the five.
  std::vector<LineSegment> dots;
  for (const Point& c : corners) dots.emplace_back(c, c);
  EXPECT_FALSE(marlib::find_model(corners, dots, b));
  // The Value form reports the empty optional as #F.
  EXPECT_EQ(w(marlib::find_model(rd("()"), rd("()"), marlib::locate_model_to_value(b))), "#F");
}

TEST(Locate, SegmentGeometry) {
  auto seg = [](double a, double b, double c, double d) { return LineSegment(Point(Num(a), Num(b)), Point(Num(c), Num(d))); };
  // The second segment runs the other way, so direction does not matter for being parallel.
  EXPECT_TRUE(marlib::locate_parallel_p(seg(0, 0, 10, 0), seg(10, 1, 0, 1)));
  EXPECT_FALSE(marlib::locate_parallel_p(seg(0, 0, 10, 0), seg(0, 0, 0, 10)));
  EXPECT_FALSE(marlib::locate_parallel_p(seg(0, 0, 10, 0), seg(3, 3, 3, 3)));  // zero length
  // The first vector is zero: its dot product with anything is 0, yet it does not count as
  // orthogonal.
  EXPECT_FALSE(marlib::orthogonal_p(Point(Num(0), Num(0)), Point(Num(1), Num(0))));
  EXPECT_EQ(w(marlib::conjugate(rd("#(1 0)"))), "#(0 1)");
  // The point is (7, 3). The vertical line x = 2 gives 7 - 2 = 5 and the horizontal line y = 1
  // gives 3 - 1 = 2. The zero-length segment at (4, 4) gives 7 - 4 = 3, the result for a vertical
  // line.
  EXPECT_DOUBLE_EQ(marlib::distance_from_2d_point_to_line(Point(Num(7), Num(3)), seg(2, 0, 2, 9)), 5);
  EXPECT_DOUBLE_EQ(marlib::distance_from_2d_point_to_line(Point(Num(7), Num(3)), seg(0, 1, 9, 1)), 2);
  EXPECT_DOUBLE_EQ(marlib::distance_from_2d_point_to_line(Point(Num(7), Num(3)), seg(4, 4, 4, 4)), 3);
  EXPECT_NEAR(marlib::distance_from_2d_point_to_line(Point(Num(0), Num(2)), seg(0, 0, 2, 2)), std::sqrt(2.0), 1e-12);
  // Segments with a gap between them overlap by 0; the gap of 10 does not come out as a negative
  // length.
  EXPECT_DOUBLE_EQ(marlib::overlap(seg(0, 0, 10, 0), seg(20, 0, 30, 0)), 0);
  EXPECT_DOUBLE_EQ(marlib::overlap(seg(0, 0, 10, 0), seg(0, 0, 10, 0)), 10);
  // The position along the segment's direction; the 9 units across it have no effect.
  EXPECT_DOUBLE_EQ(marlib::tangential_position(Point(Num(4), Num(9)), seg(0, 0, 10, 0)), 4);
  // The edge test at its bounds: 2 pixels apart passes; an overlap of
  // exactly 0.75 of the shorter fails.
  EXPECT_TRUE(marlib::edge_matches_p(seg(0, 0, 10, 0), seg(0, 2, 10, 2)));
  EXPECT_FALSE(marlib::edge_matches_p(seg(0, 0, 10, 0), seg(0, 2.5, 10, 2.5)));
  // The spans 0..8 and 2..10 share 6 of 8, exactly 0.75. Starting at 1.9 makes it 6.1 of 8, about
  // 0.76, which passes.
  EXPECT_FALSE(marlib::edge_matches_p(seg(0, 0, 8, 0), seg(2, 0, 10, 0)));
  EXPECT_TRUE(marlib::edge_matches_p(seg(0, 0, 8, 0), seg(1.9, 0, 10, 0)));
  // Zero length fails even against an identical segment.
  EXPECT_FALSE(marlib::edge_matches_p(seg(5, 5, 5, 5), seg(5, 5, 5, 5)));
  // Unlike the edge test, this function does not handle zero length itself and stops at the
  // division.
  EXPECT_EXIT(marlib::tangential_position(rd("#(1 1)"), rd("#(LINE-SEGMENT #(2 2) #(2 2))")), testing::ExitedWithCode(1),
              "Divisor is equal to 0");
}

TEST(Locate, Setters) {
  EXPECT_EXIT(marlib::set_focal_length(Value(0)), testing::ExitedWithCode(255),
              ": SET-FOCAL-LENGTH!: 0 is not a valid focal length\n$");
  EXPECT_EXIT(marlib::set_focal_length(Value(-5)), testing::ExitedWithCode(255),
              ": SET-FOCAL-LENGTH!: -5 is not a valid focal length\n$");
  // The string appears in the message without its quotes.
  EXPECT_EXIT(marlib::set_epsilon(rd("\"x\"")), testing::ExitedWithCode(255), ": SET-EPSILON!: x is not a valid value\n$");
  EXPECT_EXIT(marlib::set_maximum_posit_iterations(Value(0)), testing::ExitedWithCode(255),
              "SET-MAXIMUM-POSIT-ITERATIONS!: 0 is not a valid value");
  EXPECT_EXIT(marlib::set_posit_convergence_threshold(Value(-1)), testing::ExitedWithCode(255),
              "SET-POSIT-CONVERGENCE-THRESHOLD!: -1 is not a valid value");
  // The successful call below runs in this process and changes the global, so the old value is
  // kept and put back. The failing calls above exit in child processes and leave it alone.
  Num before = marlib::focal_length;
  EXPECT_EQ(w(marlib::set_focal_length(Value(500.5))), "500.5");
  EXPECT_EQ(marlib::focal_length.v, 500.5);
  marlib::focal_length = before;
}

}  // namespace
