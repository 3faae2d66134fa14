// Pieces shared by the native video-file trackers.
#include "tracking/detail/offline_tracking.h"

#include <cmath>

#include "core/error.h"
#include "images/native_array.h"
#include "images/video.h"

namespace marlib::detail {

using caldrakit::free_c_int_matrix;
using caldrakit::make_c_int_matrix;

// Half-widths of a disc: entry i is how far the disc reaches sideways i rows from its centre,
// rounded. Radius 3 gives 3, 3, 2, 0. A negative radius gives the single entry 0, so the table is
// never empty. Squaring in double avoids integer overflow.
std::vector<int> disc_table(int r) {
  if (r < 0) return {0};
  std::vector<int> out(static_cast<std::size_t>(r) + 1);
  for (int i = 0; i <= r; ++i)
    out[i] = static_cast<int>(std::rint(std::sqrt(static_cast<double>(r) * r - static_cast<double>(i) * i)));
  return out;
}

void FloodPlanes::make(int h, int w) {
  height = h;
  width = w;
  labels = make_c_int_matrix(h, w);
  link_y = make_c_int_matrix(h, w);
  link_x = make_c_int_matrix(h, w);
}

// labels tells whether the planes exist, and height must still be the one given to make.
void FloodPlanes::free() {
  if (!labels) return;
  free_c_int_matrix(labels, height);
  free_c_int_matrix(link_y, height);
  free_c_int_matrix(link_x, height);
  labels = link_y = link_x = nullptr;
}

void FloodPlanes::clear_labels() {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) labels[y][x] = kUnlabelled;
}

// The threshold is a squared colour distance, as detect compares it without a root.
void MotionStage::make(int height, int width, int squared_threshold, int mass, int radius) {
  height_ = height;
  width_ = width;
  threshold_ = squared_threshold;
  mass_ = mass;
  radius_ = radius;
  disc_ = disc_table(radius);
  mask_ = make_c_int_matrix(height, width);
  saved_ = make_c_int_matrix(height, width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mask_[y][x] = saved_[y][x] = 0;
  flood_.make(height, width);
  motion_seen_ = false;
}

void MotionStage::free() {
  if (!mask_) return;
  free_c_int_matrix(mask_, height_);
  free_c_int_matrix(saved_, height_);
  mask_ = saved_ = nullptr;
  flood_.free();
}

void MotionStage::detect(int i, std::int32_t* const* red, std::int32_t* const* green, std::int32_t* const* blue,
                         std::int32_t* const* previous_red, std::int32_t* const* previous_green,
                         std::int32_t* const* previous_blue) {
  for (int y = 0; y < height_; ++y) {
    std::int32_t* m = mask_[y];
    // The first frame has no predecessor: nothing counts as moving and the colour planes are not
    // read.
    if (i == 0) {
      for (int x = 0; x < width_; ++x) m[x] = 0;
      continue;
    }
    const std::int32_t *r = red[y], *g = green[y], *b = blue[y];
    const std::int32_t *pr = previous_red[y], *pg = previous_green[y], *pb = previous_blue[y];
    for (int x = 0; x < width_; ++x) {
      const int dr = r[x] - pr[x], dg = g[x] - pg[x], db = b[x] - pb[x];
      // Strictly above the threshold: at 900, differences of 20, 20 and 10 sum to 900 and are
      // still, while 20, 20 and 11 give 921 and move.
      m[x] = dr * dr + dg * dg + db * db > threshold_ ? 1 : 0;
    }
  }
}

// Takes label as the first free number and leaves it at the next free one. With mass 50 and
// regions of 80, 10 and 60 pixels from label 1, the regions get 1, none and 2, and label ends at
// 3.
bool MotionStage::fill(int& label) {
  flood_.clear_labels();
  bool found = false;
  std::int32_t** mask = mask_;
  auto moving = [mask](int y, int x) { return mask[y][x] != 0; };
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (!mask[y][x] || flood_.labels[y][x] != kUnlabelled) continue;
      Region r = proximity_flood(flood_, y, x, label, radius_, disc_.data(), moving);
      if (r.count >= mass_) {
        ++label;
        found = true;
      } else {
        // Clears the small region from the mask too; its number is used again for the next region.
        drop_region(flood_, r, label, [mask](int yy, int xx) { mask[yy][xx] = 0; });
      }
    }
  return found;
}

VideoShape video_shape(const char* path, int type, int limit) {
  caldrakit::NativeVideoPort* port = caldrakit::open_video_input_file(path, type);
  if (!port) caldrakit::native_panic("Can't open video input file");
  VideoShape shape;
  // Counts up to limit + 1 frames, so a count above limit tells the caller that the video is
  // longer without reading it all.
  while (shape.frames <= limit && caldrakit::read_video(port)) {
    const int h = caldrakit::get_video_height(port), w = caldrakit::get_video_width(port);
    if (shape.frames == 0) {
      shape.height = h;
      shape.width = w;
    } else if (h != shape.height || w != shape.width) {
      caldrakit::close_video_input_port(port);
      caldrakit::native_panic("Frames differ in size");
    }
    ++shape.frames;
  }
  // With no frame read, the size comes from the port itself.
  if (shape.frames == 0) {
    shape.height = caldrakit::get_video_height(port);
    shape.width = caldrakit::get_video_width(port);
  }
  caldrakit::close_video_input_port(port);
  return shape;
}

}  // namespace marlib::detail
