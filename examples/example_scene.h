// The bundled example: a hand comes to a red block that rests on a blue
// table, lifts it, holds it, puts it back and leaves.
#pragma once

#include <string>

#include "core/value.h"
#include "geometry/point.h"
#include "models/circumscription.h"
#include "stability/options.h"

namespace marlib {

// An upright rectangle from (x0, y0) to (x1, y1), its vertices clockwise on
// the screen (y grows downwards), as the tracker's hulls run.
caldrakit::Polygon upright_box(int x0, int y0, int x1, int y1);

// The polygon movie of the example, objects in the order hand, block, table.
caldrakit::PolygonMovie pick_up_movie();
// The object colours of the example: #(MOVING RED BLUE).
caldrakit::Value pick_up_colours();

// One chosen model per frame, as the interactive program's Models command
// computes them locally: the frame searches through the model cache, then
// circumscription over the movie.  A frame without a model stops with
// "No models".  The searches are asked under the options.
MovieModels movie_models(const caldrakit::PolygonMovie& movie, const StabilityOptions& options);

// The value of a most-preferred-model file: the frame's polygons and the
// one-element list of its chosen model.
caldrakit::Value model_file_value(const caldrakit::PolygonFrame& polygons, const ModelList& chosen);

// Writes the movie, colours and model files under `base` (for example
// "examples/pick-up/pick-up").
void write_example(const std::string& base, const StabilityOptions& options);

}  // namespace marlib
