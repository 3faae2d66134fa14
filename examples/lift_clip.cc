#include "examples/lift_clip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "images/video_jpeg.h"

namespace marlib {

namespace {

constexpr int W = kLiftClipWidth, H = kLiftClipHeight;

// Colours in the middle of the tracker's boxes: red hue 355, saturation 55,
// value 52; blue hue 211, saturation 49, value 43.  The skin is hue 38,
// which no box holds.
constexpr double kRed[3] = {133, 60, 67};
constexpr double kBlue[3] = {57, 84, 112};
constexpr double kSkin[3] = {205, 170, 110};

// A fixed pseudo-random number in [0, 1) for each tuple of integers.
double noise(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d = 0) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du ^
                    (d + 0x27D4EB2Fu) * 0x61C88647u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return double(h >> 8) / double(1u << 24);
}

double between(double from, double to, int t, int t0, int t1) {
  return from + (to - from) * double(t - t0) / double(t1 - t0);
}

// The red block's lift above its rest, in pixels (negative is up).
double lift(int t) {
  if (t >= 52 && t < kLiftClipApex) return between(0, -50, t, 52, kLiftClipApex);
  if (t >= kLiftClipApex && t < 92) return between(-50, 0, t, kLiftClipApex, 92);
  return 0;
}

// Whether pixel (x, y) is the hand's, for the palm's bottom centre (px, py):
// a palm 40 wide and 28 high with rounded corners, and an arm 24 wide from
// it up to the top edge.
bool in_hand(int x, int y, double px, double py) {
  double dx = x - px, dy = y - py;
  if (dy > 0) return false;
  if (dy >= -27 && dx >= -20 && dx < 20) {
    double cx = std::clamp(dx, -14.0, 14.0), cy = std::clamp(dy, -21.0, -6.0);
    return (dx - cx) * (dx - cx) + (dy - cy) * (dy - cy) <= 36.0;
  }
  return dy < -27 && dx >= -12 && dx < 12;
}

}  // namespace

LiftClipScene lift_clip_scene(int t) {
  LiftClipScene s;
  int o = int(std::lround(lift(t)));
  s.red_x0 = 126, s.red_x1 = 165, s.red_y0 = 160 + o, s.red_y1 = 195 + o;
  s.blue_x0 = 96, s.blue_x1 = 195, s.blue_y0 = 196, s.blue_y1 = 235;
  s.hand = t >= kLiftClipMotionFirst && t <= kLiftClipMotionLast;
  if (t < 52) {
    s.palm_x = between(250, 146, t, kLiftClipMotionFirst, 52);
    s.palm_y = between(4, 159, t, kLiftClipMotionFirst, 52);
  } else if (t < 92) {
    s.palm_x = 146;
    s.palm_y = 159 + lift(t);
  } else {
    s.palm_x = between(146, 40, t, 92, kLiftClipMotionLast + 1);
    s.palm_y = between(159, -6, t, 92, kLiftClipMotionLast + 1);
  }
  return s;
}

std::vector<std::uint8_t> lift_clip_frame(int t) {
  LiftClipScene s = lift_clip_scene(t);
  // The scene as the light falls on it: a grey ground a little brighter at
  // the bottom, the blocks, the textured hand in front.
  std::vector<double> scene(std::size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double* p = &scene[(std::size_t(y) * W + x) * 3];
      double ground = 122 + 12.0 * y / H;
      p[0] = p[1] = p[2] = ground;
      if (x >= s.blue_x0 && x <= s.blue_x1 && y >= s.blue_y0 && y <= s.blue_y1) std::copy(kBlue, kBlue + 3, p);
      if (x >= s.red_x0 && x <= s.red_x1 && y >= s.red_y0 && y <= s.red_y1) std::copy(kRed, kRed + 3, p);
      if (s.hand && in_hand(x, y, s.palm_x, s.palm_y)) {
        // Skin with a coarse texture that moves with the hand.
        int u = int(std::floor((x - s.palm_x) / 4.0)) + 1000, v = int(std::floor((y - s.palm_y) / 4.0)) + 1000;
        double shade = (noise(std::uint32_t(u), std::uint32_t(v), 7) - 0.5) * 100.0;
        for (int c = 0; c < 3; ++c) p[c] = kSkin[c] + shade;
      }
    }
  // A slight blur (3 x 3 box), then the flicker of the lighting and the
  // sensor's noise.
  double gain = 1.0 + 0.015 * std::sin(0.9 * t) + 0.02 * (noise(std::uint32_t(t), 1, 2) - 0.5);
  std::vector<std::uint8_t> out(std::size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        int n = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(H - 1, y + 1); ++yy)
          for (int xx = std::max(0, x - 1); xx <= std::min(W - 1, x + 1); ++xx, ++n)
            sum += scene[(std::size_t(yy) * W + xx) * 3 + std::size_t(c)];
        std::uint32_t ux = std::uint32_t(x), uy = std::uint32_t(y), ut = std::uint32_t(t), uc = std::uint32_t(c);
        double grain = (noise(ux, uy, ut, uc) + noise(uy, ux, ut + 5000, uc) - 1.0) * 5.0;
        double v = sum / n * gain + grain;
        out[(std::size_t(y) * W + x) * 3 + std::size_t(c)] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
  return out;
}

void write_lift_clip(const std::string& path) {
  // Written beside its name and renamed once whole.
  std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) caldrakit::panic("Cannot write ~a: ~a", caldrakit::Value(part), caldrakit::Value(std::strerror(errno)));
  {
    caldrakit::JpegWriter writer(f, path);
    for (int t = 0; t < kLiftClipFrames; ++t) {
      std::vector<std::uint8_t> frame = lift_clip_frame(t);
      writer.write(frame.data(), W, H, std::size_t(W) * 3);
    }
    writer.finish();
  }
  if (std::fclose(f) != 0 || std::rename(part.c_str(), path.c_str()) != 0)
    caldrakit::panic("Cannot write ~a: ~a", caldrakit::Value(path), caldrakit::Value(std::strerror(errno)));
}

}  // namespace marlib
