// Geometry of points and segments that tolerates the errors of tracked
// polygons: touching within a tolerance in pixels, where two segments meet,
// whether they intersect, cross or touch, and whether an end point touches a
// segment away from its corners.  A distance equal to the tolerance counts;
// dot products are compared with 0.0 strictly.
//
// The operations that need the line through a segment need a segment of
// non-zero length; given one of zero length (or parallel lines where an
// intersection is asked for) they compute with NaN and their tests fail.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/point.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Num;
using caldrakit::Point;

// The elements of v without the one at index k.
template <class T>
std::vector<T> vector_remove(const std::vector<T>& v, std::size_t k) {
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    if (i != k) out.push_back(v[i]);
  return out;
}

LineSegment inexactify_line_segment(const LineSegment& s);
Point orthogonal(const Point& v);  // (-y, x)
Point midpoint(const LineSegment& s);
LineSegment swap_endpoints(const LineSegment& s);
// p becomes the end not nearer to the line through u (unchanged in the
// movak2001 mode).
LineSegment maybe_swap_endpoints(const LineSegment& s, const LineSegment& u, bool movak2001_bug);
double sin_atan(double a, double b);
double cos_atan(double a, double b);
double sin_line_segment_orientation(const LineSegment& s, bool movak2001_bug);
double cos_line_segment_orientation(const LineSegment& s);
double line_segment_orientation(const LineSegment& s);
double rho(const Point& a, const LineSegment& s);

Point point_of_intersection_of_lines(const LineSegment& s, const LineSegment& u);
Point closest_point_on_line_to_point(const Point& a, const LineSegment& s);
double distance_from_point_to_line(const Point& a, const LineSegment& s);
bool lines_intersect_p(const LineSegment& s, const LineSegment& u);

bool point_touches_point_p(const Point& a, const Point& b, double t);
bool point_touches_line_p(const Point& a, const LineSegment& s, double t);
bool point_touches_line_segment_p(const Point& a, const LineSegment& s, double t);
Point point_of_intersection_of_line_segments(const LineSegment& s, const LineSegment& u, double t);
bool line_segments_intersect_p(const LineSegment& s, const LineSegment& u, double t);
// Its crossing point is tested with crossing_tolerance (epsilon2 in the
// search).
bool line_segments_cross_p(const LineSegment& s, const LineSegment& u, double t, double crossing_tolerance);
bool line_segments_touch_p(const LineSegment& s, const LineSegment& u, double t);

// The end-point selectors `p` and `q` of a segment.
enum class End { p, q };
bool endpoint_touches_at_non_corner_p(End end, End other, const LineSegment& s, const LineSegment& u, double t);
bool polygon_endpoint_touches_at_non_corner_p(const Point& v, const Point& before, const Point& after,
                                              const LineSegment& e, double t);
bool line_segments_touch_at_non_corner_p(const LineSegment& s, const LineSegment& u, double t);

}  // namespace marlib
