#include "examples/scenes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/error.h"

namespace marlib {

namespace {

constexpr double kTable = 237;    // the table's line: the lowest blocks' bottom
constexpr double kForearm = 50;   // the forearm's slant up to the right, towards the shoulder
constexpr double kAbove = 14;     // how high above a block the hand opens

// Writes a scene as a person would act it: the hand comes in, grasps a
// block, carries it, lets go and leaves, in key frames.  Durations are in
// frames at the scene's speed.
class Script {
 public:
  Script(std::string name, const SceneVariant& v) : v_(v) {
    scene_.name = std::move(name);
    scene_.seed = v.seed;
  }

  // A block standing with its bottom at `bottom`, its middle at x; sizes
  // are scaled by the variant.
  void block(BlockColour colour, double x, double width, double height, double bottom) {
    // Even sizes, and the table's line between two sampled rows: the
    // tracker samples every other row, and the blurred rows where two
    // stacked blocks meet are in neither colour's box, so in another phase
    // the two blocks' outlines come 4 pixels apart, more than the contact
    // tolerance, and the upper block is seen floating.
    auto even = [](double v) { return 2 * std::round(v / 2); };
    double w = even(width * v_.size), h = even(height * v_.size);
    scene_.blocks.push_back({colour, even(x - w / 2), bottom - h, w, h});
    place_.push_back(scene_.blocks.back());
  }
  double top(int b) const { return place_[std::size_t(b)].y0; }
  double middle(int b) const { return place_[std::size_t(b)].x0 + place_[std::size_t(b)].width / 2; }
  double height(int b) const { return place_[std::size_t(b)].height; }

  // The hand comes into the picture at frame `first`, from outside it, up
  // the forearm's slant.
  void enter(int first) {
    key_ = {first, 330, -40, 0, 40, kForearm, -1};
    scene_.hand.push_back(key_);
  }
  // The hand goes to (x, y) in `frames`, its grip going to `grip`.
  void go(double frames, double x, double y, double grip) {
    int held = key_.held;
    if (held >= 0) {
      place_[std::size_t(held)].x0 += x - key_.x;
      place_[std::size_t(held)].y0 += y - key_.y;
    }
    key_.frame += std::max(1, int(std::lround(frames / v_.speed)));
    key_.x = x, key_.y = y, key_.grip = grip;
    scene_.hand.push_back(key_);
  }
  // The open hand comes down over block b, then closes on it quickly as it
  // comes to rest on its top, and holds it.
  void grasp(int b, double frames) {
    key_.span = place_[std::size_t(b)].width;
    scene_.hand.back().span = key_.span;
    go(frames, middle(b), top(b) - kAbove, 0);
    go(3, middle(b), top(b), 1);
    key_.held = b;
    scene_.hand.back().held = b;
  }
  // The held block goes to rest with its middle at x and its bottom at
  // `bottom` in `frames`, by way of a height `clear` above the highest
  // point of its path; it comes down the last few pixels quickly, as the
  // hand lets go as soon as the block is down.
  void carry(double x, double bottom, double frames, double clear) {
    int b = key_.held;
    double h = height(b);
    double from_bottom = top(b) + h;
    double high = std::min(from_bottom, bottom) - clear;
    go(frames * 0.3, middle(b), high - h, 1);
    go(frames * 0.4, x, high - h, 1);
    go(frames * 0.25, x, bottom - h - 8, 1);
    go(2, x, bottom - h, 1);
  }
  // The held block goes straight up by `rise`, then down again, in
  // `frames` each way, with a short hold between.
  void lift_and_lower(double rise, double frames) {
    int b = key_.held;
    double x = middle(b), y = top(b);
    go(frames, x, y - rise, 1);
    go(6, x + 2, y - rise - 2, 1);
    go(frames, x, y, 1);
  }
  // The hand lets go: it opens as it comes up off the block, quickly.
  void release() {
    key_.held = -1;
    scene_.hand.back().held = -1;
    go(1, key_.x + 2, key_.y - 10, 0.5);
    go(2, key_.x + 6, key_.y - 2 * kAbove, 0);
  }
  // The hand leaves the picture, up the forearm's slant.
  void leave(double frames = 24) { go(frames, 330, -40, 0); }

  Scene finish(int still_after) {
    scene_.frames = key_.frame + still_after + 1;
    if (v_.shift != 0) {
      for (SceneBlock& b : scene_.blocks) b.x0 += v_.shift;
      for (HandKey& k : scene_.hand) k.x += v_.shift;
    }
    if (v_.mirrored) {
      for (SceneBlock& b : scene_.blocks) b.x0 = kSceneWidth - b.x0 - b.width;
      for (HandKey& k : scene_.hand) k.x = kSceneWidth - k.x, k.forearm = -k.forearm;
    }
    check_scene(scene_);
    return scene_;
  }

 private:
  SceneVariant v_;
  Scene scene_;
  std::vector<SceneBlock> place_;  // where the blocks are as the script goes
  HandKey key_{};
};

constexpr int kStillBefore = 30;
constexpr int kStillAfter = 45;

// Where a block stands before the hand comes: its middle at x, on the table
// or on the block of colour `on`.  A scene has at most one block of each
// colour, so the colour names the block.
struct BlockPlace {
  BlockColour colour;
  double x, width, height;
  std::optional<BlockColour> on{};
};

// One thing the hand does: the open hand comes down over `block` in
// `approach` frames and grasps it; the block is carried to rest with its
// middle at x, on the table or on the block `onto` (where that block is
// then), in `frames`, passing `clear` above its path; or, where `rise` is
// given, it is lifted straight up by `rise` and lowered again, `frames` each
// way.  Then the hand lets go.
struct HandMove {
  BlockColour block;
  double approach = 22;
  double frames = 0;
  double x = 0;
  std::optional<BlockColour> onto{};
  double clear = 0;
  double rise = 0;
};

// A scene as a person acts it: the blocks, then the hand comes in, does its
// moves one after another and leaves.
struct SceneScript {
  std::string name;
  std::vector<BlockPlace> blocks;
  std::vector<HandMove> moves;
};

using enum BlockColour;

const std::vector<SceneScript> kScripts{
    {"lift-block",
     {{Blue, 146, 100, 40}, {Red, 146, 40, 36, Blue}},
     {{.block = Red, .frames = 20, .rise = 50}}},
    // The hand works left of the picture's middle, so that its forearm,
    // slanting up to the right, stays in view up to the top edge: cut short
    // by the right edge, the hand's outline would be short enough for its
    // vertex mean to lie over the block it holds, and the hand would be seen
    // resting on the block.
    {"stack",
     {{Blue, 60, 90, 36}, {Red, 60, 44, 32, Blue}, {Green, 160, 40, 32}},
     {{.block = Green, .frames = 40, .x = 60, .onto = Red, .clear = 24}}},
    {"unstack",
     {{Blue, 60, 90, 36}, {Red, 60, 44, 32, Blue}, {Green, 60, 40, 32, Red}},
     {{.block = Green, .frames = 40, .x = 160, .clear = 24}}},
    {"move",
     {{Blue, 60, 90, 40}, {Red, 60, 40, 32, Blue}, {Green, 160, 60, 40}},
     {{.block = Red, .frames = 40, .x = 160, .onto = Green, .clear = 24}}},
    {"assemble",
     {{Blue, 55, 90, 36}, {Red, 125, 44, 32}, {Green, 180, 40, 32}},
     {{.block = Red, .frames = 36, .x = 55, .onto = Blue, .clear = 20},
      {.block = Green, .approach = 18, .frames = 40, .x = 55, .onto = Red, .clear = 20}}},
    {"disassemble",
     {{Blue, 55, 90, 36}, {Red, 55, 44, 32, Blue}, {Green, 55, 40, 32, Red}},
     {{.block = Green, .frames = 40, .x = 180, .clear = 20},
      {.block = Red, .approach = 18, .frames = 36, .x = 125, .clear = 20}}},
};

Scene play(const SceneScript& script, const SceneVariant& v) {
  Script s(script.name, v);
  auto block = [&](BlockColour colour) {
    for (std::size_t b = 0; b < script.blocks.size(); ++b)
      if (script.blocks[b].colour == colour) return int(b);
    caldrakit::panic("Scene ~a has no block of that colour", caldrakit::Value(script.name));
  };
  auto bottom = [&](std::optional<BlockColour> on) { return on ? s.top(block(*on)) : kTable; };
  for (const BlockPlace& b : script.blocks) s.block(b.colour, b.x, b.width, b.height, bottom(b.on));
  s.enter(kStillBefore);
  for (const HandMove& m : script.moves) {
    s.grasp(block(m.block), m.approach);
    if (m.rise > 0)
      s.lift_and_lower(m.rise, m.frames);
    else
      s.carry(m.x, bottom(m.onto), m.frames, m.clear);
    s.release();
  }
  s.leave();
  return s.finish(kStillAfter);
}

}  // namespace

const std::vector<std::string>& scene_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const SceneScript& script : kScripts) n.push_back(script.name);
    return n;
  }();
  return names;
}

Scene bundled_scene(const std::string& name, const SceneVariant& variant) {
  for (const SceneScript& script : kScripts)
    if (script.name == name) return play(script, variant);
  caldrakit::panic("No scene is named ~a", caldrakit::Value(name));
}

const std::vector<SceneVariant>& scene_variants() {
  static const std::vector<SceneVariant> variants{
      {"bundled", 1.0, 0, 1.0, 1, false},   {"smaller", 0.85, 0, 1.0, 1, false},
      {"larger", 1.15, 0, 1.0, 1, false},   {"left", 1.0, -20, 1.0, 1, false},
      {"right", 1.0, 20, 1.0, 1, false},    {"slower", 1.0, 0, 0.85, 1, false},
      {"faster", 1.0, 0, 1.15, 1, false},   {"seed", 1.0, 0, 1.0, 7, false},
      {"other-side", 1.0, 0, 1.0, 1, true},
  };
  return variants;
}

}  // namespace marlib
