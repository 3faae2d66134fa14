// Small services that the stability code needs of the subsystems built on
// it (model search, event recognition, tracking, motion models).  They live
// here so that stability depends on none of them; those subsystems include
// this header rather than define their own.
#pragma once

#include "core/value.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::Point;
using caldrakit::Polygon;
using caldrakit::Value;

// True when a is false, otherwise b itself (not made a boolean).
inline Value implies(const Value& a, const Value& b) { return a.truthy() ? b : caldrakit::kTrue; }
inline bool implies(bool a, bool b) { return !a || b; }

// The mean of the vertices, every vertex weighted equally (not the area
// centroid).  The factor 1/n is the exact 1 only for one vertex, so the
// centroid of two or more vertices is a floating-point point.  A polygon
// without vertices is the run-time error of a division by zero.
Point centroid(const Polygon& polygon);
Value centroid(const Value& polygon);  // a vector or a list of points

// The direction from a to b in radians, y read upwards:
// atan2(y(a) - y(b), x(b) - x(a)).
double orientation(const Point& a, const Point& b);

}  // namespace marlib
