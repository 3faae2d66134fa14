// The command line of the interactive program: the options, the parse and
// the settling the road shares (recognition/command_line.h), with what the
// window adds: its position, the export's indexing, the window's globals of
// the correspondence, and the compute servers.  Nothing here opens the
// display or touches the grabber's device; the parse reads no file at all.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"
#include "recognition/command_line.h"

namespace ostrel {

using caldrakit::Value;
using recognition::integral_downsample_p;
using recognition::layout_size;
using recognition::Options;
using recognition::parse_command_line;
using recognition::usage_format;

// The settling of the parameters: the road's (recognition's
// settle_parameters), then the new-indexing flag, the window position and
// the window's globals of the correspondence's parameters.
void settle_parameters(Options& o);

// Reads the servers file (default extension "servers") and defines one
// server per line in file order: the host in the first white-space field,
// the port, read as a number, in the second; further fields are ignored.
// A line with fewer than two fields is a run-time error.
void define_servers_from_file(const std::string& pathname);

// The settling of the servers: the servers file, the start of the servers and
// their parameters; then, when there are servers, one line on standard error
// names them ("Compute servers serving this run: HOST:N ...", in the order of
// the file).
void start_compute_servers(const Options& o);

// The interactive form: parse, settle, servers, the window (viewer) and
// the servers' shutdown.
void command(const std::vector<std::string>& args);

}  // namespace ostrel
