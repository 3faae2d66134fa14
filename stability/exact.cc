/*
 * Decides the order of directions around a point by sign classes and cross products, without
 * computing angles, and builds triangulation and area on those decisions. The turn and
 * inside-triangle tests both reduce to one clockwise test on three directions. Triangulation uses
 * them to cut corners off a counterclockwise polygon (y pointing up), and the area is the sum over
 * the resulting triangles. Comparisons are exact, with no tolerance.
 */
#include "stability/detail/exact.h"

#include "core/error.h"

namespace marlib::detail {

// The cross product of u and v; a zero vector is parallel to everything.
bool parallel_p(D2 u, D2 v) { return (0.0 - u.y) * v.x + u.x * v.y == 0.0; }

bool same_angle_p(D2 u, D2 v) {
  if (u.x == 0.0 && u.y == 0.0) return true;
  if (v.x == 0.0 && v.y == 0.0) return true;
  // Parallel vectors may still point opposite ways, as (1, 0) and (-1, 0) do; the differing sign
  // rules those out before the cross product is looked at.
  if ((u.x < 0.0) != (v.x < 0.0)) return false;
  if ((u.y < 0.0) != (v.y < 0.0)) return false;
  return parallel_p(u, v);
}

namespace {

// Sign classes: I (x >= 0, y >= 0), II (x < 0, y >= 0), III (x < 0, y < 0),
// IV (x >= 0, y < 0).
int sign_class(D2 v) {
  if (v.x < 0.0) return v.y < 0.0 ? 3 : 2;
  return v.y < 0.0 ? 4 : 1;
}
D2 rotate_90(D2 v) { return D2{0.0 - v.y, v.x}; }
D2 rotate_180(D2 v) { return D2{0.0 - v.x, 0.0 - v.y}; }
D2 rotate_270(D2 v) { return D2{v.y, 0.0 - v.x}; }

// Whether d1, d2, d3 follow each other clockwise around the origin. Quarter turns bring d1 into
// class I, and the classes of d2 and d3 then often decide alone. For (0,-1), (-1,0), (0,1) the
// turn gives (1,0), (0,-1), (-1,0), classes I, IV and II, which is true. Otherwise the three are
// renamed cyclically, which does not change the answer. Strict refuses equal directions.
template <bool Strict>
bool angle_test(D2 d1, D2 d2, D2 d3) {
  // For two directions in class I, t holds when s lies at the larger angle, so going from s to u
  // is clockwise.
  auto t = [](D2 s, D2 u) { return Strict ? s.y * u.x > s.x * u.y : s.y * u.x >= s.x * u.y; };
  // The class table restarts at most once; more turns would be a fault.
  for (int turn = 0; turn < 4; ++turn) {
    if (d1.x < 0.0 && d1.y < 0.0) {
      d1 = rotate_180(d1), d2 = rotate_180(d2), d3 = rotate_180(d3);
    } else if (d1.x < 0.0) {
      d1 = rotate_270(d1), d2 = rotate_270(d2), d3 = rotate_270(d3);
    } else if (d1.y < 0.0) {
      d1 = rotate_90(d1), d2 = rotate_90(d2), d3 = rotate_90(d3);
    }
    int c2 = sign_class(d2), c3 = sign_class(d3);
    bool forward = false;  // restart with (d2 d3 d1)
    bool backward = false;  // restart with (d3 d1 d2)
    switch (c2) {
      case 1:
        // With all three in one quadrant, the angles must fall along one of the three cyclic
        // orders.
        if (c3 == 1) return (t(d1, d2) && t(d2, d3)) || (t(d2, d3) && t(d3, d1)) || (t(d3, d1) && t(d1, d2));
        return t(d1, d2);
      case 2:
        if (c3 == 3 || c3 == 4) return false;
        (c3 == 2 ? forward : backward) = true;
        break;
      case 3:
        if (c3 == 2) return true;
        if (c3 == 4) return false;
        (c3 == 3 ? forward : backward) = true;
        break;
      default:
        if (c3 == 2 || c3 == 3) return true;
        (c3 == 4 ? forward : backward) = true;
        break;
    }
    D2 a = d1, b = d2, c = d3;
    if (forward)
      d1 = b, d2 = c, d3 = a;
    else
      d1 = c, d2 = a, d3 = b;
  }
  caldrakit::fuck_up();
}

}  // namespace

bool clockwise_angle_p(D2 d1, D2 d2, D2 d3) { return angle_test<true>(d1, d2, d3); }
bool clockwise_or_same_angle_p(D2 d1, D2 d2, D2 d3) { return angle_test<false>(d1, d2, d3); }

// True for a right turn at b: the direction b to c must come clockwise after a to b and before its
// reverse. Collinear points give false.
bool clockwise_p(D2 a, D2 b, D2 c) { return clockwise_angle_p(b - a, c - b, a - b); }

// The triangle may have either orientation. At each corner v must lie strictly between the two
// sides, so a point on an edge or corner is not inside.
bool point_inside_triangle_p(D2 v, D2 a, D2 b, D2 c) {
  if (clockwise_p(a, b, c))
    return clockwise_angle_p(b - a, v - a, c - a) && clockwise_angle_p(c - b, v - b, a - b) &&
           clockwise_angle_p(a - c, v - c, b - c);
  return clockwise_angle_p(c - a, v - a, b - a) && clockwise_angle_p(a - b, v - b, c - b) &&
         clockwise_angle_p(b - c, v - c, a - c);
}

bool point_on_line_segment_p(D2 point, D2 p, D2 q) {
  // The box cuts the line down to the segment, ends included.
  return parallel_p(q - p, point - p) && std::fmin(p.x, q.x) <= point.x && point.x <= std::fmax(p.x, q.x) &&
         std::fmin(p.y, q.y) <= point.y && point.y <= std::fmax(p.y, q.y);
}

std::vector<Triangle> triangulate(const std::vector<D2>& polygon) {
  std::vector<Triangle> out;
  std::vector<D2> l = polygon;
  std::size_t idle_turns = 0;
  for (;;) {
    std::size_t n = l.size();
    if (n == 0) return out;
    if (n == 1) {
      out.push_back({l[0], l[0], l[0]});
      return out;
    }
    D2 first = l[0], second = l[1];
    if (first == second) {
      l.erase(l.begin());
      idle_turns = 0;
      continue;
    }
    if (n == 2) {
      out.push_back({second, first, first});
      return out;
    }
    D2 third = l[2];
    // The second vertex lies on a straight run, or equals the third, and can go without a
    // triangle.
    if (same_angle_p(second - first, third - second)) {
      l.erase(l.begin() + 1);
      idle_turns = 0;
      continue;
    }
    // The boundary folds back at the second vertex; this spike leaves a flat triangle.
    if (same_angle_p(second - first, second - third)) {
      out.push_back({third, second, first});
      l.erase(l.begin() + 1);
      idle_turns = 0;
      continue;
    }
    if (clockwise_p(third, second, first)) {
      bool obstacle = false;
      for (std::size_t k = 3; k < n && !obstacle; ++k) {
        D2 v = l[k];
        // The inside test is strict, so vertices on the two outer edges are tested separately. A
        // later vertex equal to first or third does not block by lying on the edge it ends.
        obstacle = point_inside_triangle_p(v, third, second, first) ||
                   (!(v == first) && point_on_line_segment_p(v, first, second)) ||
                   (!(v == third) && point_on_line_segment_p(v, second, third));
      }
      if (!obstacle) {
        out.push_back({third, second, first});
        l.erase(l.begin() + 1);
        idle_turns = 0;
        continue;
      }
    }
    // By now each remaining vertex has been the middle one without being removed, so further turns
    // would repeat the same tests.
    if (++idle_turns > n) caldrakit::panic("Cannot triangulate a polygon whose vertices are not in order");
    l.push_back(first);
    l.erase(l.begin());
  }
}

// Sides 3, 4, 5 give s = 6 and a product of 6*3*2*1 = 36, so the area is 6.
double hero(D2 a, D2 b, D2 c) {
  double d1 = distance(a, b), d2 = distance(b, c), d3 = distance(c, a);
  double s = (d1 + (d2 + d3)) / 2;
  double product = s * ((s - d1) * ((s - d2) * (s - d3)));
  // Rounding can make the product of a nearly flat triangle (a spike)
  // slightly negative; its area is then zero, not NaN.
  return product > 0.0 ? std::sqrt(product) : 0.0;
}

double area_of_polygon(const std::vector<D2>& polygon) {
  double area = 0.0;
  for (const Triangle& t : triangulate(polygon)) area = area + hero(t[0], t[1], t[2]);
  return area;
}

}  // namespace marlib::detail
