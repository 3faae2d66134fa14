// The console's operations of the descriptions of model states, sampled
// signals and sample files, and spoken output, with their globals.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_description_operations(caldrakit::Operations& ops);

}  // namespace marlib
