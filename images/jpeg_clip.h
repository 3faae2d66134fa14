// A "Jpeg" clip read whole, as the tools that play or track one take it:
// every whole frame in order, a last frame cut short left out and named.
// The off-line road and the clip converter of the simulated grabber (which
// tools/recognise runs) read clips through here, so that they take the
// same clips and say the same of the others.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "images/video_jpeg.h"

namespace caldrakit {

// The frames the programs' tracker works on.
inline constexpr int kTrackerFrameWidth = 320;
inline constexpr int kTrackerFrameHeight = 240;

// A clip that cannot be used; what() is the message a user is shown.
struct ClipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ClipFrames {
  int frames = 0;  // whole frames handed on
  int width = 0, height = 0;
  bool truncated = false;  // the file ends inside frame `frames`
};

// Hands every whole frame of the clip at `path` to `each` (its number from
// 0; the reader holds its pixels).  With a width and a height, frames of
// another size are refused.  A ClipError for a file that cannot be opened,
// that is no "Jpeg" video, that holds no whole frame, whose frames differ
// in size, or whose data go wrong before its end.
ClipFrames read_jpeg_clip(const std::string& path, const std::function<void(const JpegReader&, int)>& each,
                          int width = 0, int height = 0);

// What a user is told of a truncated clip, which is used up to its last
// whole frame.
std::string truncation_note(const std::string& path, int whole_frames);

}  // namespace caldrakit
