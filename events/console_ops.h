// The event recognition operations of the console: extended spanning
// intervals and their algebra, Allen relations, frame series, the
// force-dynamic primitive tables and event expressions.
#pragma once

#include "core/operations.h"

namespace marlib {

void register_event_operations(caldrakit::Operations& ops);

}  // namespace marlib
