// Writes the bundled example's polygon movie, colours and model files.
//   make-example BASE     (for example examples/pick-up/pick-up)
#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "examples/example_scene.h"
#include "models/parameters.h"

namespace {
int run(int argc, char** argv) {
  caldrakit::library_startup();
  caldrakit::program = caldrakit::Value("make-example");
  // A BASE that starts with "-" is an option this program does not have
  // (--help): answered with the usage, not taken for the files' names.
  if (argc != 2 || argv[1][0] == '-') caldrakit::usage("~a BASE", argv[0]);
  marlib::write_example(argv[1], marlib::current_options());
  return 0;
}
}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(run, argc, argv); }
