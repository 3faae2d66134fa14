/*
 * Checks polygon geometry on typed points and, in places, on generic values. Triangulation cuts
 * ears from a counter-clockwise outline, and the area is tested against known shapes, including a
 * concave one. Text comparisons fix the order of triangles and points as well as exactness.
 * Degenerate outlines give results, while a wrong orientation, a self-crossing or an endless box
 * ends the program.
 */
#include "geometry/polygon.h"

#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

Polygon poly(const std::string& text) { return polygon_from_value(rd(text)); }

std::string triangles_text(const std::vector<Triangle>& ts) {
  std::vector<Value> out;
  for (const Triangle& t : ts)
    out.push_back(list({point_to_value(t[0]), point_to_value(t[1]), point_to_value(t[2])}));
  return w(list_from(out));
}

TEST(Polygon, ClockwiseAtAVertex) {
  // The turn is taken at the middle point with y up. Straight on and straight back both have a
  // zero cross product and count as not clockwise.
  EXPECT_TRUE(clockwise_p(Point(0, 0), Point(1, 0), Point(1, -1)));
  EXPECT_FALSE(clockwise_p(Point(0, 0), Point(1, 0), Point(1, 1)));
  EXPECT_FALSE(clockwise_p(Point(0, 0), Point(1, 1), Point(2, 2)));
  EXPECT_FALSE(clockwise_p(Point(0, 0), Point(1, 1), Point(0, 0)));  // reversal
}

struct TriangulateCase {
  const char* polygon;
  const char* triangles;
};

TEST(Polygon, Triangulate) {
  // An ear is listed with its corners in reverse order, and the last two points left form a
  // closing triangle with a repeated corner. The square thus gives two real triangles and one of
  // zero area. A point on a straight side, such as #(5 0), and a repeated neighbour vanish without
  // a triangle, and a single point is repeated three times.
  const TriangulateCase cases[] = {
      {"(#(0 0) #(10 0) #(10 10) #(0 10))", "((#(10 10) #(10 0) #(0 0)) (#(0 10) #(10 10) #(0 0)) (#(0 10) #(0 0) #(0 0)))"},
      {"(#(0 0) #(5 0) #(10 0) #(10 10) #(0 10))",
       "((#(10 10) #(10 0) #(0 0)) (#(0 10) #(10 10) #(0 0)) (#(0 10) #(0 0) #(0 0)))"},
      {"()", "()"},
      {"(#(3 4))", "((#(3 4) #(3 4) #(3 4)))"},
      {"(#(1 2) #(3 4))", "((#(3 4) #(1 2) #(1 2)))"},
      {"(#(1 2) #(1 2) #(3 4))", "((#(3 4) #(1 2) #(1 2)))"},
      {"(#(0 0) #(4 0) #(0 4))", "((#(0 4) #(4 0) #(0 0)) (#(0 4) #(0 0) #(0 0)))"},
      // #(0 10) first is not an ear of this order, so the list turns once.
      {"(#(0 10) #(0 0) #(10 0) #(10 10))", "((#(10 0) #(0 0) #(0 10)) (#(10 10) #(10 0) #(0 10)) (#(10 10) #(0 10) #(0 10)))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(triangles_text(triangulate(poly(c.polygon))), c.triangles) << c.polygon;
    // The generic form gives the same text.
    EXPECT_EQ(w(triangulate(rd(c.polygon))), c.triangles) << c.polygon;
  }
}

// A concave polygon: the vertex #(5 5) is a reflex corner and ears around it
// must not contain it.
TEST(Polygon, ConcaveAreaIsTheSumOfItsParts) {
  // An arrow head: the square (0 0)-#(10 10) less the triangle #(0 10) #(5 5) (10 10).
  Polygon p = poly("(#(0 0) #(10 0) #(10 10) #(5 5) #(0 10))");
  std::vector<Triangle> ts = triangulate(p);
  EXPECT_EQ(ts.size(), 4u);  // three ears and the degenerate end
  // The square has area 100 and the notch 10 * 5 / 2 = 25, which leaves 75. The closing triangle
  // adds nothing.
  EXPECT_NEAR(area_of_polygon(p).v, 75.0, 1e-9);
  // The strict test is needed here, since (5, 5) is itself a corner of some ears.
  for (const Triangle& t : ts) EXPECT_FALSE(point_inside_triangle_p(Point(5, 5), t[0], t[1], t[2]));
}

TEST(Polygon, AreaAndPerimeter) {
  Value area = num_to_value(area_of_polygon(poly("(#(0 0) #(10 0) #(10 10) #(0 10))")));
  // The area is inexact even for whole coordinates, whereas that of an empty polygon is the exact
  // 0.
  EXPECT_TRUE(flonum_p(area));
  EXPECT_EQ(flonum_value(area), 100.0);
  EXPECT_EQ(w(num_to_value(area_of_polygon(poly("()")))), "0");
  // The closing side counts: 3 + 4 + 5 = 12. Two points are therefore measured there and back,
  // giving twice the root of 2 below.
  EXPECT_EQ(w(num_to_value(perimeter_of_polygon(poly("(#(0 0) #(3 0) #(3 4))")))), "12");
  EXPECT_EQ(w(num_to_value(perimeter_of_polygon(poly("(#(7 7))")))), "0");
  EXPECT_EQ(w(num_to_value(perimeter_of_polygon(poly("()")))), "0");
  EXPECT_EQ(w(num_to_value(perimeter_of_polygon(poly("(#(0 0) #(1 1))")))), w(Value(2 * std::sqrt(2.0))));
  // Sides 4, 3 and 5 have half perimeter 6, and the root of 6 * 2 * 3 * 1 = 36 is 6, still exact.
  EXPECT_EQ(w(num_to_value(hero(Point(0, 0), Point(4, 0), Point(0, 3)))), "6");
  EXPECT_EQ(w(hero(rd("#(0 0)"), rd("#(4 0)"), rd("#(0 3)"))), "6");
  EXPECT_EQ(w(num_to_value(hero(Point(0, 4), Point(0, 0), Point(0, 0)))), "0");
  // Three collinear points whose rounded Heron product is -1.27e-17: the
  // area is 0.0, not NaN.
  Num h = hero(Point(Num(0.3277407050962675), Num(0.9870497179280261)),
               Point(Num(0.7827003757293756), Num(0.3390956478509337)),
               Point(Num(0.6185006030856268), Num(0.5729491470900985)));
  EXPECT_EQ(w(num_to_value(h)), "0.");
}

struct InsideCase {
  Point v;
  bool inside, inside_or_on;
};

TEST(Polygon, PointInsideTriangle) {
  // (2, 0) lies on a side and (0, 0) is a corner; these separate the strict test from the
  // inclusive one.
  const InsideCase cases[] = {
      {Point(1, 1), true, true}, {Point(2, 0), false, true}, {Point(0, 0), false, true}, {Point(5, 5), false, false}};
  Point a(0, 0), b(4, 0), c(0, 4);
  for (const auto& k : cases) {
    EXPECT_EQ(point_inside_triangle_p(k.v, a, b, c), k.inside);
    // Passing the corners in reverse checks that the orientation of the triangle does not matter.
    EXPECT_EQ(point_inside_triangle_p(k.v, c, b, a), k.inside);
    EXPECT_EQ(point_inside_or_on_triangle_p(k.v, a, b, c), k.inside_or_on);
    EXPECT_EQ(point_inside_or_on_triangle_p(k.v, c, b, a), k.inside_or_on);
  }
}

TEST(Polygon, OutlineCrossingAndFill) {
  // The last segment leads back to the first point, so three points give three sides.
  EXPECT_EQ(w(outline_polygon(rd("(#(0 0) #(1 0) #(1 1))"))),
            "(#(LINE-SEGMENT #(0 0) #(1 0)) #(LINE-SEGMENT #(1 0) #(1 1)) #(LINE-SEGMENT #(1 1) #(0 0)))");
  EXPECT_FALSE(crossing_p(poly("(#(0 0) #(10 0) #(10 10) #(0 10))")));
  // The sides (0 0)-(10 10) and (10 0)-(0 10) meet at (5, 5). In the plain square, neighbouring
  // sides share end points, which does not count as crossing.
  EXPECT_TRUE(crossing_p(poly("(#(0 0) #(10 10) #(10 0) #(0 10))")));
  // The upper corner of the box is excluded: up to (3, 3), whole coordinates run from 0 to 2.
  // Points on the outline are included, and the list runs from the highest point down to the
  // lowest.
  EXPECT_EQ(w(fill_polygon(rd("(#(0 0) #(2 0) #(2 2) #(0 2))"), rd("#(0 0)"), rd("#(3 3)"))),
            "(#(2 2) #(1 2) #(0 2) #(2 1) #(1 1) #(0 1) #(2 0) #(1 0) #(0 0))");
  // The same exclusion leaves only (1, 1) of this box, although (2, 2) is a corner of the polygon.
  EXPECT_EQ(w(fill_polygon(rd("(#(0 0) #(2 0) #(2 2) #(0 2))"), rd("#(1 1)"), rd("#(2 2)"))), "(#(1 1))");
}

TEST(PolygonDeathTest, FillOfAnEndlessBoxStops) {
  as_program();
  // Counting up in steps would never reach an infinite bound, so the box must be refused before
  // the scan.
  EXPECT_EXIT(fill_polygon(poly("(#(0 0) #(2 0) #(2 2))"), Point(0, 0), Point(Num(INFINITY), Num(3))),
              testing::ExitedWithCode(255), exact_text("geomtest: FILL-POLYGON: box is not finite\n"));
}

TEST(PolygonDeathTest, TriangulationOfBadPolygonsStops) {
  as_program();
  const std::string message = "geomtest: TRIANGULATE: no ear in polygon (wrong orientation or self-crossing)\n";
  // The square in the opposite orientation.
  EXPECT_EXIT(triangulate(poly("(#(0 0) #(0 10) #(10 10) #(10 0))")), testing::ExitedWithCode(255), exact_text(message));
  // The area is computed from the triangulation, so a clockwise outline stops with its message
  // rather than giving a negative area.
  EXPECT_EXIT(area_of_polygon(poly("(#(0 0) #(0 10) #(10 10) #(10 0))")), testing::ExitedWithCode(255),
              exact_text(message));
  // A self-crossing bow tie.
  EXPECT_EXIT(triangulate(poly("(#(0 0) #(10 10) #(10 0) #(0 10))")), testing::ExitedWithCode(255), exact_text(message));
}

}  // namespace
}  // namespace geomtest
