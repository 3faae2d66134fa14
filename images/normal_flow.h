// Normal flow between two grey frames and clustering of bitmap cells by
// proximity, each in a library form and a native twin.
//
// Normal flow: both frames are box-smoothed over (2n + 1)² windows (the
// library floors the means to integers as pgm_smooth does, the twin keeps
// them as doubles), and over every 2 × 2 × 2 cube of cells (y, x) .. (y + 1,
// x + 1) of the two smoothed frames
//   Ex = (column x + 1 − column x) / 4.0, Ey = (row y + 1 − row y) / 4.0,
//   Et = (second frame − first frame) / 4.0, G = sqrt(Ex² + Ey²),
// the normal flow being |Et| / G.  The last row and column stay 0 (false).
//
// Proximity clustering: the true cells of a bitmap, grouped by chains of
// cells within the radius of each other; clusters in the row-major order of
// their first cells, each the list of its points #(x y) scanned row-major and
// put at the front, so that the last scanned point comes first.  The library
// form takes the exact disc of the radius; the native form takes, at vertical
// offset j, the columns within rint(sqrt(d² − j²)) (the window table), which
// can reach a few cells beyond the disc.
#pragma once

#include <cstdint>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/point.h"
#include "images/image.h"

namespace marlib {

using caldrakit::Pbm;
using caldrakit::Pgm;
using caldrakit::Value;

// min(*max-grey*, floor(*max-grey* × ((|Et| / G) / scale))) where G is at
// least the gradient threshold, else 0; the result (raw? of the first frame,
// maxval *max-grey*) box-smoothed once more.  The frames must agree in
// maxval, raw? and size, else the panic
// "Arguments to NORMAL-FLOW-MAGNITUDE are not matching PGMs".
Pgm normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n, caldrakit::Num scale);
// True where G >= the gradient threshold and |Et| / G >= the flow
// threshold; raw? of the first frame, not smoothed again.  The panic names
// THRESHOLD-NORMAL-FLOW-MAGNITUDE.
Pbm threshold_normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n,
                                    double flow_threshold);
// The native twin: the frames must agree in raw? and size (not maxval), else
// the panic "Arguments to C-THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching
// PGMs"; compares G² with the squared gradient threshold.
Pbm c_threshold_normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int n,
                                      double flow_threshold);

// A cluster: its points, the last scanned first.
using Cluster = std::vector<caldrakit::Point>;
std::vector<Cluster> pbm_proximity_clusterer(const Pbm& bitmap, int radius);
std::vector<Cluster> c_pbm_proximity_clusterer(const Pbm& bitmap, int radius);
// A list of lists of points #(x y).
Value clusters_to_value(const std::vector<Cluster>& clusters);

// ---------------------------------------------------------------------------
// Native routines.

// The window table for radii up to n: rows 0 .. n of n + 1 integers, entry
// (i, j) for j <= i the half-width rint(sqrt(i² − j²)) of a disc of radius
// i at vertical offset j.  Each call replaces (and frees) the table before;
// running out of memory is the native panic
// "setup_proximity_clusterer: out of memory error".
void setup_proximity_clusterer(int n);
// The largest radius the table now covers (-1 before the first setup).
int proximity_clusterer_radius();

// Labels the clusters of the cells of m (rows × columns) that hold
// `unlabelled`: the first, in row-major order, gets `first`, the next
// `first + step`, and so on; returns the label after the last one given.
// The window table is rebuilt first when it does not cover the radius; a
// negative radius counts as 0.
int pbm_proximity_clusterer(std::int32_t** m, int rows, int columns, int radius, int unlabelled, int step,
                            int first);

// Writes 1 into out (height × width) where the thresholded normal flow
// holds, else 0, the last row and column included.  The two smoothed frames
// are allocated once per call; running out of memory is the native panic
// "allocation failure 1 in threshold_normal_flow_magnitude" (2, 3, 4).
void threshold_normal_flow_magnitude(int width, int height, double** m1, double** m2, std::int32_t** out,
                                     double gradient_threshold, int n, double flow_threshold);

// ---------------------------------------------------------------------------
// The value edge.  The normal-flow operations stop with their own panic
// texts on anything but matching grey images; pbm_proximity_clusterer with
// "This shouldn't happen" and c_pbm_proximity_clusterer with "Argument to
// C-PBM-PROXIMITY-CLUSTERER is not a PBM" on anything but a bitmap.

Value normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold, const Value& n,
                            const Value& scale);
Value threshold_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                      const Value& n, const Value& flow_threshold);
Value c_threshold_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                        const Value& n, const Value& flow_threshold);
Value pbm_proximity_clusterer(const Value& bitmap, const Value& radius);
Value c_pbm_proximity_clusterer(const Value& bitmap, const Value& radius);

}  // namespace marlib
