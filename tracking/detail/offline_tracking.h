// Pieces shared by the native video-file trackers (the hue-histogram and
// motion tracker, the template tracker and the motion clip finder): the
// disc-shaped proximity flood fill over native label matrices, the motion
// stage with its conjuring of the last motion mask, the processor-clock
// stage timer, and the check of a video's length and frame size made
// before a tracker writes anything.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

namespace marlib::detail {

inline constexpr int kUnlabelled = -1;
inline constexpr int kTooSmall = -2;

// The hue of red, green and blue fractions (0..1) with single-precision
// steps, as a fraction of a turn: rounded to single precision, plus 1 when
// negative; 0 when the saturation (max - min) / max is 0 (or max is 0).
inline float hue_fraction(float r, float g, float b, float max, float min) {
  const float s = max == 0.0f ? 0.0f : (max - min) / max;
  if (s == 0.0f) return 0.0f;
  const float d = max - min;
  const float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
  float h;
  if (r == max)
    h = (bc - gc) / 6.0f;
  else if (g == max)
    h = (2.0f + rc - bc) / 6.0f;
  else
    h = (4.0f + gc - rc) / 6.0f;
  if (h < 0.0f) h = h + 1.0f;
  return h;
}

// Half-widths of the disc of radius r: entry i (0 <= i <= r) is
// rint(sqrt(r^2 - i^2)).  A negative radius gives the single entry 0 (its
// flood never looks beyond an empty window).
std::vector<int> disc_table(int r);

// Labels and the explicit flood stack of one kind of region: labels, and
// the row and column of the entry pushed before each pixel (-1 below the
// seed), all height x width native matrices made once.
struct FloodPlanes {
  int height = 0, width = 0;
  std::int32_t** labels = nullptr;
  std::int32_t** link_y = nullptr;
  std::int32_t** link_x = nullptr;

  void make(int height, int width);
  void free();
  void clear_labels();
};

struct Region {
  int count;
  int min_y, max_y, min_x, max_x;
};

// Grows the region of the seed (which must be accepted and unlabelled):
// every unlabelled pixel that `accept` takes within the disc around a pixel
// of the region joins it with `label`.  The seed is labelled first; pixels
// are popped from the top of the stack and their disc scanned row by row,
// column by column.
template <class Accept>
Region proximity_flood(FloodPlanes& p, int seed_y, int seed_x, int label, int radius, const int* disc,
                       Accept accept) {
  std::int32_t** labels = p.labels;
  Region r{1, seed_y, seed_y, seed_x, seed_x};
  labels[seed_y][seed_x] = label;
  p.link_y[seed_y][seed_x] = -1;
  p.link_x[seed_y][seed_x] = -1;
  int top_y = seed_y, top_x = seed_x;
  while (top_y >= 0) {
    const int py = top_y, px = top_x;
    top_y = p.link_y[py][px];
    top_x = p.link_x[py][px];
    const int y_end = py + radius + 1 < p.height ? py + radius + 1 : p.height;
    for (int y = py - radius > 0 ? py - radius : 0; y < y_end; ++y) {
      const int e = disc[y > py ? y - py : py - y];
      const int x_end = px + e + 1 < p.width ? px + e + 1 : p.width;
      std::int32_t* row = labels[y];
      for (int x = px - e > 0 ? px - e : 0; x < x_end; ++x) {
        if (row[x] != kUnlabelled || !accept(y, x)) continue;
        row[x] = label;
        p.link_y[y][x] = top_y;
        p.link_x[y][x] = top_x;
        top_y = y;
        top_x = x;
        ++r.count;
        if (y < r.min_y) r.min_y = y;
        if (y > r.max_y) r.max_y = y;
        if (x < r.min_x) r.min_x = x;
        if (x > r.max_x) r.max_x = x;
      }
    }
  }
  return r;
}

// Relabels the pixels of a region that was too small (those inside its
// box that carry its label) as kTooSmall and calls drop(y, x) on each.
template <class Drop>
void drop_region(FloodPlanes& p, const Region& r, int label, Drop drop) {
  for (int y = r.min_y; y <= r.max_y; ++y)
    for (int x = r.min_x; x <= r.max_x; ++x)
      if (p.labels[y][x] == label) {
        p.labels[y][x] = kTooSmall;
        drop(y, x);
      }
}

// The motion stage of the hue-histogram tracker and the clip finder: the
// motion mask of a frame against the previous one, moving regions of at
// least a mass within a proximity radius, and the conjuring of the last
// mask that held a region when a frame after it has none.  Every plane is
// made once by make().
class MotionStage {
 public:
  enum class Outcome { Found, CannotConjure, Conjured, Failed, FoundByConjuring };

  void make(int height, int width, int squared_threshold, int mass, int radius);
  void free();

  // The mask of frame i from the current and previous planes (frame 0: no
  // motion).
  void detect(int i, std::int32_t* const* red, std::int32_t* const* green, std::int32_t* const* blue,
              std::int32_t* const* previous_red, std::int32_t* const* previous_green,
              std::int32_t* const* previous_blue);
  // Labels the moving regions from `first_label` on (too small ones stop
  // moving) and conjures when none is found.  `label` is advanced past the
  // regions kept.  `on_conjure` is called just before the second attempt
  // (the tracker prints its progress there).
  template <class OnConjure>
  Outcome cluster(int& label, OnConjure on_conjure);
  Outcome cluster(int& label) {
    return cluster(label, [] {});
  }

  bool motion_seen() const { return motion_seen_; }
  std::int32_t** mask() const { return mask_; }
  const FloodPlanes& planes() const { return flood_; }

 private:
  bool fill(int& label);

  int height_ = 0, width_ = 0, threshold_ = 0, mass_ = 0, radius_ = 0;
  std::vector<int> disc_;
  std::int32_t** mask_ = nullptr;
  std::int32_t** saved_ = nullptr;
  FloodPlanes flood_;
  bool motion_seen_ = false;
};

template <class OnConjure>
MotionStage::Outcome MotionStage::cluster(int& label, OnConjure on_conjure) {
  if (fill(label)) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) saved_[y][x] = mask_[y][x];
    motion_seen_ = true;
    return Outcome::Found;
  }
  if (!motion_seen_) return Outcome::CannotConjure;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) mask_[y][x] = saved_[y][x];
  on_conjure();
  return fill(label) ? Outcome::FoundByConjuring : Outcome::Failed;
}

// Processor milliseconds since the timer was started (clock() / 1000).
class StageClock {
 public:
  void start() { start_ = std::clock(); }
  int milliseconds() const { return static_cast<int>((std::clock() - start_) / 1000); }

 private:
  std::clock_t start_ = 0;
};

// What a tracker needs to know of a video before it starts: its frame
// count (counted up to limit + 1 frames only) and the size of its frames.
// A video with frames of different sizes stops with the native panic
// "Frames differ in size"; a type code other than 0 and 1 with "Can't open
// video input file".
struct VideoShape {
  int frames = 0;
  int height = 0, width = 0;
};
VideoShape video_shape(const char* path, int type, int limit);

}  // namespace marlib::detail
