// Convex and concave hulls of point sets by gift wrapping with the exact
// angle tests.  The hull comes back with the start point (least y, then
// greatest x, the last of exact repeats) last, the others following the
// boundary counter-clockwise with y read upwards (clockwise on the screen),
// the order that triangulation needs.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/point.h"

namespace caldrakit {

// The corners of the convex hull, no point in the middle of an edge.  A walk
// that fails to come back to its start (possible only through rounding of
// floating-point coordinates) stops with the panic "CONVEX-HULL: walk does
// not return to its start point".
std::vector<Point> convex_hull(const std::vector<Point>& points);
// The boundary walk through points at most d apart.  A walk that closes a
// loop avoiding the start point stops with the panic "CONCAVE-HULL: walk
// does not return to its start point".
std::vector<Point> concave_hull(const std::vector<Point>& points, Num d);

// Generic forms: a list of point values in, a list of the same point values
// (not copies) out.
Value convex_hull(const Value& points);
Value concave_hull(const Value& points, const Value& d);

}  // namespace caldrakit
