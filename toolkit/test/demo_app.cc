// The toolkit's test application: the test window under a real server.
// Each command prints what it did as one line on standard output, after a
// round trip to the server, so that what the command drew has reached the
// server when the line is read.  "ready WINDOW" is printed by the
// post-initialize procedure, at the count of exposures the event loop
// expects: the top-level window's exposure can come in several events, so
// some panes may still be waiting for theirs, and a test reads a pane until
// it shows what it should.
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "toolkit/test/demo_window.h"

namespace {

int demo(int argc, char** argv) {
  using namespace caldrakit;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "-display") display_name = argv[i + 1];
  toolkitdemo::report = [](const std::string& line) {
    if (display_ != nullptr) {
      XlibGuard guard;
      XSync(display_, False);
    }
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  };
  toolkitdemo::build_window();
  post_initialize_procedure = [] { toolkitdemo::report("ready " + std::to_string(window)); };
  set_kill_application([] {
    close_display();
    return true;
  });
  {
    XlibGuard guard;
    XMapSubwindows(display_, window);
    XMapRaised(display_, window);
  }
  process_events();
  kill_application();
  toolkitdemo::report_key("bye");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  caldrakit::program = caldrakit::make_string("toolkit_demo");
  caldrakit::panic_p = true;
  return caldrakit::run_program(demo, argc, argv);
}
