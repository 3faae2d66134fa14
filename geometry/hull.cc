/*
 * Finds the outline of a set of points by walking from corner to corner, each time taking the
 * first direction met when turning from the edge just walked. convex_walk goes to the farthest
 * point in that direction; concave_walk takes steps no longer than d and may not cross its own
 * path. Both walks yield indices rather than points, so the typed forms can return points and the
 * Value forms the caller's own values.
 */
#include "geometry/hull.h"

#include <deque>

#include "core/error.h"
#include "geometry/line_segment.h"
#include "geometry/vectors.h"

namespace caldrakit {

namespace {

using Indices = std::vector<std::size_t>;

// minp: each later element replaces the candidate when keep(candidate, x)
// is false.
template <class Keep>
std::size_t minp(const Indices& l, Keep keep) {
  // There must be a first element to start from, so callers pass lists that are not empty.
  if (l.empty()) fuck_up();
  std::size_t m = l[0];
  for (std::size_t k = 1; k < l.size(); ++k)
    if (!keep(m, l[k])) m = l[k];
  return m;
}

Indices all_indices(std::size_t n) {
  Indices out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

std::size_t start_point(const std::vector<Point>& pts) {
  // Lowest y wins, then largest x: of (0, 0), (4, 0) and (2, 3) the start is (4, 0). Among
  // duplicates the last one is taken.
  return minp(all_indices(pts.size()), [&](std::size_t m, std::size_t x) {
    return pts[m].y < pts[x].y || (pts[m].y == pts[x].y && pts[m].x > pts[x].x);
  });
}

// The first direction met turning clockwise from u at c.
std::size_t sweep(const std::vector<Point>& pts, const Indices& candidates, const Point& c, const Point& u) {
  return minp(candidates, [&](std::size_t a, std::size_t b) {
    // A point lying in direction u itself is the last choice, since taking it would turn the walk
    // straight back along the edge it came by.
    return same_angle_p(pts[b] - c, u) ||
           (!same_angle_p(pts[a] - c, u) && clockwise_or_same_angle_p(u, pts[a] - c, pts[b] - c));
  });
}

std::deque<std::size_t> convex_walk(const std::vector<Point>& pts) {
  std::deque<std::size_t> w;
  if (pts.empty()) return w;
  std::size_t p0 = start_point(pts);
  w.push_front(p0);
  bool all_same = true;
  for (const Point& p : pts)
    if (!v_equal(p, pts[p0])) all_same = false;
  // Coinciding points leave no direction to walk in, so the hull is that one point.
  if (all_same) return w;
  Indices all = all_indices(pts.size());
  Point c = pts[p0], u(Num(1), Num(0));
  // Every step but the last adds a new corner.
  for (std::size_t steps = 0; steps <= pts.size(); ++steps) {
    Point e = pts[sweep(pts, all, c, u)];
    Indices along;
    for (std::size_t i : all)
      if (same_angle_p(pts[i] - c, e - c)) along.push_back(i);
    // Taking the farthest point on the ray keeps points inside an edge from becoming corners: from
    // (4, 0), (0, 0) is chosen over (2, 0).
    std::size_t next = minp(along, [&](std::size_t m, std::size_t x) {
      return distance(c, pts[m]) >= distance(c, pts[x]);
    });
    // Compared by position, not index, because a duplicate of the start point may be the one
    // reached.
    if (v_equal(pts[next], pts[p0])) return w;
    // Corners go in at the front, so the result lists the last corner first and the start point
    // last.
    w.push_front(next);
    // u points from the new corner back to the old one, which is where the next sweep starts
    // turning.
    u = c - pts[next];
    c = pts[next];
  }
  panic("CONVEX-HULL: walk does not return to its start point");
}

std::deque<std::size_t> concave_walk(const std::vector<Point>& pts, Num d) {
  std::deque<std::size_t> w;
  if (pts.empty()) return w;
  std::size_t p0 = start_point(pts);
  w.push_front(p0);
  bool isolated = true;
  for (const Point& p : pts)
    if (!(distance(p, pts[p0]) > d) && !v_equal(p, pts[p0])) isolated = false;
  // With no other position within d the walk cannot take a step, and the start point alone is the
  // hull.
  if (isolated) return w;
  Point c = pts[p0], u(Num(1), Num(0));
  // Points are not used up and the walk may pass one again, so the bound is larger than the number
  // of points.
  std::size_t limit = pts.size() * pts.size() + 1;
  bool closed = false;
  for (std::size_t steps = 0; steps <= limit && !closed; ++steps) {
    Indices candidates;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (distance(c, pts[i]) > d) continue;
      LineSegment s(c, pts[i]);
      bool crosses = false;
      // Starts at k = 1 because the newest edge, w[0] to w[1], ends at c and would touch every
      // segment drawn from there.
      for (std::size_t k = 1; k + 1 < w.size() && !crosses; ++k)
        crosses = cross_p(s, LineSegment(pts[w[k]], pts[w[k + 1]]));
      if (!crosses) candidates.push_back(i);
    }
    Point e = pts[sweep(pts, candidates, c, u)];
    Indices near;
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (!v_equal(pts[i], c) && !(distance(c, pts[i]) > d) && same_angle_p(pts[i] - c, e - c)) near.push_back(i);
    // Leaves closed false, so a walk with nowhere to go ends in the panic below.
    if (near.empty()) break;
    // The nearest point on the ray is taken here, unlike in convex_walk, which keeps steps short;
    // the extra points on straight runs are removed afterwards.
    std::size_t next = minp(near, [&](std::size_t m, std::size_t x) {
      return distance(c, pts[m]) <= distance(c, pts[x]);
    });
    if (v_equal(pts[next], pts[p0])) {
      closed = true;
      break;
    }
    w.push_front(next);
    u = c - pts[next];
    c = pts[next];
  }
  if (!closed) panic("CONCAVE-HULL: walk does not return to its start point");
  // Straighten: drop the middle of three elements in one direction.
  std::size_t current = 0;
  while (current + 2 < w.size()) {
    const Point &first = pts[w[current]], &second = pts[w[current + 1]], &third = pts[w[current + 2]];
    // After an erase current stays put, so a run such as (0, 0), (1, 0), (2, 0), (3, 0) shrinks to
    // its two ends. The first and last elements of w are never dropped.
    if (same_angle_p(second - first, third - second))
      w.erase(w.begin() + std::ptrdiff_t(current + 1));
    else
      ++current;
  }
  return w;
}

std::vector<Point> points_of(const std::vector<Point>& pts, const std::deque<std::size_t>& w) {
  std::vector<Point> out;
  for (std::size_t i : w) out.push_back(pts[i]);
  return out;
}

Value values_of(const std::vector<Value>& values, const std::deque<std::size_t>& w) {
  std::vector<Value> out;
  for (std::size_t i : w) out.push_back(values[i]);
  return list_from(out);
}

std::vector<Point> typed_points(const std::vector<Value>& values) {
  std::vector<Point> out;
  for (const Value& v : values) out.push_back(point_from_value(v));
  return out;
}

}  // namespace

std::vector<Point> convex_hull(const std::vector<Point>& points) { return points_of(points, convex_walk(points)); }

std::vector<Point> concave_hull(const std::vector<Point>& points, Num d) {
  return points_of(points, concave_walk(points, d));
}

Value convex_hull(const Value& points) {
  std::vector<Value> values = list_to_vector(points);
  // typed_points keeps the order of values, so the indices from the walk fit both lists.
  return values_of(values, convex_walk(typed_points(values)));
}

Value concave_hull(const Value& points, const Value& d) {
  std::vector<Value> values = list_to_vector(points);
  return values_of(values, concave_walk(typed_points(values), num_from_value(d)));
}

}  // namespace caldrakit
