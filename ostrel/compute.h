// Model search and event recognition of the movie under analysis, locally
// or spread over the compute servers when there are any.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

namespace ostrel {

// Sends SET-PARAMETERS! (fast?, cheap?, set name, delta, fuzz) to every
// server, all requests first, and waits for the replies; returns them.
caldrakit::Value send_parameters();

// The models of every frame, locally through the model cache or one request
// per frame to the servers; stops with "No models" when a frame has none,
// and otherwise keeps the model that circumscription chooses per frame in
// `kinematic_models`.
void compute_models();

// The event listing of the movie and its chosen models: the tables are
// made (the supports tests spread over the servers when there are any), the
// movie, models and tables are sent to every server, and the occurrences
// of every event instance are asked of the servers or computed here.
std::vector<std::string> compute_events();

// Makes the event-recognition module build its supports table on the
// servers whenever `servers` is not empty.
void install_server_paths();

// An interval bound at plus or minus infinity travels as "inf." or "-inf.",
// which reads back as the symbol INF. or -INF.; this gives every
// extended-spanning-interval record of the list its infinite bounds back.
caldrakit::Value mend_infinite_bounds(const caldrakit::Value& intervals);

}  // namespace ostrel
