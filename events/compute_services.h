// The services this module answers as a compute server, and the value form
// of occurrences for the OCCURRENCES-OF service of the interactive program.
#pragma once

#include <cstddef>

#include "core/value.h"
#include "geometry/point.h"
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

// The range of a polygon coordinate in a request: the tracker's polygons
// have 16-bit coordinates.  The batch program holds the polygon movies it
// reads to the same range.
constexpr double min_request_coordinate = -32768.0;
constexpr double max_request_coordinate = 32767.0;
// Whether a coordinate lies in that range (one that is not finite does not).
constexpr bool polygon_coordinate_in_range(double c) {
  return c >= min_request_coordinate && c <= max_request_coordinate;
}

// The polygons of one frame in a request, as the stability test needs them:
// a list of polygons, each of at least three points whose coordinates are
// numbers from -32768 to 32767, and whose vertices run clockwise on the
// screen (the order of the tracker's hulls) around a non-zero area.
PolygonFrame request_polygon_frame(const Value& v, const char* service);

// The module's start-up: runs the compute-server registry's start-up, then
// registers DOWNLOAD-CONTACTS! (download_contacts) and COMPUTE-SUPPORTS?
// (compute_supports_p), in that order.  Idempotent.
void events_startup();

// occurrences_of with its result as a list of records: the body of
// OCCURRENCES-OF.
Value occurrences_of_value(const Value& expression);

}  // namespace marlib
