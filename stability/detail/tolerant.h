// The tolerance tests on doubles, shared by the typed operations of
// tolerance.h and the row builders (which hold their segments as doubles).
#pragma once

#include <cmath>
#include <limits>

#include "geometry/point.h"

namespace marlib::detail {

// Points on plain doubles: the tolerance tests and row builders run per edge
// pair and per contact, so they stay off Num's exactness bookkeeping.
struct D2 {
  double x = 0.0, y = 0.0;
};
inline D2 d2(const caldrakit::Point& p) { return D2{p.x.v, p.y.v}; }
inline caldrakit::Point point(D2 a) { return caldrakit::Point(caldrakit::Num(a.x), caldrakit::Num(a.y)); }
inline D2 operator-(D2 a, D2 b) { return D2{a.x - b.x, a.y - b.y}; }
inline D2 operator+(D2 a, D2 b) { return D2{a.x + b.x, a.y + b.y}; }
inline D2 operator*(double k, D2 a) { return D2{k * a.x, k * a.y}; }
inline bool operator==(D2 a, D2 b) { return a.x == b.x && a.y == b.y; }
inline double dot(D2 a, D2 b) { return a.x * b.x + a.y * b.y; }
inline double magnitude_squared(D2 a) { return dot(a, a); }
inline double distance(D2 a, D2 b) { return std::sqrt(magnitude_squared(b - a)); }
// A quarter turn, (x, y) -> (-y, x); a negated coordinate is 0.0 minus it.
inline D2 orthogonal(D2 a) { return D2{0.0 - a.y, a.x}; }

struct Seg {
  D2 p, q;
};
inline Seg seg(const caldrakit::LineSegment& s) { return Seg{d2(s.p), d2(s.q)}; }

// The line through s as n.z = c, n = orthogonal(q - p).
inline void line_of(const Seg& s, double& n0, double& n1, double& c) {
  n0 = s.p.y - s.q.y;
  n1 = s.q.x - s.p.x;
  c = n0 * s.p.x + n1 * s.p.y;
}

// Gauss-Jordan inversion of the 2x2 matrix of the two normals (rows are
// exchanged only on an exactly zero diagonal entry), times (c1, c2): the
// steps of geometry's intersection_point, on plain doubles, so the values
// are the same; only the sign of a zero can differ, where the generic
// arithmetic has exact integers.  Only the tests read these points; every
// point handed out (a contact's point, tolerance.h) is geometry's.
// Returns false for parallel lines or a segment of zero length.
inline bool intersect_lines(const Seg& s, const Seg& u, D2& out) {
  double a[2][2], b[2][2] = {{1.0, 0.0}, {0.0, 1.0}}, c1, c2;
  line_of(s, a[0][0], a[0][1], c1);
  line_of(u, a[1][0], a[1][1], c2);
  for (int i = 0; i < 2; ++i) {
    if (a[i][i] == 0.0) {
      if (i == 0 && a[1][0] != 0.0) {
        for (int j = 0; j < 2; ++j) {
          std::swap(a[0][j], a[1][j]);
          std::swap(b[0][j], b[1][j]);
        }
      } else {
        return false;
      }
    }
    double sc = 1 / a[i][i];
    for (int j = 0; j < 2; ++j) {
      a[i][j] = sc * a[i][j];
      b[i][j] = sc * b[i][j];
    }
    int k = 1 - i;
    double f = 0.0 - a[k][i];
    for (int j = 0; j < 2; ++j) {
      a[k][j] = a[k][j] + f * a[i][j];
      b[k][j] = b[k][j] + f * b[i][j];
    }
  }
  out = D2{b[0][0] * c1 + b[0][1] * c2, b[1][0] * c1 + b[1][1] * c2};
  return true;
}

inline D2 point_of_intersection_of_lines(const Seg& s, const Seg& u) {
  D2 out;
  if (!intersect_lines(s, u, out)) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return D2{nan, nan};
  }
  return out;
}

inline double distance_from_point_to_line(D2 a, const Seg& s) {
  Seg perpendicular{a, a + orthogonal(s.q - s.p)};
  return distance(a, point_of_intersection_of_lines(s, perpendicular));
}

inline bool lines_intersect_p(const Seg& s, const Seg& u) { return dot(s.q - s.p, orthogonal(u.q - u.p)) != 0.0; }

inline bool point_touches_point_p(D2 a, D2 b, double t) { return distance(a, b) <= t; }

// The widened box first: it is cheap and decides most pairs.
inline bool point_touches_line_segment_p(D2 a, const Seg& s, double t) {
  return std::fmin(s.p.x, s.q.x) - t <= a.x && a.x <= std::fmax(s.p.x, s.q.x) + t &&
         std::fmin(s.p.y, s.q.y) - t <= a.y && a.y <= std::fmax(s.p.y, s.q.y) + t &&
         distance_from_point_to_line(a, s) <= t;
}

inline bool line_segments_intersect_p(const Seg& s, const Seg& u, double t) {
  if (point_touches_line_segment_p(s.p, u, t) || point_touches_line_segment_p(s.q, u, t) ||
      point_touches_line_segment_p(u.p, s, t) || point_touches_line_segment_p(u.q, s, t))
    return true;
  if (!lines_intersect_p(s, u)) return false;
  D2 x = point_of_intersection_of_lines(s, u);
  return point_touches_line_segment_p(x, s, t) && point_touches_line_segment_p(x, u, t);
}

inline bool line_segments_cross_p(const Seg& s, const Seg& u, double t, double crossing_tolerance) {
  if (!lines_intersect_p(s, u)) return false;
  D2 x = point_of_intersection_of_lines(s, u);
  if (!point_touches_line_segment_p(x, s, crossing_tolerance) || !point_touches_line_segment_p(x, u, crossing_tolerance))
    return false;
  return !point_touches_line_segment_p(s.p, u, t) && !point_touches_line_segment_p(s.q, u, t) &&
         !point_touches_line_segment_p(u.p, s, t) && !point_touches_line_segment_p(u.q, s, t);
}

inline bool polygon_endpoint_touches_at_non_corner_p(D2 v, D2 before, D2 after, const Seg& e, double t) {
  if (!point_touches_line_segment_p(v, e, t)) return false;
  if (point_touches_point_p(v, e.p, t) && !(dot(before - v, e.q - e.p) > 0.0 || dot(after - v, e.q - e.p) > 0.0))
    return false;
  if (point_touches_point_p(v, e.q, t) && !(dot(before - v, e.p - e.q) > 0.0 || dot(after - v, e.p - e.q) > 0.0))
    return false;
  return true;
}

inline bool endpoint_touches_at_non_corner_p(D2 a, D2 b, const Seg& u, double t) {
  if (!point_touches_line_segment_p(a, u, t)) return false;
  if (point_touches_point_p(a, u.p, t) && !(dot(b - a, u.q - u.p) > 0.0)) return false;
  if (point_touches_point_p(a, u.q, t) && !(dot(b - a, u.p - u.q) > 0.0)) return false;
  return true;
}

inline double rho(D2 a, const Seg& s) {
  if (s.q.x - s.p.x != 0.0) return (a.x - s.p.x) / (s.q.x - s.p.x);
  return (a.y - s.p.y) / (s.q.y - s.p.y);
}

}  // namespace marlib::detail
