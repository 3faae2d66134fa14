// The base procedures on vectors beside those of core/console_ops.cc.
#include "core/base_ops.h"

namespace caldrakit {

void register_vector_operations(Operations& ops) {
  ops.define("vector-fill!", {"vector", "fill"}, [](VectorArg v, const Value& fill) {
    for (Value& x : vector_elements(v.v)) x = fill;
  });
}

}  // namespace caldrakit
