#include "examples/example_scene.h"

#include "core/error.h"
#include "core/files.h"
#include "core/printer.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "stability/kinematic.h"

namespace marlib {

using namespace caldrakit;

Polygon upright_box(int x0, int y0, int x1, int y1) {
  return {Point(x0, y0), Point(x1, y0), Point(x1, y1), Point(x0, y1)};
}

PolygonMovie pick_up_movie() {
  const Polygon table = upright_box(40, 190, 280, 220);
  // The hand comes from the left to the block's left side, lifts the block
  // by 40 pixels, holds it, puts it back and goes away to the left.  Per
  // frame: the right edge of the hand and the top of the block (160 when
  // it rests on the table).
  const int hand_right[] = {110, 125, 140, 140, 140, 140, 140, 140, 140, 140,
                            140, 140, 140, 140, 140, 140, 140, 125, 110, 95};
  const int block_top[] = {160, 160, 160, 160, 160, 150, 140, 130, 120, 120,
                           120, 130, 140, 150, 160, 160, 160, 160, 160, 160};
  PolygonMovie movie;
  for (std::size_t t = 0; t < std::size(hand_right); ++t) {
    int hr = hand_right[t], bt = block_top[t];
    movie.push_back({upright_box(hr - 30, bt - 10, hr, bt + 20), upright_box(140, bt, 180, bt + 30), table});
  }
  return movie;
}

Value pick_up_colours() { return make_vector({intern("MOVING"), intern("RED"), intern("BLUE")}); }

MovieModels movie_models(const PolygonMovie& movie, const StabilityOptions& options) {
  ModelCache cache;
  MovieModels per_frame;
  for (const PolygonFrame& frame : movie)
    per_frame.push_back(forward_simplified_minimal_polygon_kinematic_models(frame, options, cache));
  for (const ModelList& models : per_frame)
    if (models.empty()) panic("No models");
  return circumscription(per_frame, options.switches);
}

Value model_file_value(const PolygonFrame& polygons, const ModelList& chosen) {
  return list({polygon_frame_to_value(polygons), kinematic_models_to_value(chosen)});
}

void write_example(const std::string& base, const StabilityOptions& options) {
  PolygonMovie movie = pick_up_movie();
  write_object_to_file(polygon_movie_to_value(movie), base + ".polygon-movie");
  write_object_to_file(pick_up_colours(), base + ".colours");
  MovieModels chosen = movie_models(movie, options);
  for (std::size_t t = 0; t < movie.size(); ++t)
    write_object_to_file(model_file_value(movie[t], chosen[t]),
                         format_string("~a-~s-most-preferred-model.kgp", base, Value(long(t))));
}

}  // namespace marlib
