// The compute-server services of ostrel.
#pragma once

namespace ostrel {

// The services of the library modules that ostrel links (their start-up
// registrations), in the order the modules start.
void library_services_startup();

// The application's own services, registered after every library module:
// SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS, DOWNLOAD!, OCCURRENCES-OF and
// SET-PARAMETERS!, in this order.
void register_ostrel_services();

}  // namespace ostrel
