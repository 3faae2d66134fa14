// Line segments: the exact segment predicates, the intersection of the
// lines through two segments, and the line-segment text file.
//
// The typed `LineSegment` (geometry/point.h) serves the hot paths; the
// record #(LINE-SEGMENT p q) is the value form, declared beside it in
// geometry/point.h with the usual record operations (make_line_segment,
// line_segment_p, the getters line_segment_p_ and line_segment_q, their
// setters and backtrackable setters; a wrong argument stops with
// "LINE-SEGMENT-P error" and its siblings).
//
// Nothing here uses a tolerance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/reader.h"
#include "core/value.h"
#include "geometry/point.h"
#include "geometry/vectors.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Typed segments.

// unit(q - p); a segment of zero length stops with the division error.
Point tangent(const LineSegment& l);
// unit(rotate_90(q - p)): towards +y for a segment running towards +x.
Point normal_2d(const LineSegment& l);
Num line_segment_length(const LineSegment& l);
bool collinear_p(const LineSegment& l1, const LineSegment& l2);
bool point_on_line_segment_p(const Point& point, const LineSegment& l);
// Where the infinite lines meet (inexact coordinates); nullopt when they are
// parallel or a segment has zero length.
std::optional<Point> intersection_point(const LineSegment& l1, const LineSegment& l2);
// A crossing at one point interior to both segments.
bool cross_p(const LineSegment& l1, const LineSegment& l2);
// An end point of l1 on l2, or a crossing (not symmetric).
bool intersect_p(const LineSegment& l1, const LineSegment& l2);

// ---------------------------------------------------------------------------
// Generic forms on line-segment records.

const Value& p(const Value& l);  // line_segment_p_
const Value& q(const Value& l);  // line_segment_q
Value tangent(const Value& l);
Value normal_2d(const Value& l);
Value line_segment_length(const Value& l);
bool collinear_p(const Value& l1, const Value& l2);
bool point_on_line_segment_p(const Value& point, const Value& l);
Value intersection_point(const Value& l1, const Value& l2);  // #F when parallel
bool cross_p(const Value& l1, const Value& l2);
bool intersect_p(const Value& l1, const Value& l2);

// ---------------------------------------------------------------------------
// Line-segment files (extension "lines"): four numbers x1 y1 x2 y2 per
// segment, written one segment a line.  "-" is standard input or output.
// Reading takes values four at a time and stops when the fourth of a group
// is the end of the file; an incomplete last group is dropped.

// The segments as typed segments; a value that is not a number stops with
// the run-time error of NUMBER.
std::vector<LineSegment> read_line_segments_from_file(const std::string& pathname);
// The segments as records, the values taken as read.
Value read_line_segments_from_file_values(const std::string& pathname);
void write_line_segments_to_file(const std::vector<LineSegment>& segments, const std::string& pathname);
// The same reading from an open stream (a file, standard input, a URL's
// body), until its end.
std::vector<LineSegment> read_line_segments(IStream& in);
Value read_line_segments_values(IStream& in);
void write_line_segments_to_file(const Value& segments, const std::string& pathname);

}  // namespace caldrakit
