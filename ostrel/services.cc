#include "ostrel/services.h"

#include "remote/server.h"

namespace ostrel {

void library_services_startup() {}

void register_ostrel_services() {}

}  // namespace ostrel
