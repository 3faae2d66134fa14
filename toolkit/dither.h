// Floyd-Steinberg error diffusion of an RGB image onto a small palette, the
// dither behind images shown on 8-bit PseudoColor displays.
#pragma once

namespace caldrakit {

// rgb: width x height x 3 bytes (red, green, blue per pixel, rows from the
// top).  red_map, green_map, blue_map: the colour of each of the `colors`
// palette entries (0 to 255 each); pixel_map: the pixel value of each entry.
//
// Returns a new buffer of width x height bytes, one pixel value per image
// pixel, allocated with malloc so that an X image can take it over (the
// caller frees it, or XDestroyImage does).  Returns nullptr, having freed
// whatever it allocated, when memory runs out, and also for a size that is
// not positive or a palette of other than 1 to 256 colours.
//
// All arithmetic is integer.  Each row's accumulated values are repaired
// (a negative component lifts the pixel; one above 255 scales it down),
// the errors are limited by a table before they spread (7/16 right, 5/16
// below, 3/16 below left, 1/16 below right, each truncated toward zero),
// and the nearest palette colour (smallest sum of absolute differences,
// searched from entry 0, stopping at a distance of 7 or less) is cached
// per 5-5-4-bit colour for the rest of the call.
unsigned char* DoColorDither(const unsigned char* rgb, int width, int height, const unsigned char* red_map,
                             const unsigned char* green_map, const unsigned char* blue_map,
                             const unsigned char* pixel_map, int colors);

}  // namespace caldrakit
