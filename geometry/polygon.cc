/*
 * Answers questions about polygons through direction tests on their vertices. triangulate is the
 * base: area_of_polygon adds up its triangles and fill_polygon tests grid points against them, so
 * both stop with its panic when no ear is found. crossing_p compares the edges that
 * outline_polygon lists. The overloads at the end convert generic values, call the typed functions
 * and convert any geometric result back.
 */
#include "geometry/polygon.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "geometry/vectors.h"

namespace caldrakit {

// The outgoing edge c − b has to lie clockwise between straight on, b − a, and straight back, a −
// b. The path (0,0), (1,0), (1,−1) passes with y read upwards.
bool clockwise_p(const Point& a, const Point& b, const Point& c) {
  return clockwise_angle_p(b - a, c - b, a - b);
}

bool crossing_p(const Polygon& polygon) {
  std::vector<LineSegment> edges = outline_polygon(polygon);
  for (const LineSegment& e : edges)
    for (const LineSegment& f : edges)
      if (cross_p(e, f)) return true;
  return false;
}

namespace {
// True if v keeps second from being cut off: it lies inside the triangle or on one of the two
// edges that meet at second. A vertex in the same place as first or third is exempt from the test
// of the edge ending there.
bool obstacle_p(const Point& v, const Point& first, const Point& second, const Point& third) {
  return point_inside_triangle_p(v, third, second, first) ||
         (!v_equal(v, first) && point_on_line_segment_p(v, LineSegment(first, second))) ||
         (!v_equal(v, third) && point_on_line_segment_p(v, LineSegment(second, third)));
}
}  // namespace

std::vector<Triangle> triangulate(const Polygon& polygon) {
  std::vector<Triangle> out;
  std::vector<Point> l = polygon;
  // Rotations since the list last shrank: once every vertex has been tried
  // as the second one without finding an ear, the search would cycle.
  std::size_t rotations = 0;
  while (true) {
    if (l.empty()) return out;
    if (l.size() == 1) {
      out.push_back({l[0], l[0], l[0]});
      return out;
    }
    if (v_equal(l[0], l[1])) {
      l.erase(l.begin());
      rotations = 0;
      continue;
    }
    if (l.size() == 2) {
      // A counter-clockwise triangle A B C first gives {C, B, A}, which leaves A and C, and then
      // ends here with the flat {C, A, A}.
      out.push_back({l[1], l[0], l[0]});
      return out;
    }
    const Point first = l[0], second = l[1], third = l[2];
    if (same_angle_p(second - first, third - second)) {
      l.erase(l.begin() + 1);
      rotations = 0;
      continue;
    }
    // The path doubles back at second, as in (0,0), (2,0), (1,0). Its flat triangle is still
    // listed, whereas a vertex on a straight run is dropped without one.
    bool spike = same_angle_p(second - first, second - third);
    bool ear = !spike && clockwise_p(third, second, first) &&
               std::none_of(l.begin() + 3, l.end(),
                            [&](const Point& v) { return obstacle_p(v, first, second, third); });
    if (spike || ear) {
      out.push_back({third, second, first});
      l.erase(l.begin() + 1);
      rotations = 0;
      continue;
    }
    if (++rotations >= l.size()) panic("TRIANGULATE: no ear in polygon (wrong orientation or self-crossing)");
    std::rotate(l.begin(), l.begin() + 1, l.end());
  }
}

Num perimeter_of_polygon(const Polygon& polygon) {
  std::size_t n = polygon.size();
  if (n < 2) return Num(0);
  Num s = distance(polygon[n - 2], polygon[n - 1]);
  // Adds from the last edges back to the first. The condition tests i before lowering it, so n = 4
  // visits 1 and 0, and n = 2 skips the loop and counts its one distance twice.
  for (std::size_t i = n - 2; i-- > 0;) s = distance(polygon[i], polygon[i + 1]) + s;
  return distance(polygon[n - 1], polygon[0]) + s;
}

Num hero(const Point& a, const Point& b, const Point& c) {
  Num d1 = distance(a, b), d2 = distance(b, c), d3 = distance(c, a);
  Num s = (d1 + (d2 + d3)) / Num(2);
  // Sides 3, 4 and 5 give s = 6 and 6·(3·(2·1)) = 36, so the area is 6.
  Num product = s * ((s - d1) * ((s - d2) * (s - d3)));
  if (product < Num(0)) product = Num(0.0);
  return num_sqrt(product);
}

Num area_of_polygon(const Polygon& polygon) {
  std::vector<Triangle> triangles = triangulate(polygon);
  if (triangles.empty()) return Num(0);
  // Flat triangles with a repeated corner have two equal sides and one of 0, so they add nothing
  // to the sum.
  Num area = hero(triangles[0][0], triangles[0][1], triangles[0][2]);
  for (std::size_t i = 1; i < triangles.size(); ++i)
    area = area + hero(triangles[i][0], triangles[i][1], triangles[i][2]);
  return area;
}

namespace {
bool inside_test(const Point& v, const Point& a, const Point& b, const Point& c, bool or_on) {
  using Test = bool (*)(const Point&, const Point&, const Point&);
  Test test = or_on ? static_cast<Test>(&clockwise_or_same_angle_p) : static_cast<Test>(&clockwise_angle_p);
  // At each corner the direction to v must fall between the two sides. The angle test runs one way
  // round, so the two sides change places with the triangle's orientation.
  if (clockwise_p(a, b, c))
    return test(b - a, v - a, c - a) && test(c - b, v - b, a - b) && test(a - c, v - c, b - c);
  return test(c - a, v - a, b - a) && test(a - b, v - b, c - b) && test(b - c, v - c, a - c);
}
}  // namespace

bool point_inside_triangle_p(const Point& v, const Point& a, const Point& b, const Point& c) {
  return inside_test(v, a, b, c, false);
}

bool point_inside_or_on_triangle_p(const Point& v, const Point& a, const Point& b, const Point& c) {
  return inside_test(v, a, b, c, true);
}

std::vector<LineSegment> outline_polygon(const Polygon& polygon) {
  std::vector<LineSegment> out;
  // The modulus joins the last vertex to the first; a single vertex gives one edge of length 0.
  for (std::size_t k = 0; k < polygon.size(); ++k)
    out.emplace_back(polygon[k], polygon[(k + 1) % polygon.size()]);
  return out;
}

std::vector<Point> fill_polygon(const Polygon& polygon, const Point& low, const Point& high) {
  // Steps of 1 must move every coordinate of the box.
  for (Num c : {low.x, low.y, high.x, high.y})
    if (!(std::fabs(c.v) < 9007199254740992.0)) panic("FILL-POLYGON: box is not finite");
  // Triangles with a repeated corner are left out, because a side of length 0 has no direction for
  // the angle tests.
  std::vector<Triangle> t;
  for (const Triangle& tr : triangulate(polygon))
    if (!v_equal(tr[0], tr[1]) && !v_equal(tr[1], tr[2]) && !v_equal(tr[2], tr[0])) t.push_back(tr);
  std::vector<Point> out;
  // Steps start at low itself, so a low.x of 0.5 visits 0.5, 1.5 and so on.
  for (Num y = low.y; y < high.y; y = y + Num(1))
    for (Num x = low.x; x < high.x; x = x + Num(1)) {
      Point v(x, y);
      // The first hit ends the search, so a point on an edge shared by two triangles is listed
      // once.
      for (const Triangle& tr : t)
        if (point_inside_or_on_triangle_p(v, tr[0], tr[1], tr[2])) {
          out.push_back(v);
          break;
        }
    }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Generic forms.

namespace {
Value points_to_list(const std::vector<Point>& points) {
  std::vector<Value> out;
  for (const Point& p : points) out.push_back(point_to_value(p));
  return list_from(out);
}
}  // namespace

bool clockwise_p(const Value& a, const Value& b, const Value& c) {
  return clockwise_p(point_from_value(a), point_from_value(b), point_from_value(c));
}
bool crossing_p(const Value& polygon) { return crossing_p(polygon_from_value(polygon)); }

// Keeps the typed form's order of triangles and corners, flat triangles included.
Value triangulate(const Value& polygon) {
  std::vector<Value> out;
  for (const Triangle& t : triangulate(polygon_from_value(polygon)))
    out.push_back(points_to_list({t[0], t[1], t[2]}));
  return list_from(out);
}

Value perimeter_of_polygon(const Value& polygon) { return num_to_value(perimeter_of_polygon(polygon_from_value(polygon))); }
Value hero(const Value& a, const Value& b, const Value& c) {
  return num_to_value(hero(point_from_value(a), point_from_value(b), point_from_value(c)));
}
Value area_of_polygon(const Value& polygon) { return num_to_value(area_of_polygon(polygon_from_value(polygon))); }
bool point_inside_triangle_p(const Value& v, const Value& a, const Value& b, const Value& c) {
  return point_inside_triangle_p(point_from_value(v), point_from_value(a), point_from_value(b), point_from_value(c));
}
bool point_inside_or_on_triangle_p(const Value& v, const Value& a, const Value& b, const Value& c) {
  return point_inside_or_on_triangle_p(point_from_value(v), point_from_value(a), point_from_value(b),
                                       point_from_value(c));
}
Value outline_polygon(const Value& polygon) {
  std::vector<Value> out;
  for (const LineSegment& l : outline_polygon(polygon_from_value(polygon))) out.push_back(line_segment_to_value(l));
  return list_from(out);
}
Value fill_polygon(const Value& polygon, const Value& low, const Value& high) {
  return points_to_list(fill_polygon(polygon_from_value(polygon), point_from_value(low), point_from_value(high)));
}

}  // namespace caldrakit
