// Polygon clean-up and frame-to-frame correspondence.
#include "capture/correspondence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "capture/test/tracker_fixture.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "geometry/ellipse.h"
#include "geometry/point.h"
#include "models/change_movie.h"
#include "core/strings.h"

namespace capturetest {
namespace {

using caldrakit::read_from_string;
using caldrakit::Value;
using caldrakit::write_to_string;

Value v(const char* text) { return read_from_string(text); }
std::string w(const Value& x) { return write_to_string(x); }

// ---------------------------------------------------------------------------
// Clean-up.

TEST(PolygonCleanUp, HullDropsInnerAndEdgePoints) {
  Value p = v("#(#(0 0) #(5 5) #(10 0) #(10 5) #(10 10) #(0 10))");
  EXPECT_EQ(w(convex_hull_of_polygon(p)), "#(#(10 10) #(0 10) #(0 0) #(10 0))");
  // The points are the argument's own values.
  Value hull = convex_hull_of_polygon(p);
  EXPECT_EQ(caldrakit::vector_ref(hull, 2), caldrakit::vector_ref(p, 0));
}

TEST(PolygonCleanUp, CloseVerticesGoOneAtATime) {
  struct Case {
    const char* polygon;
    double length;
    const char* expected;
  } cases[] = {
      // Vertex k goes when it lies less than the length from vertex k + 1.
      {"#(#(0 0) #(10 0) #(10 10) #(8 11))", 3.0, "#(#(0 0) #(10 0) #(8 11))"},
      {"#(#(0 0) #(10 0) #(10 10) #(7.5 10))", 3.0, "#(#(0 0) #(10 0) #(7.5 10))"},
      // Exactly the length apart stays.
      {"#(#(0 0) #(10 0) #(10 10) #(7 10))", 3.0, "#(#(0 0) #(10 0) #(10 10) #(7 10))"},
      // The last vertex and the first are neighbours too.
      {"#(#(0 0) #(10 0) #(10 10) #(1 1))", 3.0, "#(#(0 0) #(10 0) #(10 10))"},
      // A triangle may end with two vertices, and nothing is merged below
      // three.
      {"#(#(0 0) #(2 0) #(1 10))", 3.0, "#(#(2 0) #(1 10))"},
      {"#(#(0 0) #(1 0))", 3.0, "#(#(0 0) #(1 0))"},
      // A cluster of close vertices shrinks from the front.
      {"#(#(0 0) #(1 0) #(2 0) #(20 0) #(20 20))", 3.0, "#(#(2 0) #(20 0) #(20 20))"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(merge_close_vertices(v(c.polygon), c.length)), c.expected) << c.polygon;
}

TEST(PolygonCleanUp, CollinearMiddleVerticesGo) {
  struct Case {
    const char* polygon;
    double tolerance;
    const char* expected;
  } cases[] = {
      {"#(#(0 0) #(5 0) #(10 0) #(10 10))", 0.0, "#(#(0 0) #(10 0) #(10 10))"},
      {"#(#(0 0) #(3 3) #(7 7) #(0 7))", 0.0, "#(#(0 0) #(7 7) #(0 7))"},
      {"#(#(0 0) #(5 0.25) #(10 0) #(10 10))", 0.0, "#(#(0 0) #(5 0.25) #(10 0) #(10 10))"},
      {"#(#(0 0) #(5 0.25) #(10 0) #(10 10))", 0.5, "#(#(0 0) #(10 0) #(10 10))"},
      // Across the end of the vector: the middle of (last, first, second).
      {"#(#(5 0) #(10 0) #(10 10) #(0 0))", 0.0, "#(#(10 0) #(10 10) #(0 0))"},
      // Three points on one line leave two.
      {"#(#(0 0) #(1 0) #(2 0))", 0.0, "#(#(0 0) #(2 0))"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(merge_collinear_edges(v(c.polygon), c.tolerance)), c.expected) << c.polygon;
}

TEST(PolygonCleanUp, HullOfATrackedOutlineMergesCloseCorners) {
  // The hull polygon of a 10 x 10-cell block as the tracker gives it: its
  // straight sides are all vertices.  The clean-up leaves the four corners.
  std::string text = "#(";
  for (int y = 60; y <= 78; y += 2) text += "#(118 " + std::to_string(y) + ") ";
  for (int y = 78; y >= 60; y -= 2) text += "#(100 " + std::to_string(y) + ") ";
  text += ")";
  EXPECT_EQ(w(convex_hull_of_polygon(v(text.c_str()))), "#(#(118 78) #(100 78) #(100 60) #(118 60))");
  // A hull whose corners lie closer than 3 loses the first of them.
  EXPECT_EQ(w(convex_hull_of_polygon(v("#(#(0 0) #(20 0) #(21 2) #(21 20) #(0 20))"))),
            "#(#(21 2) #(21 20) #(0 20) #(0 0))");
}

TEST(PolygonCleanUp, MovieKeepsItsShapeAndLeavesTheArgumentAlone) {
  const char* text = "#(#(#(#(0 0) #(5 0) #(10 0) #(10 10)) #(#(1 1))) #() #(#(#(0 0) #(0 9) #(1 9) #(9 9))))";
  Value movie = v(text);
  EXPECT_EQ(w(convex_hull_of_polygon_movie(movie)),
            "#(#(#(#(10 10) #(0 0) #(10 0)) #(#(1 1))) #() #(#(#(9 9) #(0 9) #(0 0))))");
  EXPECT_EQ(w(movie), text);
  EXPECT_EQ(w(convex_hull_of_polygons(v("#(#(#(2 0) #(0 0) #(1 1) #(1 -5)))"))), "#(#(#(0 0) #(1 -5)))");
}

TEST(PolygonCleanUp, NonVectorsAreRunTimeErrors) {
  EXPECT_EXIT(convex_hull_of_polygon_movie(v("(1 2)")), ::testing::ExitedWithCode(1),
              "Argument is not a VECTOR: \\(1 2\\)");
  EXPECT_EXIT(convex_hull_of_polygon_movie(v("#(5)")), ::testing::ExitedWithCode(1), "Argument is not a VECTOR: 5");
  EXPECT_EXIT(convex_hull_of_polygon_movie(v("#(#((1 2)))")), ::testing::ExitedWithCode(1),
              "Argument is not a VECTOR: \\(1 2\\)");
}

// ---------------------------------------------------------------------------
// Costs.

TEST(CorrespondenceCost, PolygonCostIsCentroidShiftAndAreaChange) {
  Value a = v("(#(0 0) #(10 0) #(10 10) #(0 10))"), b = v("(#(64 0) #(74 0) #(74 10) #(64 10))");
  EXPECT_NEAR(weighted_polygon_squared_distance(a, b, 1, 1, 1), (0.2 * 0.2) / 3, 1e-15);
  EXPECT_DOUBLE_EQ(weighted_polygon_squared_distance(a, a, 1, 1, 1), 0.0);
  // y alone, as a fraction of the height.
  Value c = v("(#(0 24) #(10 24) #(10 34) #(0 34))");
  EXPECT_NEAR(weighted_polygon_squared_distance(a, c, 0, 1, 0), 0.01, 1e-15);
  // The area change as a fraction of the frame area: a 0-area segment
  // against a square of 7680 (a tenth of the frame), same centroid.
  Value square = v("(#(0 0) #(96 0) #(96 80) #(0 80))"), segment = v("(#(0 40) #(96 40))");
  EXPECT_NEAR(weighted_polygon_squared_distance(square, segment, 0, 0, 2), 0.01, 1e-12);
}

TEST(CorrespondenceCost, PolygonAreaIsTheGenericFanNumberForNumber) {
  // The cost's area against the generic one of the models, on polygons of
  // integer, floating-point and mixed coordinates: with the area weight
  // alone and a flat second polygon the cost is (A / 76800)^2.
  std::mt19937 g(20261217);
  std::uniform_int_distribution<int> coordinate(-50, 400), size(1, 9), kind(0, 2);
  const Value flat = v("(#(0 0) #(5 5))");
  for (int round = 0; round < 300; ++round) {
    std::vector<Value> points;
    const int n = size(g);
    for (int k = 0; k < n; ++k) {
      auto number = [&](int c) {
        switch (kind(g)) {
          case 0: return Value(c);
          case 1: return Value(c + 0.25 * size(g));
          default: return Value(c / 7.0);
        }
      };
      points.push_back(caldrakit::make_vector({number(coordinate(g)), number(coordinate(g))}));
    }
    Value polygon = caldrakit::list_from(points);
    double a = caldrakit::number_value(marlib::debugging_area_of_convex_polygon(polygon)) / 76800.0;
    EXPECT_EQ(weighted_polygon_squared_distance(polygon, flat, 0, 0, 1), a * a) << w(polygon);
  }
}

TEST(CorrespondenceCost, EllipsesCompareOrientationsAsAxes) {
  Value e0 = v("#(ELLIPSE 10 20 0. 30 40)");
  Value flipped = caldrakit::make_ellipse(Value(10), Value(20), Value(M_PI), Value(30), Value(40));
  Value across = caldrakit::make_ellipse(Value(10), Value(20), Value(M_PI / 2), Value(30), Value(40));
  EXPECT_NEAR(weighted_ellipse_squared_distance(e0, flipped, 1, 1, 1, 1, 1), 0.0, 1e-12);
  EXPECT_NEAR(weighted_ellipse_squared_distance(e0, across, 1, 1, 1, 1, 1), 1.0 / 5, 1e-9);
  Value moved = v("#(ELLIPSE 42 20 0. 30 52)");
  EXPECT_NEAR(weighted_ellipse_squared_distance(e0, moved, 1, 1, 1, 1, 1), (0.01 + 0.01) / 5, 1e-15);
}

TEST(CorrespondenceCost, HuesOnTheCircleAndMissingHues) {
  EXPECT_NEAR(separation(350, 10), 20, 1e-9);
  EXPECT_NEAR(separation(10, 350), 20, 1e-9);
  EXPECT_NEAR(separation(0, 180), 180, 1e-9);
  EXPECT_NEAR(separation(90, 90), 0, 1e-9);
  Value weights = v("#(1 0 0 0 0 0)");
  Value e = v("#(ELLIPSE 10 20 0. 30 40)");
  Value none1 = make_coloured_ellipse(caldrakit::kFalse, e), none2 = make_coloured_ellipse(caldrakit::kFalse, e);
  Value red = make_coloured_ellipse(Value(0), e), cyan = make_coloured_ellipse(Value(180), e);
  EXPECT_DOUBLE_EQ(weighted_coloured_ellipse_squared_distance(none1, none2, weights), 0.0);
  EXPECT_DOUBLE_EQ(weighted_coloured_ellipse_squared_distance(none1, red, weights), 1.0);
  EXPECT_NEAR(weighted_coloured_ellipse_squared_distance(red, cyan, weights), 1.0, 1e-12);
  EXPECT_EQ(w(coloured_ellipse_to_vector(red)), "#(0 10 20 0. 30 40)");
  // The generic form with difference procedures.
  Value minus = caldrakit::make_procedure("-", 2, [](std::span<const Value> a) { return caldrakit::sub(a[0], a[1]); });
  Value differences = caldrakit::make_vector({minus, minus});
  EXPECT_NEAR(weighted_squared_distance(v("#(3 10)"), v("#(1 10)"), v("#(1 3)"), v("#(4 5)"), differences),
              0.25 / 4, 1e-15);
}

// ---------------------------------------------------------------------------
// Records.

TEST(CorrespondenceRecords, LinksAndChains) {
  Value a = make_empty_link(Value(7));
  EXPECT_EQ(w(a), "#(LINK 7 #F #F #F #F)");
  EXPECT_TRUE(link_p(a));
  EXPECT_FALSE(link_p(v("#(LINK 7 #F #F #F)")));
  EXPECT_FALSE(link_p(v("#(LINKS 7 #F #F #F #F)")));
  Value b = make_empty_link(Value(8)), c = make_empty_link(Value(9));
  set_link_successor(a, b);
  set_link_successor(b, c);
  Value ch = chain(a);
  EXPECT_EQ(caldrakit::length(ch), 3u);
  EXPECT_EQ(caldrakit::car(caldrakit::cdr(ch)), b);
  EXPECT_EQ(caldrakit::length(chain(c)), 1u);
  EXPECT_TRUE(coloured_ellipse_p(make_coloured_ellipse(caldrakit::kFalse, v("#(ELLIPSE 1 2 3 4 5)"))));
}

TEST(CorrespondenceRecords, AccessorsOfOtherValuesPanic) {
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::make_string("capturetest");
  EXPECT_EXIT(link_position(v("#(1 2 3)")), ::testing::ExitedWithCode(255),
              exact_text("capturetest: LINK-POSITION error\n"));
  EXPECT_EXIT(set_coloured_ellipse_colour(v("#(LINK 1 2 3 4 5)"), Value(1)), ::testing::ExitedWithCode(255),
              exact_text("capturetest: SET-COLOURED-ELLIPSE-COLOUR! error\n"));
}

// ---------------------------------------------------------------------------
// Correspondence.

// Objects are numbers; the cost of two is their distance.
Value by_distance(const char* movie, int fill, double threshold = 5) {
  return correspondence(
      v(movie), fill,
      [](const Value& a, const Value& b) { return std::fabs(caldrakit::number_value(caldrakit::sub(a, b))); },
      threshold);
}

TEST(Correspondence, EmptyMoviesAndEmptyFrames) {
  EXPECT_EQ(w(by_distance("#()", 5)), "#()");
  EXPECT_EQ(w(by_distance("#(() () ())", 5)), "#(() () ())");
}

TEST(Correspondence, ObjectsFollowedInAFixedOrder) {
  // Two objects drifting, listed in a different order from frame to frame,
  // and a spurious one for a frame.
  EXPECT_EQ(w(by_distance("#((10 50) (51 11) (12 52 90) (53 13))", 1)), "#((10 50) (11 51) (12 52) (13 53))");
  // The objects are the argument's own values.
  Value movie = v("#((#(1) #(50)) (#(2) #(51)))");
  Value out = correspondence(
      movie, 0,
      [](const Value& a, const Value& b) {
        return std::fabs(caldrakit::number_value(caldrakit::sub(caldrakit::vector_ref(a, 0), caldrakit::vector_ref(b, 0))));
      },
      5);
  EXPECT_EQ(caldrakit::car(caldrakit::vector_ref(out, 1)), caldrakit::car(caldrakit::vector_ref(movie, 1)));
}

TEST(Correspondence, ObjectsMustSpanTheMovieWithinFill) {
  // 20 frames, fill 5: one object throughout; one entering at frame 3
  // (kept, its first object repeated before it); one entering at frame 6
  // (dropped); one leaving after frame 14 (kept) or 13 (dropped).
  std::string movie = "#(";
  for (int t = 0; t < 20; ++t) {
    movie += "(100";
    if (t >= 3) movie += caldrakit::concat(" ", std::to_string(200 + t % 2));
    if (t >= 6) movie += " 300";
    if (t <= 14) movie += " 400";
    if (t <= 13) movie += " 500";
    movie += ") ";
  }
  movie += ")";
  Value out = by_distance(movie.c_str(), 5);
  EXPECT_EQ(w(caldrakit::vector_ref(out, 0)), "(100 400 201)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 3)), "(100 400 201)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 4)), "(100 400 200)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 19)), "(100 400 201)");
}

TEST(Correspondence, GapsOfAtMostFillFramesAreJoined) {
  struct Case {
    int lost, objects;
  } cases[] = {{5, 1}, {6, 0}};
  for (const Case& c : cases) {
    // Frames 0..8 hold A (10, 11, ...), then `lost` empty frames, then B
    // (5 + t) continuing near A's last object to frame 19.
    std::string movie = "#(";
    for (int t = 0; t < 20; ++t) {
      if (t <= 8) movie += caldrakit::concat("(", std::to_string(10 + t), ") ");
      else if (t <= 8 + c.lost) movie += "() ";
      else movie += caldrakit::concat("(", std::to_string(5 + t), ") ");
    }
    movie += ")";
    Value out = by_distance(movie.c_str(), 5, 3);
    EXPECT_EQ(caldrakit::length(caldrakit::vector_ref(out, 0)), std::size_t(c.objects)) << c.lost;
    if (c.objects) {
      // The gap repeats the object the second chain starts with.
      EXPECT_EQ(w(caldrakit::vector_ref(out, 8)), "(18)");
      EXPECT_EQ(w(caldrakit::vector_ref(out, 9)), "(19)");
      EXPECT_EQ(w(caldrakit::vector_ref(out, 14)), "(19)");
      EXPECT_EQ(w(caldrakit::vector_ref(out, 15)), "(20)");
    }
  }
}

TEST(Correspondence, OverlapsKeepTheEarlierChain) {
  // A (10 + t) over frames 0..8 and B (13 + t) over 7..19: in frames 7 and
  // 8 each continues itself, so B is a chain of its own from frame 7; A's
  // last object (18) is close to B's first (20), and the join keeps A's
  // objects where the two overlap.
  std::string movie = "#(";
  for (int t = 0; t < 20; ++t) {
    movie += "(";
    if (t <= 8) movie += std::to_string(10 + t) + " ";
    if (t >= 7) movie += std::to_string(13 + t) + " ";
    movie += ") ";
  }
  movie += ")";
  Value out = by_distance(movie.c_str(), 5, 5);
  EXPECT_EQ(w(caldrakit::vector_ref(out, 7)), "(17)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 8)), "(18)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 9)), "(22)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 19)), "(32)");
}

TEST(Correspondence, EqualCostsTheLaterPredecessorWins) {
  EXPECT_EQ(w(by_distance("#((10 30) (20))", 0, 50)), "#((30) (20))");
}

TEST(Correspondence, EqualJoinsTheFirstInScanOrderWins) {
  // A over frames 0..4, then frame 5 empty; C (102) and B (101) over 6..10,
  // C listed first.  Both joins have 10 links; (A, C) is found first
  // although B is closer.  C's and B's own frames link frame to frame.
  std::string movie = "#(";
  for (int t = 0; t < 11; ++t) movie += t <= 4 ? "(100) " : t == 5 ? "() " : "(102 101) ";
  movie += ")";
  Value out = by_distance(movie.c_str(), 1, 5);
  EXPECT_EQ(w(caldrakit::vector_ref(out, 0)), "(100)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 5)), "(102)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 10)), "(102)");
  // A longer candidate wins over an earlier one: C now ends at frame 9.
  movie = "#(";
  for (int t = 0; t < 11; ++t) movie += t <= 4 ? "(100) " : t == 5 ? "() " : t <= 9 ? "(102 101) " : "(101) ";
  movie += ")";
  out = by_distance(movie.c_str(), 1, 5);
  EXPECT_EQ(w(caldrakit::vector_ref(out, 5)), "(101)");
  EXPECT_EQ(w(caldrakit::vector_ref(out, 10)), "(101)");
}

TEST(Correspondence, TheJoinedChainComesFirst) {
  // X (10..) throughout, listed first; Y (100..) lost in frames 3 and 4.
  Value out = by_distance("#((10 100) (11 101) (12 102) (13) (14) (15 105) (16 106))", 2, 10);
  EXPECT_EQ(w(out), "#((100 10) (101 11) (102 12) (105 13) (105 14) (105 15) (106 16))");
}

TEST(Correspondence, ACostProcedureValue) {
  Value cost = caldrakit::make_procedure("cost", 2, [](std::span<const Value> a) {
    return Value(std::fabs(caldrakit::number_value(caldrakit::sub(a[0], a[1]))));
  });
  EXPECT_EQ(w(correspondence(v("#((1 9) (8 2))"), 0, cost, 3)), "#((1 9) (2 8))");
}

TEST(Correspondence, PolygonsOfTheCaptureRoad) {
  // Two squares whose list order swaps, one of them missed in a frame, and
  // a blob for one frame; fill 1, unit weights, threshold 0.15.
  auto square = [](int x, int y) {
    return "(#(" + std::to_string(x) + " " + std::to_string(y) + ") #(" + std::to_string(x + 20) + " " +
           std::to_string(y) + ") #(" + std::to_string(x + 20) + " " + std::to_string(y + 20) + ") #(" +
           std::to_string(x) + " " + std::to_string(y + 20) + "))";
  };
  std::string movie = "#((" + square(10, 10) + square(200, 100) + ") (" + square(202, 100) + square(12, 10) +
                      square(100, 200) + ") (" + square(14, 10) + ") (" + square(206, 100) + square(16, 10) + "))";
  Value out = polygon_correspondence(v(movie.c_str()), 1, 1, 1, 1, 0.15);
  auto first_x = [&](int t, int k) {
    Value poly = caldrakit::car(k == 0 ? caldrakit::vector_ref(out, t) : caldrakit::cdr(caldrakit::vector_ref(out, t)));
    return caldrakit::number_value(caldrakit::vector_ref(caldrakit::car(poly), 0));
  };
  for (int t = 0; t < 4; ++t) ASSERT_EQ(caldrakit::length(caldrakit::vector_ref(out, t)), 2u) << t;
  // The square at x = 200 was joined across frame 2, so it comes first;
  // frame 2 repeats its frame-3 polygon.  The blob is dropped.
  const int right[4] = {200, 202, 206, 206}, left[4] = {10, 12, 14, 16};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(first_x(t, 0), right[t]) << t;
    EXPECT_EQ(first_x(t, 1), left[t]) << t;
  }
}

// The capture's clean-up and correspondence on typed movies against the
// value forms that the console offers, on movies as the tracker gives them
// (vectors of frames of polygon vectors) with objects swapped, missing,
// spurious, appearing late, and in floating-point coordinates.
TEST(Correspondence, TypedCaptureFormsAgreeWithTheValueForms) {
  using caldrakit::PolygonMovie;
  // A square per letter, moving 2 pixels right a frame, its sides with a
  // vertex in their middles as the tracker's outlines have; c is a blob, C
  // lies at half pixels.
  auto polygon = [](char object, int t) {
    struct Square {
      double x, y, side;
    } sq = object == 'A' ? Square{10, 10, 20} : object == 'B' ? Square{200, 100, 30}
         : object == 'C' ? Square{100.5, 180, 24} : Square{150, 50, 4};
    auto n = [](double d) { return d == std::floor(d) ? std::to_string(long(d)) : std::to_string(d); };
    double x = sq.x + 2 * t, y = sq.y, s = sq.side;
    const double corners[8][2] = {{x, y}, {x + s / 2, y}, {x + s, y}, {x + s, y + s / 2},
                                  {x + s, y + s}, {x + s / 2, y + s}, {x, y + s}, {x, y + s / 2}};
    std::string text = "#(";
    for (const auto& c : corners) text += "#(" + n(c[0]) + " " + n(c[1]) + ") ";
    return text + ")";
  };
  struct Case {
    std::vector<std::string> frames;
    int objects[3];  // kept with fill 0, 1 and 3
  } cases[] = {
      // B lost for a frame (joined from fill 1), a blob for one (kept
      // when fill reaches the ends).
      {{"AB", "BAc", "A", "BA", "AB"}, {1, 2, 3}},
      // B lost for three frames.
      {{"AB", "AB", "A", "A", "A", "AB", "AB"}, {1, 1, 2}},
      // A leaving early, C coming late, too far apart to be joined.
      {{"A", "A", "AC", "AC", "CA", "C"}, {0, 1, 2}},
      {{"CA", "AC", "C", "AC"}, {1, 2, 2}},
      {{"", "", ""}, {0, 0, 0}},
      {{}, {0, 0, 0}},
  };
  const int fills[3] = {0, 1, 3};
  for (const Case& c : cases) {
    std::string text = "#(";
    for (std::size_t t = 0; t < c.frames.size(); ++t) {
      text += "#(";
      for (char object : c.frames[t]) text += polygon(object, int(t));
      text += ") ";
    }
    text += ")";
    const Value tracked = v(text.c_str());
    PolygonMovie typed;
    for (const Value& f : caldrakit::vector_elements(tracked)) {
      caldrakit::PolygonFrame frame;
      for (const Value& p : caldrakit::vector_elements(f)) frame.push_back(caldrakit::polygon_from_value(p));
      typed.push_back(std::move(frame));
    }
    // The value road: hulls, then frames of polygon lists.
    Value hulled = convex_hull_of_polygon_movie(tracked);
    std::vector<Value> frames;
    PolygonMovie hulled_typed = convex_hull_of_polygon_movie(typed);
    ASSERT_EQ(hulled_typed.size(), caldrakit::vector_length(hulled)) << text;
    for (std::size_t t = 0; t < hulled_typed.size(); ++t) {
      Value f = caldrakit::vector_ref(hulled, long(t));
      std::vector<Value> polygons;
      for (const Value& p : caldrakit::vector_elements(f)) polygons.push_back(caldrakit::list_from(caldrakit::vector_elements(p)));
      frames.push_back(caldrakit::list_from(polygons));
      EXPECT_EQ(w(caldrakit::polygon_frame_to_value(hulled_typed[t])),
                w(caldrakit::polygon_frame_to_value(caldrakit::polygon_frame_from_value(frames.back()))))
          << text << " frame " << t;
    }
    const Value lists = caldrakit::make_vector(std::move(frames));
    for (int k = 0; k < 3; ++k) {
      const int fill = fills[k];
      const std::string where = text + " fill " + std::to_string(fill);
      Value by_value = polygon_correspondence(lists, fill, 1, 1, 1, 0.15);
      PolygonMovie by_type = polygon_correspondence(hulled_typed, fill, 1, 1, 1, 0.15);
      EXPECT_EQ(w(caldrakit::polygon_movie_to_value(by_type)),
                w(caldrakit::polygon_movie_to_value(caldrakit::polygon_movie_from_value(by_value))))
          << where;
      ASSERT_EQ(by_type.size(), c.frames.size()) << where;
      for (const auto& frame : by_type) EXPECT_EQ(int(frame.size()), c.objects[k]) << where;
      // Other weights: the same chains either way.
      EXPECT_EQ(w(caldrakit::polygon_movie_to_value(polygon_correspondence(hulled_typed, fill, 3, 0.5, 2, 0.05))),
                w(caldrakit::polygon_movie_to_value(
                    caldrakit::polygon_movie_from_value(polygon_correspondence(lists, fill, 3, 0.5, 2, 0.05)))))
          << where;
    }
  }
}

TEST(Correspondence, EllipsesAndColouredEllipses) {
  Value movie = v("#((#(ELLIPSE 10 10 0. 5 5) #(ELLIPSE 100 100 0. 5 5)) (#(ELLIPSE 101 100 0. 5 5) #(ELLIPSE 11 10 0. 5 5)))");
  EXPECT_EQ(w(internal_correspondence(movie, 0, 1, 1, 1, 1, 1, 0.15)),
            "#((#(ELLIPSE 10 10 0. 5 5) #(ELLIPSE 100 100 0. 5 5)) (#(ELLIPSE 11 10 0. 5 5) #(ELLIPSE 101 100 0. 5 5)))");
  // Two ellipses at one place told apart by their hues alone.
  Value same = v("#((#(ELLIPSE 10 10 0. 5 5) #(ELLIPSE 10 10 0. 5 5)) (#(ELLIPSE 10 10 0. 5 5) #(ELLIPSE 10 10 0. 5 5)))");
  Value hues = v("#((0 120) (120 2))");
  Value out = colour_correspondence(same, hues, 0, v("#(1 1 1 1 1 1)"), 0.15);
  Value f1 = caldrakit::vector_ref(out, 1);
  EXPECT_EQ(w(coloured_ellipse_colour(caldrakit::car(f1))), "2");
  EXPECT_EQ(w(coloured_ellipse_colour(caldrakit::car(caldrakit::cdr(f1)))), "120");
}

}  // namespace
}  // namespace capturetest
