/*
 * Works out how points of moving segments shift, as matrices over (vx, vy, w): a point at offset
 * (dx, dy) from the centre of rotation moves by (vx - w dy, vy + w dx). The detail overloads do
 * the arithmetic on doubles; the others convert segments, find centroids and forward to them. The
 * polygon forms take the centroid as centre, and drhodalpha_polygon gets there from the segment
 * form through d_polygon2.
 */
#include "stability/motion.h"

#include <cmath>

#include "stability/kinematic.h"
#include "stability/centroid.h"

namespace marlib {

namespace detail {

namespace {
// M(rho) . D, the product summed from the left over the four rows of D.
Mat<2, 3> at_rho(double rho, const Mat<4, 3>& dm) {
  // D's rows are the rates of p.x, p.y, q.x and q.y, so rho 0 gives p's two rows and rho 1 gives
  // q's.
  double m[2][4] = {{1 - rho, 0, rho, 0}, {0, 1 - rho, 0, rho}};
  Mat<2, 3> out{};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = m[i][0] * dm[0][j];
      for (int k = 1; k < 4; ++k) sum = sum + m[i][k] * dm[k][j];
      out[i][j] = sum;
    }
  return out;
}
}  // namespace

// The offsets from the midpoint are half the segment's extent: p = (0, 0), q = (4, 2) give a last
// column of 1, -2, -1, 2.
Mat<4, 3> d(const Seg& l) {
  return {{{1, 0, 0.5 * (l.q.y - l.p.y)},
           {0, 1, 0.5 * (l.p.x - l.q.x)},
           {1, 0, 0.5 * (l.p.y - l.q.y)},
           {0, 1, 0.5 * (l.q.x - l.p.x)}}};
}

Mat<4, 3> d_polygon(const Seg& l, D2 c) {
  return {{{1, 0, c.y - l.p.y}, {0, 1, l.p.x - c.x}, {1, 0, c.y - l.q.y}, {0, 1, l.q.x - c.x}}};
}

// Turns a polygon's motion about c into the segment's about its own midpoint: w carries over, and
// the midpoint gains a shift from its offset to c.
Mat<3, 3> d_polygon2(const Seg& l, D2 c) {
  D2 m{0.5 * (l.p.x + l.q.x), 0.5 * (l.p.y + l.q.y)};
  return {{{1, 0, c.y - m.y}, {0, 1, m.x - c.x}, {0, 0, 1}}};
}

Mat<2, 3> dlrhodalpha(double rho, const Seg& l) { return at_rho(rho, d(l)); }
Mat<2, 3> dlrhodalpha_polygon(double rho, const Seg& l, D2 c) { return at_rho(rho, d_polygon(l, c)); }

// Both segments need a nonzero length and their directions must not be parallel, since r and dd
// are divisors.
Vec6 drhodalpha(const Seg& l1, const Seg& l2, bool movak2001_bug) {
  auto orient = [movak2001_bug](const Seg& l, D2& m, double& length, double& c, double& s) {
    m = D2{0.5 * (l.p.x + l.q.x), 0.5 * (l.p.y + l.q.y)};
    length = distance(l.p, l.q);
    double dx = l.q.x - l.p.x;
    // For p = (0, 0), q = (3, 4) the sine s is -0.8, y being read upwards; with the flag it is
    // 0.8.
    double dy = movak2001_bug ? l.q.y - l.p.y : l.p.y - l.q.y;
    double r = std::sqrt(dx * dx + dy * dy);
    c = dx / r;
    s = dy / r;
  };
  D2 m1, m2;
  double len1, len2, c1, s1, c2, s2;
  orient(l1, m1, len1, c1, s1);
  orient(l2, m2, len2, c2, s2);
  D2 u1{c1, s1}, u2{c2, s2}, u1p{0.0 - s1, c1}, u2p{0.0 - s2, c2};
  D2 a1 = m1 - (len1 / 2) * u1, a2 = m2 - (len2 / 2) * u2, b1 = m1 + (len1 / 2) * u1;
  double dd = c1 * s2 - s1 * c2;
  double e1 = c1 * a1.y - s1 * a1.x, e2 = c2 * a2.y - s2 * a2.x;
  // The x that solves cross (u1, x) = e1 and cross (u2, x) = e2, dd being cross (u1, u2).
  D2 in = D2{(e1 * u2.x - e2 * u1.x) / dd, (e1 * u2.y - e2 * u1.y) / dd};
  D2 v = in + b1;
  double u12 = dot(u1, u2);
  D2 di[6], da[6];
  di[0] = (-(s1 / dd)) * u2;
  di[1] = (c1 / dd) * u2;
  {
    // Quotient rule: turning u1 changes dd by -u12, hence + u12 * in; turning u2 changes it by
    // +u12, hence the minus in di[5].
    D2 t = (-dot(u1, a1) - len1 / 2) * u2 - e2 * u1p + u12 * in;
    di[2] = D2{t.x / dd, t.y / dd};
  }
  di[3] = (s2 / dd) * u1;
  di[4] = (-(c2 / dd)) * u1;
  {
    D2 t = e1 * u2p + (dot(u2, a2) + len2 / 2) * u1 - u12 * in;
    di[5] = D2{t.x / dd, t.y / dd};
  }
  da[0] = D2{1, 0};
  da[1] = D2{0, 1};
  da[2] = (-(len1 / 2)) * u1p;
  da[3] = da[4] = da[5] = D2{0, 0};
  Vec6 out;
  for (int t = 0; t < 6; ++t) out[t] = 2 * dot(v, di[t] - da[t]);
  return out;
}

Vec6 drhodalpha_polygon(const Seg& l1, const Seg& l2, D2 c1, D2 c2, bool movak2001_bug) {
  Vec6 r = drhodalpha(l1, l2, movak2001_bug);
  Mat<3, 3> b1 = d_polygon2(l1, c1), b2 = d_polygon2(l2, c2);
  Vec6 out;
  // The row times the block-diagonal matrix; the zero blocks add nothing.
  for (int j = 0; j < 3; ++j) {
    // Chain rule: with c1 at the origin and l1's midpoint at (2, 1), out[2] is -r[0] + 2 r[1] +
    // r[2].
    out[j] = r[0] * b1[0][j] + r[1] * b1[1][j] + r[2] * b1[2][j];
    out[3 + j] = r[3] * b2[0][j] + r[4] * b2[1][j] + r[5] * b2[2][j];
  }
  return out;
}

}  // namespace detail

namespace {
detail::D2 centre(const Polygon& p) { return detail::d2(centroid(p)); }
}  // namespace

Mat<4, 3> d(const LineSegment& l) { return detail::d(detail::seg(l)); }
Mat<4, 3> d_polygon(const LineSegment& l, const Polygon& p) { return detail::d_polygon(detail::seg(l), centre(p)); }
Mat<3, 3> d_polygon2(const LineSegment& l, const Polygon& p) { return detail::d_polygon2(detail::seg(l), centre(p)); }
Mat<2, 3> dlrhodalpha(double rho, const LineSegment& l) { return detail::dlrhodalpha(rho, detail::seg(l)); }
Mat<2, 3> dlrhodalpha_polygon(double rho, const LineSegment& l, const Polygon& p) {
  return detail::dlrhodalpha_polygon(rho, detail::seg(l), centre(p));
}
Vec6 drhodalpha(const LineSegment& l1, const LineSegment& l2, bool movak2001_bug) {
  return detail::drhodalpha(detail::seg(l1), detail::seg(l2), movak2001_bug);
}
Vec6 drhodalpha_polygon(const LineSegment& l1, const LineSegment& l2, const Polygon& p1, const Polygon& p2,
                        bool movak2001_bug) {
  return detail::drhodalpha_polygon(detail::seg(l1), detail::seg(l2), centre(p1), centre(p2), movak2001_bug);
}

}  // namespace marlib
