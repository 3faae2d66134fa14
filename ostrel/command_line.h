// The command line of the interactive program: its options, the parse
// (every refusal is the usage line and status 255), and the settling of the
// options into the parameter globals of the whole system, in the program's
// fixed order.  Nothing here opens the display or touches the grabber's
// device; the parse reads no file at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace ostrel {

using caldrakit::Value;

struct Options {
  std::string program_name;  // the first element, as typed
  std::optional<std::string> servers;
  Value fps;                  // 30.0 unless given
  int screen_size = -1;       // index into the size table; -1: none given
  std::optional<std::pair<Value, Value>> window_position;
  std::optional<std::string> rgby;
  Value fill, x_weight, y_weight, a_weight, correspondence_threshold;
  bool cache = false, fast = false, cheap = false, twice = false;
  bool new_temporal_circumscription_cost = false, new_indexing = false;
  std::string set_name = "default";
  Value delta, fuzz;
  bool movak2001 = false;
};

// The usage text after "usage: ", "~a" standing for the program name.
extern const char* const usage_format;

// Parses the interactive command line (program name first).
Options parse_command_line(const std::vector<std::string>& args);

// The layout size of a screen-size option ("-800x600" ...), or of none.
std::pair<int, int> layout_size(int screen_size);

// Whether a frame rate gives an integral downsample factor of 30 frames a
// second (within 0.001).  A rate of zero or below never does.
bool integral_downsample_p(double rate);

// The settling of the parameters: the -movak2001 overrides, the parameter globals,
// the set-name and frame-rate panics (in that order), the colour flags, the
// window position, the layout size, the colour file and the
// correspondence parameters.
void settle_parameters(Options& o);

// Reads the servers file (default extension "servers") and defines one
// server per line in file order: the host in the first white-space field,
// the port, read as a number, in the second; further fields are ignored.
// A line with fewer than two fields is a run-time error.
void define_servers_from_file(const std::string& pathname);

// The settling of the servers: the servers file, the start of the servers and
// their parameters.
void start_compute_servers(const Options& o);

// The interactive form: parse, settle, servers, the window (viewer) and
// the servers' shutdown.
void command(const std::vector<std::string>& args);

}  // namespace ostrel
