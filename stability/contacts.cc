#include "stability/contacts.h"

#include <algorithm>

#include "core/error.h"
#include "stability/detail/shapes.h"
#include "stability/stable.h"
#include "stability/tolerance.h"

namespace marlib {

namespace detail {

Shape::Shape(const caldrakit::Polygon& polygon) {
  v.reserve(polygon.size());
  for (const auto& p : polygon) v.push_back(d2(p));
  edges.reserve(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) edges.push_back(Seg{v[k], v[(k + 1) % v.size()]});
}

const std::vector<Triangle>& Shape::triangulation() const {
  if (!triangles) triangles = triangulate(v);
  return *triangles;
}

bool point_touches_polygon_p(D2 a, const Shape& s, double t) {
  for (const Seg& e : s.edges)
    if (point_touches_line_segment_p(a, e, t)) return true;
  return false;
}

bool point_inside_polygon_p(D2 a, const Shape& s, double t) {
  bool inside = false;
  for (const Triangle& tri : s.triangulation())
    if (point_inside_triangle_p(a, tri[0], tri[1], tri[2])) {
      inside = true;
      break;
    }
  return inside && !point_touches_polygon_p(a, s, t);
}

bool polygons_cross_p(const Shape& a, const Shape& b, double t, double crossing_tolerance) {
  for (const Seg& e : a.edges)
    for (const Seg& f : b.edges)
      if (line_segments_cross_p(e, f, t, crossing_tolerance)) return true;
  auto mid = [](const Seg& e) { return D2{0.5 * (e.p.x + e.q.x), 0.5 * (e.p.y + e.q.y)}; };
  for (const Seg& e : a.edges)
    if (point_inside_polygon_p(mid(e), b, t)) return true;
  for (const Seg& e : b.edges)
    if (point_inside_polygon_p(mid(e), a, t)) return true;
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
  return detail::dot(l1.q - l1.p, detail::orthogonal(l2.q - l2.p));
}

ContactList contacts(const Polygon& a, const Polygon& b, int i, int j, double t) {
  // The working list, latest found first.
  ContactList working;
  Shape sa(a), sb(b);
  for (std::size_t ea = 0; ea < sa.edges.size(); ++ea)
    for (std::size_t eb = 0; eb < sb.edges.size(); ++eb) {
      const detail::Seg &e = sa.edges[ea], &f = sb.edges[eb];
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
    std::size_t k = 0;
    while (k < out.size() && !(out[k].p.x == c.p.x && out[k].p.y == c.p.y)) ++k;
    if (k == out.size()) {
      out.push_back(c);
      best.push_back(o);
    } else if (!(best[k] > o)) {
      out[k] = c;
      best[k] = o;
    }
  }
  if (fast_p && out.size() > 1) out.resize(1);
  return out;
}

void check_polygons(const PolygonFrame& polygons) {
  for (const Polygon& p : polygons)
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k] == p[(k + 1) % p.size()]) caldrakit::panic("Some polygon has a zero-length edge: ~s", caldrakit::polygon_to_value(p));
}

ContactList all_contacts(const PolygonFrame& polygons, double tolerance) {
  check_polygons(polygons);
  ContactList out;
  int n = int(polygons.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      ContactList pair = contacts(polygons[std::size_t(i)], polygons[std::size_t(j)], i, j, tolerance);
      out.insert(out.begin(), pair.begin(), pair.end());
    }
  return out;
}

bool point_inside_polygon_p(const Point& a, const Polygon& polygon, double t) {
  return detail::point_inside_polygon_p(detail::d2(a), Shape(polygon), t);
}

bool polygons_cross_p(const Polygon& a, const Polygon& b, double t) {
  return detail::polygons_cross_p(Shape(a), Shape(b), t, epsilon2);
}

bool polygons_touch_p(const Polygon& a, const Polygon& b, double t) {
  Shape sa(a), sb(b);
  if (detail::polygons_cross_p(sa, sb, t, epsilon2)) return false;
  for (const detail::Seg& e : sa.edges)
    for (const detail::Seg& f : sb.edges)
      if (detail::point_touches_line_segment_p(e.p, f, t) || detail::point_touches_line_segment_p(e.q, f, t) ||
          detail::point_touches_line_segment_p(f.p, e, t) || detail::point_touches_line_segment_p(f.q, e, t))
        return true;
  return false;
}

bool polygons_touch_at_non_corner_p(const Polygon& a, const Polygon& b, double t) {
  Shape sa(a), sb(b);
  if (detail::polygons_cross_p(sa, sb, t, epsilon2)) return false;
  auto touches = [t](const Shape& edges, const Shape& vertices) {
    std::size_t m = vertices.v.size();
    for (const detail::Seg& e : edges.edges)
      for (std::size_t k = 0; k < m; ++k)
        if (detail::polygon_endpoint_touches_at_non_corner_p(vertices.v[k], vertices.v[(k + m - 1) % m],
                                                            vertices.v[(k + 1) % m], e, t))
          return true;
    return false;
  };
  return touches(sa, sb) || touches(sb, sa);
}

}  // namespace marlib
