// caldrakit: the library's console.  Reads forms from standard input and
// evaluates them as calls of the library's operations; an error or an
// interrupt starts the debugger.  The command-line words are the loop's
// options: -e (echo the input), -q (quiet), -np (no prompt), -nh (no
// header), -emacs.
#include <string>
#include <vector>

#include "capture/console_ops.h"
#include "core/console_ops.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/operations.h"
#include "events/console_ops.h"
#include "geometry/console_ops.h"
#include "remote/console_ops.h"
#include "remote/frame_console_ops.h"
#include "stability/console_ops.h"
#include "images/console_ops.h"
#include "models/console_ops.h"
#include "motion/console_ops.h"
#include "regions/console_ops.h"
#include "toolkit/console.h"
#include "toolkit/console_ops.h"
#include "tracking/console_ops.h"

namespace {

int run(int argc, char** argv) {
  using namespace caldrakit;
  library_startup();
  program = Value("caldrakit");

  std::vector<Value> options;
  for (int k = 1; k < argc; ++k) {
    std::string word = argv[k];
    if (word != "-e" && word != "-q" && word != "-np" && word != "-nh" && word != "-emacs")
      usage("~a [-e] [-q] [-np] [-nh] [-emacs]", argv[0]);
    options.push_back(Value(word));
  }
  // With *panic?* false a panic reaches the debugger instead of ending the
  // program.
  panic_p = false;

  Operations& ops = console_operations();
  register_core_operations(ops);
  register_geometry_operations(ops);
  marlib::register_stability_operations(ops);
  marlib::register_model_operations(ops);
  marlib::register_event_operations(ops);
  register_image_operations(ops);
  marlib::register_remote_operations(ops);
  marlib::register_frame_service_operations(ops);
  marlib::register_capture_operations(ops);
  marlib::register_tracking_operations(ops);
  marlib::register_region_operations(ops);
  marlib::register_motion_operations(ops);
  register_toolkit_operations(ops);

  caldrakit_read_eval_print(list_from(options));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(run, argc, argv); }
