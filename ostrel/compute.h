// The road's models and events over the program's own state: the movie
// under analysis, its colours and its chosen models.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// The models of every frame of the movie under analysis, searched here or
// on the compute servers when there are any; stops with "No models" when a
// frame has none, and otherwise keeps the model that circumscription
// chooses per frame in `kinematic_models`.
void compute_models();

// The event listing of the movie and its chosen models.
std::vector<std::string> compute_events();

}  // namespace ostrel
