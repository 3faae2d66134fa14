// Exact plane geometry on doubles, private to the stability code: the angle
// tests, point-on-segment, triangulation by ear clipping and areas.  The
// values agree with the library's generic arithmetic on integer and
// floating-point coordinates alike (integer results are exact in a double).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "geometry/point.h"

namespace marlib::detail {

struct D2 {
  double x = 0.0, y = 0.0;
};
inline D2 d2(const caldrakit::Point& p) { return D2{p.x.v, p.y.v}; }
inline D2 operator-(D2 a, D2 b) { return D2{a.x - b.x, a.y - b.y}; }
inline D2 operator+(D2 a, D2 b) { return D2{a.x + b.x, a.y + b.y}; }
inline D2 operator*(double k, D2 a) { return D2{k * a.x, k * a.y}; }
inline bool operator==(D2 a, D2 b) { return a.x == b.x && a.y == b.y; }
inline double dot(D2 a, D2 b) { return a.x * b.x + a.y * b.y; }
inline double magnitude_squared(D2 a) { return dot(a, a); }
inline double distance(D2 a, D2 b) { return std::sqrt(magnitude_squared(b - a)); }
// A quarter turn, (x, y) -> (-y, x); a negated coordinate is 0.0 minus it.
inline D2 orthogonal(D2 a) { return D2{0.0 - a.y, a.x}; }

bool parallel_p(D2 u, D2 v);
bool same_angle_p(D2 u, D2 v);
bool clockwise_angle_p(D2 d1, D2 d2, D2 d3);
bool clockwise_or_same_angle_p(D2 d1, D2 d2, D2 d3);
bool clockwise_p(D2 a, D2 b, D2 c);
bool point_inside_triangle_p(D2 v, D2 a, D2 b, D2 c);
bool point_on_line_segment_p(D2 point, D2 p, D2 q);

using Triangle = std::array<D2, 3>;
// Ear clipping in the library's order; a polygon in which no vertex is an
// ear (the opposite orientation, a crossing polygon) stops with a panic
// instead of turning forever.
std::vector<Triangle> triangulate(const std::vector<D2>& polygon);
double hero(D2 a, D2 b, D2 c);
double area_of_polygon(const std::vector<D2>& polygon);

}  // namespace marlib::detail
