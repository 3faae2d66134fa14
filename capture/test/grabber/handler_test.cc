// The frame handler and the capture modes over the simulated device in step
// mode: what a delivered frame leaves in the tables and stores under each
// mode, the dividers, the end slots, the fixed-length calls, the signal
// mask each call leaves, and the mode checks.
#include <cmath>

#include "capture/table_movies.h"
#include "capture/test/grabber/grabber_fixture.h"
#include "toolkit/display.h"

namespace grabbertest {
namespace {

using caldratest::exact_text;
using capturetest::kDark;
using capturetest::kRed;
using Poly = std::vector<std::pair<int, int>>;

Frame red_square() {
  Frame f(240, 320);
  f.rect(100, 119, 60, 79, kRed.r, kRed.g, kRed.b);
  return f;
}

Poly polygon(int i, int j) {
  Poly out;
  for (int v = 0; v < get_polygon_l(i, j); ++v) out.emplace_back(get_polygon_x(i, j, v), get_polygon_y(i, j, v));
  return out;
}

TEST_F(GrabberTest, RedSquareThroughTheHandler) {
  start();
  meteor_turn_on_polygon_tracker_with_capturing(0, 1, 16, 1);
  EXPECT_FALSE(frame_signal_blocked());
  deliver(red_square());
  EXPECT_EQ(get_current_frame(), 0);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_EQ(get_object_colour(0, 0), kClassRed);
  Poly expected;
  for (int y = 60; y <= 78; y += 2) expected.emplace_back(118, y);
  for (int y = 78; y >= 60; y -= 2) expected.emplace_back(100, y);
  EXPECT_EQ(polygon(0, 0), expected);
  // The frame and its code frame are stored: red at (110, 70), none at the
  // corner; rows 0 and 1 of the uninterlaced slot are one stored row.
  EXPECT_EQ(meteor_get_code_frame_red(0, 70, 110), 255);
  EXPECT_EQ(meteor_get_code_frame_green(0, 70, 110), 0);
  EXPECT_EQ(meteor_get_code_frame_blue(0, 0, 0), 255);
  EXPECT_EQ(capturetest::pixel(0, 70, 110), kRed);
  caldrakit::Ppm ppm = meteor_frame_to_ppm(0);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(ppm.red.integer(0, x), ppm.red.integer(1, x));

  // The ellipse tracker instead, without storing: centre (109, 69), axes
  // sqrt(66); the stores keep what the first frame left.
  meteor_set_pixel(1, 0, 0, 0x123456);
  meteor_turn_on_ellipse_tracker(1, 1, 16);
  Frame shifted(240, 320);
  shifted.rect(100, 119, 60, 79, kRed.r, kRed.g, kRed.b).rect(0, 9, 0, 9, 0, 0, 0);
  deliver(shifted);
  EXPECT_EQ(get_current_frame(), 1);
  ASSERT_EQ(get_object_k(1), 1);
  EXPECT_DOUBLE_EQ(get_ellipse_x(1, 0), 109.0);
  EXPECT_DOUBLE_EQ(get_ellipse_y(1, 0), 69.0);
  EXPECT_NEAR(get_ellipse_r(1, 0), std::sqrt(66.0), 1e-9);
  EXPECT_EQ(meteor_get_pixel(1, 0, 0), 0x123456);
}

TEST_F(GrabberTest, EveryLthFrameGoesToTheNextSlotUpToTheEnd) {
  start();
  meteor_turn_on_polygon_tracker_with_capturing(7, 3, 9, 1);
  Frame grey(240, 320);
  for (int f = 1; f <= 2; ++f) deliver(grey);
  EXPECT_EQ(get_current_frame(), 6);  // i - 1: nothing tracked yet
  deliver(red_square());              // the third frame is slot 7
  EXPECT_EQ(get_current_frame(), 7);
  EXPECT_EQ(get_object_k(7), 1);
  for (int f = 0; f < 3; ++f) deliver(grey);
  EXPECT_EQ(get_current_frame(), 8);
  EXPECT_EQ(meteor_l, 3);
  // The end slot is reached: the next tracked frame switches tracking off.
  for (int f = 0; f < 3; ++f) deliver(red_square());
  EXPECT_EQ(meteor_l, 0);
  EXPECT_EQ(get_current_frame(), 8);
  EXPECT_EQ(get_object_k(8), 0);
}

TEST_F(GrabberTest, CaptureStopsAtTheLastSlotOfTheStore) {
  start(4);
  meteor_turn_on_capturing(0, 1, 5400);
  EXPECT_EQ(meteor_n, 4);
  for (int f = 0; f < 6; ++f) deliver(Frame(240, 320, 10 * f, 0, 0));
  EXPECT_EQ(get_current_frame(), 3);
  EXPECT_EQ(capturetest::pixel(3, 0, 0).r, 30);
  // Tracking alone is not bounded by the store.
  meteor_turn_on_polygon_tracker(0, 1, 5400, 1);
  EXPECT_EQ(meteor_n, 5400);
}

TEST_F(GrabberTest, TurnOffLeavesTheSignalBlocked) {
  start();
  meteor_turn_on_viewfinder(2);
  EXPECT_EQ(meteor_l, 0);
  meteor_turn_on_polygon_tracker(0, 1, 16, 1);
  EXPECT_EQ(meteor_m, 2);  // a running viewfinder keeps running
  meteor_turn_off();
  EXPECT_TRUE(frame_signal_blocked());
  EXPECT_EQ(meteor_l, 0);
  EXPECT_EQ(meteor_m, 0);
  deliver(red_square());  // pending while blocked; nothing is tracked
  meteor_unblock();
  EXPECT_EQ(get_current_frame(), -1);
}

TEST_F(GrabberTest, AFrameDuringTheMainProgramsXlibCallsWaitsForTheirEnd) {
  start();
  meteor_turn_on_polygon_tracker_with_capturing(0, 1, 16, 1);
  {
    caldrakit::XlibGuard guard;
    deliver(red_square());
    EXPECT_EQ(get_current_frame(), -1);
  }
  EXPECT_EQ(get_current_frame(), 0);
  EXPECT_EQ(get_object_k(0), 1);
}

TEST_F(GrabberTest, MotionAndFiveFramesOfConjuring) {
  start();
  Frame f0(240, 320), f1(240, 320);
  f0.rect(40, 79, 100, 139, kDark.r, kDark.g, kDark.b);
  f1.rect(140, 179, 100, 139, kDark.r, kDark.g, kDark.b);
  queue(f0);
  queue(f1);  // and then repeated: the scene at rest
  meteor_track_polygons_and_capture_frames(0, 1, 8, 1);
  EXPECT_TRUE(frame_signal_blocked());
  EXPECT_EQ(meteor_l, 0);
  EXPECT_EQ(meteor_tracking_polygons, 0);
  EXPECT_EQ(grabbersim::delivered(), 8);
  EXPECT_EQ(get_current_frame(), 7);
  const std::vector<int> objects = {0, 2, 2, 2, 2, 2, 2, 0};
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(get_object_k(s), objects[s]) << s;
    EXPECT_EQ(get_motion(s), objects[s] ? 1 : 0) << s;
  }
  EXPECT_EQ(capturetest::object_colours(1), (std::vector<int>{kClassMoving, kClassMoving}));
}

TEST_F(GrabberTest, FixedLengthCallsReturnAtTheirEnd) {
  start(3);
  queue(Frame(240, 320));
  // i >= n: returns at once, no frame consumed.
  meteor_capture_frames(5, 1, 5);
  EXPECT_EQ(grabbersim::delivered(), 0);
  meteor_unblock();
  // Every second frame, capture bounded by the 3-slot store.
  meteor_capture_frames(0, 2, 10);
  EXPECT_EQ(grabbersim::delivered(), 6);
  EXPECT_EQ(get_current_frame(), 2);
  EXPECT_TRUE(frame_signal_blocked());
  meteor_unblock();
  meteor_track_ellipses(3, 1, 5);
  EXPECT_EQ(get_current_frame(), 4);
  meteor_unblock();
  meteor_track_ellipses_and_capture_frames(0, 1, 1);
  meteor_unblock();
  meteor_track_polygons(0, 1, 2, 0);
  EXPECT_EQ(meteor_hull, 0);
  EXPECT_EQ(get_current_frame(), 1);
}

// The checks of the turn-on calls: native panics, status 1.
TEST_F(GrabberTest, TurnOnChecks) {
  struct Case {
    void (*call)();
    const char* text;
  } cases[] = {
      {[] { meteor_turn_on_capturing(5400, 1, 5400); }, "panic: i out of bounds\n"},
      {[] { meteor_turn_on_capturing(-1, 1, 5400); }, "panic: i out of bounds\n"},
      {[] { meteor_turn_on_ellipse_tracker(0, 0, 10); }, "panic: l must be positive\n"},
      {[] { meteor_turn_on_polygon_tracker(0, 1, 0, 1); }, "panic: n out of bounds\n"},
      {[] { meteor_track_polygons(0, 1, 5401, 1); }, "panic: n out of bounds\n"},
      {[] { meteor_turn_on_viewfinder(0); }, "panic: m must be positive\n"},
      {[] { meteor_turn_on_ellipse_tracker_with_capturing(0, 1, 10); }, "panic: Must be in uninterlaced mode\n"},
      {[] { meteor_track_polygons_and_capture_frames(0, 1, 10, 1); }, "panic: Must be in uninterlaced mode\n"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          start(2, 240, 320, 0);
          c.call();
        },
        ::testing::ExitedWithCode(1), exact_text(c.text))
        << c.text;
  // The last slot can be filled; capturing alone runs on a full-height store.
  start(2, 240, 320, 0);
  meteor_turn_on_capturing(5399, 1, 5400);
  EXPECT_EQ(meteor_i, 5399);
  meteor_turn_on_capturing(0, 1, 2);
  deliver(Frame(240, 320, 1, 2, 3));
  EXPECT_EQ(capturetest::pixel(0, 1, 0), (capturetest::Rgb{1, 2, 3}));
}

TEST_F(GrabberTest, TooManyObjectsInsideTheHandler) {
  start();
  Frame f(240, 320);
  for (int k = 0; k < 21; ++k) {
    const int x = (k % 10) * 24, y = (k / 10) * 24;
    f.rect(x, x + 15, y, y + 15, kRed.r, kRed.g, kRed.b);
  }
  meteor_turn_on_polygon_tracker(0, 1, 10, 1);
  EXPECT_EXIT(deliver(f), ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
}

}  // namespace
}  // namespace grabbertest
