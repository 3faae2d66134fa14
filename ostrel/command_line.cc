/*
 * Turns the arguments of the command line into a running session. The parsed options are settled
 * into globals first, then the compute servers are defined, started and sent their parameters, and
 * only then does the window open. The order matters, since start_compute_servers sends switches
 * read back from the current settings, not from the options it is handed.
 */
#include "ostrel/command_line.h"

#include <cstdio>
#include <string>

#include "core/command_arguments.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/reader.h"
#include "core/strings.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/viewer.h"
#include "recognition/servers.h"
#include "remote/client.h"

namespace ostrel {

using namespace caldrakit;

void settle_parameters(Options& o) {
  recognition::settle_parameters(o);
  // What the window alone uses.
  new_indexing_p = o.new_indexing;
  window_position_p = false;
  if (o.window_position) {
    window_position_p = true;
    window_position_x = clamped_int(number_value(o.window_position->first));
    window_position_y = clamped_int(number_value(o.window_position->second));
  }
  // The correspondence's weights and threshold as the window's globals show
  // them.
  fill = o.fill;
  x_weight = o.x_weight;
  y_weight = o.y_weight;
  a_weight = o.a_weight;
  correspondence_threshold = o.correspondence_threshold;
}

void define_servers_from_file(const std::string& name) {
  for (const std::string& line : read_file_lines(default_extension(name, "servers"))) {
    std::vector<std::string> f = fields(line);
    if (f.size() < 2) runtime_error("FIELD-REF", "A servers line needs a host and a port: ~s", Value(line));
    Value port = string_to_number(f[1]);
    // A port that does not read as a number is kept as its text: "5000" is defined as a number,
    // "abc" as a string.
    marlib::define_server(Value(f[0]), number_p(port) ? port : Value(f[1]));
  }
}

void start_compute_servers(const Options& o) {
  if (o.servers) define_servers_from_file(*o.servers);
  marlib::start_servers();
  recognition::send_parameters(marlib::current_switches(), marlib::current_event_switches());
  if (null_p(marlib::servers)) return;
  // Which servers serve the run, in the order of the servers file (the
  // list has them the other way round).
  std::string line;
  // Each server is put in front of the text so far, which undoes the reversal: for a list of b,
  // then a, the line grows from " b:2" to " a:1 b:2".
  for (Value p = marlib::servers; pair_p(p); p = cdr(p))
    line = concat(" ", display_to_string(marlib::server_hostname(car(p))), ":",
                  display_to_string(marlib::server_port(car(p))), line);
  flush_stdout();
  std::fprintf(stderr, "Compute servers serving this run:%s\n", line.c_str());
  std::fflush(stderr);
}

void command(const std::vector<std::string>& args) {
  Options o = parse_command_line(args);
  // The qualifier is needed: Options belongs to recognition, so an unqualified call would find
  // that namespace's settle_parameters as well.
  ostrel::settle_parameters(o);
  start_compute_servers(o);
  viewer();
  marlib::shutdown_servers();
}

}  // namespace ostrel
