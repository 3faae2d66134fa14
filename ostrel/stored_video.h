// The frames held in the frame store, written as a video file.
#pragma once

#include <string>

namespace ostrel {

// Stored frames of slots first .. last - 1 as a video file of `type`.
void frames_to_video_file(int first, int last, const std::string& pathname, const std::string& type);

}  // namespace ostrel
