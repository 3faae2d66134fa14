// The direction from one point to another, as the segment tests and the
// console ask it.
#pragma once

#include <cmath>

#include "geometry/point.h"

namespace marlib {

// The direction from a to b in radians, y read upwards:
// atan2(y(a) - y(b), x(b) - x(a)).
inline double orientation(const caldrakit::Point& a, const caldrakit::Point& b) {
  return std::atan2(a.y.v - b.y.v, b.x.v - a.x.v);
}

}  // namespace marlib
