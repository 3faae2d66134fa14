// The capture and tracking operations of the console.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_capture_operations(caldrakit::Operations& ops);

}  // namespace marlib
