// The console's operations of the colour statistics and the off-line
// video trackers.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_track_operations(caldrakit::Operations& ops);

}  // namespace marlib
