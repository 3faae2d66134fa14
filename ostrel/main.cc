// ostrel: process entry.  "ostrel -port N" serves one client as a compute
// server; any other command line is the interactive program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/kept_blocks.h"
#include "core/reader.h"
#include "ostrel/app.h"
#include "ostrel/colour_classes.h"
#include "ostrel/command_line.h"
#include "ostrel/services.h"
#include "remote/server.h"
#include "stability/options.h"

namespace {

using caldrakit::Value;

// The server's value heap: each request has its limit on top of what the
// server holds between requests.  What the model search keeps for speed is
// given back before each request and when the heap runs out.
void limit_value_heap() {
  marlib::add_memory_release(caldrakit::release_kept_blocks);
  // What a frame's search keeps of its programs and eliminations, to be
  // solved or made again past the bound (which gives the same models), is
  // held to a part of the request's heap, so that keeping it never costs
  // an answer.
  marlib::StabilityOptions& kept = marlib::stability_options();
  kept.kept_program_bytes = marlib::server_heap_bytes / 8;
  kept.kept_elimination_bytes = marlib::server_heap_bytes / 8;
  marlib::limit_heap(marlib::server_heap_bytes);
  marlib::limit_heap_per_request(marlib::server_heap_bytes);
}

int ostrel_main(int argc, char** argv) {
  // Every module's defaults and services first, then the program's own.
  caldrakit::library_startup();
  marlib::remote_startup();
  ostrel::library_services_startup();
  caldrakit::program = Value("ostrel");
  caldrakit::panic_p = true;
  ostrel::reset_application_globals();
  ostrel::reset_colour_classes();
  ostrel::register_ostrel_services();

  std::vector<std::string> command_line(argv, argv + argc);
  if (command_line.size() == 3 && command_line[1] == "-port") {
    Value port = caldrakit::string_to_number(command_line[2]);
    if (caldrakit::integer_p(port)) {
      // The server form, and only it, runs within a bounded heap.
      limit_value_heap();
      marlib::server(port);
    }
  }
  ostrel::command(command_line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(ostrel_main, argc, argv); }
