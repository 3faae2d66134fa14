// Synthetic frames and a frame store of the tests' own for the trackers.
#pragma once

#include "core/test/expected_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "capture/tracker.h"

namespace capturetest {

using namespace marlib;

using caldratest::exact_text;

// A frame as the grabber delivers it: 4 bytes a pixel, blue, green, red and
// one unused byte.
struct Frame {
  int height, width;
  std::vector<std::uint8_t> bytes;
  Frame(int h, int w, int r = 128, int g = 128, int b = 128) : height(h), width(w), bytes(std::size_t(h) * w * 4) {
    rect(0, w - 1, 0, h - 1, r, g, b);
  }
  // Pixels x0..x1, y0..y1 inclusive.
  Frame& rect(int x0, int x1, int y0, int y1, int r, int g, int b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r), p[3] = 0xAA;
      }
    return *this;
  }
  // Grid cells c0..c1, r0..r1 inclusive (each cell a 2 x 2 pixel block).
  Frame& cells(int c0, int c1, int r0, int r1, int r, int g, int b) {
    return rect(2 * c0, 2 * c1 + 1, 2 * r0, 2 * r1 + 1, r, g, b);
  }
  const std::uint8_t* data() const { return bytes.data(); }
};

// Colours of the tests: inside the default boxes of their class.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kRed{150, 60, 60};
inline constexpr Rgb kGreen{60, 120, 80};
inline constexpr Rgb kBlue{60, 90, 140};
inline constexpr Rgb kYellow{180, 170, 80};
inline constexpr Rgb kDark{40, 40, 40};

// Puts a frame into slot s through the row mapping (in uninterlaced mode
// the odd row of each pair is what stays).
inline void load(int s, const Frame& f) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint8_t* in = &f.bytes[(std::size_t(y) * f.width + x) * 4];
      std::uint8_t* out = meteor_frames + meteor_pixel_offset(s, y, x);
      out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
}
// Pixel (x, y) of slot s as red, green, blue.
inline Rgb pixel(int s, int y, int x) {
  const std::uint8_t* p = meteor_frames + meteor_pixel_offset(s, y, x);
  return Rgb{p[2], p[1], p[0]};
}
// The colours of slot i's objects, in table order.
inline std::vector<int> object_colours(int i) {
  std::vector<int> out;
  for (int j = 0; j < get_object_k(i); ++j) out.push_back(get_object_colour(i, j));
  return out;
}

// The tracker's flags and thresholds, the frame handler's defaults.
struct Options {
  int store = 1, keep_code = 1, ellipses = 1, polygons = 1, hull = 1;
  int motion_threshold = 24, colour_mass = 60, colour_proximity = 4, motion_mass = 200, motion_proximity = 8;
};

// A frame store of `slots` slots for height x width frames with the
// tracker's buffers, as the grabber's off-line start-up makes them, and
// the default thresholds and boxes.
class TrackerTest : public ::testing::Test {
 protected:
  void start(int height, int width, int slots = 8, int uninterlaced = 1) {
    meteor_height = height;
    meteor_width = width;
    meteor_uninterlaced = uninterlaced;
    meteor_deinterlaced = 0;
    meteor_frame_slots = slots;
    store_.assign(std::size_t(slots) * (uninterlaced ? height / 2 : height) * width * 3, 0);
    codes_.assign(std::size_t(slots) * (height / 2) * (width / 2), 0);
    meteor_frames = store_.data();
    meteor_code_frames = codes_.data();
    ASSERT_TRUE(meteor_tracker_malloc(height, width));
    meteor_reset_hack_track();
    meteor_starting = 1;
    meteor_conjuring = 0;
  }
  void SetUp() override { start(240, 320); }
  void TearDown() override {
    meteor_tracker_free();
    meteor_frames = nullptr;
    meteor_code_frames = nullptr;
    meteor_reset_hack_track();
  }

  void track(const Frame& f, int slot, Options o = Options{}) {
    meteor_tracker(f.data(), slot, f.height, f.width, meteor_uninterlaced, o.store, o.keep_code, o.ellipses,
                   o.polygons, o.hull, o.motion_threshold, o.colour_mass, o.colour_proximity, o.motion_mass,
                   o.motion_proximity);
  }

  // The class code of grid cell (r, c) in code-frame slot s.
  int code(int s, int r, int c) const {
    return codes_[std::size_t(s) * (meteor_height / 2) * (meteor_width / 2) + std::size_t(r) * (meteor_width / 2) + c];
  }
  // The polygon of slot i, object j, as (x, y) pairs.
  static std::vector<std::pair<int, int>> polygon(int i, int j) {
    std::vector<std::pair<int, int>> out;
    for (int v = 0; v < get_polygon_l(i, j); ++v) out.emplace_back(get_polygon_x(i, j, v), get_polygon_y(i, j, v));
    return out;
  }
  static std::vector<int> colours(int i) { return object_colours(i); }

  std::vector<std::uint8_t> store_, codes_;
};

}  // namespace capturetest
