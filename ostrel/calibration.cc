/*
 * Turns a rectangle selected in the viewfinder into the bounds of one colour class. The pixels are
 * read from the frame store, reduced to the extremes of hue, saturation and value, and widened by
 * the stretch. Saving is a separate command that writes the colour file to the typed pathname.
 */
#include "ostrel/calibration.h"

#include <algorithm>

#include "capture/frame_store.h"
#include "core/files.h"
#include "images/image_size.h"
#include "ostrel/app.h"
#include "ostrel/colour_classes.h"
#include "ostrel/refusals.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;

namespace {

// A tie replaces the accumulator, so an accumulator that received a pixel
// holds an integer.
void fold_min(Value& acc, int v) {
  if (num_le(Value(v), acc)) acc = Value(v);
}
void fold_max(Value& acc, int v) {
  if (num_ge(Value(v), acc)) acc = Value(v);
}

}  // namespace

std::array<Value, 6> calibrated_bounds(bool red, const std::vector<Hsv>& pixels, int stretch) {
  // Minima start at the top of the range and maxima at the bottom, so the first pixel in range
  // replaces them.
  Value hmin(359.0), hmax(0.0), smin(100.0), smax(0.0), vmin(100.0), vmax(0.0);
  Value low_band(0.0), high_band(359.0);
  for (const Hsv& p : pixels) {
    if (red) {
      if (p.hue < 180)
        fold_max(low_band, p.hue);
      else
        fold_min(high_band, p.hue);
    } else {
      fold_min(hmin, p.hue);
      fold_max(hmax, p.hue);
    }
    fold_min(smin, p.saturation);
    fold_max(smax, p.saturation);
    fold_min(vmin, p.value);
    fold_max(vmax, p.value);
  }
  Value s(stretch);
  // Red lies at both ends of the hue circle: hues 5, 12 and 350 with stretch 10 give 22 and 340,
  // the inner edges of the two bands.
  if (red) return {add(low_band, s), sub(high_band, s), sub(smin, s), add(smax, s), sub(vmin, s), add(vmax, s)};
  return {sub(hmin, s), add(hmax, s), sub(smin, s), add(smax, s), sub(vmin, s), add(vmax, s)};
}

std::vector<Hsv> rectangle_pixels(int x0, int y0, int x1, int y1, int width, int height) {
  std::vector<Hsv> out;
  for (int y = std::min(y0, y1); y < std::min(std::max(y0, y1), height); ++y)
    for (int x = std::min(x0, x1); x < std::min(std::max(x0, x1), width); ++x)
      out.push_back(rgb_to_hsv(marlib::meteor_get_red(0, y, x), marlib::meteor_get_green(0, y, x),
                               marlib::meteor_get_blue(0, y, x)));
  return out;
}

void set_colour_command(int c) {
  message("");
  // What follows relies on refuse not returning, since point is dereferenced below.
  if (mode != Mode::VIEWFINDER) refuse("Can only do this in viewfinder mode");
  if (!point) refuse("No region");
  std::vector<Hsv> pixels = rectangle_pixels(point->x, point->y, mark->x, mark->y, marlib::width, marlib::height);
  ColourClass& cc = colour_classes[std::size_t(c)];
  cc.bounds = calibrated_bounds(c == RED, pixels, stretch);
  cc.enabled = true;
  // Only the colour's index is passed, so the class is filled in first.
  push_colour(Colour(c));
  redraw_buttons();
}

void save_rgby_command() {
  message("");
  if (!pathname) refuse("No pathname");
  FileNameErrorsShown shown;
  write_colour_file(default_extension(*pathname, "rgby"));
}

}  // namespace ostrel
