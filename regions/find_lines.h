// Line segments from an edge map (a grey image whose non-zero pixels are
// edge pixels): the pixels are traced into chains of row and column
// neighbours, each chain simplified into a polyline by Ramer-Douglas-Peucker
// splitting, chains with close ends joined, the polylines cut into
// segments, short segments dropped and nearly coincident end points snapped
// together.  Four thresholds govern the steps, each kept squared.
//
// Points are (x y) of exact integers, x the column and y the row.  A chain
// runs from the pixel traced last to the pixel traced first.
#pragma once

#include <optional>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/point.h"
#include "images/image.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Num;
using caldrakit::Point;
using caldrakit::Value;

using Chain = std::vector<Point>;

// Squares of distances in pixels: 3, 2, 12 and 2 at start-up.
extern Num line_threshold;
extern Num neighbour_threshold;
extern Num length_threshold;
extern Num point_proximity_threshold;

// Each stores d × d and returns it; a negative d stops with "Line threshold
// must not be less than zero" (and the like), the threshold unchanged.
Num set_line_threshold(Num d);
Num set_neighbour_threshold(Num d);
Num set_length_threshold(Num d);
Num set_point_proximity_threshold(Num d);

enum class ChainScan { Default, Down, Up, Top, Bottom, None };

std::vector<Chain> pgm_chains(const caldrakit::Pgm& pgm, ChainScan scan = ChainScan::Default);
Num square_of_distance_from_2d_point_to_line(const Point& point, const Point& a, const Point& b);
bool neighbours_p(const Point& a, const Point& b);
// Panics "Null chain detected in function CONNECTED" on an empty chain.
std::optional<Chain> connected(const Chain& c1, const Chain& c2);
std::vector<Chain> connected_chains(std::vector<Chain> chains);
std::vector<Chain> efficient_connected_chains(const std::vector<Chain>& chains);
bool over_threshold_length_p(const LineSegment& s);
Chain filter_chain(const Chain& chain);
std::vector<LineSegment> chain_to_line_segments(const Chain& chain);
bool adjacent_p(const Point& a, const Point& b);
// The snapped copy of s2 and s2 itself.
std::optional<std::pair<LineSegment, LineSegment>> adjacent_line(const LineSegment& s1, const LineSegment& s2);
std::optional<std::pair<LineSegment, LineSegment>> find_adjacent_line(const LineSegment& s,
                                                                      const std::vector<LineSegment>& list);
std::vector<LineSegment> merge_adjacent_endpoints(std::vector<LineSegment> segments);
std::vector<LineSegment> line_segments(const caldrakit::Pgm& pgm);

// ---------------------------------------------------------------------------
// The value edge.  The direction of pgm-chains is absent or #F, or one of
// the symbols DOWN, UP, TOP, BOTTOM; CHARM panics "This program is not for
// you", any other symbol traces nothing.

Value pgm_chains(const Value& pgm, const Value& direction = Value::boolean(false));
Value line_segments(const Value& pgm);
Value square_of_distance_from_2d_point_to_line(const Value& point, const Value& a, const Value& b);
bool neighbours_p(const Value& a, const Value& b);
Value connected(const Value& c1, const Value& c2);
Value connected_chains(const Value& chains);
Value efficient_connected_chains(const Value& chains);
bool over_threshold_length_p(const Value& s);
Value filter_chain(const Value& chain);
Value chain_to_line_segments(const Value& chain);
bool adjacent_p(const Value& a, const Value& b);
Value adjacent_line(const Value& s1, const Value& s2);
Value find_adjacent_line(const Value& s, const Value& list);
Value merge_adjacent_endpoints(const Value& segments);
Value set_line_threshold(const Value& d);
Value set_neighbour_threshold(const Value& d);
Value set_length_threshold(const Value& d);
Value set_point_proximity_threshold(const Value& d);

}  // namespace marlib
