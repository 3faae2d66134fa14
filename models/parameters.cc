#include "models/parameters.h"

namespace marlib {

bool cache_p = false;
bool cheap_p = false;
bool twice_p = false;
bool new_temporal_circumscription_cost_p = false;
Value colours = caldrakit::Value::boolean(false);
ModelCache kinematic_models_cache;

SearchSwitches current_switches() {
  SearchSwitches s;
  s.epsilon1 = epsilon1;
  s.epsilon2 = epsilon2;
  s.fast = fast_p;
  s.movak2001_bug = movak2001_bug_p;
  s.cheap = cheap_p;
  s.cache = cache_p;
  s.twice = twice_p;
  s.new_temporal_circumscription_cost = new_temporal_circumscription_cost_p;
  return s;
}

StabilityOptions current_options() {
  StabilityOptions options = stability_options();
  options.switches = current_switches();
  return options;
}

}  // namespace marlib
