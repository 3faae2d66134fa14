// Separable linear filtering of grey images: a grey image becomes an image
// matrix of floating-point numbers (a plane of Real samples, height by
// width, values not limited to the grey range), is filtered in place along
// its rows and its columns with a one-dimensional kernel, and turns back
// into a grey image.  On this rest the Gaussian smoothing and the first
// derivatives along x and y.
//
// Filtering is a correlation: with K taps and the centre tap h = K / 2,
// cell j becomes the sum over i = 0 .. K-1, in that order from 0.0, of
// kernel[i] × old[j - h + i]; taps outside the image count as zero and the
// kernel is not renormalised at the borders.  An even kernel therefore
// weighs one more cell on the left (above) than on the right (below).
//
// A plane of another kind is filtered all the same (its cells must be
// numbers, else the run-time error of the value layer) and holds floats
// afterwards.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "images/image.h"

namespace caldrakit {

// The derivative kernel 1/12, -2/3, 0.0, 2/3, -1/12.
extern const std::vector<double> derivative_kernel;

Plane pgm_to_image(const Pgm& pgm);  // each grey value as a float
// Raw, maxval *max-grey*, every value floored (not rounded, not clipped); a
// value beyond the integers is a run-time error.
Pgm image_to_pgm(const Plane& image);

void image_filter_x(Plane& image, const std::vector<double>& kernel);
void image_filter_y(Plane& image, const std::vector<double>& kernel);
void image_diff_x(Plane& image);
void image_diff_y(Plane& image);

// The 2R + 1 weights exp(-((g - R)² × 0.5 / σ²)), R = ceiling(4σ), divided
// by their sum; σ = 0 is the division error.
std::vector<double> gaussian_kernel(Num sigma);
// Along the rows, then the columns, in place.
void smooth_image(Plane& image, Num sigma);
// image_to_pgm of the smoothed pgm_to_image: raw and maxval *max-grey*
// whatever the input's.
Pgm pgm_gaussian_smooth(const Pgm& pgm, Num sigma);

// ---------------------------------------------------------------------------
// The value edge: image matrices as matrix values (changed in place by the
// filters, which return #F), kernels as vectors of numbers, grey images as
// records.  A kernel that is not a vector, a cell or tap that is not a
// number, and a matrix that is not a vector of rows are run-time errors.

Value pgm_to_image(const Value& pgm);
Value image_to_pgm(const Value& image);
Value image_filter_x(const Value& image, const Value& kernel);
Value image_filter_y(const Value& image, const Value& kernel);
Value image_diff_x(const Value& image);
Value image_diff_y(const Value& image);
Value smooth_image(const Value& image, const Value& sigma);
Value pgm_gaussian_smooth(const Value& pgm, const Value& sigma);

}  // namespace caldrakit
