// The tracker's colour classes: the colour boxes read from the grabber's
// settings, the plain classification of a hue, saturation and value, the
// integer conversion to HSV, and the class tables the frames use.
#include "capture/detail/tracker_internal.h"
#include "capture/tracker.h"

namespace marlib {
namespace tracker_detail {

ClassTables tables;

ColourBoxes read_boxes() {
  ColourBoxes out;
  std::atomic<int>* all[4][6] = {
      {&meteor_rhl, &meteor_rhh, &meteor_rsl, &meteor_rsh, &meteor_rvl, &meteor_rvh},
      {&meteor_ghl, &meteor_ghh, &meteor_gsl, &meteor_gsh, &meteor_gvl, &meteor_gvh},
      {&meteor_bhl, &meteor_bhh, &meteor_bsl, &meteor_bsh, &meteor_bvl, &meteor_bvh},
      {&meteor_yhl, &meteor_yhh, &meteor_ysl, &meteor_ysh, &meteor_yvl, &meteor_yvh}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 6; ++k) out.b[c][k] = all[c][k]->load(std::memory_order_relaxed);
  return out;
}

}  // namespace tracker_detail

namespace {

using tracker_detail::ClassTables;
using tracker_detail::ColourBoxes;
using tracker_detail::read_boxes;

inline std::uint8_t classify(const ColourBoxes& boxes, int h, int s, int v) {
  const int* red = boxes.b[0];
  if ((h <= red[0] || h >= red[1]) && s >= red[2] && s <= red[3] && v >= red[4] && v <= red[5]) return kClassRed;
  for (int c = 1; c < 4; ++c) {
    const int* box = boxes.b[c];
    if (h >= box[0] && h <= box[1] && s >= box[2] && s <= box[3] && v >= box[4] && v <= box[5])
      return static_cast<std::uint8_t>(c + 1);
  }
  return kClassNone;
}

inline TrackerHsv hsv_of(int red, int green, int blue) {
  // Ties for the maximum go to blue, then green, then red.
  int max = red, min = red;
  int which = 0;  // 0 red, 1 green, 2 blue
  if (green >= max) max = green, which = 1;
  if (blue >= max) max = blue, which = 2;
  if (green < min) min = green;
  if (blue < min) min = blue;
  TrackerHsv out;
  out.value = max * 100 / 255;
  out.saturation = max == 0 ? 0 : (max - min) * 100 / max;
  if (out.saturation == 0) {
    out.hue = 0;
  } else {
    int d = max - min;
    int h = which == 0 ? (green - blue) * 60 / d : which == 1 ? (blue - red) * 60 / d + 120 : (red - green) * 60 / d + 240;
    if (h < 0) h += 360;
    out.hue = h;
  }
  return out;
}

}  // namespace

TrackerHsv meteor_hsv(int red, int green, int blue) { return hsv_of(red, green, blue); }

std::uint8_t meteor_colour_class(int hue, int saturation, int value) {
  return classify(read_boxes(), hue, saturation, value);
}

void meteor_pixel_classes(const std::uint8_t* pixels, std::size_t n, std::uint8_t* classes) {
  ClassTables own;
  own.make(read_boxes());
  for (std::size_t k = 0; k < n; ++k, pixels += 4) classes[k] = own.class_of(pixels[2], pixels[1], pixels[0]);
}

}  // namespace marlib
