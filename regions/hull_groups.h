// Grouping of line segments by convex hulls: a random partition into k
// groups improved by a local search that moves segments lying on their
// group's hull (one, or two at a time) while the sum of the hulls' areas
// (or perimeters) strictly falls.
//
// Segments are line-segment records; a segment lies on its group's hull
// when one of its end points is, by identity, a vertex of the hull, so the
// search works on the records themselves and their point values.
#pragma once

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// *hull-metric*: the symbol AREA (start) or PERIMETER; *hull-level*: 0
// (single moves), above 0 also two segments to one group, above 1 also two
// segments to two groups.
extern Value hull_metric;
extern int hull_level;

// A list of k lists of the segments.
Value hull_group(std::int64_t k, const Value& segments);
// The area or perimeter of a list of points; another metric is fuck-up.
Value polygon_cost(const Value& polygon);
// The hull of the p end points in order followed by the q end points.
Value convex_hull_of_line_segments(const Value& segments);
// The sum of each group's cost of its raw end-point list (no hull).
Value cost_of_partition(const Value& groups);
// The closed polygon's edges, each from a vertex to the one before it:
// (P0, Pn−1), (P1, P0), …, (Pn−1, Pn−2); none for fewer than two points.
Value points_to_line_segments(const Value& points);

}  // namespace marlib
