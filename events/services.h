// The services this module answers as a compute server, and the value form
// of occurrences for the OCCURRENCES-OF service of the interactive program.
#pragma once

#include <cstddef>

#include "core/value.h"
#include "stability/kinematic.h"

namespace marlib {

using caldrakit::Value;

// Checks of what a compute-server request carries, before typed code sees
// it: a fault is a run-time error naming the service (the server then ends
// with status 1).
int request_index(const Value& v, std::size_t bound, const char* service, const char* what);
void check_request_contacts(const ContactList& cs, std::size_t objects, const char* service);
void check_request_model(const KinematicModel& m, std::size_t objects, std::size_t contact_count,
                         const char* service);

// The module's start-up: runs the compute-server registry's start-up, then
// registers DOWNLOAD-CONTACTS! (download_contacts) and COMPUTE-SUPPORTS?
// (compute_supports_p), in that order.  Idempotent.
void events_startup();

// occurrences_of with its result as a list of records: the body of
// OCCURRENCES-OF.
Value occurrences_of_value(const Value& expression);

}  // namespace marlib
