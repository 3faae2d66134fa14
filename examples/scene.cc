#include "examples/scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "images/video_jpeg.h"

namespace marlib {

namespace {

constexpr int W = kSceneWidth, H = kSceneHeight;
constexpr double kPi = 3.14159265358979323846;

// Colours in the middle of the tracker's default boxes (hue, saturation,
// value): red 355, 55, 52; green 142, 50, 40; blue 211, 49, 43; yellow 60,
// 52, 67.  The skin is hue 38, which no box holds.
constexpr double kColours[4][3] = {{133, 60, 67}, {51, 102, 70}, {57, 84, 112}, {171, 171, 82}};
constexpr double kSkin[3] = {205, 170, 110};

// The hand's measures, in pixels.
constexpr double kPalmHeight = 24;     // above the grip
constexpr double kPalmMargin = 10;     // beyond the span on either side
constexpr double kFingerWidth = 10;
constexpr double kThumbWidth = 9;
constexpr double kFingerReach = 12;    // below the grip when closed
constexpr double kThumbReach = 11;
constexpr double kOpenReach = 9;       // both, when open
constexpr double kOpenSpread = 4;      // how far each side opens
constexpr double kForearmHalfWidth = 15;

// The index k of the key frames k, k + 1 around frame t (t within them).
std::size_t segment(const Scene& scene, int t) {
  std::size_t k = 0;
  while (k + 2 < scene.hand.size() && scene.hand[k + 1].frame <= t) ++k;
  return k;
}

HandKey between(const HandKey& a, const HandKey& b, int t) {
  double f = b.frame == a.frame ? 1.0 : std::clamp(double(t - a.frame) / double(b.frame - a.frame), 0.0, 1.0);
  auto mix = [f](double p, double q) { return p + (q - p) * f; };
  HandKey k;
  k.frame = t;
  k.x = mix(a.x, b.x), k.y = mix(a.y, b.y);
  k.grip = mix(a.grip, b.grip), k.span = mix(a.span, b.span), k.forearm = mix(a.forearm, b.forearm);
  k.held = a.held;
  return k;
}

// Whether the point (dx, dy), relative to the grip, is inside the rounded
// rectangle [x0, x1] x [y0, y1] with corner radius r.
bool in_rounded(double dx, double dy, double x0, double x1, double y0, double y1, double r) {
  if (dx < x0 || dx > x1 || dy < y0 || dy > y1) return false;
  double cx = std::clamp(dx, x0 + r, x1 - r), cy = std::clamp(dy, y0 + r, y1 - r);
  return (dx - cx) * (dx - cx) + (dy - cy) * (dy - cy) <= r * r;
}

// Whether pixel offset (dx, dy) from the grip is the hand's: a palm above
// the grip, fingers down one side of the span and the thumb down the other,
// and a forearm from the top of the palm up towards the shoulder.
bool in_hand(double dx, double dy, const HandKey& k) {
  double half = k.span / 2;
  double open = 1.0 - std::clamp(k.grip, 0.0, 1.0);
  double spread = kOpenSpread * open;
  double wide = half + kPalmMargin + spread;
  if (in_rounded(dx, dy, -wide, wide, -kPalmHeight, 0, 7)) return true;
  // Fingers on the side the forearm leans to, the thumb on the other.
  bool fingers_right = k.forearm >= 0;
  double finger_reach = kFingerReach + (kOpenReach - kFingerReach) * open;
  double thumb_reach = kThumbReach + (kOpenReach - kThumbReach) * open;
  double right_width = fingers_right ? kFingerWidth : kThumbWidth;
  double left_width = fingers_right ? kThumbWidth : kFingerWidth;
  double right_reach = fingers_right ? finger_reach : thumb_reach;
  double left_reach = fingers_right ? thumb_reach : finger_reach;
  if (in_rounded(dx, dy, half + spread, half + spread + right_width, -8, right_reach, 4.5)) return true;
  if (in_rounded(dx, dy, -half - spread - left_width, -half - spread, -8, left_reach, 4.5)) return true;
  // The forearm: a band from the palm's top along the slant, to well past
  // the picture's edge.
  double a = k.forearm * kPi / 180;
  double ux = std::sin(a), uy = -std::cos(a);
  double px = dx, py = dy + kPalmHeight - 6;
  double along = px * ux + py * uy, across = -px * uy + py * ux;
  return along >= 0 && std::fabs(across) <= kForearmHalfWidth;
}

}  // namespace

double scene_noise(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du ^
                    (d + 0x27D4EB2Fu) * 0x61C88647u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return double(h >> 8) / double(1u << 24);
}

double table_grey(double y, double height) { return 122 + 12.0 * y / height; }

void skin_colour(double dx, double dy, std::uint32_t seed, double* rgb) {
  int u = int(std::floor(dx / 4.0)) + 1000, v = int(std::floor(dy / 4.0)) + 1000;
  double shade = (scene_noise(std::uint32_t(u), std::uint32_t(v), 7, seed) - 0.5) * 100.0;
  for (int c = 0; c < 3; ++c) rgb[c] = kSkin[c] + shade;
}

std::vector<std::uint8_t> camera_frame(const std::vector<double>& picture, int width, int height, int t,
                                       std::uint32_t seed) {
  double gain =
      1.0 + 0.015 * std::sin(0.9 * t + seed) + 0.02 * (scene_noise(std::uint32_t(t), 1, 2, seed) - 0.5);
  std::vector<std::uint8_t> out(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        int n = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy)
          for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx, ++n)
            sum += picture[(std::size_t(yy) * width + xx) * 3 + std::size_t(c)];
        std::uint32_t ux = std::uint32_t(x), uy = std::uint32_t(y), ut = std::uint32_t(t), uc = std::uint32_t(c);
        double grain =
            (scene_noise(ux, uy, ut, uc + 4 * seed) + scene_noise(uy, ux, ut + 5000, uc + 4 * seed) - 1.0) * 5.0;
        double v = sum / n * gain + grain;
        out[(std::size_t(y) * width + x) * 3 + std::size_t(c)] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
  return out;
}

void check_scene(const Scene& scene) {
  if (scene.frames <= 0) caldrakit::panic("Scene ~a has no frames", caldrakit::Value(scene.name));
  if (scene.hand.size() < 2) caldrakit::panic("Scene ~a needs two key frames of the hand", caldrakit::Value(scene.name));
  for (std::size_t k = 0; k < scene.hand.size(); ++k) {
    const HandKey& key = scene.hand[k];
    if (key.frame < 0 || key.frame >= scene.frames || (k > 0 && key.frame <= scene.hand[k - 1].frame))
      caldrakit::panic("Scene ~a: key frame ~a is out of order", caldrakit::Value(scene.name),
                       caldrakit::Value(long(k)));
    if (key.held >= int(scene.blocks.size()))
      caldrakit::panic("Scene ~a: key frame ~a holds no block", caldrakit::Value(scene.name), caldrakit::Value(long(k)));
  }
}

int scene_motion_first(const Scene& scene) { return scene.hand.front().frame; }
int scene_motion_last(const Scene& scene) { return scene.hand.back().frame; }

SceneState scene_state(const Scene& scene, int t) {
  SceneState s;
  s.blocks = scene.blocks;
  // Each held stretch up to t carries its block along with the hand.
  for (std::size_t k = 0; k + 1 < scene.hand.size(); ++k) {
    const HandKey& a = scene.hand[k];
    const HandKey& b = scene.hand[k + 1];
    if (a.held < 0 || t <= a.frame) continue;
    HandKey until = between(a, b, std::min(t, b.frame));
    s.blocks[std::size_t(a.held)].x0 += until.x - a.x;
    s.blocks[std::size_t(a.held)].y0 += until.y - a.y;
  }
  s.hand = t >= scene_motion_first(scene) && t <= scene_motion_last(scene);
  std::size_t k = segment(scene, t);
  s.key = between(scene.hand[k], scene.hand[k + 1], t);
  return s;
}

std::vector<std::uint8_t> scene_frame(const Scene& scene, int t) {
  SceneState s = scene_state(scene, t);
  const std::uint32_t seed = scene.seed;
  // The hand's unsteadiness: a small offset of its own in every frame.
  double jx = 0, jy = 0;
  if (s.hand) {
    jx = std::round((scene_noise(std::uint32_t(t), seed, 11) - 0.5) * 2 * scene.tremor);
    jy = std::round((scene_noise(std::uint32_t(t), seed, 12) - 0.5) * 2 * scene.tremor);
  }
  // The scene as the light falls on it: a grey table a little brighter at
  // the bottom, the blocks, the textured hand in front.
  std::vector<double> picture(std::size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double* p = &picture[(std::size_t(y) * W + x) * 3];
      p[0] = p[1] = p[2] = table_grey(y, H);
      for (const SceneBlock& b : s.blocks) {
        long x0 = std::lround(b.x0), y0 = std::lround(b.y0);
        long x1 = std::lround(b.x0 + b.width) - 1, y1 = std::lround(b.y0 + b.height) - 1;
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
          const double* c = kColours[int(b.colour)];
          std::copy(c, c + 3, p);
        }
      }
      if (s.hand) {
        double dx = x - (s.key.x + jx), dy = y - (s.key.y + jy);
        if (in_hand(dx, dy, s.key)) skin_colour(dx, dy, seed, p);
      }
    }
  return camera_frame(picture, W, H, t, seed);
}

void write_scene_clip(const Scene& scene, const std::string& path) {
  check_scene(scene);
  std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) caldrakit::panic("Cannot write ~a: ~a", caldrakit::Value(part), caldrakit::Value(std::strerror(errno)));
  {
    caldrakit::JpegWriter writer(f, path);
    for (int t = 0; t < scene.frames; ++t) {
      std::vector<std::uint8_t> frame = scene_frame(scene, t);
      writer.write(frame.data(), W, H, std::size_t(W) * 3);
    }
    writer.finish();
  }
  if (std::fclose(f) != 0 || std::rename(part.c_str(), path.c_str()) != 0)
    caldrakit::panic("Cannot write ~a: ~a", caldrakit::Value(path), caldrakit::Value(std::strerror(errno)));
}

}  // namespace marlib
