// The remote invocation operations of the console: the server registry and
// loop, the client's servers and invocations, and data read by URL.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_remote_operations(caldrakit::Operations& ops);

}  // namespace marlib
