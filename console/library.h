// Every subsystem's operations in one console table, as the program
// caldrakit fills its table and as its tests see it.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_console_library(Operations& ops);

}  // namespace caldrakit
