// A polygon held as doubles with its edges and, on demand, its
// triangulation: what the contact and crossing tests read again and again.
#pragma once

#include <optional>
#include <vector>

#include "geometry/point.h"
#include "stability/detail/tolerant.h"

namespace marlib::detail {

struct Shape {
  std::vector<D2> v;
  std::vector<Seg> edges;  // vertex k to k+1, the last to the first
  mutable std::optional<std::vector<Triangle>> triangles;

  explicit Shape(const caldrakit::Polygon& polygon);
  const std::vector<Triangle>& triangulation() const;
};

bool point_touches_polygon_p(D2 a, const Shape& s, double t);
bool point_inside_polygon_p(D2 a, const Shape& s, double t);
bool polygons_cross_p(const Shape& a, const Shape& b, double t, double crossing_tolerance);

}  // namespace marlib::detail
