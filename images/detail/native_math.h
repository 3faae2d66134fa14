// Numeric helpers of the native image routines.
#pragma once

#include <cmath>

namespace marlib::detail {

// The two-argument arc tangent with two fixed answers: 0 at the origin and
// -pi at exactly (x, y) = (-1, 0); elsewhere atan2(y, x).
inline double my_atan2(double y, double x) {
  if (y == 0.0 && x == 0.0) return 0.0;
  if (y == 0.0 && x == -1.0) return -3.141592653589793;
  return std::atan2(y, x);
}

}  // namespace marlib::detail
