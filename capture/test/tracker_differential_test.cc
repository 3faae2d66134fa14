// The tracker against a plain second implementation (tracker_reference.h)
// over many varied frames: still and moving blocks of the four colours and
// of colours on and beside the boxes' edges, a textured hand, sensor noise,
// flashes of strong motion that conjure the mask, turn-ons, odd frame
// sizes, other thresholds and boxes, every combination of the flags.  Every
// output must agree bit for bit: the stored slot, the code frame, the table
// rows (ellipses compared as bit patterns), and the state the next frame
// starts from (previous grid frame, previous code map, conjured mask,
// starting, conjuring).  A frame the reference would stop on (too many
// objects or vertices) is not given to the tracker.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture/test/tracker_fixture.h"
#include "capture/test/tracker_reference.h"

namespace capturetest {
namespace {

trackerref::Boxes current_boxes() {
  trackerref::Boxes b;
  std::atomic<int>* all[4][6] = {
      {&meteor_rhl, &meteor_rhh, &meteor_rsl, &meteor_rsh, &meteor_rvl, &meteor_rvh},
      {&meteor_ghl, &meteor_ghh, &meteor_gsl, &meteor_gsh, &meteor_gvl, &meteor_gvh},
      {&meteor_bhl, &meteor_bhh, &meteor_bsl, &meteor_bsh, &meteor_bvl, &meteor_bvh},
      {&meteor_yhl, &meteor_yhh, &meteor_ysl, &meteor_ysh, &meteor_yvl, &meteor_yvh}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 6; ++k) b.b[c][k] = all[c][k]->load();
  return b;
}

void set_boxes(const trackerref::Boxes& b) {
  meteor_set_red_hack_track(b.b[0][0], b.b[0][1], b.b[0][2], b.b[0][3], b.b[0][4], b.b[0][5]);
  meteor_set_green_hack_track(b.b[1][0], b.b[1][1], b.b[1][2], b.b[1][3], b.b[1][4], b.b[1][5]);
  meteor_set_blue_hack_track(b.b[2][0], b.b[2][1], b.b[2][2], b.b[2][3], b.b[2][4], b.b[2][5]);
  meteor_set_yellow_hack_track(b.b[3][0], b.b[3][1], b.b[3][2], b.b[3][3], b.b[3][4], b.b[3][5]);
}

class Random {
 public:
  explicit Random(std::uint32_t seed) : g_(seed) {}
  int in(int lo, int hi) { return lo + int(g_() % std::uint32_t(hi - lo + 1)); }  // inclusive
  bool chance(int percent) { return in(0, 99) < percent; }

 private:
  std::mt19937 g_;
};

// A block of the scene: a rectangle of one colour that may move.
struct Block {
  int x, y, w, h, vx, vy;
  Rgb colour;
};

// One run of frames of one size with one set of thresholds and boxes.
struct Sequence {
  int height, width, uninterlaced, frames;
  trackerref::Thresholds thresholds;
  bool own_boxes;  // random boxes in place of the defaults
};

// Colours: the classes' own, with jitter, colours near the edges of the
// boxes (a hue, saturation or value one step from a bound), greys and
// ties of the maximum, skin, and anything at all.
Rgb pick_colour(Random& rnd) {
  static const Rgb classes[] = {kRed, kGreen, kBlue, kYellow, {133, 60, 67}, {57, 84, 112}};
  static const Rgb edges[] = {
      {150, 92, 60},  {150, 61, 60}, {150, 60, 96},  {150, 60, 95}, {160, 60, 60}, {178, 60, 60},
      {179, 60, 60},  {89, 90, 89},  {90, 90, 90},   {120, 60, 120}, {60, 120, 120}, {0, 0, 0},
      {255, 255, 255}, {205, 170, 110}, {60, 140, 140}, {140, 60, 140}, {60, 60, 140}, {100, 100, 40}};
  switch (rnd.in(0, 3)) {
    case 0:
    case 1: {
      Rgb c = classes[rnd.in(0, 5)];
      int j = rnd.in(0, 12);
      return Rgb{std::clamp(c.r + rnd.in(-j, j), 0, 255), std::clamp(c.g + rnd.in(-j, j), 0, 255),
                 std::clamp(c.b + rnd.in(-j, j), 0, 255)};
    }
    case 2: return edges[rnd.in(0, int(std::size(edges)) - 1)];
    default: return Rgb{rnd.in(0, 255), rnd.in(0, 255), rnd.in(0, 255)};
  }
}

trackerref::Boxes random_boxes(Random& rnd) {
  trackerref::Boxes b;
  for (int c = 0; c < 4; ++c) {
    int h0 = rnd.in(0, 359), h1 = rnd.in(0, 359);
    if (c > 0 && h0 > h1) std::swap(h0, h1);
    int s0 = rnd.in(0, 60), s1 = rnd.in(s0, 100), v0 = rnd.in(0, 60), v1 = rnd.in(v0, 100);
    int box[6] = {h0, h1, s0, s1, v0, v1};
    std::copy(box, box + 6, b.b[c]);
  }
  return b;
}

class TrackerDifferentialTest : public TrackerTest {
 protected:
  // Runs one sequence; returns the frames compared.
  int run(const Sequence& q, Random& rnd) {
    start(q.height, q.width, 6, q.uninterlaced);
    if (q.own_boxes) set_boxes(random_boxes(rnd));
    const trackerref::Boxes boxes = current_boxes();
    const trackerref::Thresholds& t = q.thresholds;
    trackerref::Tracker ref(q.height, q.width);
    const int H = q.height / 2, W = q.width / 2;
    const std::size_t cells = std::size_t(H) * W;

    std::vector<Block> blocks;
    const int nblocks = rnd.in(0, 7);
    for (int b = 0; b < nblocks; ++b) {
      int w = rnd.in(2, std::max(2, q.width / 3)), h = rnd.in(2, std::max(2, q.height / 3));
      blocks.push_back(Block{rnd.in(-w / 2, q.width), rnd.in(-h / 2, q.height), w, h,
                             rnd.chance(50) ? 0 : rnd.in(-6, 6), rnd.chance(50) ? 0 : rnd.in(-6, 6),
                             pick_colour(rnd)});
    }
    const bool hand = rnd.chance(70);
    int hx = rnd.in(0, q.width), hy = rnd.in(0, q.height);
    const int hw = rnd.in(4, std::max(4, q.width / 4)), hh = rnd.in(4, std::max(4, q.height / 3));
    const int noise = rnd.in(0, 3) == 0 ? 0 : rnd.in(1, 10);
    const int ground = rnd.in(60, 200);

    int compared = 0;
    for (int n = 0; n < q.frames; ++n) {
      // The picture.
      Frame f(q.height, q.width, ground, ground, ground);
      const bool flash = rnd.chance(8);
      for (Block& b : blocks) {
        b.x += b.vx, b.y += b.vy;
        f.rect(std::max(0, b.x), std::min(q.width - 1, b.x + b.w - 1), std::max(0, b.y),
               std::min(q.height - 1, b.y + b.h - 1), b.colour.r, b.colour.g, b.colour.b);
      }
      if (hand) {
        hx += rnd.in(-8, 8), hy += rnd.in(-8, 8);
        for (int y = std::max(0, hy); y <= std::min(q.height - 1, hy + hh - 1); ++y)
          for (int x = std::max(0, hx); x <= std::min(q.width - 1, hx + hw - 1); ++x) {
            int shade = ((x - hx) / 3 * 7 + (y - hy) / 3 * 13) % 40 - 20;
            f.rect(x, x, y, y, std::clamp(205 + shade, 0, 255), std::clamp(170 + shade, 0, 255),
                   std::clamp(110 + shade, 0, 255));
          }
      }
      for (std::size_t p = 0; p < f.bytes.size(); p += 4)
        for (int c = 0; c < 3; ++c) {
          int v = f.bytes[p + c];
          if (noise) v += rnd.in(-noise, noise);
          if (flash) v = 255 - v;
          f.bytes[p + c] = std::uint8_t(std::clamp(v, 0, 255));
        }

      // A turn-on now and then.
      if (rnd.chance(4)) meteor_starting = 1, meteor_conjuring = 0, ref.starting = 1, ref.conjuring = 0;

      trackerref::Flags fl;
      fl.store = rnd.chance(70), fl.keep_code = rnd.chance(70), fl.hull = rnd.chance(75);
      fl.ellipses = rnd.chance(75), fl.polygons = rnd.chance(75);
      if (rnd.chance(3)) fl.ellipses = fl.polygons = 0;
      const int slot = rnd.in(0, 5);

      trackerref::Result want = ref.track(f.data(), q.uninterlaced, fl, t, boxes);
      if (!want.panic.empty()) continue;  // the tracker would stop here
      ++compared;
      meteor_tracker(f.data(), slot, q.height, q.width, q.uninterlaced, fl.store, fl.keep_code, fl.ellipses,
                     fl.polygons, fl.hull, t.motion, t.colour_mass, t.colour_proximity, t.motion_mass,
                     t.motion_proximity);
      compare(q, n, slot, fl, want, ref, cells);
      if (::testing::Test::HasFailure()) return compared;
    }
    return compared;
  }

  void compare(const Sequence& q, int n, int slot, const trackerref::Flags& fl, const trackerref::Result& want,
               const trackerref::Tracker& ref, std::size_t cells) {
    SCOPED_TRACE(::testing::Message() << q.width << "x" << q.height << " uninterlaced " << q.uninterlaced
                                      << " frame " << n << " flags store " << fl.store << " code " << fl.keep_code
                                      << " ellipses " << fl.ellipses << " polygons " << fl.polygons << " hull "
                                      << fl.hull);
    if (fl.store && !want.stored.empty()) {
      const std::size_t bytes = want.stored.size();
      ASSERT_EQ(0, std::memcmp(meteor_frames + slot * bytes, want.stored.data(), bytes)) << "stored frame";
    }
    ASSERT_EQ(meteor_starting.load(), ref.starting);
    ASSERT_EQ(meteor_conjuring.load(), ref.conjuring);
    if (!want.tracked) return;
    if (cells > 0) {  // (an empty grid has no row pointers)
      ASSERT_EQ(0, std::memcmp(meteor_last_frame, ref.last_frame.data(), cells * 3)) << "previous grid frame";
      ASSERT_EQ(0, std::memcmp(meteor_last_code[0], ref.last_code.data(), cells)) << "previous code map";
      ASSERT_EQ(0, std::memcmp(meteor_conjure_code[0], ref.conjure.data(), cells)) << "conjured mask";
    }
    if (fl.keep_code && cells > 0) {
      ASSERT_EQ(0, std::memcmp(meteor_code_frames + slot * cells, want.code.data(), cells)) << "code frame";
    }
    ASSERT_EQ(get_object_k(slot), int(want.objects.size()));
    ASSERT_EQ(get_motion(slot), want.motion);
    for (std::size_t j = 0; j < want.objects.size(); ++j) {
      const trackerref::Object& o = want.objects[j];
      SCOPED_TRACE(::testing::Message() << "object " << j);
      ASSERT_EQ(get_object_colour(slot, int(j)), o.colour);
      if (fl.ellipses) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(get_ellipse_x(slot, int(j))), std::bit_cast<std::uint64_t>(o.x));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(get_ellipse_y(slot, int(j))), std::bit_cast<std::uint64_t>(o.y));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(get_ellipse_theta(slot, int(j))),
                  std::bit_cast<std::uint64_t>(o.theta));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(get_ellipse_r(slot, int(j))), std::bit_cast<std::uint64_t>(o.r));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(get_ellipse_s(slot, int(j))), std::bit_cast<std::uint64_t>(o.s));
      }
      if (fl.polygons) {
        EXPECT_EQ(polygon(slot, int(j)), o.polygon);
      }
    }
  }
};

// Every one of the 2^24 colours takes the class of the plain hue,
// saturation and value, by the default boxes, by boxes whose lower bounds
// are 0 (black, grey and zero saturations inside them) and by random ones.
TEST_F(TrackerDifferentialTest, EveryColourTakesThePlainClass) {
  Random rnd(16777216);
  std::vector<trackerref::Boxes> all{current_boxes()};
  trackerref::Boxes open = current_boxes();
  for (auto& box : open.b) box[2] = box[4] = 0;
  all.push_back(open);
  all.push_back(random_boxes(rnd));
  all.push_back(random_boxes(rnd));
  std::vector<std::uint8_t> pixels(65536 * 4), classes(65536);
  for (const trackerref::Boxes& boxes : all) {
    set_boxes(boxes);
    for (int red = 0; red < 256; ++red) {
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) {
          std::uint8_t* p = &pixels[std::size_t(g * 256 + b) * 4];
          p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(red), p[3] = 0;
        }
      meteor_pixel_classes(pixels.data(), 65536, classes.data());
      for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b) {
          int want = trackerref::colour_class(boxes, trackerref::hsv(red, g, b));
          ASSERT_EQ(classes[std::size_t(g * 256 + b)], want) << "red " << red << " green " << g << " blue " << b;
        }
    }
  }
}

TEST_F(TrackerDifferentialTest, VariedScenesAgreeWithThePlainTracker) {
  Random rnd(20261215);
  struct Size {
    int height, width;
  };
  const Size sizes[] = {{240, 320}, {240, 320}, {120, 160}, {48, 64}, {77, 101}, {5, 7}, {2, 2}, {3, 64}, {1, 64}};
  int compared = 0, sequences = 0;
  for (const Size& s : sizes)
    for (int rep = 0; rep < 12; ++rep) {
      Sequence q;
      q.height = s.height, q.width = s.width;
      q.uninterlaced = rnd.chance(85) ? 1 : 0;
      q.frames = rnd.in(6, 16);
      q.own_boxes = rnd.chance(25);
      if (rnd.chance(60)) {
        q.thresholds.motion = rnd.in(1, 60);
        q.thresholds.colour_mass = rnd.in(1, 100);
        q.thresholds.colour_proximity = 2 * rnd.in(0, 5);
        q.thresholds.motion_mass = rnd.in(1, 300);
        q.thresholds.motion_proximity = 2 * rnd.in(0, 6);
      }
      compared += run(q, rnd);
      ++sequences;
      if (HasFailure()) return;
      meteor_tracker_free();
    }
  // The draw gives the frames it gives; most of them must reach the tracker.
  EXPECT_GT(compared, 500) << sequences << " sequences";
}

// Larger frames, the default thresholds: the sizes the grabber runs at.
TEST_F(TrackerDifferentialTest, FullSizeFramesAgreeWithThePlainTracker) {
  Random rnd(640480);
  int compared = 0;
  for (int rep = 0; rep < 4; ++rep) {
    Sequence q{480, 640, 1, 8, {}, rep == 3};
    compared += run(q, rnd);
    if (HasFailure()) return;
  }
  EXPECT_GT(compared, 16);
}

// Objects over the whole 640 x 480 grid: their sums of 2c pass 2^24, where
// single-precision sums start to round (ellipses only: their outlines and
// hulls have more vertices than a polygon holds).
TEST_F(TrackerDifferentialTest, WholeFrameObjectsPastSinglePrecisionSums) {
  const Sequence q{480, 640, 1, 0, {}, false};
  start(q.height, q.width, 6, 1);
  trackerref::Tracker ref(q.height, q.width);
  trackerref::Flags fl;
  fl.polygons = 0;
  const Rgb scenes[] = {kGrey, {0, 0, 0}, {255, 255, 255}, kRed, kBlue, {0, 0, 0}};
  for (int n = 0; n < int(std::size(scenes)); ++n) {
    Frame f(q.height, q.width, scenes[n].r, scenes[n].g, scenes[n].b);
    trackerref::Result want = ref.track(f.data(), 1, fl, q.thresholds, current_boxes());
    ASSERT_EQ(want.panic, "");
    ASSERT_EQ(want.objects.size(), n == 0 ? 0u : 1u);
    meteor_tracker(f.data(), n % 6, q.height, q.width, 1, fl.store, fl.keep_code, fl.ellipses, fl.polygons, fl.hull,
                   q.thresholds.motion, q.thresholds.colour_mass, q.thresholds.colour_proximity,
                   q.thresholds.motion_mass, q.thresholds.motion_proximity);
    compare(q, n, n % 6, fl, want, ref, std::size_t(240) * 320);
  }
}

}  // namespace
}  // namespace capturetest
