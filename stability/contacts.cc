/*
 * Finds where polygons of a frame cross, touch or make contact. Polygons are turned into Shapes,
 * which hold vertices and edges as doubles and a triangulation made on first need; the crossing
 * and touching tests run on these. A crossing rules out a touch, so both touch tests ask
 * polygons_cross_p first. The contact search intersects edges pairwise and keeps one contact per
 * point, and PolygonShapes keeps the Shapes of a whole frame for repeated questions.
 */
#include "stability/contacts.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/error.h"
#include "geometry/line_segment.h"
#include "geometry/polygon.h"
#include "geometry/vectors.h"
#include "stability/detail/shapes.h"
#include "stability/tolerance.h"

namespace marlib {

namespace detail {

Shape::Shape(const caldrakit::Polygon& polygon) {
  v.reserve(polygon.size());
  for (const auto& p : polygon) v.push_back(d2(p));
  edges.reserve(v.size());
  // The modulus closes the outline: vertices 0, 1, 2 give the edges 0-1, 1-2 and 2-0. An empty
  // polygon gives no edges and never reaches the division.
  for (std::size_t k = 0; k < v.size(); ++k) edges.push_back(Seg{v[k], v[(k + 1) % v.size()]});
}

// Cuts triangles off a working copy, looking only at its first three vertices. Each pass either
// removes a vertex or turns the list by one to try the next corner, and nullopt means that a full
// turn found nothing to cut.
std::optional<std::vector<caldrakit::Triangle>> triangulation_if_any(const caldrakit::Polygon& polygon) {
  using caldrakit::Point;
  std::vector<caldrakit::Triangle> out;
  std::vector<Point> l = polygon;
  std::size_t idle_turns = 0;
  for (;;) {
    std::size_t n = l.size();
    if (n == 0) return out;
    if (n == 1) {
      out.push_back({l[0], l[0], l[0]});
      return out;
    }
    Point first = l[0], second = l[1];
    if (first == second) {
      l.erase(l.begin());
      idle_turns = 0;
      continue;
    }
    if (n == 2) {
      out.push_back({second, first, first});
      return out;
    }
    Point third = l[2];
    // The second vertex lies on a straight run, so it is dropped without a triangle.
    if (caldrakit::same_angle_p(second - first, third - second)) {
      l.erase(l.begin() + 1);
      idle_turns = 0;
      continue;
    }
    // The outline runs to the second vertex and straight back. The tip is removed, leaving a flat
    // triangle in its place.
    if (caldrakit::same_angle_p(second - first, second - third)) {
      out.push_back({third, second, first});
      l.erase(l.begin() + 1);
      idle_turns = 0;
      continue;
    }
    if (caldrakit::clockwise_p(third, second, first)) {
      bool obstacle = false;
      // A corner may be cut only if no other vertex lies in it or on its two outline edges;
      // vertices that coincide with an edge's outer end do not count against that edge.
      for (std::size_t k = 3; k < n && !obstacle; ++k) {
        const Point& v = l[k];
        obstacle = caldrakit::point_inside_triangle_p(v, third, second, first) ||
                   (!(v == first) && caldrakit::point_on_line_segment_p(v, caldrakit::LineSegment(first, second))) ||
                   (!(v == third) && caldrakit::point_on_line_segment_p(v, caldrakit::LineSegment(second, third)));
      }
      if (!obstacle) {
        out.push_back({third, second, first});
        l.erase(l.begin() + 1);
        idle_turns = 0;
        continue;
      }
    }
    // Removals reset the count, so it measures turns without progress. With n = 4, four turns
    // restore the starting order and the fifth attempt gives up.
    if (++idle_turns > n) return std::nullopt;
    l.push_back(first);
    l.erase(l.begin());
  }
}

std::vector<caldrakit::Triangle> triangulate(const caldrakit::Polygon& polygon) {
  std::optional<std::vector<caldrakit::Triangle>> triangles = triangulation_if_any(polygon);
  if (!triangles) caldrakit::panic("Cannot triangulate a polygon whose vertices are not in order");
  return std::move(*triangles);
}

// The first call fills the cache and later ones return it, so the vertices must not change
// afterwards.
const std::vector<Triangle2>& Shape::triangulation() const {
  if (!triangles) {
    // Inexact coordinates: the tests then do the very double arithmetic of v.
    caldrakit::Polygon p;
    p.reserve(v.size());
    for (D2 a : v) p.push_back(point(a));
    std::vector<Triangle2> out;
    for (const caldrakit::Triangle& t : detail::triangulate(p)) out.push_back({d2(t[0]), d2(t[1]), d2(t[2])});
    triangles = std::move(out);
  }
  return *triangles;
}

double area_of_shape(const Shape& s) {
  double area = 0.0;
  for (const Triangle2& t : s.triangulation()) {
    double h = caldrakit::hero(point(t[0]), point(t[1]), point(t[2])).v;
    // A NaN (or -0.0) area of a degenerate triangle counts as 0.0.
    area = area + (h > 0.0 ? h : 0.0);
  }
  return area;
}

namespace {

// geometry's strict clockwise_angle_p and point_inside_triangle_p on doubles,
// kept because they run for every edge midpoint of every crossing test, where
// going through Num costs a few per cent of polygon-stable?.
int sign_class(D2 v) {
  if (v.x < 0.0) return v.y < 0.0 ? 3 : 2;
  return v.y < 0.0 ? 4 : 1;
}
D2 rotate_90(D2 v) { return D2{0.0 - v.y, v.x}; }
D2 rotate_180(D2 v) { return D2{0.0 - v.x, 0.0 - v.y}; }
D2 rotate_270(D2 v) { return D2{v.y, 0.0 - v.x}; }

// Tells whether d1, d2, d3 follow each other clockwise, strictly: equal directions give false. All
// three are turned together until d1 is in quadrant 1, after which the quadrants of the others
// often decide.
bool clockwise_angle_p(D2 d1, D2 d2, D2 d3) {
  // True if u lies clockwise of s by less than a half turn: s = (0, 1) and u = (1, 0) give 1 > 0.
  auto t = [](D2 s, D2 u) { return s.y * u.x > s.x * u.y; };
  for (int round = 0; round < 3; ++round) {
    if (d1.x < 0.0 && d1.y < 0.0) {
      d1 = rotate_180(d1), d2 = rotate_180(d2), d3 = rotate_180(d3);
    } else if (d1.x < 0.0) {
      d1 = rotate_270(d1), d2 = rotate_270(d2), d3 = rotate_270(d3);
    } else if (d1.y < 0.0) {
      d1 = rotate_90(d1), d2 = rotate_90(d2), d3 = rotate_90(d3);
    }
    int c2 = sign_class(d2), c3 = sign_class(d3);
    bool forward = false;  // restart with (d2 d3 d1), else with (d3 d1 d2)
    switch (c2) {
      case 1:
        if (c3 == 1) return (t(d1, d2) && t(d2, d3)) || (t(d2, d3) && t(d3, d1)) || (t(d3, d1) && t(d1, d2));
        return t(d1, d2);
      case 2:
        if (c3 == 3 || c3 == 4) return false;
        forward = c3 == 2;
        break;
      case 3:
        if (c3 == 2) return true;
        if (c3 == 4) return false;
        forward = c3 == 3;
        break;
      default:
        if (c3 == 2 || c3 == 3) return true;
        forward = c3 == 4;
        break;
    }
    // Shifting the three cyclically keeps their sense. The restart puts two directions of one
    // quadrant first, so the next round finds d2 in quadrant 1 and returns.
    D2 a = d1, b = d2, c = d3;
    if (forward)
      d1 = b, d2 = c, d3 = a;
    else
      d1 = c, d2 = a, d3 = b;
  }
  caldrakit::fuck_up();
}

}  // namespace

bool point_inside_triangle_p(D2 v, D2 a, D2 b, D2 c) {
  // Finds which way the corners run, so either order is accepted. The point must then lie strictly
  // between the two sides at each corner, so one on a side is outside.
  if (clockwise_angle_p(b - a, c - b, a - b))
    return clockwise_angle_p(b - a, v - a, c - a) && clockwise_angle_p(c - b, v - b, a - b) &&
           clockwise_angle_p(a - c, v - c, b - c);
  return clockwise_angle_p(c - a, v - a, b - a) && clockwise_angle_p(a - b, v - b, c - b) &&
         clockwise_angle_p(b - c, v - c, a - c);
}

bool point_touches_polygon_p(D2 a, const Shape& s, double t) {
  for (const Seg& e : s.edges)
    if (point_touches_line_segment_p(a, e, t)) return true;
  return false;
}

bool point_inside_polygon_p(D2 a, const Shape& s, double t) {
  bool inside = false;
  for (const Triangle2& tri : s.triangulation())
    if (point_inside_triangle_p(a, tri[0], tri[1], tri[2])) {
      inside = true;
      break;
    }
  // A point within t of the outline counts as touching, not inside.
  return inside && !point_touches_polygon_p(a, s, t);
}

bool polygons_cross_p(const Shape& a, const Shape& b, double t, double crossing_tolerance) {
  for (const Seg& e : a.edges)
    for (const Seg& f : b.edges)
      if (line_segments_cross_p(e, f, t, crossing_tolerance)) return true;
  auto mid = [](const Seg& e) { return D2{0.5 * (e.p.x + e.q.x), 0.5 * (e.p.y + e.q.y)}; };
  // Catches a polygon lying within the other, where no edges cross.
  for (const Seg& e : a.edges)
    if (point_inside_polygon_p(mid(e), b, t)) return true;
  for (const Seg& e : b.edges)
    if (point_inside_polygon_p(mid(e), a, t)) return true;
  // What remains is a crossing only if every vertex of each touches the other: two identical
  // squares cross by this rule, two squares sharing one side do not.
  for (D2 p : a.v)
    if (!point_touches_polygon_p(p, b, t)) return false;
  for (D2 p : b.v)
    if (!point_touches_polygon_p(p, a, t)) return false;
  return true;
}

}  // namespace detail

using detail::Shape;

std::vector<LineSegment> polygon_to_line_segments(const Polygon& polygon) {
  std::vector<LineSegment> out;
  for (std::size_t k = 0; k < polygon.size(); ++k)
    out.emplace_back(polygon[k], polygon[(k + 1) % polygon.size()]);
  return out;
}

std::vector<LineSegment> polygons_to_line_segments(const PolygonFrame& polygons) {
  std::vector<LineSegment> out;
  for (const Polygon& p : polygons)
    for (const LineSegment& l : polygon_to_line_segments(p)) out.push_back(l);
  return out;
}

bool point_touches_polygon_p(const Point& a, const Polygon& polygon, double t) {
  return detail::point_touches_polygon_p(detail::d2(a), Shape(polygon), t);
}

double contact_orthogonality(const Contact& c) {
  detail::Seg l1 = detail::seg(c.l1), l2 = detail::seg(c.l2);
  // Zero for parallel edges and greatest at right angles. It is not divided by the lengths, so
  // longer edges weigh more.
  return detail::dot(l1.q - l1.p, detail::orthogonal(l2.q - l2.p));
}

ContactList contacts(const Polygon& a, const Polygon& b, int i, int j, double t, bool fast) {
  // The working list, latest found first.
  ContactList working;
  Shape sa(a), sb(b);
  for (std::size_t ea = 0; ea < sa.edges.size(); ++ea)
    for (std::size_t eb = 0; eb < sb.edges.size(); ++eb) {
      const detail::Seg &e = sa.edges[ea], &f = sb.edges[eb];
      // Nearly parallel edges can meet within t while their lines have no usable common point, so
      // both tests must pass before the point is computed.
      if (!detail::line_segments_intersect_p(e, f, t) || !detail::lines_intersect_p(e, f)) continue;
      LineSegment le(a[ea], a[(ea + 1) % a.size()]), lf(b[eb], b[(eb + 1) % b.size()]);
      working.push_back(Contact{point_of_intersection_of_line_segments(le, lf, t), le, lf, i, j});
    }
  std::reverse(working.begin(), working.end());
  // Classes of equal points in the order of their earliest member; from each
  // the contact of greatest orthogonality, the last among equals.
  ContactList out;
  std::vector<double> best;
  for (const Contact& c : working) {
    double o = contact_orthogonality(c);
    // Points are matched exactly, without the tolerance, so two that differ in the last bit form
    // separate classes.
    std::size_t k = 0;
    while (k < out.size() && !(out[k].p.x == c.p.x && out[k].p.y == c.p.y)) ++k;
    if (k == out.size()) {
      out.push_back(c);
      best.push_back(o);
    } else if (!(best[k] > o)) {
      // Reached on ties too: orthogonalities 3, 5, 5 leave the third contact.
      out[k] = c;
      best[k] = o;
    }
  }
  // The fast mode still scans all edge pairs; it only cuts the answer to the first class.
  if (fast && out.size() > 1) out.resize(1);
  return out;
}

namespace {
// A NaN fails the comparison and an infinity exceeds the bound, so both are refused.
bool coordinate_in_range(const caldrakit::Num& c) { return std::fabs(c.v) <= max_polygon_coordinate; }
}  // namespace

// Goes through doubles as Shape::triangulation does, so the answer here holds for the
// triangulation made there.
bool polygon_triangulable_p(const Polygon& polygon) {
  caldrakit::Polygon p;
  p.reserve(polygon.size());
  for (const caldrakit::Point& a : polygon) p.push_back(detail::point(detail::d2(a)));
  return detail::triangulation_if_any(p).has_value();
}

void check_polygons(const PolygonFrame& polygons) {
  for (const Polygon& p : polygons)
    for (const Point& v : p)
      if (!coordinate_in_range(v.x) || !coordinate_in_range(v.y))
        caldrakit::panic("Some polygon has a coordinate that is not a finite number within 1e12: ~s",
                         caldrakit::polygon_to_value(p));
  // The wrap also refuses a polygon that repeats its first vertex at the end, and one with a
  // single vertex.
  for (const Polygon& p : polygons)
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k] == p[(k + 1) % p.size()]) caldrakit::panic("Some polygon has a zero-length edge: ~s", caldrakit::polygon_to_value(p));
}

ContactList all_contacts(const PolygonFrame& polygons, double tolerance, bool fast) {
  check_polygons(polygons);
  ContactList out;
  int n = int(polygons.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      ContactList pair = contacts(polygons[std::size_t(i)], polygons[std::size_t(j)], i, j, tolerance, fast);
      // Each pair goes in front of the earlier ones: three polygons give the contacts of (1,2),
      // then (0,2), then (0,1).
      out.insert(out.begin(), pair.begin(), pair.end());
    }
  return out;
}

bool point_inside_polygon_p(const Point& a, const Polygon& polygon, double t) {
  return detail::point_inside_polygon_p(detail::d2(a), Shape(polygon), t);
}

bool polygons_cross_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance) {
  return detail::polygons_cross_p(Shape(a), Shape(b), t, crossing_tolerance);
}

bool polygons_touch_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance) {
  Shape sa(a), sb(b);
  if (detail::polygons_cross_p(sa, sb, t, crossing_tolerance)) return false;
  for (const detail::Seg& e : sa.edges)
    for (const detail::Seg& f : sb.edges)
      if (detail::point_touches_line_segment_p(e.p, f, t) || detail::point_touches_line_segment_p(e.q, f, t) ||
          detail::point_touches_line_segment_p(f.p, e, t) || detail::point_touches_line_segment_p(f.q, e, t))
        return true;
  return false;
}

namespace {
bool shapes_touch_at_non_corner_p(const Shape& sa, const Shape& sb, double t, double crossing_tolerance) {
  if (detail::polygons_cross_p(sa, sb, t, crossing_tolerance)) return false;
  auto touches = [t](const Shape& edges, const Shape& vertices) {
    std::size_t m = vertices.v.size();
    for (const detail::Seg& e : edges.edges)
      for (std::size_t k = 0; k < m; ++k)
        if (detail::polygon_endpoint_touches_at_non_corner_p(vertices.v[k], vertices.v[(k + m - 1) % m],
                                                            vertices.v[(k + 1) % m], e, t))
          return true;
    return false;
  };
  // Both directions are needed, since a vertex of either polygon may rest on an edge of the other.
  return touches(sa, sb) || touches(sb, sa);
}
}  // namespace

bool polygons_touch_at_non_corner_p(const Polygon& a, const Polygon& b, double t, double crossing_tolerance) {
  return shapes_touch_at_non_corner_p(Shape(a), Shape(b), t, crossing_tolerance);
}

// Makes one Shape per polygon, in frame order, so indices match the frame and each triangulation
// is made at most once. The crossing tolerance is fixed here; t is given per question.
PolygonShapes::PolygonShapes(const PolygonFrame& polygons, double crossing_tolerance)
    : crossing_tolerance_(crossing_tolerance) {
  shapes_.reserve(polygons.size());
  for (const Polygon& p : polygons) shapes_.emplace_back(p);
}

PolygonShapes::~PolygonShapes() = default;

std::size_t PolygonShapes::size() const { return shapes_.size(); }

bool PolygonShapes::cross_p(std::size_t a, std::size_t b, double t) const {
  return detail::polygons_cross_p(shapes_[a], shapes_[b], t, crossing_tolerance_);
}

bool PolygonShapes::touch_at_non_corner_p(std::size_t a, std::size_t b, double t) const {
  return shapes_touch_at_non_corner_p(shapes_[a], shapes_[b], t, crossing_tolerance_);
}

}  // namespace marlib
