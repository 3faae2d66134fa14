// The services this module answers as a compute server, and the value form
// of occurrences for the OCCURRENCES-OF service of the interactive program.
#pragma once

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// The module's start-up: runs the compute-server registry's start-up, then
// registers DOWNLOAD-CONTACTS! (download_contacts) and COMPUTE-SUPPORTS?
// (compute_supports_p), in that order.  Idempotent.
void events_startup();

// occurrences_of with its result as a list of records: the body of
// OCCURRENCES-OF.
Value occurrences_of_value(const Value& expression);

}  // namespace marlib
