#include "models/parameters.h"

namespace marlib {

bool cache_p = false;
bool cheap_p = false;
bool twice_p = false;
bool new_temporal_circumscription_cost_p = false;
Value colours = caldrakit::Value::boolean(false);
std::deque<ModelList> kinematic_models_cache;

}  // namespace marlib
