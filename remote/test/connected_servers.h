// Clean-up for the tests that start compute servers: no server is left
// running after a test.
#pragma once

#include "core/value.h"
#include "remote/client.h"

namespace remote_test {

// Shuts down the servers of `servers` when any of them is still connected,
// then empties the list.
inline void shut_down_connected_servers() {
  using namespace marlib;
  bool connected = false;
  for (Value p = servers; caldrakit::pair_p(p); p = caldrakit::cdr(p))
    if (server_output_port(caldrakit::car(p)).truthy()) connected = true;
  if (connected) shutdown_servers();
  servers = caldrakit::kNil;
}

}  // namespace remote_test
