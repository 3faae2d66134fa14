// The per-frame model cache and the model test behind it.
//
// With the options' cache switch (*cache?*) on, a frame reuses the newest model list of an earlier
// frame whose every model is still a simplified minimal model of the new
// polygons; otherwise the frame is searched and its list pushed onto the
// cache it is given (also an empty list): the console's
// *kinematic-models-cache*, or one a search keeps.  Compute servers never
// use the cache.
#pragma once

#include "models/frame_scene.h"
#include "models/parameters.h"

namespace marlib {

// The newest entry of the cache whose every model is still a simplified
// minimal model of the polygons, unless that entry is empty or there is
// none: nullptr.  Pushes nothing.
const ModelList* cached_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options,
                                         const ModelCache& cache);

// The frame's model list, possibly empty; may push one cache entry.
ModelList forward_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                              const StabilityOptions& options, ModelCache& cache);

// The model fits the polygons (as many objects and contacts, flagged
// contacts whose edges still meet, same-layer pairs that do not cross), the
// frame is stable under it, and no ground?, same-layer?, joined? or (unless
// the options' fast) rigid daughter of it is stable.  The fit is checked before any
// stability test, so the test is never asked about a model it would refuse.
// The frame is judged by `test`, which is given the options.
bool simplified_minimal_polygon_kinematic_model_p(const KinematicModel& model, const PolygonFrame& polygons,
                                                  const StabilityOptions& options,
                                                  const PolygonStabilityTest& test = polygon_stable_p);

}  // namespace marlib
