// The bundled clip as the real-time tracker sees it: two blocks at rest, a
// hand found by its motion, the red block lifted off the blue one and put
// back, and a stretch that the capture's waits cut as one event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "capture/frame_store.h"
#include "capture/tracker.h"
#include "examples/scenes.h"
#include "images/video_jpeg.h"

namespace {

using namespace marlib;

const Scene& scene() {
  static const Scene s = bundled_scene("lift-block");
  return s;
}
const int kLiftClipWidth = kSceneWidth, kLiftClipHeight = kSceneHeight;

struct Rest {
  int red_x0, red_x1, red_y0, red_y1, blue_x0, blue_x1, blue_y0, blue_y1;
};
// Where the two blocks are drawn in frame t (inclusive pixel bounds).
Rest where(int t) {
  SceneState s = scene_state(scene(), t);
  auto lo = [](double v) { return int(std::lround(v)); };
  const SceneBlock& blue = s.blocks[0];
  const SceneBlock& red = s.blocks[1];
  return {lo(red.x0), lo(red.x0 + red.width) - 1, lo(red.y0), lo(red.y0 + red.height) - 1,
          lo(blue.x0), lo(blue.x0 + blue.width) - 1, lo(blue.y0), lo(blue.y0 + blue.height) - 1};
}
// The frame in which the red block is highest, and the stretch in which it
// is off the blue one.
int apex() {
  int best = 0;
  for (int t = 0; t < scene().frames; ++t)
    if (where(t).red_y0 < where(best).red_y0) best = t;
  return best;
}
int lift_first() {
  int t = 0;
  while (where(t).red_y0 == where(0).red_y0) ++t;
  return t;
}
int lift_last() {
  int t = scene().frames - 1;
  while (where(t).red_y0 == where(0).red_y0) --t;
  return t;
}

struct Box {
  int x0, x1, y0, y1;
};

struct Tracked {
  std::vector<int> colours;  // object colours in table order
  bool motion = false;
  std::vector<Box> boxes;    // bounds of each object's polygon
  Box of(int colour) const {
    for (std::size_t j = 0; j < colours.size(); ++j)
      if (colours[j] == colour) return boxes[j];
    return {-1, -1, -1, -1};
  }
  int count(int colour) const { return int(std::count(colours.begin(), colours.end(), colour)); }
};

// Every frame of the built clip, tracked as the capture tracks it: hull
// polygons with the default thresholds, one slot a frame.
const std::vector<Tracked>& tracked() {
  static std::vector<Tracked> all = [] {
    std::vector<Tracked> out;
    std::FILE* f = std::fopen(LIFT_CLIP, "rb");
    if (!f) {
      ADD_FAILURE() << "no clip at " << LIFT_CLIP;
      return out;
    }
    caldrakit::JpegReader reader(f, LIFT_CLIP);
    meteor_startup_offline(kLiftClipHeight, kLiftClipWidth, 1, 1);
    std::vector<std::uint8_t> frame(std::size_t(kLiftClipWidth) * kLiftClipHeight * 4);
    for (int t = 0; reader.read(); ++t) {
      EXPECT_EQ(reader.width(), kLiftClipWidth);
      EXPECT_EQ(reader.height(), kLiftClipHeight);
      for (std::size_t p = 0; p < std::size_t(kLiftClipWidth) * kLiftClipHeight; ++p) {
        frame[p * 4 + 0] = reader.rgb()[p * 3 + 2];
        frame[p * 4 + 1] = reader.rgb()[p * 3 + 1];
        frame[p * 4 + 2] = reader.rgb()[p * 3 + 0];
      }
      meteor_tracker(frame.data(), t, kLiftClipHeight, kLiftClipWidth, 1, 0, 0, 0, 1, 1, meteor_motion_threshold,
                     meteor_colour_pixel_mass_threshold, meteor_colour_proximity_threshold,
                     meteor_motion_pixel_mass_threshold, meteor_motion_proximity_threshold);
      Tracked k;
      k.motion = get_motion(t) != 0;
      for (int j = 0; j < get_object_k(t); ++j) {
        k.colours.push_back(get_object_colour(t, j));
        Box b{10000, -1, 10000, -1};
        for (int v = 0; v < get_polygon_l(t, j); ++v) {
          b.x0 = std::min(b.x0, get_polygon_x(t, j, v)), b.x1 = std::max(b.x1, get_polygon_x(t, j, v));
          b.y0 = std::min(b.y0, get_polygon_y(t, j, v)), b.y1 = std::max(b.y1, get_polygon_y(t, j, v));
        }
        k.boxes.push_back(b);
      }
      out.push_back(k);
    }
    meteor_shutdown_offline();
    return out;
  }();
  return all;
}

// Polygon bounds within a grid cell or so of the drawn block.
void expect_near(const Box& got, int x0, int x1, int y0, int y1, int t) {
  EXPECT_NEAR(got.x0, x0, 3) << "frame " << t;
  EXPECT_NEAR(got.x1, x1, 3) << "frame " << t;
  EXPECT_NEAR(got.y0, y0, 3) << "frame " << t;
  EXPECT_NEAR(got.y1, y1, 3) << "frame " << t;
}

TEST(LiftClip, HasEveryFrame) { EXPECT_EQ(tracked().size(), std::size_t(scene().frames)); }

TEST(LiftClip, StillFramesShowTheTwoBlocksAtRestAndNoMotion) {
  const std::vector<Tracked>& all = tracked();
  ASSERT_EQ(all.size(), std::size_t(scene().frames));
  std::vector<int> still;
  for (int t = 0; t < scene_motion_first(scene()); ++t) still.push_back(t);
  for (int t = scene_motion_last(scene()) + 3; t < scene().frames; ++t) still.push_back(t);
  Rest rest = where(0);
  for (int t : still) {
    const Tracked& k = all[std::size_t(t)];
    EXPECT_EQ(k.colours, (std::vector<int>{kClassRed, kClassBlue})) << "frame " << t;
    EXPECT_FALSE(k.motion) << "frame " << t;
    expect_near(k.of(kClassRed), rest.red_x0, rest.red_x1, rest.red_y0, rest.red_y1, t);
    expect_near(k.of(kClassBlue), rest.blue_x0, rest.blue_x1, rest.blue_y0, rest.blue_y1, t);
  }
}

TEST(LiftClip, TheHandIsFoundByItsMotionAndTheRedBlockIsLifted) {
  const std::vector<Tracked>& all = tracked();
  ASSERT_EQ(all.size(), std::size_t(scene().frames));
  // While the hand is well inside the picture, it is a moving object (first
  // in the table) in nearly every frame, and both blocks stay found.
  int frames = 0, with_hand = 0;
  for (int t = scene_motion_first(scene()) + 6; t <= scene_motion_last(scene()) - 6; ++t, ++frames) {
    const Tracked& k = all[std::size_t(t)];
    if (k.motion && !k.colours.empty() && k.colours[0] == kClassMoving) ++with_hand;
    EXPECT_EQ(k.count(kClassRed), 1) << "frame " << t;
    EXPECT_EQ(k.count(kClassBlue), 1) << "frame " << t;
  }
  EXPECT_GE(with_hand, frames * 9 / 10) << with_hand << " of " << frames;
  // Lifted 50 pixels at the apex, clear of the blue block.
  const int a = apex();
  Rest high = where(a);
  ASSERT_LE(high.red_y0, where(0).red_y0 - 50);
  const Tracked& top = all[std::size_t(a)];
  expect_near(top.of(kClassRed), high.red_x0, high.red_x1, high.red_y0, high.red_y1, a);
  EXPECT_LT(top.of(kClassRed).y1 + 10, top.of(kClassBlue).y0);
}

// The capture's waits on the tracked motion flags: motion in 2 of 3 frames
// starts the event, at most 1 of 15 ends it, 18 frames come off the end.
TEST(LiftClip, TheCapturesWaitsCutTheLiftAsOneEvent) {
  const std::vector<Tracked>& all = tracked();
  ASSERT_EQ(all.size(), std::size_t(scene().frames));
  auto moving = [&](int s) { return int(all[std::size_t(s)].motion); };
  int start = -1, finish = -1;
  for (int cur = 3; cur < scene().frames && start < 0; ++cur)
    if (moving(cur) + moving(cur - 1) + moving(cur - 2) >= 2) start = cur;
  ASSERT_GE(start, scene_motion_first(scene()));
  for (int cur = start + 15; cur < scene().frames && finish < 0; ++cur) {
    int n = 0;
    for (int s = cur - 14; s <= cur; ++s) n += moving(s);
    if (n <= 1) finish = cur - 18;
  }
  ASSERT_GE(finish, 0) << "the scene never comes to rest";
  EXPECT_GE(finish - start, 11);
  // The lift lies inside the cut, and the hand is followed through it: the
  // tracker reports it in all but a few of its frames.
  EXPECT_LT(start, lift_first());
  EXPECT_GT(finish, lift_last());
  int without = 0;
  for (int s = start; s < finish; ++s) without += all[std::size_t(s)].count(kClassMoving) == 0;
  EXPECT_LE(without, 3) << "frames " << start << " to " << finish;
}

}  // namespace
