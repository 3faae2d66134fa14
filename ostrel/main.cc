// ostrel: process entry.  The server form runs here now; the window comes
// with the interactive application.
#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"
#include "ostrel/services.h"
#include "remote/server.h"

namespace {

using caldrakit::Value;

int ostrel_main(int argc, char** argv) {
  // Every module's defaults and services first, then the program's own.
  caldrakit::library_startup();
  marlib::remote_startup();
  ostrel::library_services_startup();
  caldrakit::program = Value("ostrel");
  caldrakit::panic_p = true;
  ostrel::register_ostrel_services();

  std::vector<std::string> command_line(argv, argv + argc);
  if (command_line.size() == 3 && command_line[1] == "-port") {
    Value port = caldrakit::string_to_number(command_line[2]);
    if (caldrakit::integer_p(port)) {
      // The server form, and only it, runs within a bounded heap.
      marlib::limit_heap(marlib::server_heap_bytes);
      marlib::server(port);
    }
  }
  caldrakit::flush_stdout();
  std::fputs("ostrel: the window is not part of this build yet; only \"ostrel -port N\" runs\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(ostrel_main, argc, argv); }
