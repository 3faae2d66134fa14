// Ellipses: centre, orientation of the `a` axis (radians, from +x towards
// +y) and the two semi-axes.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"
#include "geometry/point.h"

namespace caldrakit {

struct Ellipse {
  Num x0, y0, t0, a, b;
};

#define CALDRA_ELLIPSE_FIELDS(F, R) F(R, x0, "x0") F(R, y0, "y0") F(R, t0, "t0") F(R, a, "a") F(R, b, "b")
CALDRA_DEFINE_RECORD(ellipse, "ellipse", CALDRA_ELLIPSE_FIELDS)

Value ellipse_to_value(const Ellipse& e);
Ellipse ellipse_from_value(const Value& v);  // "ELLIPSE-X0 error" on a non-ellipse

Point ellipse_center(const Ellipse& e);
Num ellipse_area(const Ellipse& e);          // pi × (a × b)
Num ellipse_eccentricity(const Ellipse& e);  // a / b, exact when it divides
double radial_distance(double theta1, double theta2);
// |distance(p, c) − r| ≤ tol, r the radius along the direction of p in the
// ellipse's own frame; p at the centre stops with the division error.
bool point_on_ellipse_p(const Point& p, const Ellipse& e, Num tolerance);

// The outline as the 36 lines that the window drawing puts on the screen:
// the points (a·sin φ, b·cos φ) for φ = 0°, 10°, ... 360°, turned by t0 and
// moved to the centre, each line from the new point to the previous one,
// coordinates truncated toward zero.  The window toolkit draws them.
std::vector<LineSegment> draw_ellipse(const Ellipse& e);

// Generic forms on ellipse records.
Value ellipse_center(const Value& e);
Value ellipse_area(const Value& e);
Value ellipse_eccentricity(const Value& e);
bool point_on_ellipse_p(const Value& p, const Value& e, const Value& tolerance);
Value draw_ellipse(const Value& e);  // a list of line-segment records

}  // namespace caldrakit
