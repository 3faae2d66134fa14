/*
 * Runs the model search and the event recognition on marlib's globals: compute_models fills
 * kinematic_models, which compute_events then reads together with the movie and its colours.
 */
#include "ostrel/compute.h"

#include "events/primitives.h"
#include "models/parameters.h"
#include "recognition/road.h"
#include "remote/client.h"

namespace ostrel {

void compute_models() {
  std::unique_ptr<recognition::FrameSearch> search = recognition::frame_search(marlib::servers);
  marlib::kinematic_models = recognition::movie_models(marlib::polygon_movie, *search);
}

std::vector<std::string> compute_events() {
  return recognition::movie_events(marlib::polygon_movie, marlib::colours, marlib::kinematic_models);
}

}  // namespace ostrel
