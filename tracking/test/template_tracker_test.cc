// The template tracker, its template search and the motion clip finder on
// small synthetic videos: a red square sliding, stopping and jumping over
// grey, a dark block moving and resting.
#include "tracking/template_tracker.h"

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

using caldratest::ScratchDir;

constexpr int kHeight = 128, kWidth = 160;
constexpr int kNoWindows = kHeight * kWidth + 1;  // a motion mass no region reaches

// Lines of the text.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Search {
  int radius[3] = {6, 6, 30};
  int step = 1;
  double jump = 500;
  double alpha = 0.5;
  int colour_mass = 50, colour_proximity = 2, motion_threshold = 30, motion_mass = kNoWindows,
      motion_proximity = 3;
  int write = 0;
};

class RfbtTest : public VideoFileTrackerTest {
 protected:
  int track(const std::vector<RgbFrame>& frames, const Search& s, int type = 0) {
    int n = -1;
    run(frames, type, [&] {
      n = marlib::rfbt(input_.c_str(), output_.c_str(), type, s.radius[0], s.radius[1], s.radius[2], s.step, s.jump,
                       s.alpha, s.colour_mass, s.colour_proximity, s.motion_threshold * s.motion_threshold,
                       s.motion_mass, s.motion_proximity, 0, 0, 0, 0, s.write);
    });
    return n;
  }
};

// A red 20 x 20 square with its top-left corner at (x, 50) in every frame.
std::vector<RgbFrame> red_square(const std::vector<int>& xs) {
  std::vector<RgbFrame> frames;
  for (int x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).rect(x, x + 19, 50, 69, 220, 30, 30));
  return frames;
}

// The box of the red region of frame 1 as its line reports it.
struct Box {
  int x = -1, y = -1, w = -1, h = -1;
};
Box first_box(const std::string& line) {
  Box b;
  int f = -1, k = -1;
  EXPECT_EQ(std::sscanf(line.c_str(), "%3d %d %4d %4d %3d %3d", &f, &k, &b.x, &b.y, &b.w, &b.h), 6) << line;
  EXPECT_EQ(f, 1);
  EXPECT_EQ(k, 0);
  return b;
}

// The square rests, slides 6 pixels (found by the accelerated prediction),
// stops (found only by the constant-velocity one) and jumps back 24 pixels
// the other way (found only around the last position).
TEST_F(RfbtTest, TheTemplateFollowsThroughItsThreeSearchStages) {
  const std::vector<int> xs = {30, 30, 30, 36, 36, 60};
  ASSERT_EQ(track(red_square(xs), Search{}), 6);
  std::vector<std::string> out = lines(printed_);
  ASSERT_EQ(out.size(), 2u + 4 * 2) << printed_;
  // The region's box (the compression's fringe may widen it by a pixel);
  // its last row and column lie outside.
  const Box box = first_box(out[0]);
  EXPECT_NEAR(box.x, 30, 1);
  EXPECT_NEAR(box.y, 50, 1);
  EXPECT_NEAR(box.w, 19, 2);
  EXPECT_EQ(out[1], "");
  const double x1 = marlib::gellipse_x[1][0];
  struct Expected {
    int f, vx, ax;
    std::string stages;
  } expected[] = {{2, 0, 0, "acc acc"}, {3, 6, 6, "acc acc"}, {4, 0, -6, "vel vel"}, {5, 24, 24, "pos pos"}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.f);
    char head[64];
    std::snprintf(head, sizeof head, "%3d %d %4d %4d %3d %3d %4d %4d %4d %4d ", e.f, 0, box.x + xs[e.f] - 30, box.y,
                  box.w, box.h, e.vx, 0, e.ax, 0);
    const std::string& line = out[2 + 2 * (e.f - 2)];
    EXPECT_EQ(line.substr(0, std::strlen(head)), head) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(" " + e.stages + "$"))) << line;
    EXPECT_EQ(out[3 + 2 * (e.f - 2)], "");
    // The template's ellipse moves with it.
    ASSERT_EQ(marlib::gobject_k[e.f], 1);
    EXPECT_DOUBLE_EQ(marlib::gellipse_x[e.f][0], x1 + xs[e.f] - 30);
    EXPECT_DOUBLE_EQ(marlib::gellipse_y[e.f][0], marlib::gellipse_y[1][0]);
  }
  // Frame 2 prints no score difference and no jump, frame 3 no jump.
  EXPECT_TRUE(std::regex_search(out[2], std::regex(" +[0-9]+     0     0 acc acc$"))) << out[2];
  EXPECT_TRUE(std::regex_search(out[4], std::regex(" +-?[0-9]+ +-?[0-9]+     0 acc acc$"))) << out[4];
  // Frame 0 is frame 1's copy; the run's frames are the motion frames.
  EXPECT_EQ(marlib::gobject_k[0], 1);
  EXPECT_DOUBLE_EQ(marlib::gellipse_x[0][0], x1);
  EXPECT_EQ(marlib::gfirst_frame, 0);
  EXPECT_EQ(marlib::glast_frame, 5);
}

TEST_F(RfbtTest, AJumpNoStageCatchesIsMarked) {
  Search s;
  s.radius[2] = 2;
  ASSERT_EQ(track(red_square({30, 30, 30, 36, 36, 60}), s), 6);
  std::vector<std::string> out = lines(printed_);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_TRUE(std::regex_search(out[8], std::regex("^  5 0 .* pos (acc|vel)\\*$"))) << out[8];
  EXPECT_TRUE(std::regex_search(out[6], std::regex(" vel vel$"))) << out[6];
}

// A dark 10 x 40 block steps its own width a frame, then rests: the window
// settles on the moving pixels (old and new place of the block), then keeps
// its place when none are left.
TEST_F(RfbtTest, AWindowFollowsTheMovingPixels) {
  std::vector<RgbFrame> frames;
  const std::vector<int> xs = {20, 30, 40, 50, 60, 70, 70, 70};
  for (int x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).rect(x, x + 9, 40, 79, 30, 30, 30));
  Search s;
  s.motion_mass = 100;
  s.motion_proximity = 4;
  ASSERT_EQ(track(frames, s), 8);
  std::vector<std::string> out = lines(printed_);
  ASSERT_EQ(out.size(), 2u + 6 * 2) << printed_;
  EXPECT_TRUE(std::regex_match(out[0], std::regex("  1 0   30   60"))) << printed_;
  for (int f = 1; f <= 7; ++f) ASSERT_EQ(marlib::gobject_k[f], 1);
  for (int f : {4, 5}) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(marlib::gellipse_x[f][0], (xs[f - 1] + xs[f] + 9) / 2.0, 1.5);
    EXPECT_NEAR(marlib::gellipse_y[f][0], 59.5, 1.5);
  }
  for (int f : {6, 7}) {
    EXPECT_DOUBLE_EQ(marlib::gellipse_x[f][0], marlib::gellipse_x[5][0]);
    EXPECT_DOUBLE_EQ(marlib::gellipse_r[f][0], marlib::gellipse_r[5][0]);
  }
  // Frame 5: centre, axes, velocity about 10 and acceleration about 0.
  EXPECT_TRUE(std::regex_match(out[8], std::regex("  5 0 +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +(9|10|11) +-?[01] +-?[0-9] +-?[01]")))
      << out[8];
}

TEST_F(RfbtTest, AOneFrameVideoFindsNothing) {
  marlib::gobject_k[1] = 5;
  ASSERT_EQ(track(red_square({30}), Search{}), 1);
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(marlib::gobject_k[0], 0);
  EXPECT_EQ(marlib::glast_frame, 0);
}

TEST_F(RfbtTest, TheAnnotatedVideoInBothFormats) {
  Search s;
  s.write = 1;
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(track(red_square({30, 30, 30, 36}), s, type), 4);
    std::vector<caldrakit::Ppm> back = tracked_video(type, 4, kWidth, kHeight);
    ASSERT_EQ(back.size(), 4u);
    auto near = [&](int f, int x, int y, int r, int g, int b) {
      EXPECT_NEAR(back[f].red.integer(y, x), r, 60) << f << ": " << x << "," << y;
      EXPECT_NEAR(back[f].green.integer(y, x), g, 60) << f << ": " << x << "," << y;
      EXPECT_NEAR(back[f].blue.integer(y, x), b, 60) << f << ": " << x << "," << y;
    };
    const Box box = first_box(printed_);
    near(0, 100, 100, 128, 128, 128);       // the frame itself
    near(2, 40, 60, 255, 0, 0);             // the template's mask
    near(2, box.x, 60, 255, 255, 255);      // its box
    near(3, box.x + 6, 60, 255, 255, 255);  // the box, moved
    near(3, box.x + 2, 60, 255, 255, 255);  // uncovered by the move: moving
    near(3, 100, 100, 128, 128, 128);
  }
}

void as_program() { caldratest::as_program("capturetest"); }

TEST_F(RfbtTest, ALongerVideoThanTheTablesIsRefusedFirst) {
  std::vector<RgbFrame> frames(marlib::kTrackerSlots + 1, RgbFrame(8, 8, 128, 128, 128));
  const std::string in = dir_.path("long.Jpeg"), out = dir_.path("long-tracked.Jpeg");
  write_frames(in, 0, frames);
  as_program();
  EXPECT_EXIT(marlib::rfbt(in.c_str(), out.c_str(), 0, 1, 1, 1, 1, 1.0, 0.5, 5, 1, 100, 5, 1, 0, 0, 0, 0, 1),
              ::testing::ExitedWithCode(1), caldratest::exact_text("panic: Too many frames\n"));
  EXPECT_FALSE(std::filesystem::exists(out));
  frames.pop_back();
  write_frames(in, 0, frames);
  EXPECT_EQ(marlib::rfbt(in.c_str(), out.c_str(), 0, 1, 1, 1, 1, 1.0, 0.5, 5, 1, 100, 5, 1, 0, 0, 0, 0, 0),
            marlib::kTrackerSlots);
  EXPECT_EQ(marlib::glast_frame, marlib::kTrackerSlots - 1);
}

// ---------------------------------------------------------------------------
// The template search on planes of its own.

struct Planes {
  int h, w;
  std::vector<std::vector<float>> r, g, b;
  std::vector<std::vector<std::int32_t>> m;
  std::vector<float*> rp, gp, bp;
  std::vector<std::int32_t*> mp;
  Planes(int h_, int w_, float v) : h(h_), w(w_), r(h, std::vector<float>(w, v)), g(r), b(r), m(h, std::vector<std::int32_t>(w, 2)) {
    for (int y = 0; y < h; ++y) rp.push_back(r[y].data()), gp.push_back(g[y].data()), bp.push_back(b[y].data()), mp.push_back(m[y].data());
  }
  void set(int y, int x, float v) { r[y][x] = g[y][x] = b[y][x] = v; }
};

TEST(Convolve, KeepsTheFirstStrictlyBestPosition) {
  struct Case {
    const char* what;
    int cx, cy, radius, step;
    float best_in;
    int x, y, stage;  // expected; stage -1: nothing changed
    float best;
  } cases[] = {
      {"the match", 2, 2, 2, 1, 1e30f, 3, 2, 7, 0},
      {"an equal score stays", 2, 2, 2, 1, 0, -5, -5, -1, 0},
      {"out of reach", 0, 0, 1, 1, 1e30f, -1, -1, 7, 300},
      {"sampled cells only", 2, 2, 2, 2, 1e30f, 3, 2, 7, 0},
  };
  Planes image(6, 7, 0);
  image.set(2, 3, 10), image.set(2, 4, 10), image.set(3, 3, 10), image.set(3, 4, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes t(3, 3, 10);
    if (c.step == 2) t.set(1, 1, 99);  // never sampled
    else t.m[2][0] = t.m[2][1] = t.m[2][2] = t.m[0][2] = t.m[1][2] = 0;  // a 2 x 2 mask
    int x = -5, y = -5, stage = -1;
    float best = c.best_in;
    if (c.step == 2) {
      // every other cell of the 3 x 3 template: (0,0) (0,2) (2,0) (2,2) over a 10 block
      image.set(4, 3, 10), image.set(2, 5, 10), image.set(4, 5, 10);
    }
    marlib::convolve(c.cx, c.cy, c.radius, 7, image.w, image.h, 3, 3, c.step, t.rp.data(), t.gp.data(), t.bp.data(),
                     t.mp.data(), image.rp.data(), image.gp.data(), image.bp.data(), &x, &y, &best, &stage);
    EXPECT_EQ(stage, c.stage);
    if (c.stage == -1) {
      EXPECT_EQ(x, -5);
      EXPECT_EQ(best, c.best_in);
    } else {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
      EXPECT_FLOAT_EQ(best, c.best);
    }
  }
}

TEST(Convolve, EqualScoresGoToTheEarliestRowThenColumnAndOutsideCellsDoNotCount) {
  Planes image(4, 4, 5), t(2, 2, 5);
  int x = 9, y = 9, stage = 0;
  float best = 1e30f;
  // Everywhere the same: the first position, partly outside the image.
  marlib::convolve(0, 0, 1, 3, 4, 4, 2, 2, 1, t.rp.data(), t.gp.data(), t.bp.data(), t.mp.data(), image.rp.data(),
                   image.gp.data(), image.bp.data(), &x, &y, &best, &stage);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(stage, 3);
  EXPECT_EQ(best, 0);
  // Entirely outside: nothing counted, nothing changed.
  best = 1e30f, stage = 0;
  marlib::convolve(-10, -10, 1, 3, 4, 4, 2, 2, 1, t.rp.data(), t.gp.data(), t.bp.data(), t.mp.data(), image.rp.data(),
                   image.gp.data(), image.bp.data(), &x, &y, &best, &stage);
  EXPECT_EQ(stage, 0);
}

// ---------------------------------------------------------------------------
// The motion clip finder.

TEST(ComputeAutoclipAmount, TheFirstAndLastFramesWithMotionOfTheirOwn) {
  struct Case {
    const char* what;
    std::vector<int> xs;
    int first, last;
  } cases[] = {
      {"moves in frames 3 to 6", {20, 20, 20, 28, 36, 44, 52, 52, 52, 52}, 3, 6},
      {"never moves", {20, 20, 20}, 0, 99},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RgbFrame> frames;
    for (int x : c.xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).rect(x, x + 39, 40, 79, 30, 30, 30));
    write_frames(dir.path("clip.Jpeg"), 0, frames);
    marlib::gfirst_frame = marlib::glast_frame = 99;
    std::string printed = output_of([&] { marlib::compute_autoclip_amount(dir.path("clip.Jpeg").c_str(), 0, 30, 100, 4); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(marlib::gfirst_frame, c.first);
    EXPECT_EQ(marlib::glast_frame, c.last);
  }
}

}  // namespace
}  // namespace capturetest
