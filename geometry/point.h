// Typed 2-D points and the shapes built on them.
//
// Coordinates are `Num`s, so a point keeps the kind of its coordinates: an
// integer vertex stays an integer when written back (#(5 0), not #(5. 0.)).
// Image points are (x y) with x the column and y the row, y growing downwards.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"

namespace caldrakit {

struct Point {
  Num x, y;
  constexpr Point() = default;
  constexpr Point(Num x_, Num y_) : x(x_), y(y_) {}
};
using Vec2 = Point;

inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Point& a, const Point& b) { return !(a == b); }

// A polygon is its vertices in order; an edge joins each vertex to the next
// and the last to the first.
using Polygon = std::vector<Point>;
// One frame: a polygon per object, in object order.
using PolygonFrame = std::vector<Polygon>;
// A movie: one polygon frame per frame.
using PolygonMovie = std::vector<PolygonFrame>;

struct LineSegment {
  Point p, q;
  LineSegment() = default;
  LineSegment(Point p_, Point q_) : p(p_), q(q_) {}
};
inline bool operator==(const LineSegment& a, const LineSegment& b) { return a.p == b.p && a.q == b.q; }

// A line segment's value: the record #(LINE-SEGMENT p q) of its two points
// (the operations on it are in geometry/line_segment.h).
#define CALDRA_LINE_SEGMENT_FIELDS(F, R) F(R, p_, "p") F(R, q, "q")
CALDRA_DEFINE_RECORD(line_segment, "line-segment", CALDRA_LINE_SEGMENT_FIELDS)

// Conversion at the edges: a point is a vector of two numbers, a polygon a
// vector of points, a frame a list of polygons, a movie a vector of frames,
// a line segment the record #(LINE-SEGMENT p q).  Malformed values stop with
// the run-time error of the conversion.
Value point_to_value(const Point& p);
Point point_from_value(const Value& v);
Value polygon_to_value(const Polygon& p);
Polygon polygon_from_value(const Value& v);
Value polygon_frame_to_value(const PolygonFrame& f);
PolygonFrame polygon_frame_from_value(const Value& v);
Value polygon_movie_to_value(const PolygonMovie& m);
PolygonMovie polygon_movie_from_value(const Value& v);
Value line_segment_to_value(const LineSegment& l);
LineSegment line_segment_from_value(const Value& v);

}  // namespace caldrakit
