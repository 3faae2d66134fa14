/*
 * Measures ellipses, compares points with them and turns them into line segments. The typed
 * functions work on the plain Ellipse struct; the Value forms unpack a record through
 * ellipse_from_value, call the typed function and wrap its answer. Nothing is stored between
 * calls.
 */
#include "geometry/ellipse.h"

#include <cmath>

#include "core/globals.h"
#include "geometry/angles.h"
#include "geometry/line_segment.h"
#include "geometry/matrix.h"
#include "geometry/vectors.h"

namespace caldrakit {

Value ellipse_to_value(const Ellipse& e) {
  return make_ellipse(num_to_value(e.x0), num_to_value(e.y0), num_to_value(e.t0), num_to_value(e.a),
                      num_to_value(e.b));
}

Ellipse ellipse_from_value(const Value& v) {
  // Separate declarations fix the order of reading, so x0 is the first field asked for.
  Num x0 = num_from_value(ellipse_x0(v)), y0 = num_from_value(ellipse_y0(v)), t0 = num_from_value(ellipse_t0(v));
  Num a = num_from_value(ellipse_a(v)), b = num_from_value(ellipse_b(v));
  return Ellipse{x0, y0, t0, a, b};
}

Point ellipse_center(const Ellipse& e) { return Point(e.x0, e.y0); }
Num ellipse_area(const Ellipse& e) { return Num(pi) * (e.a * e.b); }
Num ellipse_eccentricity(const Ellipse& e) { return e.a / e.b; }
double radial_distance(double theta1, double theta2) { return normalize_rotation(theta2 - theta1); }

bool point_on_ellipse_p(const Point& p, const Ellipse& e, Num tolerance) {
  Point c = ellipse_center(e);
  // The centre is subtracted before turning by −t0 because the rotation is about the origin; u.x
  // then lies along the a axis.
  Point u = unit(point_of(m_times_v(rotation_matrix_2d((-e.t0).v), num_vector_of(p - c))));
  Num r = magnitude(Point(e.a * u.x, e.b * u.y));
  return num_abs(distance(p, c) - r) <= tolerance;
}

std::vector<LineSegment> draw_ellipse(const Ellipse& e) {
  std::vector<LineSegment> out;
  double x0 = e.x0.v, y0 = e.y0.v, t0 = e.t0.v, a = e.a.v, b = e.b.v;
  Point previous;
  // 37 points make 36 lines: i = 0 only sets previous, and i = 36 comes round to the first angle
  // again.
  for (int i = 0; i <= 36; ++i) {
    double phi = degrees_to_radians(10.0 * i);
    double x = x0 + std::cos(t0) * (a * std::sin(phi)) - std::sin(t0) * (b * std::cos(phi));
    double y = y0 + std::sin(t0) * (a * std::sin(phi)) + std::cos(t0) * (b * std::cos(phi));
    // Truncation moves 5.9 to 5 and −5.9 to −5. On a tiny ellipse neighbouring points can
    // coincide, and their zero-length line is still kept.
    Point current(Num(std::trunc(x), true), Num(std::trunc(y), true));
    if (i > 0) out.emplace_back(current, previous);
    previous = current;
  }
  return out;
}

Value ellipse_center(const Value& e) { return point_to_value(ellipse_center(ellipse_from_value(e))); }
Value ellipse_area(const Value& e) { return num_to_value(ellipse_area(ellipse_from_value(e))); }
Value ellipse_eccentricity(const Value& e) { return num_to_value(ellipse_eccentricity(ellipse_from_value(e))); }
bool point_on_ellipse_p(const Value& p, const Value& e, const Value& tolerance) {
  // Converted ahead of the other arguments, so a bad ellipse is reported before a bad point or
  // tolerance.
  Ellipse typed = ellipse_from_value(e);
  return point_on_ellipse_p(point_from_value(p), typed, num_from_value(tolerance));
}
Value draw_ellipse(const Value& e) {
  std::vector<Value> out;
  for (const LineSegment& l : draw_ellipse(ellipse_from_value(e))) out.push_back(line_segment_to_value(l));
  return list_from(out);
}

}  // namespace caldrakit
