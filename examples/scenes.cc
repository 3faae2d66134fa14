#include "examples/scenes.h"

#include <algorithm>
#include <cmath>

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
  int block(BlockColour colour, double x, double width, double height, double bottom = kTable) {
    // Even sizes, and the table's line between two sampled rows: the
    // tracker samples every other row, and the blurred rows where two
    // stacked blocks meet are in neither colour's box, so in another phase
    // the two blocks' outlines come 4 pixels apart, more than the contact
    // tolerance, and the upper block is seen floating.
    auto even = [](double v) { return 2 * std::round(v / 2); };
    double w = even(width * v_.size), h = even(height * v_.size);
    scene_.blocks.push_back({colour, even(x - w / 2), bottom - h, w, h});
    place_.push_back(scene_.blocks.back());
    return int(scene_.blocks.size()) - 1;
  }
  // A block standing on block `under`, its middle at x.
  int block_on(BlockColour colour, int under, double x, double width, double height) {
    return block(colour, x, width, height, top(under));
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
  void grasp(int b, double frames = 22) {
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

Scene lift_block(const SceneVariant& v) {
  Script s("lift-block", v);
  int blue = s.block(BlockColour::Blue, 146, 100, 40);
  int red = s.block_on(BlockColour::Red, blue, 146, 40, 36);
  s.enter(kStillBefore);
  s.grasp(red);
  s.lift_and_lower(50, 20);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

// The hand works left of the picture's middle, so that its forearm, slanting
// up to the right, stays in view up to the top edge: cut short by the right
// edge, the hand's outline would be short enough for its vertex mean to lie
// over the block it holds, and the hand would be seen resting on the block.
Scene stack(const SceneVariant& v) {
  Script s("stack", v);
  int blue = s.block(BlockColour::Blue, 60, 90, 36);
  int red = s.block_on(BlockColour::Red, blue, 60, 44, 32);
  int green = s.block(BlockColour::Green, 160, 40, 32);
  s.enter(kStillBefore);
  s.grasp(green);
  s.carry(60, s.top(red), 40, 24);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

Scene unstack(const SceneVariant& v) {
  Script s("unstack", v);
  int blue = s.block(BlockColour::Blue, 60, 90, 36);
  int red = s.block_on(BlockColour::Red, blue, 60, 44, 32);
  int green = s.block_on(BlockColour::Green, red, 60, 40, 32);
  s.enter(kStillBefore);
  s.grasp(green);
  s.carry(160, kTable, 40, 24);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

Scene move(const SceneVariant& v) {
  Script s("move", v);
  int blue = s.block(BlockColour::Blue, 60, 90, 40);
  int red = s.block_on(BlockColour::Red, blue, 60, 40, 32);
  int green = s.block(BlockColour::Green, 160, 60, 40);
  s.enter(kStillBefore);
  s.grasp(red);
  s.carry(160, s.top(green), 40, 24);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

Scene assemble(const SceneVariant& v) {
  Script s("assemble", v);
  int blue = s.block(BlockColour::Blue, 55, 90, 36);
  int red = s.block(BlockColour::Red, 125, 44, 32);
  int green = s.block(BlockColour::Green, 180, 40, 32);
  s.enter(kStillBefore);
  s.grasp(red);
  s.carry(55, s.top(blue), 36, 20);
  s.release();
  s.grasp(green, 18);
  s.carry(55, s.top(red), 40, 20);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

Scene disassemble(const SceneVariant& v) {
  Script s("disassemble", v);
  int blue = s.block(BlockColour::Blue, 55, 90, 36);
  int red = s.block_on(BlockColour::Red, blue, 55, 44, 32);
  int green = s.block_on(BlockColour::Green, red, 55, 40, 32);
  s.enter(kStillBefore);
  s.grasp(green);
  s.carry(180, kTable, 40, 20);
  s.release();
  s.grasp(red, 18);
  s.carry(125, kTable, 36, 20);
  s.release();
  s.leave();
  return s.finish(kStillAfter);
}

}  // namespace

const std::vector<std::string>& scene_names() {
  static const std::vector<std::string> names{"lift-block", "stack", "unstack", "move", "assemble", "disassemble"};
  return names;
}

Scene bundled_scene(const std::string& name, const SceneVariant& variant) {
  if (name == "lift-block") return lift_block(variant);
  if (name == "stack") return stack(variant);
  if (name == "unstack") return unstack(variant);
  if (name == "move") return move(variant);
  if (name == "assemble") return assemble(variant);
  if (name == "disassemble") return disassemble(variant);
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
