// The argument and result conversions the model operations of the console
// share: relation vectors and matrices as library vectors of booleans,
// frames of polygons, lists of models and movies of them, line segments and
// their scenes, and the definition of a search of a frame.  Internal to models/*console_ops.cc.
#pragma once

#include <memory>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "geometry/point.h"
#include "models/circumscription.h"
#include "models/relations.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/segments.h"
#include "stability/kinematic.h"

namespace marlib::model_console {

using caldrakit::Arg;
using caldrakit::OperationName;
using caldrakit::Operations;
using caldrakit::runtime_error;
using V = const Value&;

inline std::vector<Value> elements(V v, const char* op) {
  if (caldrakit::vector_p(v)) return caldrakit::vector_elements(v);
  if (caldrakit::list_p(v)) return caldrakit::list_to_vector(v);
  runtime_error(op, "Argument is not a VECTOR: ~s", v);
}

inline BoolVector bools(V v, const char* op) {
  BoolVector out;
  for (const Value& x : elements(v, op)) out.push_back(x.truthy() ? 1 : 0);
  return out;
}
inline Value bools_value(const BoolVector& v) {
  std::vector<Value> out;
  for (char x : v) out.push_back(Value::boolean(x != 0));
  return caldrakit::make_vector(std::move(out));
}
inline Value bool_matrix_value(const BoolMatrix& m) {
  std::vector<Value> rows;
  for (const BoolVector& r : m) rows.push_back(bools_value(r));
  return caldrakit::make_vector(std::move(rows));
}
inline BoolMatrix bool_matrix(V v, const char* op) {
  BoolMatrix m;
  for (const Value& r : elements(v, op)) m.push_back(bools(r, op));
  return m;
}

inline PolygonFrame frame_of(V v) { return caldrakit::polygon_frame_from_value(v); }
inline Value models_value(const ModelList& models) { return kinematic_models_to_value(models); }

inline MovieModels movie_models(V v, const char* op) {
  MovieModels out;
  for (const Value& frame : elements(v, op)) out.push_back(kinematic_models_from_value(frame));
  return out;
}
inline Value movie_models_value(const MovieModels& m) {
  std::vector<Value> out;
  for (const ModelList& l : m) out.push_back(models_value(l));
  return caldrakit::make_vector(std::move(out));
}

// Line segments and the scene of their searches under the console's
// options.
inline std::vector<LineSegment> segments_argument(V v, const char* op) {
  std::vector<LineSegment> out;
  for (const Value& l : elements(v, op)) out.push_back(caldrakit::line_segment_from_value(l));
  return out;
}
inline std::unique_ptr<SegmentScene> segment_scene(V v, const char* op) {
  return real_segment_scene(segments_argument(v, op), current_options());
}

// A search of a frame's polygons, giving its list of models, under the
// console's options (the process-wide record with the switches as their
// globals hold them when the search starts).
using FrameSearchFn = ModelList (*)(const PolygonFrame&, const StabilityOptions&);
inline void define_search(Operations& ops, const char* name, FrameSearchFn search) {
  ops.define(name, {"polygons"}, [search](V p) { return models_value(search(frame_of(p), current_options())); });
}

// The PostScript drawing operations (postscript_console_ops.cc).
void define_postscript_operations(Operations& ops);
// The generators of the model searches and the moves of the relation
// lattices (search_console_ops.cc).
void define_search_generators(Operations& ops);

}  // namespace marlib::model_console
