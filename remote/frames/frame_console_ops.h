// The console operations of the frame services: requests that carry one
// video field of the frame store.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_frame_service_operations(caldrakit::Operations& ops);

}  // namespace marlib
