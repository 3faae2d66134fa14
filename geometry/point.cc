/*
 * Converts points, polygons, frames, movies and line segments to and from generic values, each
 * level calling the one below it. Reading checks the container at its own level first, so a bad
 * element is reported by the inner converter, under that converter's name.
 */
#include "geometry/point.h"

#include "core/error.h"

namespace caldrakit {

Value point_to_value(const Point& p) { return make_vector({num_to_value(p.x), num_to_value(p.y)}); }

Point point_from_value(const Value& v) {
  // Only a minimum length is required: elements after the second are ignored, so a point read from
  // a longer vector is written back with just two.
  if (!vector_p(v) || vector_length(v) < 2) runtime_error("POINT", "Argument is not a POINT: ~s", v);
  return Point(num_from_value(vector_ref(v, 0)), num_from_value(vector_ref(v, 1)));
}

Value polygon_to_value(const Polygon& p) {
  std::vector<Value> out;
  out.reserve(p.size());
  for (const Point& q : p) out.push_back(point_to_value(q));
  return make_vector(std::move(out));
}

Polygon polygon_from_value(const Value& v) {
  Polygon out;
  // Either container is accepted, but polygon_to_value writes a vector, so a polygon read from a
  // list does not go back as a list.
  if (vector_p(v)) {
    for (const Value& e : vector_elements(v)) out.push_back(point_from_value(e));
  } else if (list_p(v)) {
    for (const Value& e : list_to_vector(v)) out.push_back(point_from_value(e));
  } else {
    runtime_error("POLYGON", "Argument is not a POLYGON: ~s", v);
  }
  return out;
}

Value polygon_frame_to_value(const PolygonFrame& f) {
  std::vector<Value> out;
  for (const Polygon& p : f) out.push_back(polygon_to_value(p));
  return list_from(out);
}

PolygonFrame polygon_frame_from_value(const Value& v) {
  if (!list_p(v)) runtime_error("POLYGON-FRAME", "Argument is not a LIST of POLYGONs: ~s", v);
  PolygonFrame out;
  for (const Value& e : list_to_vector(v)) out.push_back(polygon_from_value(e));
  return out;
}

Value polygon_movie_to_value(const PolygonMovie& m) {
  std::vector<Value> out;
  for (const PolygonFrame& f : m) out.push_back(polygon_frame_to_value(f));
  return make_vector(std::move(out));
}

PolygonMovie polygon_movie_from_value(const Value& v) {
  if (!vector_p(v)) runtime_error("POLYGON-MOVIE", "Argument is not a VECTOR of frames: ~s", v);
  PolygonMovie out;
  for (const Value& e : vector_elements(v)) out.push_back(polygon_frame_from_value(e));
  return out;
}

Value line_segment_to_value(const LineSegment& l) {
  return make_line_segment(point_to_value(l.p), point_to_value(l.q));
}

LineSegment line_segment_from_value(const Value& v) {
  if (!line_segment_p(v)) runtime_error("LINE-SEGMENT", "Argument is not a LINE-SEGMENT: ~s", v);
  // line_segment_p is the type test, while line_segment_p_ reads the field p; only the trailing
  // underscore tells them apart.
  return LineSegment(point_from_value(line_segment_p_(v)), point_from_value(line_segment_q(v)));
}

}  // namespace caldrakit
