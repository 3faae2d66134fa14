// The window toolkit's operations in the console: the debugger and the
// read-eval-print loop, pixmaps and the colour cube, tree and
// association-list drawing, with the toolkit's globals.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_toolkit_operations(Operations& ops);

}  // namespace caldrakit
