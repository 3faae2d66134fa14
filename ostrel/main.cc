// ostrel: process entry.  "ostrel -port N" serves one client as a compute
// server; any other command line is the interactive program.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"
#include "ostrel/app.h"
#include "ostrel/colour_classes.h"
#include "ostrel/command_line.h"
#include "ostrel/services.h"
#include "remote/server.h"

namespace {

using caldrakit::Value;

// The bytes of private data the process holds already (the tracker's
// result tables are static and take more than 100 MB of it, untouched).
std::size_t data_in_use() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmData:", 7) == 0) kb = std::strtoul(line + 7, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

// The server's value heap: its limit on top of the static data, so that the
// heap itself may grow to the limit.
void limit_value_heap() {
  const std::size_t base = data_in_use();
  marlib::limit_heap(marlib::server_heap_bytes);
  struct rlimit limit;
  if (base == 0 || ::getrlimit(RLIMIT_DATA, &limit) != 0) return;
  rlim_t wanted = rlim_t(base + marlib::server_heap_bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_DATA, &limit);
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
