// The Postscript command: the export of the movie under analysis.
#pragma once

#include <string>

#include "ostrel/analysis.h"

namespace ostrel {

// Writes every product of the movie under the pathname, running Models
// first when the movie has no models.
void postscript_command(Analysis& analysis);

// The file names of the export of frame i from the base.
std::string frame_file_name(const std::string& base, int i, const std::string& what);

}  // namespace ostrel
