// Segmentation built on the ratio-region cut: the recursive split of an
// image into regions, the components of one cut, the ratio of a region, the
// outlines of regions painted into an image, and the flow network of one cut
// written as a DIMACS maximum-flow problem.
//
// Each operation that cuts takes the form of the cut (library or native);
// the two forms print the same lines and return the same regions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/num.h"
#include "core/printer.h"
#include "images/image.h"
#include "regions/ratio_region.h"

namespace marlib {

using caldrakit::Num;

// The final regions: from the all-true mask, for each 4-connected component
// K of a mask (in the order of connected_components): dropped when
// |K| < rows·cols·f; otherwise cut (printing "Mask: ~s, Cut: ~s(~s%)" after
// the cut's own lines) and, when rows·cols·f < |cut| < g·|K|, split into the
// results for the cut and then for K without the cut; else K is final.
std::vector<CellMask> recursive_ratio_region(const RatioGrid& grid, std::int64_t lg_v, Num f, Num g,
                                             RatioRegionForm form,
                                             caldrakit::OStream& out = caldrakit::standard_output());

// The connected components of the cut of the whole image.
std::vector<CellMask> ratio_region_components(const RatioGrid& grid, std::int64_t lg_v, RatioRegionForm form,
                                              caldrakit::OStream& out = caldrakit::standard_output());

// The 4-connected components of a region, by the proximity clusterer at
// radius 1, ordered by the row-major position of their first cell.
std::vector<CellMask> connected_components(const CellMask& region, int rows, int cols);

std::int64_t pixel_count(const CellMask& region);

// 100·cut/mask rounded half up, as printed on the "Mask:" line.
std::int64_t cut_percentage(std::int64_t cut, std::int64_t mask);

// Boundary capacity / weight with the library's division: exact when it
// divides.  A weight of 0 is the run-time error "Divisor is equal to 0: ~s".
Num ratio_region_cost(const RatioGrid& grid, const CellMask& region);

// A copy of the image (maxval 255, its raw flag) with every region cell not
// on the image border that has a 4-neighbour outside its region painted red.
caldrakit::Ppm cuts_to_perimeter(const std::vector<CellMask>& regions, const caldrakit::Ppm& image);

// The DIMACS problem of the cut at V with the all-true mask, into the file
// `replace-extension` pathname "dimacs", written completely or not at all.
// Pixel (i, j) is node i·cols + j + 1, the source rows·cols + 1 and the sink
// rows·cols + 2; per pixel in row-major order its arcs to the sink (V ×
// weight), right, left, down and up; then the source arcs of capacity
// 100000000 to the border pixels.
//
// Refused (nothing is written): the pathname "-" ("Invalid pathname"), a
// grid of fewer than 2 rows or columns, whose arcs would repeat and belie
// the "p max" line (the panic "WRITE-DIMACS: a grid of ~s rows and ~s
// columns has no DIMACS form; at least 2 of each are needed"), and V ×
// weight beyond 64 bits (the panic "WRITE-DIMACS: V × weight exceeds the
// 64-bit integer range").  A failed write is the run-time error of
// WRITE-CHAR naming the file.
void write_dimacs(const std::string& pathname, const RatioGrid& grid, std::int64_t v);
// The same text on a stream.
void write_dimacs(caldrakit::OStream& out, const RatioGrid& grid, std::int64_t v);

// ---------------------------------------------------------------------------
// The value edge.  Capacities, weights and V must be non-negative integers
// ("Argument is not a non-negative INTEGER: ~s"), so that a DIMACS file is
// never written with a fraction in it; f and g numbers.

Value recursive_ratio_region(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v,
                             const Value& f, const Value& g);
Value c_recursive_ratio_region(const Value& c_right, const Value& c_down, const Value& weights,
                               const Value& lg_v, const Value& f, const Value& g);
Value ratio_region_components(const Value& c_right, const Value& c_down, const Value& weights, const Value& lg_v);
Value c_ratio_region_components(const Value& c_right, const Value& c_down, const Value& weights,
                                const Value& lg_v);
Value connected_components(const Value& region);
Value pixel_count(const Value& region);
Value ratio_region_cost(const Value& c_right, const Value& c_down, const Value& weights, const Value& region);
Value cuts_to_perimeter(const Value& regions, const Value& image);
Value write_dimacs(const Value& pathname, const Value& c_right, const Value& c_down, const Value& weights,
                   const Value& v);

}  // namespace marlib
