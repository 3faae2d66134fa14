// The contacts between the polygons of a frame, and whether two polygons
// cross, touch, or touch away from their corners, and the contact list
// that every kinematic model of the frame indexes (all_contacts).
#pragma once

#include <cstddef>
#include <vector>

#include "stability/kinematic.h"

namespace marlib {

namespace detail {
struct Shape;
}

// The contacts of a frame, in the order every kinematic model indexes: the
// object pairs (0,1), (0,2), ..., (n-2,n-1) visited in turn, each pair's
// contacts put in front of those found before.
// Under `fast`, at most one contact per object pair.
ContactList all_contacts(const PolygonFrame& polygons, double tolerance, bool fast);

std::vector<LineSegment> polygon_to_line_segments(const Polygon& polygon);
std::vector<LineSegment> polygons_to_line_segments(const PolygonFrame& polygons);
bool point_touches_polygon_p(const Point& a, const Polygon& polygon, double t);
// dot(q(l1) - p(l1), orthogonal(q(l2) - p(l2))): signed, proportional to both
// edge lengths and to the sine of the angle between them.
double contact_orthogonality(const Contact& c);
// The contacts of one object pair, polygon a being object i and b object j.
ContactList contacts(const Polygon& a, const Polygon& b, int i, int j, double t, bool fast);
bool point_inside_polygon_p(const Point& a, const Polygon& polygon, double t);
// The crossing points of edges are tested with crossing_tolerance (epsilon2
// in the search).
bool polygons_cross_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance);
bool polygons_touch_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance);
bool polygons_touch_at_non_corner_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance);

// The polygons of a frame as the crossing and touching tests hold them,
// each made once (and triangulated once, when a test first needs it) for
// the tests of many pairs: the same answers, and the same panics at the
// same tests, as the functions above given the polygons.
class PolygonShapes {
 public:
  // The tests below take crossing_tolerance as the functions above do.
  PolygonShapes(const PolygonFrame& polygons, double crossing_tolerance);
  ~PolygonShapes();
  PolygonShapes(const PolygonShapes&) = delete;
  PolygonShapes& operator=(const PolygonShapes&) = delete;

  std::size_t size() const;
  // polygons_cross_p (polygon a, polygon b, t)
  bool cross_p(std::size_t a, std::size_t b, double t) const;
  // polygons_touch_at_non_corner_p (polygon a, polygon b, t)
  bool touch_at_non_corner_p(std::size_t a, std::size_t b, double t) const;

 private:
  std::vector<detail::Shape> shapes_;
  double crossing_tolerance_;
};

// Coordinates are pixels; beyond this magnitude (or not finite) the
// geometry loses its meaning: areas are products of four lengths in Hero's
// formula and overflow near 1e77, a NaN vertex defeats every test, and the
// objective's areas must stay far below lp_solve's infinity (1e30).
inline constexpr double max_polygon_coordinate = 1e12;

// Stops with a panic when some polygon has a coordinate that is not a
// finite number of magnitude at most max_polygon_coordinate, or two equal
// consecutive vertices (an edge of zero length has no line through it).
// The contact finder and the stability test check every frame so.
void check_polygons(const PolygonFrame& polygons);

// Whether the stability test can triangulate the polygon (its objective
// and crossing tests need it): false for one whose vertices are not in
// order, such as one whose edges cross, where the test would stop.
bool polygon_triangulable_p(const Polygon& polygon);

}  // namespace marlib
