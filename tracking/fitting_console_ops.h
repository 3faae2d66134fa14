// The console's operations of ellipse target fitting and active contours.
#pragma once

#include "core/operations.h"

namespace marlib {

// The target record's own operations are registered with the folder's
// other records.
void register_fitting_operations(caldrakit::Operations& ops);

}  // namespace marlib
