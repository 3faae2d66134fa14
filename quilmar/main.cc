// quilmar: recognises the events of a saved polygon movie and writes the
// events text file.
#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "events/compute_services.h"
#include "quilmar/quilmar.h"

namespace {
int run(int argc, char** argv) {
  // Every module's defaults and services first (this program serves none).
  caldrakit::library_startup();
  marlib::events_startup();
  caldrakit::program = caldrakit::Value("quilmar");
  caldrakit::panic_p = true;
  return marlib::quilmar_main(std::vector<std::string>(argv, argv + argc));
}
}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(run, argc, argv); }
