// A polygon held as doubles with its edges and, on demand, its
// triangulation: what the contact and crossing tests read again and again.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "geometry/point.h"
#include "geometry/polygon.h"
#include "stability/detail/tolerant.h"

namespace marlib::detail {

using Triangle2 = std::array<D2, 3>;

struct Shape {
  std::vector<D2> v;
  std::vector<Seg> edges;  // vertex k to k+1, the last to the first
  mutable std::optional<std::vector<Triangle2>> triangles;

  explicit Shape(const caldrakit::Polygon& polygon);
  const std::vector<Triangle2>& triangulation() const;
};

// Ear clipping with geometry's tests and in its order, kept here because a
// polygon without an ear must stop with this code's own message.
std::vector<caldrakit::Triangle> triangulate(const caldrakit::Polygon& polygon);
// The same, nothing for a polygon without an ear.
std::optional<std::vector<caldrakit::Triangle>> triangulation_if_any(const caldrakit::Polygon& polygon);
// geometry's point_inside_triangle_p on doubles (see contacts.cc for why).
bool point_inside_triangle_p(D2 v, D2 a, D2 b, D2 c);
// The sum of the triangles' areas, first to last from 0.0.
double area_of_shape(const Shape& s);

bool point_touches_polygon_p(D2 a, const Shape& s, double t);
bool point_inside_polygon_p(D2 a, const Shape& s, double t);
bool polygons_cross_p(const Shape& a, const Shape& b, double t, double crossing_tolerance);

}  // namespace marlib::detail
