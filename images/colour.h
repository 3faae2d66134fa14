// Colour spaces: RGB on the scales *max-red*, *max-green* and *max-blue*,
// HSV on *max-hue* (degrees), *max-saturation* and *max-value* (per cent),
// and chromaticity, the red and green shares of R + G + B.
#pragma once

#include "core/value.h"

namespace caldrakit {

struct Rgb {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Hsv {
  int hue = 0, saturation = 0, value = 0;
  friend bool operator==(const Hsv&, const Hsv&) = default;
};

struct Chromaticity {
  int r = 0, g = 0;
  friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

// HSV of a colour: red wins a tie for the largest component over green and
// blue, green over blue; each component is floored on its scale.
Hsv rgb_to_hsv(double red, double green, double blue);
// RGB of an HSV triple; a hue outside -*max-hue* up to 7/6 *max-hue* (where
// the sector is not 0 to 6) stops with the panic "Inappropriate hue angle".
Rgb hsv_to_rgb(double hue, double saturation, double value);
// #(r g): *max-red* times red / max(R + G + B, 1), floored, and the same for
// green.
Chromaticity rgb_to_cd(double red, double green, double blue);

// The same on triples of the value form (vectors of three numbers; anything
// else is a run-time error), giving vectors of exact integers.
Value rgb_to_hsv(const Value& rgb);
Value hsv_to_rgb(const Value& hsv);
Value rgb_to_cd(const Value& rgb);

}  // namespace caldrakit
