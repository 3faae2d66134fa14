// The Postscript command: the export of the movie under analysis.
#pragma once

#include <string>

namespace ostrel {

// Writes every product of the movie under the pathname.
void postscript_command();

// The file names of the export of frame i from the base.
std::string frame_file_name(const std::string& base, int i, const std::string& what);

}  // namespace ostrel
