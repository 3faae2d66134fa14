// The model search as a service of the compute server.
#pragma once

namespace ostrel {

// Registers SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS.  The model
// search's header and the event module's share a name (contacts_p), so the
// service is kept in a file of its own.
void register_model_search_service();

}  // namespace ostrel
