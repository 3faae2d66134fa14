// The centroid of a polygon, which the stability code needs of the
// subsystems built on it (model search, tracking, motion models).  It lives
// here so that stability depends on none of them; those subsystems include
// this header rather than define their own.
#pragma once

#include "core/value.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::Point;
using caldrakit::Polygon;
using caldrakit::Value;

// The mean of the vertices, every vertex weighted equally (not the area
// centroid).  The factor 1/n is the exact 1 only for one vertex, so the
// centroid of two or more vertices is a floating-point point.  A polygon
// without vertices is the run-time error of a division by zero.
Point centroid(const Polygon& polygon);
Value centroid(const Value& polygon);  // a vector or a list of points

}  // namespace marlib
