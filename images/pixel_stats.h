// The pixel record and the small statistics that the trackers and the
// capture command share: means and covariances of points, extreme searches,
// the most frequent element, nearest-prototype classification, quantisation,
// subsets of a given size, an ellipse from a covariance, and the histogram
// clusterer (over any elements, and natively over integer hues).
//
// Tie rules differ on purpose, and callers rely on each:
//   min_n, max_n          scan n-1 down to 0 and keep the running extreme
//   argmin_n, argmax_n    scan n-1 down to 0, replace only on a strictly
//                         better value: the largest index wins a tie
//   argmin, argmax        scan the list from its front, replace only on a
//                         strictly better value: the earliest element wins
//   mode                  the first-occurring of the most frequent elements
//   classify              the first prototype whose distance is eqv? to the
//                         smallest distance
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/search.h"
#include "core/value.h"
#include "geometry/ellipse.h"

namespace marlib {

using caldrakit::Value;

// ---------------------------------------------------------------------------
// The pixel record: column, row, hue (0..359), saturation and value
// (0..100), and the colour components as the source image holds them.

#define MARLIB_PIXEL_FIELDS(F, R)                                                                  \
  F(R, x, "x") F(R, y, "y") F(R, hue, "hue") F(R, saturation, "saturation") F(R, value, "value") \
      F(R, red, "red") F(R, green, "green") F(R, blue, "blue")
CALDRA_DEFINE_RECORD(pixel, "pixel", MARLIB_PIXEL_FIELDS)

// Elements 0, 1 and 2 of an HSV or RGB triple (the run-time error of
// VECTOR-REF on anything shorter or not a vector).
const Value& hsv_hue(const Value& hsv);
const Value& hsv_saturation(const Value& hsv);
const Value& hsv_value(const Value& hsv);
const Value& rgb_red(const Value& rgb);
const Value& rgb_green(const Value& rgb);
const Value& rgb_blue(const Value& rgb);

// ---------------------------------------------------------------------------
// Means and covariances of a vector of points (vectors of one dimension).
// The sum is multiplied by 1/n, the exact 1 for a single point (whose mean
// stays exact) and a float otherwise; the covariance divides by n.  The
// empty list stops with "This shouldn't happen", a vector of no points with
// the division error.

Value mean(const Value& points);
Value covariance(const Value& points);

// ---------------------------------------------------------------------------
// Extremes.  n must be at least 1; the lists must not be empty.

using IndexFunction = caldrakit::FunctionRef<Value(std::int64_t)>;
using ElementFunction = caldrakit::FunctionRef<Value(const Value&)>;
using DistanceFunction = caldrakit::FunctionRef<Value(const Value&, const Value&)>;

Value min_n(IndexFunction f, std::int64_t n);
Value max_n(IndexFunction f, std::int64_t n);
std::int64_t argmin_n(IndexFunction f, std::int64_t n);
std::int64_t argmax_n(IndexFunction f, std::int64_t n);
Value argmin(ElementFunction f, const Value& list);
Value argmax(ElementFunction f, const Value& list);
// The most frequent element (equal?); an empty list is a run-time error.
Value mode(const Value& list);

// ---------------------------------------------------------------------------
// Classification and quantisation.

// floor(x / q) × q truncated to an integer; the division is exact only for
// integers that divide.
Value quantize(const Value& x, const Value& q);
// The index of the nearest prototype, distance(prototype, x); #F for no
// prototypes.
Value classify(const Value& x, const Value& prototypes, DistanceFunction distance);
// The elements x of xs, in order, with distance(key(x), prototype) at most
// the threshold and key(x) classified to the prototype's (first equal?)
// position in prototypes.
Value similar_xs(const Value& prototype, const Value& prototypes, const Value& xs, const Value& threshold,
                 ElementFunction key, DistanceFunction distance);

// Choice point: the subsets of n elements, earlier elements kept first:
// for (P Q R) and 2, (P Q), (P R), (Q R).  Fails when n is negative or the
// list has fewer than n elements.
caldrakit::Flow a_subset_of_size(std::int64_t n, const Value& list, caldrakit::Cont<const Value&> k);

// The ellipse of centre (x0, y0) whose orientation is the eigenvector angle
// of the covariance ((sxx sxy) (sxy syy)) and whose semi-axes are the square
// roots of its eigenvalues, largest first.
caldrakit::Ellipse create_ellipse(caldrakit::Num x0, caldrakit::Num y0, caldrakit::Num sxx, caldrakit::Num sxy,
                                  caldrakit::Num syy);
Value create_ellipse(const Value& x0, const Value& y0, const Value& sxx, const Value& sxy, const Value& syy);

// ---------------------------------------------------------------------------
// Histogram clusterer over any elements: bins of equal (equal?) keys q(x)
// with at least `minimum` elements, each centred by m(members); bins whose
// centres lie within `separation` of each other (the transitive closure) form
// one class, centred by m of all its members; a class centre is kept when at
// least `minimum` elements lie within `separation` of it by their comparison
// key k and have it as their nearest class centre.  The list of kept class
// centres.
Value histogram_clusterer(const Value& xs, const Value& minimum, const Value& separation, ElementFunction m,
                          ElementFunction q, ElementFunction k, DistanceFunction distance);

// The distance of two integer hues around the circle, 0 to 180.
int separation(int h1, int h2);

// The native form over n integer hues 0..359: bins of `width` degrees
// (359 / width + 1 of them), bins with fewer than `minimum` hues dropped,
// bins whose circular mean hues lie less than `separation` apart merged in
// one ordered pass.  Only hues whose flag is non-zero count; every flag is
// overwritten with its hue's bin (-1 for an uncounted hue).  The rounded
// circular mean hue of every cluster goes to `output` (which must hold a
// value per bin), in ascending label order; the result is the cluster count.
int histogram_clusterer(const std::int32_t* hues, int n, int width, int minimum, int separation,
                        std::int32_t* flags, std::int32_t* output);

}  // namespace marlib
