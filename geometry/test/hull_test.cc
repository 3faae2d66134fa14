#include "geometry/hull.h"

#include "core/list_accessors.h"
#include "geometry/polygon.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

struct HullCase {
  const char* points;
  const char* hull;
};

TEST(Hull, ConvexHullWorkedExamples) {
  const char* square = "(#(10 10) #(0 10) #(0 0) #(10 0))";
  const HullCase cases[] = {
      {"(#(0 0) #(10 0) #(10 10) #(0 10))", square},
      {"(#(0 0) #(10 0) #(10 10) #(0 10) #(5 0))", square},
      {"(#(0 0) #(10 0) #(5 5) #(10 10) #(0 10))", square},
      {"(#(0 10) #(0 0) #(10 0) #(10 10) #(0 10))", square},
      {"(#(5 0) #(0 0) #(10 0) #(10 10) #(0 10) #(0 5) #(10 5) #(5 10))", square},
      {"()", "()"},
      {"(#(3 3) #(3 3) #(3 3))", "(#(3 3))"},
      {"(#(1 5) #(4 2))", "(#(1 5) #(4 2))"},
      {"(#(0 0) #(5 5) #(10 10))", "(#(10 10) #(0 0))"},
      {"(#(0 0) #(4 0) #(2 3) #(2 1))", "(#(2 3) #(0 0) #(4 0))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(convex_hull(rd(c.points))), c.hull) << c.points;
    EXPECT_EQ(w(polygon_to_value(convex_hull(polygon_from_value(rd(c.points))))),
              w(polygon_to_value(polygon_from_value(rd(c.hull)))))
        << c.points;
  }
}

TEST(Hull, ConvexHullReturnsTheSamePointValues) {
  Value points = rd("(#(0 0) #(10 0) #(10 10) #(0 10))");
  Value hull = convex_hull(points);
  EXPECT_TRUE(eq_p(car(hull), list_ref(points, 2)));
}

// Every hull of random integer points runs in the orientation that the
// triangulation accepts, has every input point inside or on it, and its
// area matches the shoelace formula.
TEST(Hull, HullsOfRandomPointsTriangulate) {
  unsigned seed = 12345;
  auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16 & 31; };
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Point> points;
    for (int k = 0; k < 12; ++k) points.emplace_back(Num(int(next())), Num(int(next())));
    std::vector<Point> hull = convex_hull(points);
    if (hull.size() < 3) continue;
    double shoelace = 0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
      const Point &a = hull[i], &b = hull[(i + 1) % hull.size()];
      shoelace += a.x.v * b.y.v - b.x.v * a.y.v;
    }
    EXPECT_GT(shoelace, 0) << "counter-clockwise with y up";
    EXPECT_NEAR(area_of_polygon(hull).v, shoelace / 2, 1e-6);
    std::vector<Triangle> ts = triangulate(hull);
    for (const Point& p : points) {
      bool covered = false;
      for (const Triangle& t : ts) covered = covered || point_inside_or_on_triangle_p(p, t[0], t[1], t[2]);
      EXPECT_TRUE(covered);
    }
  }
}

TEST(Hull, ConcaveHull) {
  const char* square = "(#(10 10) #(0 10) #(0 0) #(10 0))";
  Value corners = rd("(#(0 0) #(10 0) #(10 10) #(0 10))");
  EXPECT_EQ(w(concave_hull(corners, Value(20))), square);
  EXPECT_EQ(w(concave_hull(corners, Value(10))), square);
  EXPECT_EQ(w(concave_hull(corners, Value(9))), "(#(10 0))");
  EXPECT_EQ(w(concave_hull(rd("()"), Value(9))), "()");
  // An L of points one apart: the walk follows the notch that the convex
  // hull would cut off, and straightening drops the points along each side.
  Value l = rd("(#(0 0) #(1 0) #(2 0) #(2 1) #(1 1) #(1 2) #(0 2) #(0 1))");
  EXPECT_EQ(w(concave_hull(l, Value(1))), "(#(2 1) #(1 1) #(1 2) #(0 2) #(0 0) #(2 0))");
  EXPECT_EQ(w(convex_hull(l)), "(#(2 1) #(1 2) #(0 2) #(0 0) #(2 0))");
}

// A point set whose concave walk circles without coming back to its start.
TEST(HullDeathTest, ConcaveWalkThatNeverCloses) {
  as_program();
  Value points = rd("(#(7 5) #(3 4) #(1 10) #(5 7) #(6 9) #(13 2) #(14 4) #(15 2) #(10 0) #(11 1) #(4 2))");
  EXPECT_EXIT(concave_hull(points, Value(6)), testing::ExitedWithCode(255),
              exact_text("geomtest: CONCAVE-HULL: walk does not return to its start point\n"));
}

}  // namespace
}  // namespace geomtest
