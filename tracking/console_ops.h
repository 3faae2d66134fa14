// The console's operations of the off-line trackers over video files:
// colour statistics, the video trackers, ellipse target fitting and active
// contours.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_tracking_operations(caldrakit::Operations& ops);

}  // namespace marlib
