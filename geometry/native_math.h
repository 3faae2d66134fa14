// The two-argument arc tangent of the native routines, which the image,
// tracking and motion-model code all use.
#pragma once

#include <cmath>

namespace caldrakit {

// atan2(y, x) in (−π, π], with two fixed answers: 0 at the origin, and −π
// at exactly (x, y) = (−1, 0).  So every other point of the negative x axis
// gives +π (or −π for a y of negative zero).
inline double my_atan2(double y, double x) {
  if (y == 0.0 && x == 0.0) return 0.0;
  if (y == 0.0 && x == -1.0) return -3.141592653589793;
  return std::atan2(y, x);
}

}  // namespace caldrakit
