// The core operations of the console: arithmetic, predicates and equality,
// lists, vectors, strings and symbols, writing values, text-line files and
// value files.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_core_operations(Operations& ops);

}  // namespace caldrakit
