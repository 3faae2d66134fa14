/*
 * Reads a clip one frame at a time and turns what goes wrong into a ClipError or a line on
 * standard error. The constructor opens the file and gives the JpegReader two callbacks, one
 * collecting warnings and one judging frame sizes; both use clip_.frames as the number of the
 * frame being read. next() clears the warning state, reads, and then counts the frame, so the
 * order of these steps fixes what the callbacks see. read_jpeg_clip is the loop over next(), and
 * the two note functions word the final counts for a user.
 */
#include "images/jpeg_clip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/exit.h"

namespace caldrakit {

namespace {

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

ClipReader::ClipReader(const std::string& path, ClipSizes sizes, const std::string& program)
    : path_(path), sizes_(sizes), speaker_(program.empty() ? "" : program + ": ") {
  // Opened without waiting, so that a FIFO or a device with no writer is
  // refused at once instead of holding the program: a clip is a file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ClipError("cannot open " + path + ": " + std::strerror(errno));
  // The reason is already a finished string when close runs, so closing cannot disturb the errno
  // it was made from.
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    throw ClipError("cannot open " + path + ": " + why);
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  // The file is known to be regular by now, so O_NONBLOCK, which served the open alone, is taken
  // off again.
  if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) refuse(std::strerror(errno));
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) refuse(std::strerror(errno));
  reader_ = std::make_unique<JpegReader>(f, path);
  reader_->report_faults();
  // Said once the frame is handed on: a frame refused, or cut short, is
  // told of by its refusal alone.
  reader_->on_warning([this](int code, const std::string& text) {
    if (std::find(warned_.begin(), warned_.end(), code) != warned_.end()) return;
    warned_.push_back(code);
    if (code != JWRN_JFIF_MAJOR && code != JWRN_BOGUS_ICC) damaging_ = true;
    // clip_.frames is raised after the read, so here it is still the number, from 0, of the frame
    // being read.
    warnings_ += speaker_ + path_ + ": frame " + std::to_string(clip_.frames) + ": " + text + "\n";
  });
  reader_->check_sizes([this](int width, int height) -> std::string {
    // The first frame is held to sizes_, later ones to the first frame. A zero width or height
    // turns the exact test off, and a zero max_side the limit.
    if (clip_.frames == 0) {
      if (sizes_.width && sizes_.height && (width != sizes_.width || height != sizes_.height))
        return "the frames of " + path_ + " are " + size_text(width, height) + ", not " +
               size_text(sizes_.width, sizes_.height) + "; scale them (tools/recognise --help shows how)";
      if (sizes_.max_side && (width > sizes_.max_side || height > sizes_.max_side))
        return path_ + ": frames larger than " + std::to_string(sizes_.max_side) + " pixels a side";
    } else if (width != clip_.width || height != clip_.height) {
      return path_ + ": frame " + std::to_string(clip_.frames) + " is " + size_text(width, height) +
             ", not the size of the first (" + size_text(clip_.width, clip_.height) + ")";
    }
    return "";
  });
}

ClipReader::~ClipReader() = default;

bool ClipReader::next() {
  if (ended_) return false;
  warned_.clear();
  warnings_.clear();
  damaging_ = false;
  if (reader_->read()) {
    if (clip_.frames == 0) {
      clip_.width = reader_->width();
      clip_.height = reader_->height();
    }
    ++clip_.frames;
    if (damaging_) ++clip_.damaged;
    if (!warnings_.empty()) {
      // Standard output is flushed first so that the warnings do not overtake what was printed
      // before them.
      flush_stdout();
      std::fputs(warnings_.c_str(), stderr);
      std::fflush(stderr);
    }
    return true;
  }
  // Set before the throws below, so that a call made after a ClipError returns false instead of
  // reading on.
  ended_ = true;
  if (reader_->refused()) throw ClipError(reader_->fault());
  if (reader_->cut_short()) {
    if (clip_.frames == 0) throw ClipError(path_ + " is truncated inside its first frame: it holds no whole frame");
    // Not an error once a whole frame has been handed on: control falls through to the final
    // return of false.
    clip_.truncated = true;
  } else if (!reader_->fault().empty()) {
    if (clip_.frames == 0) throw ClipError(path_ + " is not a \"Jpeg\" video (an MJPEG stream): " + reader_->fault());
    throw ClipError(path_ + ": frame " + std::to_string(clip_.frames) + " is not a JPEG image: " + reader_->fault());
  }
  if (clip_.frames == 0) throw ClipError(path_ + " holds no frame");
  return false;
}

ClipFrames read_jpeg_clip(const std::string& path, const std::function<void(const JpegReader&, int)>& each,
                          ClipSizes sizes, const std::string& program) {
  ClipReader reader(path, sizes, program);
  while (reader.next()) each(reader.frame(), reader.frames().frames - 1);
  return reader.frames();
}

// The count of whole frames is also the number of the broken one: 12 whole frames give "frame 12"
// and "0 to 11". It must be at least 1 for the range to make sense.
std::string truncation_note(const std::string& path, int whole_frames) {
  return path + " is truncated: frame " + std::to_string(whole_frames) +
         " (counting from 0) is cut short; going on with the whole frames 0 to " + std::to_string(whole_frames - 1);
}

std::string damage_note(const std::string& path, const ClipFrames& clip) {
  if (clip.damaged == 0) return "";
  return path + ": " + std::to_string(clip.damaged) + " of " + std::to_string(clip.frames) +
         (clip.damaged == 1 ? " frames is damaged" : " frames are damaged") +
         " (libjpeg's warnings above name them); the events may be wrong";
}

}  // namespace caldrakit
