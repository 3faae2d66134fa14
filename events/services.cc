/*
 * Connects the compute server's registry to the typed functions: each handler converts its
 * argument values, calls its function and returns the truth value as a boolean.
 */
#include "events/services.h"

#include "core/error.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "remote/server.h"

namespace marlib {

void events_startup() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a call made while start-up is still running returns at once instead of
  // registering again.
  done = true;
  remote_startup();
  define_service("DOWNLOAD-CONTACTS!", 1, [](std::span<const Value> args) -> Value {
    return Value::boolean(download_contacts(frame_contacts_from_value(args[0])));
  });
  define_service("COMPUTE-SUPPORTS?", 5, [](std::span<const Value> args) -> Value {
    auto index = [](const Value& v) { return static_cast<int>(caldrakit::integer_value(v)); };
    return Value::boolean(compute_supports_p(index(args[0]), index(args[1]), index(args[2]),
                                             caldrakit::polygon_frame_from_value(args[3]),
                                             kinematic_model_from_value(args[4])));
  });
}

Value occurrences_of_value(const Value& expression) { return interval_set_to_value(occurrences_of(expression)); }

}  // namespace marlib
