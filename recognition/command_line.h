// The command line of the programs that recognise events in the tracker's
// frames, the interactive one and the off-line road: its options, the parse
// (every refusal is the usage line and status 255), and the settling of
// what the road runs under: the parameter globals of the model search and
// the events, the frame rate, the layout's size, the colour classes and the
// road's own parameters, in the program's fixed order.  What only the
// window uses (its position, the export's indexing, the servers) is the
// window's to settle.  Nothing here opens a display or touches the
// grabber's device; the parse reads no file at all.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "recognition/captured_movie.h"

namespace recognition {

struct Options {
  std::string program_name;  // the first element, as typed
  std::optional<std::string> servers;
  caldrakit::Value fps;       // 30.0 unless given
  int screen_size = -1;       // index into the size table; -1: none given
  std::optional<std::pair<caldrakit::Value, caldrakit::Value>> window_position;
  std::optional<std::string> rgby;
  caldrakit::Value fill, x_weight, y_weight, a_weight, correspondence_threshold;
  bool cache = false, fast = false, cheap = false, twice = false;
  bool new_temporal_circumscription_cost = false, new_indexing = false;
  std::string set_name = "default";
  caldrakit::Value delta, fuzz;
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

// The parameters of the road that the command line gives: the capture's
// correspondence.
struct Parameters {
  Correspondence correspondence;
};

// The settling of the parameters the road runs under: the -movak2001
// overrides, the parameter globals, the set-name and frame-rate panics (in
// that order), the colour flags, the layout size, the colour file and the
// correspondence parameters.  Returns the road's parameters, which
// settled_parameters() gives from then on.
Parameters settle_parameters(Options& o);

// The road's parameters as the last settling left them (the defaults of
// the command line before any).
const Parameters& settled_parameters();

// The correspondence's parameters of the command line (-fill, -x-weight,
// -y-weight, -a-weight, -correspondence-threshold), as settled.
Correspondence correspondence_parameters();

}  // namespace recognition
