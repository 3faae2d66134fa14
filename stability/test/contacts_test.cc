// Contact lists: their points, edges and order, which every model indexes.
#include <gtest/gtest.h>

#include <limits>

#include "core/printer.h"
#include "stability/contacts.h"
#include "stability/stable.h"
#include "stability/test/random_scenes.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

// Feeds small hand-built frames to all_contacts and to the polygon relation tests, and compares
// the results with known answers. Contact lists are checked as printed text, or field by field
// where pair order or position matters. The relations run on bare polygons and again through
// PolygonShapes, and both must agree. Input that stops the program runs inside EXPECT_EXIT, in a
// child process, so the test run itself goes on.
const Polygon triangle = {ipt(5, 0), ipt(2, -6), ipt(8, -6)};
const Polygon square = box(0, 0, 10, 10);

std::string text(const ContactList& cs) { return caldrakit::write_to_string(contacts_to_value(cs)); }

TEST(AllContacts, TriangleOnSquareKeepsTheMostOrthogonalEdge) {
  // The apex (5 0) lies on the square's edge y = 0, and both sloping edges end there. By the cross
  // product of l2 and l1, the edge from (8 -6) to (5 0) gives 10 * 6 = 60 and the other gives -60,
  // so the first is kept.
  EXPECT_EQ(text(all_contacts({triangle, square}, 3.0, marlib::fast_p)),
            "(#(CONTACT #(5 0) #(LINE-SEGMENT #(8 -6) #(5 0)) #(LINE-SEGMENT #(0 0) #(10 0)) 0 1))");
  // Swapping the polygons swaps l1 and l2 and so the sign, which gives the other sloping edge the
  // 60.
  EXPECT_EQ(text(all_contacts({square, triangle}, 3.0, marlib::fast_p)),
            "(#(CONTACT #(5 0) #(LINE-SEGMENT #(0 0) #(10 0)) #(LINE-SEGMENT #(5 0) #(2 -6)) 0 1))");
}

TEST(AllContacts, OrthogonalityIsSigned) {
  Contact c{ipt(5, 0), LineSegment(ipt(5, 0), ipt(2, -6)), LineSegment(ipt(0, 0), ipt(10, 0)), 0, 1};
  // l2 runs (10, 0) and l1 runs (-3, -6), so the cross product is 10 * -6 - 0 * -3 = -60, not
  // divided by the lengths.
  EXPECT_EQ(contact_orthogonality(c), -60.0);
  std::swap(c.l1.p, c.l1.q);
  EXPECT_EQ(contact_orthogonality(c), 60.0);
}

TEST(AllContacts, PairsComeLastPairFirst) {
  // Three blocks in a row, each touching the next: pairs (1 2) then (0 1).
  PolygonFrame f = {box(0, 0, 10, 10), box(10, 2, 20, 8), box(20, 0, 30, 10)};
  ContactList cs = all_contacts(f, 3.0, marlib::fast_p);
  ASSERT_FALSE(cs.empty());
  // k counts the leading contacts of pair (1 2). The loop below then asks for (0 1) at every later
  // place, so the pairs cannot be interleaved.
  std::size_t k = 0;
  while (k < cs.size() && cs[k].i == 1) ++k;
  ASSERT_GT(k, 0u);
  for (std::size_t m = 0; m < cs.size(); ++m) {
    EXPECT_EQ(cs[m].i, m < k ? 1 : 0);
    EXPECT_EQ(cs[m].j, m < k ? 2 : 1);
  }
}

TEST(AllContacts, FastModeKeepsOneContactPerPair) {
  PolygonFrame f = {box(0, 10, 30, 20), box(0, 0, 10, 10), box(10, 0, 20, 10)};
  ContactList all = all_contacts(f, 3.0, marlib::fast_p);
  // The global is reset before any assertion, because a failed ASSERT_EQ returns at once and would
  // leave fast mode on for the tests after it.
  fast_p = true;
  ContactList fast = all_contacts(f, 3.0, marlib::fast_p);
  fast_p = false;
  ASSERT_EQ(fast.size(), 3u);
  EXPECT_GT(all.size(), 3u);
  // All three blocks touch one another: 1 and 2 along x = 10, and both of them meet 0 at y = 10.
  // The order counts down by i, then by j.
  const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fast[std::size_t(k)].i, pairs[k][0]);
    EXPECT_EQ(fast[std::size_t(k)].j, pairs[k][1]);
  }
}

TEST(AllContacts, ParallelFacingEdgesGiveOnlyCornerContacts) {
  ContactList cs = all_contacts({box(0, 0, 10, 10), box(10, 0, 20, 10)}, 3.0, marlib::fast_p);
  ASSERT_FALSE(cs.empty());
  for (const Contact& c : cs) {
    EXPECT_EQ(c.p.x.v, 10.0);
    EXPECT_TRUE(c.p.y.v == 0.0 || c.p.y.v == 10.0) << c.p.y.v;
    // The facing edges along x = 10 are parallel, so their own orthogonality is 0. A contact has
    // to pair lines that cross, which leaves the corners.
    EXPECT_NE(contact_orthogonality(c), 0.0);
  }
}

TEST(AllContacts, NothingToTouch) {
  EXPECT_TRUE(all_contacts({box(0, 0, 10, 10), box(14, 0, 20, 10)}, 3.0, marlib::fast_p).empty());
  EXPECT_TRUE(all_contacts({square}, 3.0, marlib::fast_p).empty());
  EXPECT_TRUE(all_contacts({}, 3.0, marlib::fast_p).empty());
}

TEST(AllContacts, ToleranceBoundaryCounts) {
  // A gap of exactly the tolerance still touches; a little more does not.
  EXPECT_FALSE(all_contacts({box(0, 0, 10, 10), box(5, 13, 8, 20)}, 3.0, marlib::fast_p).empty());
  EXPECT_TRUE(all_contacts({box(0, 0, 10, 10), {pt(5, 13.01), pt(8, 13.01), pt(8, 20), pt(5, 20)}}, 3.0, marlib::fast_p).empty());
}

TEST(AllContacts, ZeroLengthEdgeStops) {
  // The repeated vertex (0 0) makes the first edge empty. One polygon is enough to stop, so the
  // check does not depend on having a pair.
  EXPECT_EXIT(
      {
        as_program();
        all_contacts({{ipt(0, 0), ipt(0, 0), ipt(5, 5)}}, 3.0, marlib::fast_p);
      },
      ::testing::ExitedWithCode(255), exactly("test: Some polygon has a zero-length edge: #(#(0 0) #(0 0) #(5 5))"));
}

// Coordinates that are not finite, or too large for the areas and the
// linear programs, stop with their own message instead of a stray one
// ("...vertices are not in order") or a wrong answer.
TEST(AllContacts, CoordinatesMustBeFiniteAndInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    const char* written;
  } cases[] = {{nan, "#(#(0 0) #(nan. 0.) #(5 5))"},
               {-inf, "#(#(0 0) #(-inf. 0.) #(5 5))"},
               {1e160, "#(#(0 0) #(1e+160 0.) #(5 5))"},
               {-1.0000001e12, "#(#(0 0) #(-1000000100000. 0.) #(5 5))"}};
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          as_program();
          all_contacts({box(0, 10, 10, 20), {ipt(0, 0), pt(c.x, 0), ipt(5, 5)}}, 3.0, marlib::fast_p);
        },
        ::testing::ExitedWithCode(255),
        exactly(std::string("test: Some polygon has a coordinate that is not a finite number within 1e12: ") +
                c.written))
        << c.x;
  // Both 1e12 and -1e12 pass, so the limit is inclusive on either side. The list is empty because
  // one polygon forms no pair.
  EXPECT_EQ(all_contacts({{ipt(0, 0), pt(1e12, 0), pt(1e12, -1e12)}}, 3.0, marlib::fast_p).size(), 0u) << "the bound itself is in range";
}

TEST(PolygonRelations, CrossTouchAndNonCorner) {
  struct Case {
    const char* what;
    Polygon a, b;
    // Crossing rules out touching, even where edges coincide or lie within the tolerance of 7: the
    // copy and the small square inside both have touch false. In these rows non_corner holds only
    // together with touch, and meeting corner to corner does not give it.
    bool cross, touch, non_corner;
  } cases[] = {
      {"copy of itself", square, square, true, false, false},
      {"small one inside", square, box(3, 3, 6, 6), true, false, false},
      {"sharing part of an edge", square, box(5, 10, 15, 20), false, true, true},
      {"square on a longer rectangle", box(20, 0, 30, 10), box(0, 10, 50, 20), false, true, true},
      {"corner to corner", square, box(10, 10, 20, 20), false, true, false},
      {"apart", square, box(30, 30, 40, 40), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(polygons_cross_p(c.a, c.b, 7.0, marlib::epsilon2), c.cross) << c.what;
    EXPECT_EQ(polygons_touch_p(c.a, c.b, 7.0, marlib::epsilon2), c.touch) << c.what;
    EXPECT_EQ(polygons_touch_at_non_corner_p(c.a, c.b, 7.0, marlib::epsilon2), c.non_corner) << c.what;
  }
}

// The shapes made once answer every ordered pair, the polygon with itself
// too, as the tests given the polygons do, whichever pair is asked first
// (a shape's triangulation is made by the first test that needs it).
TEST(PolygonRelations, FrameShapesAnswerAsThePolygons) {
  std::vector<PolygonFrame> frames = {
      {square, box(3, 3, 6, 6), box(5, 10, 15, 20), box(10, 10, 20, 20), box(30, 30, 40, 40), triangle},
      {box(20, 0, 30, 10), box(0, 10, 50, 20), square},
  };
  std::mt19937 rng(41);
  for (int k = 0; k < 40; ++k) {
    PolygonFrame f = random_pile(rng, 2 + k % 5, k % 2 ? 0.5 : 0.0).frame;
    // A block dropped into the one below it, or just onto it.
    std::uniform_real_distribution<double> sink(-3.0, 3.0);
    // top refers into f, and push_back may move the elements, so the shifted copy is finished
    // before it is added.
    const Polygon& top = f.back();
    double dy = sink(rng);
    Polygon moved;
    for (const Point& v : top) moved.push_back(pt(v.x.v, v.y.v + dy));
    f.push_back(moved);
    frames.push_back(f);
  }
  for (std::size_t at = 0; at < frames.size(); ++at) {
    const PolygonFrame& f = frames[at];
    for (double t : {epsilon1, 3.0, 7.0}) {
      // Fresh shapes for each tolerance start without triangulations. forwards asks cross_p first
      // from the lowest pair, backwards asks touch_at_non_corner_p first from the highest, so
      // different queries can be the one that triangulates.
      PolygonShapes forwards(f, epsilon2), backwards(f, epsilon2);
      const std::size_t n = f.size();
      ASSERT_EQ(forwards.size(), n);
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
          EXPECT_EQ(forwards.cross_p(a, b, t), polygons_cross_p(f[a], f[b], t, marlib::epsilon2)) << at << " " << a << " " << b;
          EXPECT_EQ(forwards.touch_at_non_corner_p(a, b, t), polygons_touch_at_non_corner_p(f[a], f[b], t, marlib::epsilon2))
              << at << " " << a << " " << b;
          const std::size_t ra = n - 1 - a, rb = n - 1 - b;
          EXPECT_EQ(backwards.touch_at_non_corner_p(ra, rb, t), polygons_touch_at_non_corner_p(f[ra], f[rb], t, marlib::epsilon2))
              << at << " " << ra << " " << rb;
          EXPECT_EQ(backwards.cross_p(ra, rb, t), polygons_cross_p(f[ra], f[rb], t, marlib::epsilon2)) << at << " " << ra << " " << rb;
        }
    }
  }
}

TEST(PolygonRelations, PointInsideNeedsDistanceFromEdges) {
  EXPECT_TRUE(point_inside_polygon_p(ipt(6, 4), square, 3.0));
  EXPECT_FALSE(point_inside_polygon_p(ipt(5, 2), square, 3.0));  // inside, but touches an edge
  EXPECT_FALSE(point_inside_polygon_p(ipt(15, 5), square, 3.0));
  EXPECT_TRUE(point_touches_polygon_p(ipt(12, 5), square, 3.0));
  EXPECT_FALSE(point_touches_polygon_p(pt(13.5, 5), square, 3.0));
}

// Reversing the square flips its winding, which the triangulation refuses. In the frame case the
// distant pair (0, 1) must not report a crossing, since exiting with 3 would not match the
// expected 255; asking (1, 1) then needs the reversed square's triangulation.
TEST(PolygonRelations, WrongVertexOrderStopsInsteadOfLooping) {
  Polygon reversed(square.rbegin(), square.rend());
  EXPECT_EXIT(
      {
        as_program();
        point_inside_polygon_p(ipt(5, 5), reversed, 3.0);
      },
      ::testing::ExitedWithCode(255), exactly("test: Cannot triangulate a polygon whose vertices are not in order"));
  // The same polygon among the shapes of a frame stops the first test that
  // needs its triangulation, with the same words.
  EXPECT_EXIT(
      {
        as_program();
        PolygonShapes shapes({box(30, 30, 40, 40), reversed}, epsilon2);
        if (shapes.cross_p(0, 1, 3.0)) std::exit(3);
        shapes.cross_p(1, 1, 3.0);
      },
      ::testing::ExitedWithCode(255), exactly("test: Cannot triangulate a polygon whose vertices are not in order"));
}

}  // namespace
}  // namespace marlib::test
