// The export of the movie under analysis and the writing of stored frames
// as a video file.
#pragma once

#include <string>

namespace ostrel {

// Stored frames of slots first .. last - 1 as a video file of `type`.
void frames_to_video_file(int first, int last, const std::string& pathname, const std::string& type);

// The file names of the export of frame i from the base.
std::string frame_file_name(const std::string& base, int i, const std::string& what);

}  // namespace ostrel
