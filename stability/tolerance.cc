/*
 * Tests and constructions on points and segments that allow for measurement error. The predicates
 * turn their arguments into the plain double forms of detail through d2 and seg and leave the
 * decision to the tests there, while the functions that return a point build it in Num arithmetic
 * or hand back one of the given ends. Computed intersections come from
 * point_of_intersection_of_lines, which answers NaN coordinates where there is no intersection, so
 * that comparisons made with them fail. There is no shared state, so calls may come in any order.
 */
#include "stability/tolerance.h"

#include <cmath>
#include <limits>
#include <optional>

#include "geometry/line_segment.h"
#include "geometry/vectors.h"
#include "stability/detail/tolerant.h"
#include "stability/kinematic.h"
#include "stability/orientation.h"

namespace marlib {

using detail::D2;
using detail::seg;

namespace {
// Rebuilds the number from its double value v alone; anything else a Num carries is left behind.
Num inexact(Num n) { return Num(n.v); }
}  // namespace

LineSegment inexactify_line_segment(const LineSegment& s) {
  return LineSegment(Point(inexact(s.p.x), inexact(s.p.y)), Point(inexact(s.q.x), inexact(s.q.y)));
}

Point orthogonal(const Point& v) { return Point(-v.y, v.x); }

Point midpoint(const LineSegment& s) {
  return Point(Num(0.5) * (s.p.x + s.q.x), Num(0.5) * (s.p.y + s.q.y));
}

LineSegment swap_endpoints(const LineSegment& s) { return LineSegment(s.q, s.p); }

// The comparison is strict, so equal distances, and the NaN distances of a zero-length u, leave s
// unchanged. With s.p at distance 1 and s.q at distance 5 the ends are exchanged.
LineSegment maybe_swap_endpoints(const LineSegment& s, const LineSegment& u, bool movak2001_bug) {
  if (movak2001_bug) return s;
  if (distance_from_point_to_line(s.p, u) < distance_from_point_to_line(s.q, u)) return swap_endpoints(s);
  return s;
}

// Sine of the angle whose tangent is a / b, found without computing the angle: a = 3, b = 4 gives
// 3 / 5 = 0.6, and cos_atan gives 0.8. When both are zero the quotient is 0 / 0, which is NaN.
double sin_atan(double a, double b) { return a / std::sqrt(b * b + a * a); }
double cos_atan(double a, double b) { return b / std::sqrt(b * b + a * a); }

// The y difference is taken negated, so from (0, 0) to (4, -3) the sine is 0.6; in the movak2001
// mode the sign flips and it is -0.6.
double sin_line_segment_orientation(const LineSegment& s, bool movak2001_bug) {
  double dx = s.q.x.v - s.p.x.v;
  double dy = movak2001_bug ? s.q.y.v - s.p.y.v : s.p.y.v - s.q.y.v;
  return sin_atan(dy, dx);
}

// Needs no mode flag: dy enters cos_atan only as a square, so its sign cannot change the result.
double cos_line_segment_orientation(const LineSegment& s) {
  double dx = s.q.x.v - s.p.x.v;
  double dy = s.p.y.v - s.q.y.v;
  return cos_atan(dy, dx);
}

double line_segment_orientation(const LineSegment& s) { return orientation(s.p, s.q); }

double rho(const Point& a, const LineSegment& s) { return detail::rho(detail::d2(a), seg(s)); }

// Every point handed out is geometry's intersection of the two lines, in
// the generic arithmetic.  (The tests of detail/tolerant.h intersect on
// plain doubles; they get the same values, and the one thing that can
// differ, the sign of a zero, no comparison sees.)
Point point_of_intersection_of_lines(const LineSegment& s, const LineSegment& u) {
  if (std::optional<Point> x = caldrakit::intersection_point(s, u)) return *x;
  double nan = std::numeric_limits<double>::quiet_NaN();
  return Point(Num(nan), Num(nan));
}

// Intersects s with its perpendicular through a. For s from (0, 0) to (4, 0) and a = (1, 3), the
// second line runs from (1, 3) to (1, 7) and the answer is (1, 0).
Point closest_point_on_line_to_point(const Point& a, const LineSegment& s) {
  return point_of_intersection_of_lines(s, LineSegment(a, a + orthogonal(s.q - s.p)));
}

double distance_from_point_to_line(const Point& a, const LineSegment& s) {
  return detail::distance_from_point_to_line(detail::d2(a), seg(s));
}

bool lines_intersect_p(const LineSegment& s, const LineSegment& u) { return detail::lines_intersect_p(seg(s), seg(u)); }

bool point_touches_point_p(const Point& a, const Point& b, double t) {
  return detail::point_touches_point_p(detail::d2(a), detail::d2(b), t);
}

bool point_touches_line_p(const Point& a, const LineSegment& s, double t) {
  return distance_from_point_to_line(a, s) <= t;
}

bool point_touches_line_segment_p(const Point& a, const LineSegment& s, double t) {
  return detail::point_touches_line_segment_p(detail::d2(a), seg(s), t);
}

// The end point tests come first, so touching segments give back an existing end point unchanged,
// even when they are parallel and their lines have no single intersection. If several ends touch,
// those of s win over those of u, and p over q.
Point point_of_intersection_of_line_segments(const LineSegment& s, const LineSegment& u, double t) {
  detail::Seg ds = seg(s), du = seg(u);
  if (detail::point_touches_line_segment_p(ds.p, du, t)) return s.p;
  if (detail::point_touches_line_segment_p(ds.q, du, t)) return s.q;
  if (detail::point_touches_line_segment_p(du.p, ds, t)) return u.p;
  if (detail::point_touches_line_segment_p(du.q, ds, t)) return u.q;
  return point_of_intersection_of_lines(s, u);
}

bool line_segments_intersect_p(const LineSegment& s, const LineSegment& u, double t) {
  return detail::line_segments_intersect_p(seg(s), seg(u), t);
}

bool line_segments_cross_p(const LineSegment& s, const LineSegment& u, double t, double crossing_tolerance) {
  return detail::line_segments_cross_p(seg(s), seg(u), t, crossing_tolerance);
}

// Only the ends are tested: the diagonals (0, 0)-(4, 4) and (0, 4)-(4, 0) cross, yet with t = 1
// they do not touch. Shared corners do count here.
bool line_segments_touch_p(const LineSegment& s, const LineSegment& u, double t) {
  detail::Seg ds = seg(s), du = seg(u);
  return detail::point_touches_line_segment_p(ds.p, du, t) || detail::point_touches_line_segment_p(ds.q, du, t) ||
         detail::point_touches_line_segment_p(du.p, ds, t) || detail::point_touches_line_segment_p(du.q, ds, t);
}

// The ends named by end and other both belong to s; other must be the opposite end, or the same
// point is passed twice.
bool endpoint_touches_at_non_corner_p(End end, End other, const LineSegment& s, const LineSegment& u, double t) {
  D2 a = detail::d2(end == End::p ? s.p : s.q);
  D2 b = detail::d2(other == End::p ? s.p : s.q);
  return detail::endpoint_touches_at_non_corner_p(a, b, seg(u), t);
}

bool polygon_endpoint_touches_at_non_corner_p(const Point& v, const Point& before, const Point& after,
                                              const LineSegment& e, double t) {
  return detail::polygon_endpoint_touches_at_non_corner_p(detail::d2(v), detail::d2(before), detail::d2(after),
                                                          seg(e), t);
}

// Each of the four ends is tried together with its own opposite end. The last two calls exchange s
// and u because the test is not symmetric in them.
bool line_segments_touch_at_non_corner_p(const LineSegment& s, const LineSegment& u, double t) {
  return endpoint_touches_at_non_corner_p(End::p, End::q, s, u, t) ||
         endpoint_touches_at_non_corner_p(End::q, End::p, s, u, t) ||
         endpoint_touches_at_non_corner_p(End::p, End::q, u, s, t) ||
         endpoint_touches_at_non_corner_p(End::q, End::p, u, s, t);
}

}  // namespace marlib
