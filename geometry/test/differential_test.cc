// The typed code against the generic arithmetic of the value runtime: on the
// same fixtures both give the same text, byte for byte.  Where a generic
// form is itself built on the value arithmetic it is the reference; where it
// calls the typed code, the reference is the operation's definition written
// here in the value arithmetic (add, sub, mul, div, sqrt, the comparisons).
#include <cmath>

#include "geometry/line_segment.h"
#include "geometry/matrix.h"
#include "geometry/polygon.h"
#include "geometry/test/test_util.h"
#include "geometry/vectors.h"

namespace geomtest {
namespace {

// Texts compared byte for byte, so zeros keep their signs: an exact zero has
// none, a float zero has one.
std::string t(const Value& v) { return w(v); }

// The definitions, in the value arithmetic.
namespace generic {

// Writes each line as normal · point = constant and solves the pair through the inverse matrix; a
// singular matrix means no single crossing and gives #F. For (0 0)-(2 2) and (0 2)-(2 0) the
// normals are (−2 2) and (2 2), the constants 0 and 4, and the solution is (1 1).
Value intersection_point(const Value& l1, const Value& l2) {
  auto normal = [](const Value& l) { return make_vector({sub(y(p(l)), y(q(l))), sub(x(q(l)), x(p(l)))}); };
  auto constant = [](const Value& l) {
    return add(mul(sub(y(p(l)), y(q(l))), x(p(l))), mul(sub(x(q(l)), x(p(l))), y(p(l))));
  };
  Value inverse = invert_matrix(make_vector({normal(l1), normal(l2)}));
  if (!inverse.truthy()) return kFalse;
  return m_times_v(inverse, make_vector({constant(l1), constant(l2)}));
}

// Both ends of each segment are tested against the direction of the other, so the answer does not
// rest on one segment's direction alone and is the same with the arguments swapped.
bool collinear_p(const Value& l1, const Value& l2) {
  const Value &p1 = p(l1), &q1 = q(l1), &p2 = p(l2), &q2 = q(l2);
  return parallel_p(v_(q1, p1), v_(p2, p1)) && parallel_p(v_(q1, p1), v_(q2, p1)) &&
         parallel_p(v_(q2, p2), v_(p1, p2)) && parallel_p(v_(q2, p2), v_(q1, p2));
}

// Being parallel only puts the point on the infinite line; the inclusive ranges then keep it
// between the ends. Both coordinates are needed, because a vertical segment has a single x and
// only y can rule a point out. For (0 0)-(2 2), the point (3 3) passes the first test and fails at
// 3 ≤ 2.
bool point_on_line_segment_p(const Value& a, const Value& l) {
  const Value &b = p(l), &c = q(l);
  return parallel_p(v_(c, b), v_(a, b)) && num_le(min_number(x(b), x(c)), x(a)) &&
         num_le(x(a), max_number(x(b), x(c))) && num_le(min_number(y(b), y(c)), y(a)) &&
         num_le(y(a), max_number(y(b), y(c)));
}

// A zero vector counts as having the same angle as any other. Otherwise the signs must agree
// before the parallel test, since parallel alone would also accept opposite directions: (1 2) and
// (−1 −2) are parallel but differ in sign.
bool same_angle_p(const Value& u, const Value& v) {
  if (zero_p(x(u)) && zero_p(y(u))) return true;
  if (zero_p(x(v)) && zero_p(y(v))) return true;
  Value zero(0);
  // Only strictly negative components count as negative, so 0, 0. and -0. fall on the same side.
  if (num_lt(x(u), zero) != num_lt(x(v), zero) || num_lt(y(u), zero) != num_lt(y(v), zero)) return false;
  return parallel_p(u, v);
}

// p2 and q2 strictly on opposite sides of the line through l1, and p1 and
// q1 of the line through l2: the proper crossing the angle tests amount to.
bool cross_p(const Value& l1, const Value& l2) {
  // Reducing the cross product to −1, 0 or 1 makes the products below negative only for strictly
  // opposite sides; an end lying on the line gives 0 and so no crossing. It also keeps tiny cross
  // products from underflowing when multiplied.
  auto side = [](const Value& l, const Value& a) {
    double c = number_value(cross_2d(v_(q(l), p(l)), v_(a, p(l))));
    return c > 0.0 ? 1 : c < 0.0 ? -1 : 0;
  };
  return side(l1, p(l2)) * side(l1, q(l2)) < 0 && side(l2, p(l1)) * side(l2, q(l1)) < 0;
}

bool intersect_p(const Value& l1, const Value& l2) {
  // The crossing test is strict, so an end of l1 that touches l2 is caught by the on-segment
  // tests. The generic:: prefix switches off argument-dependent lookup, which would otherwise also
  // consider the library's functions on Value.
  return generic::point_on_line_segment_p(p(l1), l2) || generic::point_on_line_segment_p(q(l1), l2) ||
         generic::cross_p(l1, l2);
}

// Turning clockwise (y up) from d1, d2 strictly before d3, measured with
// angles; equal directions are told exactly.
bool clockwise_angle_p(const Value& d1, const Value& d2, const Value& d3, bool or_same) {
  // A zero cross product alone would also match opposite directions; the positive dot product
  // excludes them.
  auto same = [](const Value& u, const Value& v) {
    return zero_p(cross_2d(u, v)) && number_value(dot(u, v)) > 0.0;
  };
  // Clockwise turn from d1, 0 for d1's own direction and otherwise above 0 and up to a full turn.
  // From (0 1), the direction (4 0.) is pi/2 away; (−1 0) gives pi/2 − pi = −pi/2, which becomes
  // 3·pi/2.
  auto turn = [&](const Value& v) {
    if (same(v, d1)) return 0.0;
    double a = std::atan2(number_value(y(d1)), number_value(x(d1))) - std::atan2(number_value(y(v)), number_value(x(v)));
    return a <= 0.0 ? a + 2 * M_PI : a;
  };
  if (or_same && (same(d2, d1) || same(d2, d3) || same(d1, d3))) return true;
  // Equal directions are settled before angles are compared, because atan2 may round (3 4) and (6
  // 8) differently. When d1 and d3 coincide, turn(d3) is 0 and the strict form is false for every
  // d2.
  if (same(d2, d1) || same(d2, d3)) return false;
  return turn(d2) < turn(d3);
}

// Area from the three side lengths with s as half their sum. Sides 3, 4 and 5 give s = 6 and
// sqrt(6 · 3 · 2 · 1) = 6. The nesting of the products fixes the rounding, which matters when
// texts are compared byte for byte.
Value hero(const Value& a, const Value& b, const Value& c) {
  Value d1 = distance(a, b), d2 = distance(b, c), d3 = distance(c, a);
  Value s = div(add(d1, add(d2, d3)), Value(2));
  return sqrt_value(mul(s, mul(sub(s, d1), mul(sub(s, d2), sub(s, d3)))));
}

// Adds the edges from the last one back to the first and the closing edge at the end, since
// another order could round differently. Fewer than two vertices give the exact 0; two vertices
// count their edge both ways, so (0 0), (2 0) gives 4.
Value perimeter_of_polygon(const std::vector<Value>& v) {
  std::size_t n = v.size();
  if (n < 2) return Value(0);
  Value sum = distance(v[n - 2], v[n - 1]);
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping into
  // the body; with n = 2 the body never runs.
  for (std::size_t i = n - 2; i-- > 0;) sum = add(distance(v[i], v[i + 1]), sum);
  return add(distance(v[n - 1], v[0]), sum);
}

// Over geometry's ear clipping (its triangles are the polygon's own
// vertices), the areas added from the first triangle on.
Value area_of_polygon(const Polygon& polygon) {
  Value area(0);
  bool first = true;
  for (const Triangle& tri : triangulate(polygon)) {
    Value h = generic::hero(point_to_value(tri[0]), point_to_value(tri[1]), point_to_value(tri[2]));
    // The first area is taken as it is, and the exact 0 remains only when there are no triangles.
    area = first ? h : add(area, h);
    first = false;
  }
  return area;
}

}  // namespace generic

// Mixes exact integers, floats, both float zeros and the zero vector, with parallel pairs such as
// (3 4) and (6 8), so that the pairs reach exactness, sign and degenerate cases.
const char* const vector_fixtures[] = {"#(1 2)",   "#(3 4)",  "#(0 1)",  "#(-2 5)",   "#(1.5 2)", "#(0. -3)",
                                       "#(2 0.25)", "#(-1 -1)", "#(6 8)", "#(0.1 0.2)", "#(-0. 2)", "#(2 4)",
                                       "#(0 0)",   "#(4 0.)"};

TEST(Differential, PointOperations) {
  for (const char* a : vector_fixtures) {
    Value va = rd(a);
    Point pa = point_from_value(va);
    EXPECT_EQ(t(point_to_value(rotate_90(pa))), t(rotate_90(va))) << a;
    EXPECT_EQ(t(point_to_value(rotate_180(pa))), t(rotate_180(va))) << a;
    EXPECT_EQ(t(point_to_value(rotate_270(pa))), t(rotate_270(va))) << a;
    EXPECT_EQ(t(num_to_value(magnitude(pa))), t(magnitude(va))) << a;
    EXPECT_EQ(t(num_to_value(magnitude_squared(pa))), t(magnitude_squared(va))) << a;
    // The zero vector has no direction, so unit is compared only for the others; tangent and
    // normal_2d below likewise need distinct end points.
    if (!v_equal(pa, Point(0, 0))) {
      EXPECT_EQ(t(point_to_value(unit(pa))), t(unit(va))) << a;
    }
    for (const char* b : vector_fixtures) {
      Value vb = rd(b);
      Point pb = point_from_value(vb);
      EXPECT_EQ(t(num_to_value(dot(pa, pb))), t(dot(va, vb))) << a << b;
      EXPECT_EQ(t(num_to_value(cross_2d(pa, pb))), t(cross_2d(va, vb))) << a << b;
      EXPECT_EQ(t(point_to_value(v_plus(pa, pb))), t(v_plus(va, vb))) << a << b;
      EXPECT_EQ(t(point_to_value(v_(pa, pb))), t(v_(va, vb))) << a << b;
      // The factor comes from the first fixture's x, so exact, float and signed zero factors are
      // all tried.
      EXPECT_EQ(t(point_to_value(k_times_v(pa.x, pb))), t(k_times_v(x(va), vb))) << a << b;
      EXPECT_EQ(t(num_to_value(distance(pa, pb))), t(distance(va, vb))) << a << b;
      EXPECT_EQ(parallel_p(pa, pb), parallel_p(va, vb)) << a << b;
      EXPECT_EQ(v_equal(pa, pb), v_equal(va, vb)) << a << b;
      LineSegment l(pa, pb);
      Value lv = make_line_segment(va, vb);
      EXPECT_EQ(t(num_to_value(line_segment_length(l))), t(line_segment_length(lv))) << a << b;
      if (!v_equal(pa, pb)) {
        EXPECT_EQ(t(point_to_value(tangent(l))), t(tangent(lv))) << a << b;
        EXPECT_EQ(t(point_to_value(normal_2d(l))), t(normal_2d(lv))) << a << b;
      }
    }
  }
}

TEST(Differential, NumVectorOperations) {
  const char* fixtures[] = {"#(1 2 3)", "#(0.5 -1 4)", "#(2 2 2)", "#(0 0 1.)"};
  for (const char* a : fixtures)
    for (const char* b : fixtures) {
      Value va = rd(a), vb = rd(b);
      NumVector na = num_vector_from_value(va), nb = num_vector_from_value(vb);
      EXPECT_EQ(t(num_vector_to_value(cross(na, nb))), t(cross(va, vb))) << a << b;
      EXPECT_EQ(t(num_to_value(dot(na, nb))), t(dot(va, vb))) << a << b;
      EXPECT_EQ(t(num_to_value(distance_squared(na, nb))), t(distance_squared(va, vb))) << a << b;
      EXPECT_EQ(t(num_vector_to_value(unit(na))), t(unit(va))) << a;
    }
}

TEST(Differential, MatrixOperations) {
  const char* fixtures[] = {"#(#(1 2) #(3 4))",     "#(#(2 1) #(-2 3))",         "#(#(0 1) #(1 0))",
                            "#(#(0.5 2) #(4 1))",   "#(#(1 2) #(2 4))",          "#(#(4 -2) #(1 1))",
                            "#(#(2 0 1) #(1 3 0) #(0 1 5))", "#(#(1 0.25 0) #(0 2 0) #(3 0 1))"};
  for (const char* a : fixtures) {
    Value va = rd(a);
    Matrix ma = matrix_from_value(va);
    EXPECT_EQ(t(num_to_value(determinant(ma))), t(determinant(va))) << a;
    auto inv = invert_matrix(ma);
    // The typed form reports a singular matrix as an empty optional and the generic one as #F;
    // mapping one to the other lets (1 2), (2 4), with determinant 1·4 − 2·2 = 0, be compared as
    // well.
    EXPECT_EQ(inv ? t(matrix_to_value(*inv)) : "#F", t(invert_matrix(va))) << a;
    EXPECT_EQ(t(matrix_to_value(transpose(ma))), t(transpose(va))) << a;
    EXPECT_EQ(t(num_vector_to_value(m_times_v(ma, NumVector(ma.size(), Num(3))))),
              t(m_times_v(va, make_vector(ma.size(), Value(3)))))
        << a;
    for (const char* b : fixtures) {
      Value vb = rd(b);
      Matrix mb = matrix_from_value(vb);
      // The fixtures hold 2 by 2 and 3 by 3 matrices, and sums and products are formed only
      // between equal sizes.
      if (mb.size() != ma.size()) continue;
      EXPECT_EQ(t(matrix_to_value(m_times(ma, mb))), t(m_times(va, vb))) << a << b;
      EXPECT_EQ(t(matrix_to_value(m_plus(ma, mb))), t(m_plus(va, vb))) << a << b;
      EXPECT_EQ(t(matrix_to_value(m_(ma, mb))), t(m_(va, vb))) << a << b;
      EXPECT_EQ(t(matrix_to_value(k_times_m(ma[0][0], mb))), t(k_times_m(matrix_ref(va, 0, 0), vb))) << a << b;
    }
  }
}

// Every pair of fixture points is a segment; every pair of segments is
// tried.
TEST(Differential, SegmentOperations) {
  std::vector<Value> points;
  for (const char* a : vector_fixtures) points.push_back(rd(a));
  std::vector<Value> segments;
  for (const Value& a : points)
    for (const Value& b : points) segments.push_back(make_line_segment(a, b));
  int intersections = 0, signed_zeros = 0;
  for (const Value& l1 : segments) {
    LineSegment s1 = line_segment_from_value(l1);
    for (const Value& a : points)
      EXPECT_EQ(point_on_line_segment_p(point_from_value(a), s1), generic::point_on_line_segment_p(a, l1))
          << w(a) << w(l1);
    for (const Value& l2 : segments) {
      LineSegment s2 = line_segment_from_value(l2);
      std::optional<Point> typed = intersection_point(s1, s2);
      std::string want = w(generic::intersection_point(l1, l2));
      // ASSERT stops the test at the first mismatch, so one broken rule does not report thousands
      // of pairs.
      ASSERT_EQ(typed ? w(point_to_value(*typed)) : "#F", want) << w(l1) << w(l2);
      intersections += bool(typed);
      signed_zeros += want.find("-0.") != std::string::npos;
      EXPECT_EQ(collinear_p(s1, s2), generic::collinear_p(l1, l2)) << w(l1) << w(l2);
      EXPECT_EQ(cross_p(s1, s2), generic::cross_p(l1, l2)) << w(l1) << w(l2);
      EXPECT_EQ(intersect_p(s1, s2), generic::intersect_p(l1, l2)) << w(l1) << w(l2);
    }
  }
  // The fixtures reach the signed zeros of the generic arithmetic.
  EXPECT_GT(intersections, 10000);
  EXPECT_GT(signed_zeros, 100);
}

TEST(Differential, AngleTests) {
  std::vector<Value> directions;
  for (const char* a : vector_fixtures) directions.push_back(rd(a));
  // These add opposites to earlier directions, such as (−3 −4) against (3 4), so half turns and
  // all quadrants occur.
  for (const char* a : {"#(-3 -4)", "#(1 -2)", "#(-1 0)", "#(0 -1)", "#(-6 -8)"}) directions.push_back(rd(a));
  for (const Value& u : directions)
    for (const Value& v : directions) {
      EXPECT_EQ(same_angle_p(point_from_value(u), point_from_value(v)), generic::same_angle_p(u, v)) << w(u) << w(v);
      // A zero vector has no angle to turn from or to, so it is left out of the clockwise tests,
      // though same_angle_p has already been compared with it.
      if (zero_p(x(u)) && zero_p(y(u))) continue;
      for (const Value& d3 : directions) {
        if ((zero_p(x(v)) && zero_p(y(v))) || (zero_p(x(d3)) && zero_p(y(d3)))) continue;
        Point a = point_from_value(u), b = point_from_value(v), c = point_from_value(d3);
        EXPECT_EQ(clockwise_angle_p(a, b, c), generic::clockwise_angle_p(u, v, d3, false)) << w(u) << w(v) << w(d3);
        EXPECT_EQ(clockwise_or_same_angle_p(a, b, c), generic::clockwise_angle_p(u, v, d3, true))
            << w(u) << w(v) << w(d3);
      }
    }
}

TEST(Differential, PolygonMeasures) {
  // The one-point and two-point fixtures exercise the short cases of the perimeter; areas are
  // compared from three vertices on.
  const char* fixtures[] = {"#(#(0 0) #(10 0) #(10 10) #(0 10))", "#(#(0 0) #(3 0) #(3 4))",
                            "#(#(0.5 0) #(4 -1) #(6 2.25) #(1 3))", "#(#(-0. 0) #(1 -3) #(2 0.))",
                            "#(#(5 0) #(2 -6) #(8 -6))",           "#(#(1 1))",
                            "#(#(0 0) #(2 0))"};
  for (const char* f : fixtures) {
    Value v = rd(f);
    Polygon polygon = polygon_from_value(v);
    EXPECT_EQ(w(num_to_value(perimeter_of_polygon(polygon))), w(generic::perimeter_of_polygon(vector_elements(v)))) << f;
    if (polygon.size() >= 3) {
      EXPECT_EQ(w(num_to_value(area_of_polygon(polygon))), w(generic::area_of_polygon(polygon))) << f;
    }
    // Each triangle is also compared alone, so a difference in hero shows apart from the summing.
    for (const Triangle& tri : triangulate(polygon))
      EXPECT_EQ(w(num_to_value(hero(tri[0], tri[1], tri[2]))),
                w(generic::hero(point_to_value(tri[0]), point_to_value(tri[1]), point_to_value(tri[2]))))
          << f;
  }
}

// An exact zero has no sign, so a float zero made from it is 0., not -0.
TEST(Differential, SignOfExactZero) {
  // 0 * -1 is exact -0.0 in the typed form, the integer 0 in the generic one.
  Value u = rd("#(0 0)"), v = rd("#(0.5 -1)");
  EXPECT_EQ(w(num_to_value(cross_2d(point_from_value(u), point_from_value(v)))), w(cross_2d(u, v)));
  // Turning (0 0) negates an exact zero. As plain doubles, −0.0 − 0.0 would remain −0.0, but the
  // exact 0 minus 0. must give 0. in both forms.
  EXPECT_EQ(w(point_to_value(rotate_90(Point(Num(0), Num(0))) - Point(Num(0.0), Num(0.0)))),
            w(v_(rotate_90(rd("#(0 0)")), rd("#(0. 0.)"))));
}

}  // namespace
}  // namespace geomtest
