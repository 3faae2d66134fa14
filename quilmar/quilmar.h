// The batch event program: a saved polygon movie, its colours and the
// chosen model of every frame in, the events text file out.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

namespace marlib {

// The command line after parsing, before any global is written.
struct QuilmarOptions {
  bool fast = false;
  bool cheap = false;
  std::string set_name = "default";
  caldrakit::Value delta = caldrakit::Value(2);
  caldrakit::Value fuzz = caldrakit::Value(0);
  bool movak2001 = false;
  std::string pathname;
};

// Parses the command line (the program name first); a malformed one prints
// the usage line and exits with status 255.
QuilmarOptions parse_quilmar_command_line(const std::vector<std::string>& args);

// Writes the parameter globals from the options, in the program's order;
// an unknown set name panics.
void settle_quilmar_parameters(QuilmarOptions& options);

// The names of the files a run reads and writes, all from the pathname.
std::string polygon_movie_pathname(const std::string& pathname);
std::string colours_pathname(const std::string& pathname);
std::string model_pathname(const std::string& pathname, int frame);
std::string events_pathname(const std::string& pathname);

// Reads the polygon movie, the colours and the chosen model of every frame
// into the globals, as a run does after settling its parameters.  An input
// that cannot be opened (a frame's model file among them; the colours file
// only when it is there) stops with one line that names it, status 1; a
// malformed input or a model that does not fit its frame stops with a
// run-time error.
void read_quilmar_inputs(const std::string& pathname);

// A whole run; returns the exit status (0).
int quilmar_main(const std::vector<std::string>& args);

}  // namespace marlib
