#include "images/jpeg_clip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace caldrakit {

namespace {

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

ClipFrames read_jpeg_clip(const std::string& path, const std::function<void(const JpegReader&, int)>& each,
                          int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw ClipError("cannot open " + path + ": " + std::strerror(errno));
  JpegReader reader(f, path);
  reader.report_faults();
  ClipFrames clip;
  while (reader.read()) {
    if (clip.frames == 0) {
      clip.width = reader.width();
      clip.height = reader.height();
      if (width && height && (clip.width != width || clip.height != height))
        throw ClipError("the frames of " + path + " are " + size_text(clip.width, clip.height) + ", not " +
                        size_text(width, height) + "; scale them (tools/recognise --help shows how)");
    } else if (reader.width() != clip.width || reader.height() != clip.height) {
      throw ClipError(path + ": frame " + std::to_string(clip.frames) + " is " +
                      size_text(reader.width(), reader.height()) + ", not the size of the first (" +
                      size_text(clip.width, clip.height) + ")");
    }
    each(reader, clip.frames);
    ++clip.frames;
  }
  if (reader.cut_short()) {
    clip.truncated = true;
    if (clip.frames == 0) throw ClipError(path + " is truncated inside its first frame: it holds no whole frame");
  } else if (!reader.fault().empty()) {
    if (clip.frames == 0) throw ClipError(path + " is not a \"Jpeg\" video (an MJPEG stream): " + reader.fault());
    throw ClipError(path + ": frame " + std::to_string(clip.frames) + " is not a JPEG image: " + reader.fault());
  }
  if (clip.frames == 0) throw ClipError(path + " holds no frame");
  return clip;
}

std::string truncation_note(const std::string& path, int whole_frames) {
  return path + " is truncated: frame " + std::to_string(whole_frames) +
         " (counting from 0) is cut short; going on with the whole frames 0 to " + std::to_string(whole_frames - 1);
}

}  // namespace caldrakit
