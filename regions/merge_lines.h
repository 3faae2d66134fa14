// Merging of near-collinear image line segments: two segments merge when
// their orientations agree with the length-weighted mean orientation, the
// gap between them is small beside the shorter one, and their midpoints lie
// near the merged line.  Merging repeats until no pair merges; short results
// are dropped.  Tolerances scale with segment length through *scale*.
//
// A segment of zero length never merges (its length would divide the angle
// allowance and the gap).
#pragma once

#include <optional>
#include <vector>

#include "core/value.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Point;
using caldrakit::Value;

// The module's parameters (no setters): 5 degrees in radians, 20 pixels,
// 0.5 of the shorter length, 0.1 of *scale*.
extern double angle_threshold;
extern double scale;
extern double relative_tangential_distance_threshold;
extern double relative_normal_distance_threshold;

Point line_segment_to_vector(const LineSegment& s);  // q − p
// asin(cross-2d(u, v) / (|u|·|v|)); a zero vector is the division error.
double vectors_angle(const Point& u, const Point& v);
// The signed acute angle from the line of s1 to the line of s2.
double line_segments_angle(const LineSegment& s1, const LineSegment& s2);
Point line_segment_centroid(const LineSegment& s);
// θ − π above π/2, θ + π at or below −π/2, else θ.
double acute(double theta);

// The merged segment (exact integer end points), or nothing.
std::optional<LineSegment> merge_two_line_segments(const LineSegment& s1, const LineSegment& s2);
// The same with each orientation measured by line-segments-angle from the
// x axis (vertical segments pointing opposite ways do not merge).
std::optional<LineSegment> old_merge_two_line_segments(const LineSegment& s1, const LineSegment& s2);

// Passes over the list: at each segment still in it, the first later
// partner that merges is removed with it and the merge appended at the end;
// until a pass merges nothing.
std::vector<LineSegment> group_line_segments(std::vector<LineSegment> segments);
// Those of length at least *scale*, in order.
std::vector<LineSegment> filter_line_segments(const std::vector<LineSegment>& segments);
std::vector<LineSegment> merge_line_segments(const std::vector<LineSegment>& segments);

// ---------------------------------------------------------------------------
// The value edge: line-segment records and lists of them; merges give #F
// when the pair does not merge.

Value line_segment_to_vector(const Value& s);
Value vectors_angle(const Value& u, const Value& v);
Value line_segments_angle(const Value& s1, const Value& s2);
Value line_segment_centroid(const Value& s);
Value merge_two_line_segments(const Value& s1, const Value& s2);
Value old_merge_two_line_segments(const Value& s1, const Value& s2);
Value group_line_segments(const Value& segments);
Value filter_line_segments(const Value& segments);
Value merge_line_segments(const Value& segments);

}  // namespace marlib
