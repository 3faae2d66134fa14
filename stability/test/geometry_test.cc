// Tolerance geometry and the motion of contact points.
#include <gtest/gtest.h>

#include <cmath>

#include "core/printer.h"
#include "geometry/matrix.h"
#include "geometry/polygon.h"
#include "geometry/vectors.h"
#include "stability/detail/shapes.h"
#include "stability/motion.h"
#include "stability/centroid.h"
#include "stability/implies.h"
#include "stability/orientation.h"
#include "stability/test/random_scenes.h"
#include "stability/test/scenes.h"
#include "stability/tolerance.h"

namespace marlib::test {
namespace {

// Checks tolerance predicates, intersection points, motion derivatives and the double-based
// polygon helpers against hand-worked values or a second computation of the same quantity. Small
// builders make points and segments of doubles or of integers, and many results are compared in
// printed form. Some tests switch the global movak2001_bug_p on and must switch it off again
// before they end, since other tests pass its current value along. The last test runs the
// stability code's own triangulation and point test beside the library's on the same polygons.
LineSegment seg(double x0, double y0, double x1, double y1) { return LineSegment(pt(x0, y0), pt(x1, y1)); }
LineSegment iseg(int x0, int y0, int x1, int y1) { return LineSegment(ipt(x0, y0), ipt(x1, y1)); }
// Printing keeps what a numeric comparison would lose: an integer coordinate prints as 10 and a
// double as 10., and a negative zero keeps its sign.
std::string text(const Point& p) { return caldrakit::write_to_string(caldrakit::point_to_value(p)); }

TEST(Tolerance, Helpers) {
  EXPECT_EQ(text(orthogonal(ipt(1, 0))), "#(0 1)");
  EXPECT_EQ(text(midpoint(iseg(0, 0, 3, 4))), "#(1.5 2.)");
  EXPECT_EQ(vector_remove(std::vector<char>{'a', 'b', 'c'}, 1), (std::vector<char>{'a', 'c'}));
  // rho gives the position along the segment as a fraction and ignores the distance from it: x = 5
  // of 10 gives 0.5 although the point is 3 away.
  EXPECT_EQ(rho(ipt(5, 3), iseg(0, 0, 10, 0)), 0.5);
  EXPECT_EQ(rho(ipt(1, 5), iseg(1, 0, 1, 10)), 0.5) << "vertical segments are measured along y";
  EXPECT_EQ(text(inexactify_line_segment(iseg(1, 2, 3, 4)).q), "#(3. 4.)");
}

TEST(Tolerance, PointTouchesSegmentInsideTheWidenedBox) {
  LineSegment s = iseg(0, 0, 10, 0);
  // The box reaches 3 past the end as well as 3 to each side, so x = -3 is just inside, while -3.5
  // below fails even though that point lies on the segment's line.
  EXPECT_TRUE(point_touches_line_segment_p(ipt(-3, 2), s, 3));
  EXPECT_TRUE(point_touches_line_segment_p(ipt(5, 2), s, 3));
  EXPECT_TRUE(point_touches_line_segment_p(ipt(5, 3), s, 3)) << "the tolerance itself counts";
  EXPECT_FALSE(point_touches_line_segment_p(pt(-3.5, 0), s, 3));
  EXPECT_FALSE(point_touches_line_segment_p(ipt(5, 4), s, 3));
  // The line has no ends, so x = 50 is no obstacle and only the distance of 2 counts.
  EXPECT_TRUE(point_touches_line_p(ipt(50, 2), s, 3));
  EXPECT_EQ(distance_from_point_to_line(ipt(3, 4), iseg(0, 0, 0, 10)), 3.0);
}

TEST(Tolerance, Orientations) {
  LineSegment s = iseg(0, 10, 10, 0);  // up and to the right in the image
  EXPECT_NEAR(sin_line_segment_orientation(s, marlib::movak2001_bug_p), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(cos_line_segment_orientation(s), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(line_segment_orientation(s), M_PI / 4, 1e-15);
  // The mode turns only the sine's sign; the cosine stays as it was. The flag is global, so it is
  // put back below, and a failed EXPECT does not skip that.
  movak2001_bug_p = true;
  EXPECT_NEAR(sin_line_segment_orientation(s, marlib::movak2001_bug_p), -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(cos_line_segment_orientation(s), std::sqrt(0.5), 1e-15);
  movak2001_bug_p = false;
}

TEST(Tolerance, MaybeSwapPutsTheFartherEndFirst) {
  LineSegment u = iseg(0, 0, 10, 0);
  // Its first end is 1 from u and its second 9, so the ends are exchanged. Given already swapped,
  // it comes back unchanged, and in the 2001 mode the near end stays first.
  LineSegment near_first = iseg(5, 1, 5, 9);
  EXPECT_TRUE(maybe_swap_endpoints(near_first, u, marlib::movak2001_bug_p) == swap_endpoints(near_first));
  EXPECT_TRUE(maybe_swap_endpoints(swap_endpoints(near_first), u, marlib::movak2001_bug_p) == swap_endpoints(near_first));
  movak2001_bug_p = true;
  EXPECT_TRUE(maybe_swap_endpoints(near_first, u, marlib::movak2001_bug_p) == near_first);
  movak2001_bug_p = false;
}

TEST(Tolerance, IntersectCrossTouch) {
  // In each row intersect is true exactly when one of cross and touch is, and those two exclude
  // each other. Ends 5 away touch at t = 7 but cross at t = 3.
  struct Case {
    const char* what;
    LineSegment s, u;
    double t;
    bool intersect, cross, touch;
  } cases[] = {
      {"shared end point", iseg(0, 0, 10, 0), iseg(10, 0, 10, 10), 3, true, false, true},
      {"crossing, ends 5 away, t = 7", iseg(0, 0, 10, 0), iseg(5, -5, 5, 5), 7, true, false, true},
      {"crossing, ends 5 away, t = 3", iseg(0, 0, 10, 0), iseg(5, -5, 5, 5), 3, true, true, false},
      {"crossing point 4 past an end", iseg(0, 0, 10, 0), iseg(14, -5, 14, 5), 3, false, false, false},
      {"parallel, apart", iseg(0, 0, 10, 0), iseg(0, 5, 10, 5), 3, false, false, false},
      {"parallel, within the tolerance", iseg(0, 0, 10, 0), iseg(0, 2, 10, 2), 3, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_segments_intersect_p(c.s, c.u, c.t), c.intersect) << c.what;
    EXPECT_EQ(line_segments_cross_p(c.s, c.u, c.t, marlib::epsilon2), c.cross) << c.what;
    EXPECT_EQ(line_segments_touch_p(c.s, c.u, c.t), c.touch) << c.what;
  }
  // Parallel lines do not meet however close they are, yet the slightest slope, 1e-9 over 10 in
  // the next check, is enough for them to.
  EXPECT_FALSE(lines_intersect_p(iseg(0, 0, 10, 0), seg(0, 1e-9, 10, 1e-9)));
  EXPECT_TRUE(lines_intersect_p(iseg(0, 0, 10, 0), seg(0, 0, 10, 1e-9)));
}

TEST(Tolerance, IntersectionPointPrefersEndPoints) {
  // The end (10, 1) is within 3 of the other segment, so the answer is an end point with its
  // integers kept. In the next check the ends are 5 away and the point is computed, hence doubles.
  EXPECT_EQ(text(point_of_intersection_of_line_segments(iseg(0, 0, 10, 0), iseg(10, 1, 10, 9), 3)), "#(10 0)");
  EXPECT_EQ(text(point_of_intersection_of_line_segments(iseg(0, 0, 10, 0), iseg(5, -5, 5, 5), 3)), "#(5. 0.)");
  EXPECT_EQ(text(point_of_intersection_of_lines(iseg(0, 0, 2, 2), iseg(0, 2, 2, 0))), "#(1. 1.)");
  EXPECT_EQ(text(closest_point_on_line_to_point(ipt(3, 7), iseg(0, 0, 10, 0))), "#(3. 0.)");
}

// The lines' intersection is the generic arithmetic's: the normals'
// matrix inverted and applied to the constants, zeros signed as it signs
// them (#(-0. -2.) where a private rule on doubles gave #(0. -2.)).  Over
// every pair of small integer segments, the point at which contacts are
// made and the foot of the perpendicular.
TEST(Tolerance, IntersectionOfLinesIsTheGenericArithmetics) {
  using caldrakit::Value;
  // Each line is written n . x = c, with n its normal and c = n . p. For (0,0)-(2,2) and
  // (0,2)-(2,0) that is -2x + 2y = 0 and 2x + 2y = 4, which gives (1, 1).
  auto generic = [](const LineSegment& s, const LineSegment& u) {
    auto row = [](const LineSegment& l) {
      Value n0 = caldrakit::sub(caldrakit::num_to_value(l.p.y), caldrakit::num_to_value(l.q.y));
      Value n1 = caldrakit::sub(caldrakit::num_to_value(l.q.x), caldrakit::num_to_value(l.p.x));
      Value c = caldrakit::add(caldrakit::mul(n0, caldrakit::num_to_value(l.p.x)),
                               caldrakit::mul(n1, caldrakit::num_to_value(l.p.y)));
      return std::pair{caldrakit::make_vector({n0, n1}), c};
    };
    auto [n1, c1] = row(s);
    auto [n2, c2] = row(u);
    Value inverse = caldrakit::invert_matrix(caldrakit::make_vector({n1, n2}));
    return caldrakit::write_to_string(caldrakit::m_times_v(inverse, caldrakit::make_vector({c1, c2})));
  };
  int pairs = 0, signed_zeros = 0;
  // 6561 is 3^8, one k for each choice of eight values from -1, 0 and 1. As 7919 is not a multiple
  // of 3, the products modulo 6561 visit each choice once.
  for (int k = 0; k < 6561; ++k) {
    int c[8], r = k * 7919 % 6561;  // pairs in a scattered order
    // Reads r's base 3 digits, lowest first: k = 1 gives r = 1358 and c = 1, 1, -1, 1, 0, 1, 0,
    // -1.
    for (int i = 0; i < 8; ++i, r /= 3) c[i] = r % 3 - 1;
    for (int scale : {1, 20}) {
      LineSegment s = iseg(c[0], scale * c[1], c[2] + 1, c[3]), u = iseg(c[4], c[5], c[6], scale * c[7] - 1);
      // Parallel lines must be skipped, because the matrix of their normals has no inverse for the
      // reference to use.
      if (!lines_intersect_p(s, u)) continue;
      std::string want = generic(s, u);
      ASSERT_EQ(text(point_of_intersection_of_lines(s, u)), want) << text(s.p) << text(s.q) << text(u.p) << text(u.q);
      ++pairs;
      signed_zeros += want.find("-0.") != std::string::npos;
      Point a = u.p;
      // The foot of the perpendicular from a is where s meets the line through a at right angles
      // to it, so the same reference serves for both functions.
      LineSegment perpendicular(a, a + orthogonal(s.q - s.p));
      EXPECT_EQ(text(closest_point_on_line_to_point(a, s)), generic(s, perpendicular));
    }
  }
  // Guards against a test that passes by skipping: at most 13122 pairs are tried, and more than
  // 5000 must really be compared.
  EXPECT_GT(pairs, 5000);
  EXPECT_GT(signed_zeros, 50);
}

TEST(Tolerance, EndPointsAtNonCorners) {
  LineSegment u = iseg(0, 1, 10, 1);
  // In both calls the end (0, 0) is 1 from u's corner (0, 1), within the tolerance, so the
  // direction towards the other end decides.
  EXPECT_TRUE(endpoint_touches_at_non_corner_p(End::p, End::q, iseg(0, 0, 5, 0), u, 3)) << "runs along u";
  EXPECT_FALSE(endpoint_touches_at_non_corner_p(End::p, End::q, iseg(0, 0, -5, 0), u, 3)) << "leaves u";
  // A vertex at a corner of e counts only when one of its edges heads into e.
  LineSegment e = iseg(0, 0, 10, 0);
  EXPECT_TRUE(polygon_endpoint_touches_at_non_corner_p(ipt(0, 0), ipt(0, -5), ipt(5, -5), e, 3));
  EXPECT_FALSE(polygon_endpoint_touches_at_non_corner_p(ipt(0, 0), ipt(0, -5), ipt(-5, 0), e, 3));
  // The neighbours are those of the failing case above, but the vertex is now 5 from either end of
  // e, beyond the tolerance of 3, so it is at no corner and the edges' directions do not matter.
  EXPECT_TRUE(polygon_endpoint_touches_at_non_corner_p(ipt(5, 0), ipt(0, -5), ipt(-5, 0), e, 3));
}

TEST(Services, CentroidAndOrientation) {
  EXPECT_EQ(text(centroid(Polygon{ipt(4, 6)})), "#(4 6)") << "one vertex keeps its kind";
  EXPECT_EQ(text(centroid(box(0, 0, 10, 20))), "#(5. 10.)");
  EXPECT_EQ(caldrakit::write_to_string(implies(caldrakit::kFalse, caldrakit::Value(0))), "#T");
  // When the premise holds, the conclusion itself is returned, not a boolean made from it.
  EXPECT_EQ(caldrakit::write_to_string(implies(caldrakit::Value(1), caldrakit::Value(0))), "0");
  EXPECT_NEAR(orientation(ipt(0, 0), ipt(0, -1)), M_PI / 2, 1e-15) << "y read upwards";
  // An empty polygon ends the process, so the call runs in a death test's child process.
  EXPECT_EXIT(centroid(Polygon{}), ::testing::ExitedWithCode(1), "Divisor is equal to 0");
}

// ---------------------------------------------------------------------------

TEST(Motion, ClosedForms) {
  Mat<4, 3> dm = d(iseg(0, 0, 2, 0));
  // Rows are the x and y of p, then of q; columns are the two shifts and the turn. The ends lie 1
  // either side of the midpoint, hence -1 and 1 in the last column.
  Mat<4, 3> expected{{{1, 0, 0}, {0, 1, -1}, {1, 0, 0}, {0, 1, 1}}};
  EXPECT_EQ(dm, expected);
  Mat<2, 3> mid = dlrhodalpha(0.5, iseg(0, 0, 2, 6));
  // The midpoint is the centre of the turn, so turning does not move it.
  EXPECT_EQ(mid[0][2], 0.0);
  EXPECT_EQ(mid[1][2], 0.0);
  // The segment's midpoint and the box's centroid are both (5, 5), so the two motions coincide and
  // the matrix is the identity.
  Mat<3, 3> id = d_polygon2(iseg(0, 5, 10, 5), box(0, 0, 10, 10));
  Mat<3, 3> identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(id, identity);
  // The vertex (10, 0) of the box moving with it about the centroid (5, 5).
  Mat<2, 3> corner = dlrhodalpha_polygon(1.0, iseg(0, 0, 10, 0), box(0, 0, 10, 10));
  // The vertex is (5, -5) from the centroid, and a turn moves an offset (x, y) by (-y, x), here
  // (5, 5).
  EXPECT_EQ(corner[0][2], 5.0);
  EXPECT_EQ(corner[1][2], 5.0);
}

// drhodalpha is 2 V . (dI - da1) with I the meeting point of the lines
// through a_k along u_k; check it against finite differences of I and a1.
TEST(Motion, DrhodalphaMatchesFiniteDifferences) {
  struct Params {
    double mx, my, theta, length;
  };
  auto segment = [](const Params& q) {
    double c = std::cos(q.theta), s = std::sin(q.theta), h = q.length / 2;
    // Image coordinates: the direction (c, s) is read with y upwards.
    return seg(q.mx - h * c, q.my + h * s, q.mx + h * c, q.my - h * s);
  };
  // Solves c y - s x = e for both lines, and also returns a1, the first segment's starting end. dd
  // is the sine of the angle between them, so the pairs below must not be parallel.
  auto meeting = [](const Params& a, const Params& b, double& ix, double& iy, double& a1x, double& a1y) {
    double c1 = std::cos(a.theta), s1 = std::sin(a.theta), c2 = std::cos(b.theta), s2 = std::sin(b.theta);
    a1x = a.mx - a.length / 2 * c1, a1y = a.my - a.length / 2 * s1;
    double a2x = b.mx - b.length / 2 * c2, a2y = b.my - b.length / 2 * s2;
    double e1 = c1 * a1y - s1 * a1x, e2 = c2 * a2y - s2 * a2x, dd = c1 * s2 - s1 * c2;
    ix = (e1 * c2 - e2 * c1) / dd;
    iy = (e1 * s2 - e2 * s1) / dd;
  };
  const Params pairs[][2] = {{{5, 3, 0.3, 8}, {7, 1, 1.9, 6}}, {{-2, 4, 2.5, 3}, {1, -1, 0.2, 10}}};
  for (const auto& pr : pairs) {
    Vec6 got = drhodalpha(segment(pr[0]), segment(pr[1]), marlib::movak2001_bug_p);
    double ix, iy, a1x, a1y;
    meeting(pr[0], pr[1], ix, iy, a1x, a1y);
    double b1x = pr[0].mx + pr[0].length / 2 * std::cos(pr[0].theta);
    double b1y = pr[0].my + pr[0].length / 2 * std::sin(pr[0].theta);
    double vx = ix + b1x, vy = iy + b1y;
    for (int t = 0; t < 6; ++t) {
      Params p[2] = {pr[0], pr[1]};
      double h = 1e-6;
      // Variables 0 to 2 are the first segment's mx, my and theta, 3 to 5 the second's: t = 4
      // steps p[1].my.
      double* var = t % 3 == 0 ? &p[t / 3].mx : t % 3 == 1 ? &p[t / 3].my : &p[t / 3].theta;
      *var += h;
      double jx, jy, b1, b2;
      // b1 and b2 receive the moved a1 here, not the end b1x, b1y above. For t of 3 or more a1
      // does not move and its term vanishes.
      meeting(p[0], p[1], jx, jy, b1, b2);
      double want = 2 * (vx * ((jx - ix) / h - (b1 - a1x) / h) + vy * ((jy - iy) / h - (b2 - a1y) / h));
      // The tolerance is relative for large values and 1e-4 for those below 1, leaving room for
      // the error of a one-sided difference.
      EXPECT_NEAR(got[std::size_t(t)], want, 1e-4 * std::fmax(1.0, std::fabs(want))) << "variable " << t;
    }
  }
}

TEST(Motion, Movak2001ModeChangesSlopedJoints) {
  // Both segments slope, because the mode flips the sine's sign and a horizontal segment's sine is
  // zero either way.
  LineSegment a = iseg(0, 0, 10, 4), b = iseg(3, -5, 4, 6);
  Vec6 normal = drhodalpha(a, b, marlib::movak2001_bug_p);
  movak2001_bug_p = true;
  Vec6 old = drhodalpha(a, b, marlib::movak2001_bug_p);
  movak2001_bug_p = false;
  EXPECT_NE(normal, old);
}

}  // namespace
}  // namespace marlib::test

// The stability code keeps its own ear clipping (for its own message on a
// polygon without an ear) and a point-in-triangle test on doubles; on its
// shapes, held as doubles, they must agree with the library's polygons bit
// for bit.

namespace marlib::test {
namespace {

TEST(ExactGeometry, AgreesWithTheLibraryPolygons) {
  std::mt19937 rng(3);
  // The third polygon has the vertex (5, 0) in the middle of a straight side, a corner with no
  // area for the ear clipping to deal with.
  std::vector<Polygon> polygons = {box(0, 0, 10, 10), {ipt(5, 0), ipt(2, -6), ipt(8, -6)},
                                   {ipt(0, 0), ipt(5, 0), ipt(10, 0), ipt(10, 10), ipt(0, 10)}};
  for (int k = 0; k < 50; ++k) polygons.push_back(jittered_box(rng, 0, 0, 20 + k, 15 + k % 7, 3.0));
  for (const Polygon& p : polygons) {
    detail::Shape shape(p);
    EXPECT_EQ(detail::area_of_shape(shape), caldrakit::area_of_polygon(p).v);
    const auto& mine = shape.triangulation();
    auto theirs = caldrakit::triangulate(p);
    // Fatal, since the loop below indexes both lists by the same t. It also expects the same
    // triangles in the same order, corner by corner.
    ASSERT_EQ(mine.size(), theirs.size());
    for (std::size_t t = 0; t < mine.size(); ++t)
      for (int c = 0; c < 3; ++c) EXPECT_TRUE(mine[t][std::size_t(c)] == detail::d2(theirs[t][std::size_t(c)]));
    // Since 7 + 3 = 10, this point lies on the 10 by 10 box's diagonal from (10, 0) to (0, 10),
    // while it is outside the triangle, whose y never exceeds 0.
    detail::D2 inside{7, 3};
    for (const auto& t : theirs)
      EXPECT_EQ(detail::point_inside_triangle_p(inside, detail::d2(t[0]), detail::d2(t[1]), detail::d2(t[2])),
                caldrakit::point_inside_triangle_p(ipt(7, 3), t[0], t[1], t[2]));
  }
}

}  // namespace
}  // namespace marlib::test
