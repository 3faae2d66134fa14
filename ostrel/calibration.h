// Colour calibration from the pixels of a selected rectangle.
#pragma once

#include <array>
#include <vector>

#include "core/value.h"
#include "images/colour.h"

namespace ostrel {

// The six bounds that a calibration gives for the pixels' hue, saturation
// and value: each extreme widened by `stretch`, unclamped.  An extreme that
// no pixel reached keeps its floating-point start (359.0, 0.0, 100.0 ...).
// For red the hue splits at 180: the largest hue below it plus the stretch
// and the smallest hue from it on minus the stretch.
std::array<caldrakit::Value, 6> calibrated_bounds(bool red, const std::vector<caldrakit::Hsv>& pixels, int stretch);

// The HSV of the pixels of frame-store slot 0 in the rectangle of the two
// corners, the larger corner's row and column left out and the rectangle
// cut at the image's size.
std::vector<caldrakit::Hsv> rectangle_pixels(int x0, int y0, int x1, int y1, int width, int height);

// Set Red, Set Green, Set Blue and Set Yellow (colour 0 to 3): calibrates
// the colour from the selected region of the viewfinder.
void set_colour_command(int colour);
// Save RGBY: writes the calibration to the pathname.
void save_rgby_command();

}  // namespace ostrel
