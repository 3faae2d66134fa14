// Image filters and geometric operations on image records: box smoothing
// of grey images, dilation of bitmaps, shifting, copying, blanking outside a
// window, bitmaps from points, masking a colour image with a bitmap,
// transposing and flipping.
//
// Results are new images with new planes (planes that the argument shares,
// as pgm->ppm's, come out as separate planes); raw? comes from the (first)
// argument, and so does maxval unless an operation says otherwise.  Points
// are (x y): column, then row.
#pragma once

#include <vector>

#include "core/value.h"
#include "geometry/point.h"
#include "images/image.h"

namespace caldrakit {

// Cell (y, x) for n <= y < height - n and n <= x < width - n is the floor of
// the window sum over rows y-n .. y+n and columns x-n .. x+n divided by
// (2n + 1)², an exact integer; the border of width n stays 0.  Maxval
// *max-grey*, raw? kept.  A window wider than the image leaves every cell
// 0; a negative n is a run-time error.
Pgm pgm_smooth(const Pgm& image, int n);

// True where any cell of rows y-n .. y+n and columns x-n .. x+n (clipped to
// the bitmap) is true.
Pbm pbm_bloat(const Pbm& bitmap, int n);

// Cell (y, x) takes the argument's cell (y - dy, x - dx) where that lies
// inside, else 0 (false in a bitmap); every plane alike.
Image pnm_shift(const Image& image, int dx, int dy);
Image pnm_copy(const Image& image);
// Cells outside rows y1 .. y2-1 and columns x1 .. x2-1 become black (0,
// false) or white (maxval, true); p1 = p2 blanks the whole image.
Image pnm_black_window(const Image& image, int x1, int y1, int x2, int y2);
Image pnm_white_window(const Image& image, int x1, int y1, int x2, int y2);
// A raw bitmap of height rows and width columns, true exactly at the points;
// a point outside it is the run-time index error.
Pbm points_to_pbm_of_size(const std::vector<Point>& points, int height, int width);
// The colour image where the bitmap is true, full scale (*max-red*,
// *max-green*, *max-blue*) where it is false; the ppm's raw? and maxval.
// Sizes that differ stop with the panic
// "Arguments to PBM-PPM-AND are not a matching PBM and PPM".
Ppm pbm_ppm_and(const Pbm& bitmap, const Ppm& image);
// Every plane transposed: width and height exchange.
Image pnm_rotate(const Image& image);
// The rows of every plane in reverse order (top becomes bottom).
Image pnm_flip(const Image& image);

// ---------------------------------------------------------------------------
// The value edge.  The operations on any image stop with the panic
// "Argument is not a PNM" on anything else; pgm_smooth with "Argument to
// PGM-SMOOTH is not a PGM"; pbm_bloat and pbm_ppm_and with the panic of the
// record accessor that refuses their argument.  Points are vectors #(x y).

Value pgm_smooth(const Value& image, const Value& n);
Value pbm_bloat(const Value& bitmap, const Value& n);
Value pnm_shift(const Value& image, const Value& offset);
Value pnm_copy(const Value& image);
Value pnm_black_window(const Value& image, const Value& p1, const Value& p2);
Value pnm_white_window(const Value& image, const Value& p1, const Value& p2);
Value points_to_pbm_of_size(const Value& points, const Value& height, const Value& width);
Value pbm_ppm_and(const Value& bitmap, const Value& image);
Value pnm_rotate(const Value& image);
Value pnm_flip(const Value& image);

}  // namespace caldrakit
