// Operations on whole images that the off-line trackers and the edge
// operations share: one RGB cell of a colour image, any image as a colour
// or grey image, the pixels under a mask, grid sampling, copying and
// painting one image into another, masks of coloured or changed cells,
// copying a stretch of a video file, and bitmaps as sets of points.
//
// RGB triples are vectors #(red green blue); pixels are the pixel records
// of pixel_stats.h; a mask is a bitmap whose true cells are selected;
// points are (x y) with x the column and y the row, non-negative integers.
// Lists are the library's lists, in the orders noted.
#pragma once

#include <string>
#include <vector>

#include "core/search.h"
#include "core/value.h"
#include "geometry/point.h"
#include "images/image.h"
#include "images/normal_flow.h"

namespace marlib {

using caldrakit::Image;
using caldrakit::Pbm;
using caldrakit::Pgm;
using caldrakit::Point;
using caldrakit::Ppm;
using caldrakit::Value;

// A new triple of the cell's three samples.
Value ppm_rgb_ref(const Ppm& ppm, int row, int column);
// Red, then green, then blue: a ppm whose planes are one plane (pgm->ppm)
// reads the blue sample in all three afterwards.
void ppm_rgb_set(Ppm& ppm, int row, int column, const Value& rgb);

// A ppm is itself; a pgm becomes pgm->ppm of it (one shared plane), a pbm
// pbm->ppm.  pnm_to_pgm: ppm->pgm, the pgm itself, pbm->pgm.
Ppm pnm_to_ppm(const Image& image);
Pgm pnm_to_pgm(const Image& image);

// A pixel for every true cell, scanning columns (x from 0) and within a
// column rows (y from 0), each put in front: the last cell scanned comes
// first.  Hue, saturation and value are rgb->hsv of the cell.
Value pbm_pixels(const Pbm& mask, const Ppm& ppm);

// The triples of the cells in columns 0, step, 2 step, ... (those at or past
// `first_column` only) and rows 0, step, 2 step, ..., in reverse visiting
// order (columns outer).  The predicate form keeps the triples it is true
// of, and is asked only about cells at or past the first column.
Value subsample_ppm(const Ppm& ppm, int step, int first_column);
Value subsample_ppm_that(caldrakit::FunctionRef<bool(const Value&)> predicate, const Ppm& ppm, int step,
                         int first_column);

// Copies the source over the target's cells of the source's size: a ppm's
// samples, a pgm's grey into all three planes, a pbm's true as *max-red*,
// *max-green*, *max-blue* and false as 0; no scaling between maxvals.
void inject_pnm(const Image& source, Ppm& target);
// Paints the triple into the cells where the mask is true.
void overwrite_pbm(const Pbm& mask, Ppm& ppm, const Value& rgb);
// Paints each pixel's own colour (or the one triple) at (y, x), in list
// order.
void overwrite_pixels(const Value& pixels, Ppm& ppm);
void overwrite_pixels_as(const Value& pixels, Ppm& ppm, const Value& rgb);

// True where saturation > s and value > v (rgb->hsv); the ppm's raw?.
Pbm ppm_to_coloured_pbm(const Ppm& ppm, double s, double v);
// True where the Euclidean distance of the two cells' RGB exceeds t; the
// two must agree in maxval, raw? and size, else the panic
// "Arguments to PPM-THRESHOLDED-ABSOLUTE-DIFFERENCE are not matching PPMs".
Pbm ppm_thresholded_absolute_difference(const Ppm& a, const Ppm& b, double t);

// Frames first to last (from 0, both included) of the input into a new
// video file declared to hold 5000 frames; an input that ends too soon is
// "This shouldn't happen".
void convert_video_file(const std::string& input, const std::string& input_type, const std::string& output,
                        const std::string& output_type, int first, int last);

// Point sets.
bool point_lt(const Point& p, const Point& q);  // row order: y, then x
// Sorted by point_lt with the library's sort.
std::vector<Point> normalize_points(const std::vector<Point>& points);
// Those whose x and y are multiples of the steps, in order.
std::vector<Point> subsample_points(const std::vector<Point>& points, const Point& steps);
// The true cells, in row-major order.
std::vector<Point> pbm_to_points(const Pbm& mask);
// (largest y + 1) rows and (largest x + 1) columns, true at the points,
// raw; no points give one false cell.
Pbm points_to_pbm(const std::vector<Point>& points);
// The native proximity clusterer of the points' bitmap, its table made for
// the radius first.
std::vector<Cluster> points_proximity_clusterer(const std::vector<Point>& points, int radius);

// ---------------------------------------------------------------------------
// The value edge: images as records (changed in place where the operation
// writes), point sets as lists of #(x y).  Kinds are checked first with the
// operations' panics: "Argument to PBM-PIXELS is not a PBM", "Argument to
// INJECT-PNM! is not a PNM", "Argument to OVERWRITE-PBM! is not a PBM",
// "This shouldn't happen" (pnm->ppm, pnm->pgm); a second image of the wrong
// kind stops with its record accessor's panic ("PPM-RED error").

Value ppm_rgb_ref(const Value& ppm, const Value& row, const Value& column);
Value ppm_rgb_set(const Value& ppm, const Value& row, const Value& column, const Value& rgb);
Value pnm_to_ppm(const Value& image);
Value pnm_to_pgm(const Value& image);
Value pbm_pixels(const Value& mask, const Value& ppm);
Value inject_pnm(const Value& source, const Value& target);
Value overwrite_pbm(const Value& mask, const Value& ppm, const Value& rgb);
Value overwrite_pixels(const Value& pixels, const Value& ppm);
Value overwrite_pixels_as(const Value& pixels, const Value& ppm, const Value& rgb);
Value ppm_to_coloured_pbm(const Value& ppm, const Value& s, const Value& v);
Value ppm_thresholded_absolute_difference(const Value& a, const Value& b, const Value& t);
Value pbm_to_points(const Value& mask);
Value points_to_pbm(const Value& points);
Value normalize_points(const Value& points);
Value subsample_points(const Value& points, const Value& steps);
Value points_proximity_clusterer(const Value& points, const Value& radius);

}  // namespace marlib
