/*
 * Averages polygon vertices in Num arithmetic, with an overload that converts from and to Value
 * around the same sum. Vertices (0 0) and (4 2) give k = 0.5 and the point (2 1).
 */
#include "stability/centroid.h"

#include <cmath>

#include "core/error.h"

namespace marlib {

using caldrakit::Num;

Point centroid(const Polygon& polygon) {
  Num n(static_cast<long long>(polygon.size()));
  Num k = Num(1) / n;  // the run-time division error for no vertices
  Num sx(0), sy(0);
  for (const Point& v : polygon) {
    sx = sx + v.x;
    sy = sy + v.y;
  }
  return Point(k * sx, k * sy);
}

Value centroid(const Value& polygon) {
  return caldrakit::point_to_value(centroid(caldrakit::polygon_from_value(polygon)));
}


}  // namespace marlib
