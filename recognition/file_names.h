// The names of the files the programs write of a movie's frames.
#pragma once

#include <string>

namespace recognition {

// The file name of the product `what` of frame i of a movie written under
// `base`: "BASE-I-WHAT" (the export adds its extensions).
std::string frame_file_name(const std::string& base, int i, const std::string& what);

}  // namespace recognition
