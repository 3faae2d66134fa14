// The off-line full-resolution tracker.
#include "capture/hack_tracker.h"

#include <cmath>
#include <cstring>

#include "capture/detail/tracker_internal.h"
#include "capture/frame_store.h"
#include "capture/tracker.h"
#include "core/error.h"
#include "images/native_array.h"
#include "geometry/native_math.h"

namespace marlib {

using caldrakit::free_c_int_matrix;
using caldrakit::free_c_int_vector;
using caldrakit::make_c_int_matrix;
using caldrakit::make_c_int_vector;

int meteor_first_frame = 0;
std::int32_t** meteor_last_moving = nullptr;
int meteor_last_moving_valid = 0;

namespace {

constexpr int kUnlabelled = -1;
// Both markers are negative, so the ellipse sums skip them with one test, but only kUnlabelled
// pixels can be picked up by a flood.
constexpr int kDropped = -2;
// Pixel classes of this tracker (one less than the class codes).
constexpr int kNoClass = -1;

// Bounds are inclusive on both ends.
struct Box {
  int y0, y1, x0, x1;
};

// The per-step arrays.
struct StepArrays {
  int height, width;
  std::int32_t** cls;     // 0 red, 1 green, 2 blue, 3 yellow, -1 none
  std::int32_t** motion;  // 1 moving
  std::int32_t** colour_label;
  std::int32_t** motion_label;
  std::int32_t** link_y;  // the flood stack: row and column of the previous entry
  std::int32_t** link_x;
};

// Floods the cluster of `want` in `values` seeded at (sy, sx) with `label`
// in `labels`, the disc window of the offsets; returns the pixel count.
int flood(StepArrays& a, std::int32_t** values, int want, std::int32_t** labels, int label, const std::int32_t* offsets,
          int radius, int sy, int sx, Box& box) {
  labels[sy][sx] = label;
  // Row -1 marks the bottom of the stack; the flood ends when it comes up as the next entry.
  a.link_y[sy][sx] = -1;
  a.link_x[sy][sx] = -1;
  int count = 1;
  box = Box{sy, sy, sx, sx};
  int cy = sy, cx = sx;
  for (;;) {
    // Taking over the centre's link pops the centre, and pixels found below are pushed on top. If
    // a seed finds (5,6) and then (5,7), the link of (5,7) is (5,6) and (5,7) becomes the next
    // centre. A pixel is labelled as it is pushed, so it enters the stack once and one link per
    // pixel is enough, without recursion.
    int ty = a.link_y[cy][cx], tx = a.link_x[cy][cx];
    int y0 = cy - radius < 0 ? 0 : cy - radius, y1 = cy + radius > a.height - 1 ? a.height - 1 : cy + radius;
    for (int y = y0; y <= y1; ++y) {
      // The window narrows with the distance in rows from the centre, which makes it a disc. With
      // radius 0 it is the centre alone, so every pixel forms its own cluster.
      int half = offsets[y < cy ? cy - y : y - cy];
      int x0 = cx - half < 0 ? 0 : cx - half, x1 = cx + half > a.width - 1 ? a.width - 1 : cx + half;
      for (int x = x0; x <= x1; ++x) {
        if (values[y][x] != want || labels[y][x] != kUnlabelled) continue;
        labels[y][x] = label;
        ++count;
        if (y < box.y0) box.y0 = y;
        if (y > box.y1) box.y1 = y;
        if (x < box.x0) box.x0 = x;
        if (x > box.x1) box.x1 = x;
        a.link_y[y][x] = ty;
        a.link_x[y][x] = tx;
        ty = y;
        tx = x;
      }
    }
    if (ty < 0) return count;
    cy = ty;
    cx = tx;
  }
}

// Labels the clusters of `want` in `values` not labelled yet, in scan order,
// from `label` on.  A cluster of fewer than `mass` pixels is dropped: its
// labels become kDropped and its values `none`, and its label is used again.
// Returns the label after the last cluster kept.
int label_clusters(StepArrays& a, std::int32_t** values, int want, std::int32_t none, std::int32_t** labels,
                   int label, const std::int32_t* offsets, int radius, int mass) {
  const int height = a.height, width = a.width;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (values[y][x] != want || labels[y][x] != kUnlabelled) continue;
      Box box;
      int count = flood(a, values, want, labels, label, offsets, radius, y, x, box);
      if (count >= mass) {
        ++label;
        continue;
      }
      // Only the cluster's bounding box needs a rescan, but the label still has to be tested
      // because other clusters can reach into the box. Resetting the values also keeps dropped
      // pixels out of the painted picture and out of the saved motion map.
      for (int v = box.y0; v <= box.y1; ++v)
        for (int u = box.x0; u <= box.x1; ++u)
          if (labels[v][u] == label) {
            labels[v][u] = kDropped;
            values[v][u] = none;
          }
    }
  return label;
}

void fill(std::int32_t** m, int height, int width, std::int32_t value) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m[y][x] = value;
}

void copy(std::int32_t** to, std::int32_t* const* from, int height, int width) {
  for (int y = 0; y < height; ++y) std::memcpy(to[y], from[y], sizeof(std::int32_t) * width);
}

// Hue (degrees), saturation and value (percent) in single precision.
void float_hsv(int red, int green, int blue, float& hue, float& saturation, float& value) {
  float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
  float v = r > g ? (r > b ? r : b) : (g > b ? g : b);
  float m = r < g ? (r < b ? r : b) : (g < b ? g : b);
  // Black has saturation 0 by this test and greys because v equals m. Both skip the hue block,
  // where v - m would be a zero divisor, and keep hue 0.
  float s = v == 0.0f ? 0.0f : (v - m) / v;
  float h = 0.0f;
  if (s != 0.0f) {
    float rc = (v - r) / (v - m), gc = (v - g) / (v - m), bc = (v - b) / (v - m);
    // The hue is counted in sixths of the circle from the largest component. For (255, 128, 0) it
    // is 1 - 0.498 = 0.502, which ends up near 30 degrees.
    if (r == v) h = bc - gc;
    else if (g == v) h = 2.0f + rc - bc;
    else h = 4.0f + gc - rc;
    h = h / 6.0f;
    // Reds leaning to blue come out negative and wrap: (255, 0, 128) gives about -0.084, then
    // 0.916, or 330 degrees.
    if (h < 0.0f) h = h + 1.0f;
  }
  hue = 360.0f * h;
  saturation = 100.0f * s;
  value = 100.0f * v;
}

}  // namespace

std::vector<int> meteor_disc_offsets(int r) {
  std::vector<int> out(r + 1);
  // Radius 3 gives 3, 3, 2, 0: the square roots of 9, 8, 5 and 0, rounded.
  for (int k = 0; k <= r; ++k) out[k] = static_cast<int>(std::rint(std::sqrt(static_cast<double>(r * r - k * k))));
  return out;
}

void meteor_start_hack_track(int first) {
  if (!meteor_tables_malloc()) meteor_malloc_failed();
  gfirst_frame = first;
  meteor_first_frame = first;
  meteor_last_moving_valid = 0;
  // Releases the map of a run that was not finished. The row count passed here is the current
  // meteor_height, so the geometry must stay the same from the allocation to the release.
  if (meteor_last_moving) free_c_int_matrix(meteor_last_moving, meteor_height);
  meteor_last_moving = make_c_int_matrix(meteor_height, meteor_width);
}

void meteor_finish_hack_track() {
  if (meteor_last_moving) free_c_int_matrix(meteor_last_moving, meteor_height);
  // Cleared so that the next start does not free the map a second time.
  meteor_last_moving = nullptr;
}

// Needs a run begun by meteor_start_hack_track, because the saved motion map is written here. The
// slots are not checked at this level; meteor_hack_track does that for a whole run.
void meteor_hack_track_step(int s, int d, int colour_mass, int colour_proximity, float motion_threshold,
                            int motion_mass, int motion_proximity) {
  const int height = meteor_height, width = meteor_width;
  // The two windows.
  std::int32_t* colour_offsets = make_c_int_vector(colour_proximity + 1);
  std::int32_t* motion_offsets = make_c_int_vector(motion_proximity + 1);
  {
    std::vector<int> c = meteor_disc_offsets(colour_proximity), m = meteor_disc_offsets(motion_proximity);
    for (int k = 0; k <= colour_proximity; ++k) colour_offsets[k] = c[k];
    for (int k = 0; k <= motion_proximity; ++k) motion_offsets[k] = m[k];
  }
  StepArrays a{height,
               width,
               make_c_int_matrix(height, width),
               make_c_int_matrix(height, width),
               make_c_int_matrix(height, width),
               make_c_int_matrix(height, width),
               make_c_int_matrix(height, width),
               make_c_int_matrix(height, width)};

  // Classify every pixel; motion against the slot before.
  const tracker_detail::ColourBoxes boxes = tracker_detail::read_boxes();
  // The first slot has nothing to compare with, and skipping the comparison also keeps a run from
  // slot 0 from reading slot -1.
  const bool first = s == meteor_first_frame;
  // Squared once so that no root is needed per pixel. With threshold 10, a change of (6, 8, 0)
  // sums to 100 and just counts as moving; with threshold 0 even an unchanged unclassified pixel
  // does.
  const float threshold2 = motion_threshold * motion_threshold;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = meteor_frames + meteor_pixel_offset(s, y, x);
      int blue = p[0], green = p[1], red = p[2];
      float h, sat, val;
      float_hsv(red, green, blue, h, sat, val);
      int cls = kNoClass;
      // The first box that matches wins, so where boxes overlap the lower class number takes the
      // pixel.
      for (int c = 0; c < 4 && cls == kNoClass; ++c) {
        const int* b = boxes.b[c];
        // Red lies on both sides of hue 0, so its bounds exclude the middle: with 20 and 340, hues
        // 10 and 350 match and 180 does not.
        bool hue_in = c == 0 ? (h <= float(b[0]) || h >= float(b[1])) : (h >= float(b[0]) && h <= float(b[1]));
        if (hue_in && sat >= float(b[2]) && sat <= float(b[3]) && val >= float(b[4]) && val <= float(b[5])) cls = c;
      }
      int moving = 0;
      // A pixel with a colour class is not tested for motion, so the slot's own moving pixels are
      // all unclassified ones.
      if (cls == kNoClass && !first) {
        const std::uint8_t* q = meteor_frames + meteor_pixel_offset(s - 1, y, x);
        int dr = red - q[2], dg = green - q[1], db = blue - q[0];
        moving = float(dr * dr + dg * dg + db * db) >= threshold2;
      }
      a.cls[y][x] = cls;
      a.motion[y][x] = moving;
    }

  // Colour objects, red first.
  fill(a.colour_label, height, width, kUnlabelled);
  // The label runs on through all four classes, so it doubles as the object's index in the result
  // tables.
  int k = 0;
  for (int p = 0; p < 4; ++p)
    k = label_clusters(a, a.cls, p, kNoClass, a.colour_label, k, colour_offsets, colour_proximity, colour_mass);

  // Moving objects, numbered on from the colour objects.
  const int colour_objects = k;
  // Starts from cleared labels and from colour_objects each time, so the second call below
  // replaces the numbering of the first.
  auto motion_objects = [&]() {
    fill(a.motion_label, height, width, kUnlabelled);
    k = label_clusters(a, a.motion, 1, 0, a.motion_label, colour_objects, motion_offsets, motion_proximity,
                       motion_mass);
    return k - colour_objects;
  };

  // No motion of its own: the last slot's moving pixels stand in.
  if (motion_objects() == 0) {
    if (meteor_last_moving_valid) {
      copy(a.motion, meteor_last_moving, height, width);
      motion_objects();
    }
  } else {
    // Copied after the labelling, so the saved map holds only pixels of clusters that were kept.
    copy(meteor_last_moving, a.motion, height, width);
    if (!meteor_last_moving_valid) {
      meteor_last_moving_valid = 1;
      // Moves the start of the valid range from the run's first slot to the first one with motion
      // of its own; glast_frame follows each later one.
      gfirst_frame = s;
    }
    glast_frame = s;
  }

  // At most the tables' number of objects.
  if (k > kTrackerObjects) meteor_panic("Too many objects");

  // The picture of the classification.
  static constexpr std::uint8_t kPaint[5][3] = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}};  // red, green, blue bytes
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Written only after slots s and s - 1 have been read. If d is a slot that a later step
      // reads, that step sees this picture instead of the frame.
      std::uint8_t* p = meteor_frames + meteor_pixel_offset(d, y, x);
      // Motion is tested first because a borrowed motion map can cover pixels that have a colour
      // class in this slot; black wins there.
      if (a.motion[y][x] == 1) {
        p[0] = p[1] = p[2] = 0;
        continue;
      }
      const std::uint8_t* rgb = kPaint[a.cls[y][x] == kNoClass ? 4 : a.cls[y][x]];
      p[2] = rgb[0];
      p[1] = rgb[1];
      p[0] = rgb[2];
    }

  // Ellipses from the second moments of each object's pixels.
  gobject_k[s] = k;
  // Indexed by label, which is why the object count is checked before this point.
  double n[kTrackerObjects] = {}, sx[kTrackerObjects] = {}, sy[kTrackerObjects] = {};
  double sxx[kTrackerObjects] = {}, sxy[kTrackerObjects] = {}, syy[kTrackerObjects] = {};
  auto labels_of = [&](int y, int x, int& q1, int& q2) {
    q1 = a.colour_label[y][x];
    q2 = a.motion_label[y][x];
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int q[2];
      labels_of(y, x, q[0], q[1]);
      // With a borrowed motion map a pixel can carry both a colour and a motion label, and then it
      // counts towards both objects.
      for (int j : q)
        if (j >= 0) {
          n[j] += 1;
          sx[j] += x;
          sy[j] += y;
        }
    }
  double mx[kTrackerObjects], my[kTrackerObjects];
  // The divisor is at least 1, since a kept label has at least its seed pixel.
  for (int j = 0; j < k; ++j) mx[j] = sx[j] / n[j], my[j] = sy[j] / n[j];
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int q[2];
      labels_of(y, x, q[0], q[1]);
      for (int j : q)
        if (j >= 0) {
          double dx = x - mx[j], dy = y - my[j];
          sxx[j] += dx * dx;
          sxy[j] += dx * dy;
          syy[j] += dy * dy;
        }
    }
  for (int j = 0; j < k; ++j) {
    // Variances and covariance about the mean. A filled disc of radius 10 has a variance of about
    // 25 along each axis, so both radii below come out near the root of 50, or 7.1; a single pixel
    // gives 0.
    double a11 = sxx[j] / n[j], a12 = sxy[j] / n[j], a22 = syy[j] / n[j];
    gellipse_x[s][j] = mx[j];
    gellipse_y[s][j] = my[j];
    gellipse_theta[s][j] = caldrakit::eigenvector_angle1(a11, a12, a12, a22);
    gellipse_r[s][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue1(a11, a12, a12, a22));
    gellipse_s[s][j] = caldrakit::my_sqrt(2.0 * caldrakit::eigenvalue2(a11, a12, a12, a22));
  }

  // Give the scratch tables back.
  free_c_int_vector(colour_offsets);
  free_c_int_vector(motion_offsets);
  for (std::int32_t** m : {a.cls, a.motion, a.colour_label, a.motion_label, a.link_y, a.link_x})
    free_c_int_matrix(m, height);
}

void meteor_hack_track(int first, int last, int output_first, int colour_mass, int colour_proximity,
                       double motion_threshold, int motion_mass, int motion_proximity) {
  meteor_check_slots(first, last, true);
  // The sum is made in long long so that a large output_first cannot overflow. Only the frame
  // store limits the output slots, as the result tables are indexed by source slot.
  if (output_first < 0 || static_cast<long long>(output_first) + (last - first) > meteor_frame_slots)
    caldrakit::panic("Slot out of bounds");
  meteor_start_hack_track(first);
  // Slots must go in ascending order, because each step falls back on the motion map left by
  // earlier ones.
  for (int i = 0; i < last - first; ++i)
    meteor_hack_track_step(first + i, output_first + i, colour_mass, colour_proximity,
                           static_cast<float>(motion_threshold), motion_mass, motion_proximity);
  meteor_finish_hack_track();
}

}  // namespace marlib
