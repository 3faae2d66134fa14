// A "Jpeg" clip read as the tools that play or track one take it: every
// whole frame in order, a last frame cut short left out and named.  The
// off-line road and the clip converter of the simulated grabber (which
// tools/recognise runs) read clips through here, so that they take the
// same clips and say the same of the others.  A frame of the wrong size is
// refused from its header, before it is decoded.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
  // Of the frames handed on, those libjpeg decoded past corrupt data (a
  // few damaged bits): their pixels may be wrong, and so may what is
  // recognised in them.
  int damaged = 0;
};

// What a clip's frames must be: with a width and a height, that size (and
// a frame of another size is refused); with a largest side, no larger on
// either side.  Every frame is the size of the first.
struct ClipSizes {
  int width = 0, height = 0;
  int max_side = 0;
};

// The frames of the clip at `path`, one at a time, decoded as they are
// asked for: memory for one frame, whatever the clip's length.  libjpeg's
// warnings go to standard error naming the clip and the frame, after the
// program's name when one is given ("road: PATH: frame 3: Corrupt JPEG
// data: premature end of data segment"), each kind once a frame, as the
// frame is handed on; it is counted as damaged unless the warning leaves
// its pixels as they are (an unknown JFIF revision, a bad ICC profile).  A
// frame that is refused or cut short is told of by that alone.
class ClipReader {
 public:
  // A ClipError when the file cannot be opened.
  explicit ClipReader(const std::string& path, ClipSizes sizes = {}, const std::string& program = "");
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  // Decodes the next whole frame into frame(); false after the last one.
  // A ClipError for a file that is no "Jpeg" video, that holds no whole
  // frame, whose frames have the wrong size or differ in size, or whose
  // data go wrong before its end.
  bool next();
  const JpegReader& frame() const { return *reader_; }
  // The frames handed on so far; once next() has returned false, the
  // clip's whole frames and whether it was cut short.
  const ClipFrames& frames() const { return clip_; }

 private:
  std::string path_;
  ClipSizes sizes_;
  std::string speaker_;  // "PROGRAM: " or ""
  std::unique_ptr<JpegReader> reader_;
  ClipFrames clip_;
  bool ended_ = false;
  // The warnings of the frame being read: their kinds, their lines, and
  // whether one of them damages it.
  std::vector<int> warned_;
  std::string warnings_;
  bool damaging_ = false;
};

// Hands every whole frame of the clip at `path` to `each` (its number from
// 0; the reader holds its pixels), as ClipReader reads them.
ClipFrames read_jpeg_clip(const std::string& path, const std::function<void(const JpegReader&, int)>& each,
                          ClipSizes sizes = {}, const std::string& program = "");

// What a user is told of a truncated clip, which is used up to its last
// whole frame.
std::string truncation_note(const std::string& path, int whole_frames);

// What a user is told last of a clip with damaged frames, which are used
// as libjpeg decoded them: "PATH: 2 of 40 frames are damaged (libjpeg's
// warnings above name them); the events may be wrong".  "" when none is.
std::string damage_note(const std::string& path, const ClipFrames& clip);

}  // namespace caldrakit
