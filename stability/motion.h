// How contact points move when segments and polygons move rigidly: small
// closed-form Jacobians over the rigid-motion variables (vx, vy, w) of a
// segment about its midpoint or of a polygon about its centroid.  Results
// are floating point.
#pragma once

#include <array>

#include "geometry/point.h"
#include "stability/detail/tolerant.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Polygon;

template <std::size_t R, std::size_t C>
using Mat = std::array<std::array<double, C>, R>;
using Vec6 = std::array<double, 6>;

Mat<4, 3> d(const LineSegment& l);
Mat<4, 3> d_polygon(const LineSegment& l, const Polygon& polygon);
Mat<3, 3> d_polygon2(const LineSegment& l, const Polygon& polygon);
Mat<2, 3> dlrhodalpha(double rho, const LineSegment& l);
Mat<2, 3> dlrhodalpha_polygon(double rho, const LineSegment& l, const Polygon& polygon);
Vec6 drhodalpha(const LineSegment& l1, const LineSegment& l2, bool movak2001_bug);
Vec6 drhodalpha_polygon(const LineSegment& l1, const LineSegment& l2, const Polygon& p1, const Polygon& p2,
                        bool movak2001_bug);

namespace detail {
// The same on doubles, with the polygons' centroids already known.
Mat<4, 3> d(const Seg& l);
Mat<4, 3> d_polygon(const Seg& l, D2 c);
Mat<3, 3> d_polygon2(const Seg& l, D2 c);
Mat<2, 3> dlrhodalpha(double rho, const Seg& l);
Mat<2, 3> dlrhodalpha_polygon(double rho, const Seg& l, D2 c);
Vec6 drhodalpha(const Seg& l1, const Seg& l2, bool movak2001_bug);
Vec6 drhodalpha_polygon(const Seg& l1, const Seg& l2, D2 c1, D2 c2, bool movak2001_bug);
}  // namespace detail

}  // namespace marlib
