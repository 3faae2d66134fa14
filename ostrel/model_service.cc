// SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS: the frame search of a
// compute server, under its own *cheap?* and *fast?*, without the cache.
#include "ostrel/model_service.h"

#include "core/value.h"
#include "events/compute_services.h"
#include "models/parameters.h"
#include "geometry/point.h"
#include "models/search.h"
#include "remote/server.h"
#include "stability/kinematic.h"

namespace ostrel {

void register_model_search_service() {
  marlib::define_service("SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS", 1, [](std::span<const caldrakit::Value> a) {
    // Under the server's own options.
    return marlib::kinematic_models_to_value(marlib::simplified_minimal_polygon_kinematic_models(
        marlib::request_polygon_frame(a[0], "SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS"),
        marlib::current_options()));
  });
}

}  // namespace ostrel
