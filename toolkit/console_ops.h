// The window toolkit's operations in the console: ld, key names, pixmaps
// and the colour cube, tree and association-list drawing, the application
// window, with the toolkit's globals.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_toolkit_operations(Operations& ops);

// The application window's operations and globals: key maps and help,
// window methods, panes, buttons and messages, regions, abort polling,
// pointer tracking and the event loop (called by the above).
void register_application_operations(Operations& ops);

// The display pane's region record: button, state-mask, state, x, y,
// width, height, method.
class RecordType;
const RecordType& region_record_type();

}  // namespace caldrakit
