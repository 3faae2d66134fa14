// Colour statistics shared by the off-line video trackers: circular means
// of hues, means and covariances of point sets and the ellipse they
// describe, the pixels of one hue, clusterers of hues and chromaticities,
// the nearest-prototype clusterer, colour models of a scene's background,
// hand and objects, and the older normal-flow image of two grey frames.
//
// Hues are integer degrees 0..359 compared around the circle by
// separation (0..180).  A chromaticity ("cd") is #(r g) with
// r = *max-red* * R / S and g = *max-green* * G / S, S = max(R + G + B, 1).
// Every operation is a function of its arguments alone.
#pragma once

#include <vector>

#include "core/value.h"
#include "geometry/ellipse.h"
#include "geometry/point.h"
#include "images/image.h"

namespace marlib {

using caldrakit::Value;

// ---------------------------------------------------------------------------
// Statistics.

// The circular mean of integer hues, rounded (floor of x + 0.5) to an exact
// integer 0..359: (350 10) gives 0, (90 180) 135.
int hue_mu(const std::vector<int>& hues);
Value hue_mu(const Value& hues);
// The mean of a non-empty list of vectors of one length: the element-wise
// sum from a vector of zeros, times 1/n (exact for one vector).
Value mu(const Value& vectors);
// Their covariance about mu, divided by n: the sum of the outer products
// from a zero matrix, times 1/n.
Value sigma(const Value& vectors);
// create_ellipse of the mean and covariance of a non-empty set of points.
caldrakit::Ellipse points_to_ellipse(const std::vector<caldrakit::Point>& points);
Value points_to_ellipse(const Value& points);
// #(red green blue) and #(r g) of a pixel record (the chromaticity
// truncated toward zero).
Value pixel_to_rgb(const Value& pixel);
Value pixel_to_cd(const Value& pixel);
// #(v[0] v[k] v[2k] ...) of quotient(length, k) elements.
Value subsample_vector(const Value& v, std::int64_t k);

// ---------------------------------------------------------------------------
// Selection and clusterers.

// The pixels, in order, whose hue lies within the threshold of the hue and
// whose nearest prototype (the first of equally near) is the hue itself.
Value pixels_with_similar_hue(const Value& hue, const Value& prototypes, const Value& pixels,
                              const Value& threshold);
// The native histogram clusterer over integer hues 0..359: the list of the
// clusters' mean hues.
Value c_histogram_clusterer(const Value& hues, int bin_width, int minimum, int merge_separation);
std::vector<int> c_histogram_clusterer(const std::vector<int>& hues, int bin_width, int minimum,
                                       int merge_separation);
// The library histogram clusterer over hues (circular means, bins of the
// width, separation) and over chromaticities (means, rectangular bins,
// Euclidean distance).
Value hue_histogram_clusterer(const Value& hues, const Value& bin_width, const Value& minimum,
                              const Value& threshold);
Value cd_histogram_clusterer(const Value& cds, const Value& r_bin_width, const Value& g_bin_width,
                             const Value& minimum, const Value& threshold);
// One list per prototype chromaticity, in prototype order, of the pixels
// (in order) whose chromaticity is nearest to it by squared distance; the
// first of equally near prototypes takes the pixel, and membership goes by
// identity, so one prototype value listed twice has it in both lists.
Value distance_clusterer(const Value& prototypes, const Value& pixels);

// ---------------------------------------------------------------------------
// Colour models of a frame.  skip: leave out the 16 leftmost columns.

// The chromaticity means of the Gaussian-mixture clusters of every 16th
// pixel of every 16th row.
Value background(const caldrakit::Ppm& ppm, bool skip);
// The same of only the sampled pixels farther than the threshold from
// every background mean.
Value hand(const Value& means, const Value& threshold, const caldrakit::Ppm& ppm, bool skip);
// The distinct RGB triples of every pixel farther than the threshold from
// every one of the means.
Value object(const Value& means, const Value& threshold, const caldrakit::Ppm& ppm, bool skip);

// ---------------------------------------------------------------------------
// Normal flow.

// |Et| over every 2 x 2 x 2 cube whose gradient reaches the threshold,
// scaled by 255 over the running maximum (from the initial maximum) and
// truncated; the last row and column are 0.  When the maximum stays 0 (no
// cell reaches the threshold and the initial maximum is 0) every cell is 0.
// The frames are box-smoothed first.  Frames that differ in raw?, width or
// height stop with the panic
// "Arguments to OLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs".
caldrakit::Pgm old_normal_flow_magnitude(const caldrakit::Pgm& a, const caldrakit::Pgm& b, double gradient_threshold,
                                         int smoothing, double initial_maximum);
// At the value edge anything but two grey images gets the same panic.
Value old_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                const Value& smoothing, const Value& initial_maximum);

}  // namespace marlib
