#include "models/parameters.h"

namespace marlib {

bool cache_p = false;
bool cheap_p = false;
bool twice_p = false;
bool new_temporal_circumscription_cost_p = false;
Value colours = caldrakit::Value::boolean(false);
ModelCache kinematic_models_cache;

StabilityOptions current_options() {
  // The stability test's record as its edge reads it, with the search's
  // own switches added.
  StabilityOptions options = current_stability_options();
  options.switches.cheap = cheap_p;
  options.switches.cache = cache_p;
  options.switches.twice = twice_p;
  options.switches.new_temporal_circumscription_cost = new_temporal_circumscription_cost_p;
  return options;
}

SearchSwitches current_switches() { return current_options().switches; }

}  // namespace marlib
