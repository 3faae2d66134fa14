// The ellipse of a cluster from the second moments of its cells.
#include "capture/detail/tracker_internal.h"
#include "geometry/native_math.h"

namespace marlib::tracker_detail {

// The ellipse of one cluster (its row extents in maps.left and maps.right):
// single-precision moments summed in row-major order.  The first moments
// are the integer sums when every partial sum is an integer a float holds
// exactly (all terms are non-negative, so the total bounds them).
void ellipse_of(const Cluster& o, std::uint8_t j, int i, int cols) {
  const std::uint8_t* label = maps.label;
  constexpr long long kExact = 1LL << 24;
  float n = 0, sx = 0, sy = 0;
  if (o.count <= kExact && 2 * o.sum_c <= kExact && 2 * o.sum_r <= kExact) {
    n = static_cast<float>(o.count);
    sx = static_cast<float>(2 * o.sum_c);
    sy = static_cast<float>(2 * o.sum_r);
  } else {
    for (int r = o.box.r0; r <= o.box.r1; ++r)
      for (int c = o.box.c0; c <= o.box.c1; ++c)
        if (label[static_cast<std::size_t>(r) * cols + c] == j) {
          n += 1;
          sx += static_cast<float>(2 * c);
          sy += static_cast<float>(2 * r);
        }
  }
  const float mx = sx / n, my = sy / n;
  float sxx = 0, sxy = 0, syy = 0;
  for (int r = o.box.r0; r <= o.box.r1; ++r) {
    if (maps.right[r] < 0) continue;  // a row of the box without cells
    const int c0 = maps.left[r] / 2, c1 = maps.right[r] / 2;
    const std::uint8_t* row = label + static_cast<std::size_t>(r) * cols;
    const float dy = static_cast<float>(2 * r) - my;
    for (int c = c0; c <= c1; ++c)
      if (row[c] == j) {
        const float dx = static_cast<float>(2 * c) - mx;
        sxx += dx * dx;
        sxy += dy * dx;
        syy += dy * dy;
      }
  }
  sxx /= n;
  sxy /= n;
  syy /= n;
  gellipse_x[i][j] = mx;
  gellipse_y[i][j] = my;
  gellipse_theta[i][j] = caldrakit::eigenvector_angle1(sxx, sxy, sxy, syy);
  gellipse_r[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue1(sxx, sxy, sxy, syy));
  gellipse_s[i][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue2(sxx, sxy, sxy, syy));
}

}  // namespace marlib::tracker_detail
