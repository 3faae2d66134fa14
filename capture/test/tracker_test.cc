// The real-time tracker driven directly on synthetic frames.
#include <cmath>

#include "capture/test/tracker_fixture.h"

namespace capturetest {
namespace {

using Poly = std::vector<std::pair<int, int>>;

TEST(TrackerColour, IntegerHueSaturationValue) {
  struct Case {
    int r, g, b, hue, saturation, value;
  } cases[] = {
      {128, 128, 128, 0, 0, 50},  // grey: no saturation, no hue
      {0, 0, 0, 0, 0, 0},
      {150, 60, 60, 0, 60, 58},
      {60, 120, 80, 140, 50, 47},
      {60, 90, 140, 218, 57, 54},  // (-30 * 60) div 80 truncates to -22
      {180, 170, 80, 54, 55, 70},
      {200, 50, 100, 340, 75, 78},  // a negative hue goes round
      {200, 50, 57, 358, 75, 78},   // -420 div 150 truncates to -2, not -3
      {100, 50, 100, 300, 50, 39},  // blue = red > green: blue is the maximum
      {100, 100, 50, 60, 50, 39},   // green = red > blue: green
      {255, 255, 255, 0, 0, 100},
  };
  for (const Case& c : cases) {
    TrackerHsv hsv = meteor_hsv(c.r, c.g, c.b);
    EXPECT_EQ(hsv.hue, c.hue) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(hsv.saturation, c.saturation) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(hsv.value, c.value) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(TrackerColour, DefaultBoxesAreInclusiveAndRedWraps) {
  meteor_reset_hack_track();
  struct Case {
    int h, s, v, cls;
  } cases[] = {
      {13, 50, 50, kClassRed},    {14, 50, 50, kClassNone},   {336, 50, 50, kClassRed},
      {335, 50, 50, kClassNone},  {0, 36, 35, kClassRed},     {0, 35, 50, kClassNone},
      {0, 74, 70, kClassRed},     {0, 75, 50, kClassNone},    {0, 50, 71, kClassNone},
      {122, 29, 22, kClassGreen}, {164, 71, 55, kClassGreen}, {165, 50, 40, kClassNone},
      {192, 32, 27, kClassBlue},  {227, 66, 61, kClassBlue},  {191, 50, 40, kClassNone},
      {50, 40, 55, kClassYellow}, {70, 65, 80, kClassYellow}, {71, 50, 60, kClassNone},
      {0, 0, 50, kClassNone},
  };
  for (const Case& c : cases) EXPECT_EQ(meteor_colour_class(c.h, c.s, c.v), c.cls) << c.h << " " << c.s << " " << c.v;
  // A box set by its setter holds at once; the first matching box wins.
  meteor_set_yellow_hack_track(0, 359, 0, 100, 0, 100);
  EXPECT_EQ(meteor_colour_class(0, 50, 50), kClassRed);
  EXPECT_EQ(meteor_colour_class(100, 0, 0), kClassYellow);
  meteor_set_red_hack_track(20, 300, 0, 100, 0, 100);
  EXPECT_EQ(meteor_colour_class(20, 0, 0), kClassRed);
  EXPECT_EQ(meteor_colour_class(21, 0, 0), kClassYellow);
  meteor_reset_hack_track();
}

TEST(TrackerThresholds, SetterStoresEvenProximitiesAndRefusesOddOnes) {
  meteor_set_hack_track(30, 10, 6, 50, 2);
  EXPECT_EQ(meteor_motion_threshold, 30);
  EXPECT_EQ(meteor_colour_pixel_mass_threshold, 10);
  EXPECT_EQ(meteor_colour_proximity_threshold, 6);
  EXPECT_EQ(meteor_motion_pixel_mass_threshold, 50);
  EXPECT_EQ(meteor_motion_proximity_threshold, 2);
  meteor_reset_hack_track();
  EXPECT_EXIT(meteor_set_hack_track(24, 60, 3, 200, 7), ::testing::ExitedWithCode(1),
              exact_text("panic: colour_proximity_threshold must be a multiple of two\n"));
  EXPECT_EXIT(meteor_set_hack_track(24, 60, 4, 200, 7), ::testing::ExitedWithCode(1),
              exact_text("panic: motion_proximity_threshold must be a multiple of two\n"));
}

TEST(TrackerSignalSafety, PanicInsideTheHandlerWritesAndExits) {
  EXPECT_EXIT(
      {
        meteor_in_handler = 1;
        meteor_panic("Too many objects");
      },
      ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
}

// A red square of 20 x 20 pixels at x 100..119, y 60..79 on grey.
Frame red_square() { return Frame(240, 320).rect(100, 119, 60, 79, kRed.r, kRed.g, kRed.b); }

TEST_F(TrackerTest, RedSquareHullPolygonEllipseAndCodeFrame) {
  track(red_square(), 0);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_EQ(get_object_colour(0, 0), kClassRed);
  EXPECT_EQ(get_motion(0), 0);
  Poly expected;
  for (int y = 60; y <= 78; y += 2) expected.emplace_back(118, y);
  for (int y = 78; y >= 60; y -= 2) expected.emplace_back(100, y);
  EXPECT_EQ(polygon(0, 0), expected);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 0), 109.0);
  EXPECT_DOUBLE_EQ(get_ellipse_y(0, 0), 69.0);
  EXPECT_DOUBLE_EQ(get_ellipse_theta(0, 0), 0.0);
  EXPECT_NEAR(get_ellipse_r(0, 0), std::sqrt(66.0), 1e-9);
  EXPECT_NEAR(get_ellipse_s(0, 0), std::sqrt(66.0), 1e-9);
  // Code frame: red at pixel (110, 70), none at (0, 0).
  EXPECT_EQ(code(0, 35, 55), kClassRed);
  EXPECT_EQ(code(0, 0, 0), kClassNone);
  EXPECT_EQ(meteor_starting, 0);
}

TEST_F(TrackerTest, StoredFrameKeepsTheEvenRowsWhenUninterlaced) {
  Frame f(240, 320);
  for (int y = 0; y < 240; ++y) f.rect(0, 319, y, y, y, 255 - y, y / 2);
  track(f, 3);
  for (int y : {0, 1, 60, 119}) {
    const std::uint8_t* row = &store_[(std::size_t(3) * 120 + y) * 320 * 3];
    EXPECT_EQ(row[0], (2 * y) / 2) << y;  // blue
    EXPECT_EQ(row[1], 255 - 2 * y) << y;  // green
    EXPECT_EQ(row[2], 2 * y) << y;        // red
  }
  // Slot 2 before it is untouched.
  EXPECT_EQ(store_[(std::size_t(2) * 120 + 5) * 320 * 3 + 2], 0);
}

TEST_F(TrackerTest, InterlacedStoreKeepsEveryRow) {
  start(240, 320, 2, 0);
  Frame f(240, 320);
  for (int y = 0; y < 240; ++y) f.rect(0, 319, y, y, y, 0, 0);
  track(f, 1);
  for (int y : {0, 1, 2, 239}) EXPECT_EQ(store_[(std::size_t(240) + y) * 320 * 3 + 2], y) << y;
}

TEST_F(TrackerTest, NeitherEllipsesNorPolygonsOnlyStoresTheFrame) {
  gobject_k[4] = 77;
  Options o;
  o.ellipses = o.polygons = 0;
  track(red_square(), 4, o);
  EXPECT_EQ(gobject_k[4], 77);
  EXPECT_EQ(store_[(std::size_t(4) * 120 + 30) * 320 * 3 + 100 * 3 + 2], kRed.r);
  EXPECT_EQ(meteor_starting, 1);  // nothing was tracked
}

TEST_F(TrackerTest, EllipsesAloneWriteNoPolygons) {
  gpolygon_l[0][0] = 9;
  Options o;
  o.polygons = 0;
  track(red_square(), 0, o);
  EXPECT_EQ(get_object_k(0), 1);
  EXPECT_EQ(get_polygon_l(0, 0), 9);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 0), 109.0);
}

TEST_F(TrackerTest, ElongatedObjectsOrientation) {
  // A horizontal bar: the longer axis along x.
  track(Frame(240, 320).cells(20, 59, 10, 14, kRed.r, kRed.g, kRed.b), 0);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_DOUBLE_EQ(get_ellipse_theta(0, 0), 0.0);
  EXPECT_GT(get_ellipse_r(0, 0), get_ellipse_s(0, 0));
  // A vertical bar: along y.
  track(Frame(240, 320).cells(20, 24, 10, 49, kRed.r, kRed.g, kRed.b), 1);
  ASSERT_EQ(get_object_k(1), 1);
  EXPECT_NEAR(get_ellipse_theta(1, 0), M_PI / 2, 1e-12);
  EXPECT_GT(get_ellipse_r(1, 0), get_ellipse_s(1, 0));
  // A diagonal staircase from top left to bottom right: positive angle
  // (rows grow downwards).
  Frame diag(240, 320);
  for (int k = 0; k < 30; ++k) diag.cells(10 + k, 12 + k, 10 + k, 10 + k, kRed.r, kRed.g, kRed.b);
  track(diag, 2);
  ASSERT_EQ(get_object_k(2), 1);
  EXPECT_NEAR(get_ellipse_theta(2, 0), M_PI / 4, 0.05);
  EXPECT_NEAR(get_ellipse_x(2, 0), 2 * (11 + 14.5), 1e-4);
}

TEST_F(TrackerTest, SmallColourClustersAreDroppedAndShowAsNone) {
  struct Case {
    int extra;  // cells of the sixth row next to a 5 x 11 block
    int objects;
  } cases[] = {{4, 0}, {5, 1}};  // 59 and 60 cells, mass 60
  int slot = 0;
  for (const Case& c : cases) {
    Frame f(240, 320);
    f.cells(50, 60, 30, 34, kRed.r, kRed.g, kRed.b).cells(50, 50 + c.extra - 1, 35, 35, kRed.r, kRed.g, kRed.b);
    track(f, slot);
    EXPECT_EQ(get_object_k(slot), c.objects) << c.extra;
    EXPECT_EQ(code(slot, 32, 55), c.objects ? kClassRed : kClassNone) << c.extra;
    EXPECT_EQ(code(slot, 35, 50), c.objects ? kClassRed : kClassNone) << c.extra;
    ++slot;
  }
}

TEST_F(TrackerTest, ClustersJoinAcrossGapsWithinTheWindow) {
  // Colour proximity 4: radius 2 cells.  Two blocks one empty column apart
  // (columns 2 apart) are one object; two empty columns apart, two.
  struct Case {
    int gap, objects;
  } cases[] = {{1, 1}, {2, 2}};
  int slot = 0;
  for (const Case& c : cases) {
    Frame f(240, 320);
    f.cells(10, 17, 10, 17, kRed.r, kRed.g, kRed.b).cells(18 + c.gap, 25 + c.gap, 10, 17, kRed.r, kRed.g, kRed.b);
    track(f, slot);
    EXPECT_EQ(get_object_k(slot), c.objects) << c.gap;
    ++slot;
  }
}

TEST_F(TrackerTest, ObjectsInClassOrderThenRowMajorOrder) {
  Frame f(240, 320);
  auto square = [&](int c, int r, Rgb colour) { f.cells(c, c + 9, r, r + 9, colour.r, colour.g, colour.b); };
  square(10, 10, kYellow);   // first in the frame, last class
  square(40, 10, kBlue);
  square(70, 10, kGreen);
  square(100, 50, kRed);
  square(10, 50, kGreen);    // lower than the other green: after it
  square(130, 80, kRed);
  track(f, 0);
  EXPECT_EQ(colours(0), (std::vector<int>{kClassRed, kClassRed, kClassGreen, kClassGreen, kClassBlue, kClassYellow}));
  // Within a class, by the first cell in row-major order.
  EXPECT_DOUBLE_EQ(get_ellipse_y(0, 0), 2 * 54.5);
  EXPECT_DOUBLE_EQ(get_ellipse_y(0, 1), 2 * 84.5);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 2), 2 * 74.5);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 3), 2 * 14.5);
  // Polygons describe the same clusters as the ellipses.
  EXPECT_EQ(polygon(0, 5).front(), (std::pair<int, int>{38, 20}));
}

// `count` red squares of 16 x 16 pixels, 8 pixels apart.
Frame red_squares(int count) {
  Frame f(240, 320);
  for (int k = 0; k < count; ++k) {
    int x = 8 + (k % 12) * 24, y = 8 + (k / 12) * 24;
    f.rect(x, x + 15, y, y + 15, kRed.r, kRed.g, kRed.b);
  }
  return f;
}

TEST_F(TrackerTest, TwentyObjectsFitATwentyFirstStopsTheProgram) {
  track(red_squares(20), 0);
  EXPECT_EQ(get_object_k(0), 20);
  EXPECT_EXIT(track(red_squares(21), 1), ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
}

TEST_F(TrackerTest, TooManyObjectsInsideTheHandlerUsesTheSafePanic) {
  EXPECT_EXIT(
      {
        meteor_in_handler = 1;
        track(red_squares(21), 1);
      },
      ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
}

TEST_F(TrackerTest, HullOfASolidBlockHasTwoVerticesARowAndOneRowTwo) {
  for (int rows : {1, 3, 7}) {
    Frame f(240, 320);
    f.cells(40, 40 + 60 / rows + 1, 20, 20 + rows - 1, kRed.r, kRed.g, kRed.b);
    track(f, rows);
    ASSERT_EQ(get_object_k(rows), 1);
    EXPECT_EQ(get_polygon_l(rows, 0), 2 * rows) << rows;
  }
  // The one-row object: its right end, then its left end.
  EXPECT_EQ(polygon(1, 0), (Poly{{2 * 101, 40}, {80, 40}}));
}

TEST_F(TrackerTest, HullOfATriangleKeepsOnlyItsCorners) {
  // Rows 0..9 of a right triangle: row t spans columns 40 .. 40 + 2t (so
  // the right side is a straight line of slope 2 cells a row).
  Frame f(240, 320);
  for (int t = 0; t < 10; ++t) f.cells(40, 40 + 2 * t, 20 + t, 20 + t, kRed.r, kRed.g, kRed.b);
  track(f, 0);
  ASSERT_EQ(get_object_k(0), 1);
  // Right chain: the collinear right ends are all vertices (the nearest row
  // wins each step); left chain: the straight left side, every row.
  Poly expected;
  for (int t = 0; t < 10; ++t) expected.emplace_back(2 * (40 + 2 * t), 2 * (20 + t));
  for (int t = 9; t >= 0; --t) expected.emplace_back(80, 2 * (20 + t));
  EXPECT_EQ(polygon(0, 0), expected);
}

TEST_F(TrackerTest, HullSkipsConcaveRowEnds) {
  // A diamond-ish shape with a notch on the right: row ends that lie
  // inside the hull are not vertices.
  Frame f(240, 320);
  f.cells(40, 60, 20, 20, kRed.r, kRed.g, kRed.b)   // row 20: right end 60
      .cells(40, 50, 21, 21, kRed.r, kRed.g, kRed.b)  // notch
      .cells(40, 50, 22, 22, kRed.r, kRed.g, kRed.b)
      .cells(40, 60, 23, 23, kRed.r, kRed.g, kRed.b)
      .cells(40, 46, 24, 26, kRed.r, kRed.g, kRed.b);
  track(f, 0);
  ASSERT_EQ(get_object_k(0), 1);
  // Right chain: (120, 40), then only the row that reaches as far right,
  // (120, 46); below it no row does, so the least inward step, to the
  // bottom row's end.  Left chain: the straight left side, every row.
  Poly expected{{120, 40}, {120, 46}, {92, 52}};
  for (int y = 52; y >= 40; y -= 2) expected.emplace_back(80, y);
  EXPECT_EQ(polygon(0, 0), expected);
}

TEST_F(TrackerTest, MoreThan150GridRowsHighIsTooManyVertices) {
  start(480, 640, 1);
  Frame f(480, 640);
  f.cells(100, 101, 10, 160, kRed.r, kRed.g, kRed.b);  // 151 rows, 302 cells
  Frame ok(480, 640);
  ok.cells(100, 101, 10, 159, kRed.r, kRed.g, kRed.b);  // 150 rows: 300 vertices
  track(ok, 0);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_EQ(get_polygon_l(0, 0), 300);
  EXPECT_EXIT(track(f, 0), ::testing::ExitedWithCode(1), exact_text("panic: Too many vertices\n"));
}

TEST_F(TrackerTest, OutlineOfATwoByTwoObjectClosesOnItsFirstVertex) {
  Options o;
  o.hull = 0;
  o.colour_mass = 4;
  track(Frame(240, 320).cells(30, 31, 20, 21, kRed.r, kRed.g, kRed.b), 0, o);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_EQ(polygon(0, 0), (Poly{{60, 40}, {62, 40}, {62, 42}, {60, 42}, {60, 40}}));
}

TEST_F(TrackerTest, OutlineOfTheRedSquareWalksItsBoundary) {
  Options o;
  o.hull = 0;
  track(red_square(), 0, o);
  ASSERT_EQ(get_object_k(0), 1);
  Poly expected;
  for (int x = 100; x <= 118; x += 2) expected.emplace_back(x, 60);
  for (int y = 62; y <= 78; y += 2) expected.emplace_back(118, y);
  for (int x = 116; x >= 100; x -= 2) expected.emplace_back(x, 78);
  for (int y = 76; y >= 60; y -= 2) expected.emplace_back(100, y);
  EXPECT_EQ(polygon(0, 0), expected);
}

TEST_F(TrackerTest, OutlineClosesGapsNarrowerThanTheWindow) {
  // Two 4 x 4 blocks one empty column apart are one object; the widened
  // mask fills the gap, so the outline runs straight along the top.
  Options o;
  o.hull = 0;
  o.colour_mass = 4;
  Frame f(240, 320);
  f.cells(30, 33, 20, 23, kRed.r, kRed.g, kRed.b).cells(35, 38, 20, 23, kRed.r, kRed.g, kRed.b);
  track(f, 0, o);
  ASSERT_EQ(get_object_k(0), 1);
  Poly p = polygon(0, 0);
  // The mask is the solid 9 x 4 cells: 9 + 3 + 8 + 3 vertices.
  ASSERT_EQ(p.size(), 23u);
  EXPECT_EQ(p[8], (std::pair<int, int>{76, 40}));
  EXPECT_EQ(p[11], (std::pair<int, int>{76, 46}));
  EXPECT_EQ(p.back(), p.front());
}

TEST_F(TrackerTest, OutlineTurnsLeftBeforeGoingStraight) {
  // A low block (rows 20..23, columns 30..33) against a tall one (rows
  // 18..23, columns 34..37).  Widening fills the rectangles between cells
  // two apart, so the tall part starts at column 32; the walk back along
  // row 20 turns up into that corner as soon as it can.
  Options o;
  o.hull = 0;
  o.colour_mass = 4;
  Frame f(240, 320);
  f.cells(30, 33, 20, 23, kRed.r, kRed.g, kRed.b).cells(34, 37, 18, 23, kRed.r, kRed.g, kRed.b);
  track(f, 0, o);
  ASSERT_EQ(get_object_k(0), 1);
  Poly expected;
  for (int x = 64; x <= 74; x += 2) expected.emplace_back(x, 36);
  for (int y = 38; y <= 46; y += 2) expected.emplace_back(74, y);
  for (int x = 72; x >= 60; x -= 2) expected.emplace_back(x, 46);
  for (int y = 44; y >= 40; y -= 2) expected.emplace_back(60, y);
  expected.insert(expected.end(), {{62, 40}, {64, 40}, {64, 38}, {64, 36}});
  EXPECT_EQ(polygon(0, 0), expected);
}

TEST_F(TrackerTest, OutlineOfASingleCellIsAnInternalFault) {
  Options o;
  o.hull = 0;
  o.colour_mass = 1;
  EXPECT_EXIT(track(Frame(240, 320).cells(30, 30, 20, 20, kRed.r, kRed.g, kRed.b), 0, o),
              ::testing::ExitedWithCode(1), exact_text("panic: This shouldn't happen\n"));
}

// Check 11: a dark block jumps, then the scene holds still.
TEST_F(TrackerTest, MotionIsFoundAndConjuredForFiveFrames) {
  Frame f0(240, 320);
  f0.rect(40, 79, 100, 139, kDark.r, kDark.g, kDark.b);
  Frame f1(240, 320);
  f1.rect(140, 179, 100, 139, kDark.r, kDark.g, kDark.b);
  track(f0, 0);
  EXPECT_EQ(get_object_k(0), 0);
  EXPECT_EQ(get_motion(0), 0);
  track(f1, 1);
  ASSERT_EQ(get_object_k(1), 2);
  EXPECT_EQ(colours(1), (std::vector<int>{kClassMoving, kClassMoving}));
  EXPECT_EQ(get_motion(1), 1);
  EXPECT_DOUBLE_EQ(get_ellipse_x(1, 0), 59.0);   // the vacated area first (left)
  EXPECT_DOUBLE_EQ(get_ellipse_x(1, 1), 159.0);  // then the new one
  EXPECT_EQ(meteor_conjuring, 5);
  EXPECT_EQ(code(1, 60, 30), kClassMoving);
  for (int slot = 2; slot <= 6; ++slot) {
    track(f1, slot);
    EXPECT_EQ(get_object_k(slot), 2) << slot;
    EXPECT_EQ(get_motion(slot), 1) << slot;
    EXPECT_DOUBLE_EQ(get_ellipse_x(slot, 1), 159.0) << slot;
  }
  track(f1, 7);
  EXPECT_EQ(get_object_k(7), 0);
  EXPECT_EQ(get_motion(7), 0);
}

TEST_F(TrackerTest, TheFirstFrameAfterATurnOnSeesNoMotion) {
  track(Frame(240, 320, 0, 0, 0), 0);
  meteor_starting = 1;
  meteor_conjuring = 0;
  track(Frame(240, 320, 255, 255, 255), 1);
  EXPECT_EQ(get_object_k(1), 0);
  EXPECT_EQ(meteor_conjuring, 0);
  // The next frame compares with the turn-on frame, not the one before.
  track(Frame(240, 320, 255, 255, 255), 2);
  EXPECT_EQ(get_object_k(2), 0);
}

TEST_F(TrackerTest, MotionThresholdIsInclusive) {
  struct Case {
    int change, moving;
  } cases[] = {{23, 0}, {24, 1}};
  int slot = 0;
  for (const Case& c : cases) {
    meteor_starting = 1;
    track(Frame(240, 320, 100, 100, 100), slot++);
    Frame f(240, 320, 100, 100, 100);
    f.cells(10, 29, 10, 29, 100 + c.change, 100, 100);  // red alone changes
    track(f, slot);
    EXPECT_EQ(get_object_k(slot), c.moving) << c.change;
    ++slot;
  }
}

TEST_F(TrackerTest, FiveHundredMovingCellsDoNotReplaceTheConjuredMaskFiveHundredOneDo) {
  struct Case {
    int extra, conjuring;
  } cases[] = {{0, 0}, {1, 5}};
  for (const Case& c : cases) {
    meteor_starting = 1;
    meteor_conjuring = 0;
    track(Frame(240, 320), 0);
    Frame f(240, 320);
    f.cells(10, 29, 10, 34, kDark.r, kDark.g, kDark.b);  // 20 x 25 = 500 cells
    if (c.extra) f.cells(100, 100, 100, 100, kDark.r, kDark.g, kDark.b);
    track(f, 1);
    EXPECT_EQ(meteor_conjuring, c.conjuring) << c.extra;
    EXPECT_EQ(get_object_k(1), 1);  // the lone cell is too small an object
  }
}

TEST_F(TrackerTest, MotionNextToColourIsCleared) {
  // Motion mass 1 so that every moving cell survives into the code frame.
  Options o;
  o.motion_mass = 1;
  o.colour_mass = 1;
  track(Frame(240, 320), 0, o);
  Frame f(240, 320);
  f.cells(50, 50, 30, 30, kRed.r, kRed.g, kRed.b);       // a red cell
  f.cells(52, 52, 30, 30, kDark.r, kDark.g, kDark.b);    // moving, 2 cells away
  f.cells(47, 47, 32, 32, kDark.r, kDark.g, kDark.b);    // moving, 3 cells away
  f.cells(52, 52, 28, 28, kDark.r, kDark.g, kDark.b);    // moving, 2 away both ways
  track(f, 1, o);
  EXPECT_EQ(code(1, 30, 52), kClassNone);
  EXPECT_EQ(code(1, 28, 52), kClassNone);
  EXPECT_EQ(code(1, 32, 47), kClassMoving);
  EXPECT_EQ(code(1, 30, 50), kClassRed);
  // Next frame: the red cell is gone (its place changes) and a new cell
  // moves next to where it was: the previous frame's colour clears both.
  Frame g(240, 320);
  g.cells(52, 52, 30, 30, kDark.r, kDark.g, kDark.b);
  g.cells(47, 47, 32, 32, kDark.r, kDark.g, kDark.b);
  g.cells(51, 51, 31, 31, kDark.r, kDark.g, kDark.b);
  track(g, 2, o);
  EXPECT_EQ(code(2, 30, 50), kClassNone);   // vacated red cell
  EXPECT_EQ(code(2, 31, 51), kClassNone);   // new motion next to the old red
  EXPECT_EQ(code(2, 32, 47), kClassNone);   // unchanged since the last frame
}

TEST_F(TrackerTest, MovingObjectsComeFirst) {
  track(Frame(240, 320).cells(10, 19, 10, 19, kRed.r, kRed.g, kRed.b), 0);
  Frame f(240, 320);
  f.cells(10, 19, 10, 19, kRed.r, kRed.g, kRed.b);
  f.cells(60, 89, 80, 99, kDark.r, kDark.g, kDark.b);  // 600 cells, low in the frame
  track(f, 1);
  EXPECT_EQ(colours(1), (std::vector<int>{kClassMoving, kClassRed}));
  EXPECT_EQ(get_motion(1), 1);
  // The moving object's hull: its block's row ends.
  EXPECT_EQ(get_polygon_l(1, 0), 40);
}

TEST_F(TrackerTest, OfflineTrackerTracksAStoredSlotLikeTheLiveFrame) {
  Frame f = red_square();
  f.cells(100, 119, 80, 99, kGreen.r, kGreen.g, kGreen.b);
  Options o;
  o.keep_code = 0;
  track(f, 0, o);  // stores the frame only as a by-product
  const int k = get_object_k(0);
  ASSERT_EQ(k, 2);
  Poly p0 = polygon(0, 0), p1 = polygon(0, 1);
  double ex = get_ellipse_x(0, 1);
  meteor_starting = 1;
  meteor_offline_tracker(0, 240, 320, 1, 1, 1, 1, 1, 24, 60, 4, 200, 8);
  EXPECT_EQ(get_object_k(0), 2);
  EXPECT_EQ(polygon(0, 0), p0);
  EXPECT_EQ(polygon(0, 1), p1);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 1), ex);
  EXPECT_EQ(code(0, 35, 55), kClassRed);  // keep-code writes the code frame
  EXPECT_EQ(code(0, 90, 110), kClassGreen);
}

// The grid has height / 2 rows and width / 2 columns: the last row and
// column of an odd-sized frame are never sampled, and a frame of one row
// has an empty grid.  Two frames each, so that the second one's motion test
// reads the first one's code map.
TEST_F(TrackerTest, OddAndTinyFramesTrackTheirGridOnly) {
  struct Case {
    int height, width, uninterlaced;
    int y0;       // the red block's first row (through the last row)
    int objects;  // red objects found
  };
  const Case cases[] = {
      {1, 64, 0, 0, 0},     {1, 64, 1, 0, 0},     {2, 64, 1, 0, 1},     {3, 64, 0, 0, 1},
      {3, 64, 1, 2, 0},     {241, 64, 1, 200, 1}, {241, 64, 0, 240, 0}, {241, 65, 1, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width << " uninterlaced " << c.uninterlaced);
    TearDown();
    start(c.height, c.width, 2, c.uninterlaced);
    Frame f(c.height, c.width);
    f.rect(10, c.width - 1, c.y0, c.height - 1, kRed.r, kRed.g, kRed.b);
    Options o;
    o.colour_mass = 1;
    for (int slot = 0; slot < 2; ++slot) {
      track(f, slot, o);
      ASSERT_EQ(get_object_k(slot), c.objects);
      for (int j = 0; j < c.objects; ++j)
        for (auto [x, y] : polygon(slot, j)) {
          EXPECT_LE(y, 2 * (c.height / 2 - 1));
          EXPECT_LE(x, 2 * (c.width / 2 - 1));
        }
    }
    o.hull = 0;
    track(f, 1, o);
    EXPECT_EQ(get_object_k(1), c.objects);
  }
}

TEST_F(TrackerTest, CurrentFrameFollowsTheCounter) {
  meteor_i.store(0, std::memory_order_release);
  EXPECT_EQ(get_current_frame(), -1);
  meteor_i.store(12, std::memory_order_release);
  EXPECT_EQ(get_current_frame(), 11);
  meteor_i.store(0);
}

}  // namespace
}  // namespace capturetest
