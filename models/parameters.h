// The parameters of the model search, of the choice of one model per frame,
// of the model cache and of the naming of objects.
//
// The switches and tolerances are what the console and the command lines
// read and write: a search or a listing takes their values once, when it
// starts (current_options below), and hands them down in its
// StabilityOptions (stability/options.h); nothing in the library below the
// programs, the console's operations and the compute server's services
// reads them.  The tolerances *epsilon1* (7.0) and *epsilon2* (3.0) and the
// switches *fast?* and *movak2001-bug?* are declared with the stability test
// (stability/kinematic.h).
#pragma once

#include <deque>
#include <vector>

#include "core/value.h"
#include "stability/kinematic.h"
#include "stability/options.h"

namespace marlib {

using ModelList = std::vector<KinematicModel>;

// *cache?*: forward_simplified_minimal_polygon_kinematic_models reuses the
// model list of an earlier frame whose every model still fits.
extern bool cache_p;
// *cheap?*: the frame search is the cheap search (which needs *fast?*).
extern bool cheap_p;
// *twice?*: circumscription first filters every frame by a temporal pass.
extern bool twice_p;
// *new-temporal-circumscription-cost?*: the harmonic path cost.
extern bool new_temporal_circumscription_cost_p;
// *colours*: false, or a vector whose element k names object k in event
// text (MOVING, RED, GREEN, BLUE or YELLOW from a capture).
extern Value colours;
// A per-frame model cache: one model list per cache miss, newest first.
using ModelCache = std::deque<ModelList>;
// *kinematic-models-cache*: the console's cache, what its searches and the
// programs' commands hand the cache functions (models/cache.h).
extern ModelCache kinematic_models_cache;

// The eight switches and tolerances as their globals hold them now.
SearchSwitches current_switches();
// The process-wide StabilityOptions with current_switches(): what a search
// or a listing started at one of the edges takes.
StabilityOptions current_options();

}  // namespace marlib
