// Polygons as their vertices in order: orientation at a vertex, edge
// crossings, triangulation by ear clipping, perimeter and area, point in
// triangle, the edge list and the grid points covered.
//
// Triangulation, areas and the point-in-triangle tests need the vertices
// counter-clockwise with the y axis read upwards (clockwise on the screen),
// the order in which convex_hull returns a hull.  All tests are exact.
#pragma once

#include <array>
#include <vector>

#include "core/value.h"
#include "geometry/line_segment.h"
#include "geometry/point.h"

namespace caldrakit {

using Triangle = std::array<Point, 3>;

// At b, the path a -> b -> c turns clockwise (y up) by less than a half turn.
bool clockwise_p(const Point& a, const Point& b, const Point& c);
// Some edge crosses some edge (an edge with itself and its neighbours
// included); false for a polygon without vertices.
bool crossing_p(const Polygon& polygon);
// Ear clipping, each triangle listed as (third second first); an n-gon
// without collinear or repeated vertices gives n - 2 ears and one degenerate
// triangle.  A polygon in which no vertex is an ear (the wrong orientation,
// or self-crossing) stops with the panic "TRIANGULATE: no ear in polygon
// (wrong orientation or self-crossing)".
std::vector<Triangle> triangulate(const Polygon& polygon);
Num perimeter_of_polygon(const Polygon& polygon);
// Heron's formula in the nested form s·((s−d1)·((s−d2)·(s−d3))); a product
// made negative by rounding counts as 0.
Num hero(const Point& a, const Point& b, const Point& c);
Num area_of_polygon(const Polygon& polygon);
bool point_inside_triangle_p(const Point& v, const Point& a, const Point& b, const Point& c);
bool point_inside_or_on_triangle_p(const Point& v, const Point& a, const Point& b, const Point& c);
// The edges, vertex k to vertex k+1 and the last to the first.
std::vector<LineSegment> outline_polygon(const Polygon& polygon);
// The grid points of the box from low (included) to high (excluded) in or on
// the polygon, last row first and within a row the largest x first.  A box
// corner that is not a finite number below 2^53 stops with the panic
// "FILL-POLYGON: box is not finite".
std::vector<Point> fill_polygon(const Polygon& polygon, const Point& low, const Point& high);

// Generic forms: a polygon is a list (or vector) of point values; triangles
// are lists of three points, segments line-segment records.
bool clockwise_p(const Value& a, const Value& b, const Value& c);
bool crossing_p(const Value& polygon);
Value triangulate(const Value& polygon);
Value perimeter_of_polygon(const Value& polygon);
Value hero(const Value& a, const Value& b, const Value& c);
Value area_of_polygon(const Value& polygon);
bool point_inside_triangle_p(const Value& v, const Value& a, const Value& b, const Value& c);
bool point_inside_or_on_triangle_p(const Value& v, const Value& a, const Value& b, const Value& c);
Value outline_polygon(const Value& polygon);
Value fill_polygon(const Value& polygon, const Value& low, const Value& high);

}  // namespace caldrakit
