// Pixel-wise image operations: the hue, saturation and value planes of a
// colour image, boolean operations on bitmaps, the absolute difference of
// grey images, the emptiness test, conversions between the three kinds,
// constant images and the overlay of a bitmap on an image.
//
// Every result is a new image with new planes, except pgm_to_ppm, whose
// three planes are the grey plane of its argument itself.  Two bitmaps match
// when their raw? flags are equal and their sizes agree; two grey images
// match when, besides, their maxvals are equal.  The typed operations check
// the match, the value-edge ones first the kinds; each stops with its own
// panic ("Arguments to PBM-AND are not matching PBMs").
#pragma once

#include "images/image.h"

namespace caldrakit {

// HSV planes: grey images of rgb->hsv's hue (maxval *max-hue*), saturation
// (*max-saturation*) and value (*max-value*) of every pixel, raw? kept.
Pgm ppm_hue(const Ppm& image);
Pgm ppm_saturation(const Ppm& image);
Pgm ppm_value(const Ppm& image);

// Bitmaps (raw? of the first argument).  A cell is true unless it is false.
Pbm pbm_and(const Pbm& a, const Pbm& b);  // false where a is false, else b's cell
Pbm pbm_or(const Pbm& a, const Pbm& b);   // a's cell where true, else b's cell
Pbm pbm_xor(const Pbm& a, const Pbm& b);  // b's cell where a is false, else not b's
Pbm pbm_not(const Pbm& a);

// |a - b| cell by cell, a's raw? and maxval.
Pgm pgm_absolute_difference(const Pgm& a, const Pgm& b);
// True when every sample is zero (ppm: red, then green, then blue) or, for a
// bitmap, no cell is true.
bool empty_pnm_p(const Image& image);

// Conversions.
Pgm pbm_to_pgm(const Pbm& image);  // *max-grey* where true, 0 where false
Ppm pgm_to_ppm(const Pgm& image);  // the three planes are the grey plane itself
Ppm pbm_to_ppm(const Pbm& image);
Pgm ppm_to_pgm(const Ppm& image);  // floor(0.299 red + (0.587 green + 0.114 blue))
Pbm pgm_to_pbm(const Pgm& image, double threshold);  // true where grey >= threshold
Pbm ppm_to_pbm(const Ppm& image, double threshold);

// Constant images, raw? true; arguments width first, then height.
Pbm pbm_constant(int width, int height, bool bit);
Pgm pgm_constant(int width, int height, const Value& grey);  // maxval *max-grey*
Ppm ppm_constant(int width, int height, const Value& red, const Value& green, const Value& blue);
// False (black) in columns 0 .. stripe_width - 1, true elsewhere; a stripe
// width outside 0 .. width is a run-time error.
Pbm pbm_left_vertical_stripe(int width, int height, int stripe_width);

// The image with the bitmap's true cells at full scale (*max-red*, ... or
// *max-grey*; a bitmap is or-ed); the bitmap and the image must have the
// same raw? and size.
Image overlay_pbm_on_pnm(const Pbm& bitmap, const Image& image);

// ---------------------------------------------------------------------------
// The same operations at the value edge: images as records, results as
// records, each argument's kind checked first with the operation's panic
// ("Argument to PPM-HUE is not a PPM").

Value ppm_hue(const Value& image);
Value ppm_saturation(const Value& image);
Value ppm_value(const Value& image);
Value pbm_and(const Value& a, const Value& b);
Value pbm_or(const Value& a, const Value& b);
Value pbm_xor(const Value& a, const Value& b);
Value pbm_not(const Value& a);
Value pgm_absolute_difference(const Value& a, const Value& b);
Value empty_pnm_p(const Value& image);
Value pbm_to_pgm(const Value& image);
Value pgm_to_ppm(const Value& image);
Value pbm_to_ppm(const Value& image);
Value ppm_to_pgm(const Value& image);
Value pgm_to_pbm(const Value& image, const Value& threshold);
Value ppm_to_pbm(const Value& image, const Value& threshold);
Value pbm_constant(const Value& width, const Value& height, const Value& bit);
Value pgm_constant(const Value& width, const Value& height, const Value& grey);
Value ppm_constant(const Value& width, const Value& height, const Value& red, const Value& green,
                   const Value& blue);
Value pbm_left_vertical_stripe(const Value& width, const Value& height, const Value& stripe_width);
Value overlay_pbm_on_pnm(const Value& bitmap, const Value& image);

}  // namespace caldrakit
