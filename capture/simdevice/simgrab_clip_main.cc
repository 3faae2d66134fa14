// simgrab-clip [--size WxH] VIDEO.Jpeg CLIP: turns a "Jpeg" video file into
// the clip file the simulated grabber plays (every frame the size of the
// first).  A video whose last frame is cut short is played up to its last
// whole frame, and said so on standard error.
// simgrab-clip --check [--size WxH] VIDEO.Jpeg: only reads the video and
// says what the conversion would say of it, with the same status.
//
// A frame libjpeg decodes past corrupt data is played as decoded: each of
// libjpeg's warnings names its frame ("simgrab-clip: VIDEO: frame 3:
// Corrupt JPEG data: ..."), and the last line says how many frames were damaged
// (caldrakit::damage_note).  The status stays 0; libjpeg's errors are 1.
//
// --size refuses frames of any other size; tools/recognise asks for the
// frames the tracker works on.  A frame of the wrong size, or larger than
// the device takes, is refused from its header, before it is decoded.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture/simdevice/simgrab_clip.h"
#include "images/jpeg_clip.h"

namespace {

const char usage[] = "usage: simgrab-clip [--size WIDTHxHEIGHT] VIDEO.Jpeg CLIP\n"
                     "       simgrab-clip --check [--size WIDTHxHEIGHT] [--count] VIDEO.Jpeg\n";

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "simgrab-clip: %s\n", text.c_str());
  std::exit(1);
}

struct Scratch {
  std::string name;
  int fd = -1;
  void discard() {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(name.c_str());
      fd = -1;
    }
  }
  ~Scratch() { discard(); }
};

void write_all(int fd, const void* data, std::size_t n, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw caldrakit::ClipError("cannot write " + name + ": " + std::strerror(errno));
    p += w;
    n -= std::size_t(w);
  }
}

bool parse_size(const std::string& text, int& width, int& height) {
  char* end = nullptr;
  long w = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 'x') return false;
  const char* rest = end + 1;
  long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || w < 1 || h < 1 || w > marlib::kSimClipMaxSide || h > marlib::kSimClipMaxSide)
    return false;
  width = int(w);
  height = int(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails with EFBIG and is reported like
  // any failed write, the partial clip removed; the signal's default would
  // end the program silently with the scratch file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  bool check = false, count = false;
  int want_width = 0, want_height = 0;
  int a = 1;
  for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; ++a) {
    const std::string option = argv[a];
    if (option == "--check") {
      check = true;
    } else if (option == "--count") {
      // With --check: the video's whole frames, counted on standard
      // output once it is taken.
      count = true;
    } else if (option == "--size" && a + 1 < argc && parse_size(argv[a + 1], want_width, want_height)) {
      ++a;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (argc - a != (check ? 1 : 2) || (count && !check)) {
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string in_name = argv[a];
  Scratch scratch;
  if (!check) {
    // The clip is written beside its name and renamed once it is whole.
    const std::string out_name = argv[a + 1];
    scratch.name = out_name + ".XXXXXX";
    scratch.fd = ::mkstemp(scratch.name.data());
    if (scratch.fd < 0) fail("cannot create " + out_name + ": " + std::strerror(errno));
  }
  const std::string out_name = check ? "" : argv[a + 1];
  try {
    if (!check) {
      std::string header = marlib::sim_clip_header(0, 0, 0);
      write_all(scratch.fd, header.data(), header.size(), out_name);
    }
    caldrakit::ClipFrames clip = caldrakit::read_jpeg_clip(
        in_name,
        [&](const caldrakit::JpegReader& reader, int) {
          if (!check) write_all(scratch.fd, reader.rgb(), std::size_t(reader.width()) * reader.height() * 3, out_name);
        },
        {want_width, want_height, marlib::kSimClipMaxSide}, "simgrab-clip");
    if (clip.truncated) {
      std::fflush(stdout);
      std::fprintf(stderr, "simgrab-clip: %s\n", caldrakit::truncation_note(in_name, clip.frames).c_str());
    }
    // Last, after libjpeg's warnings, which name the damaged frames: the
    // line tools/recognise relays at its end.
    if (clip.damaged > 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "simgrab-clip: %s\n", caldrakit::damage_note(in_name, clip).c_str());
    }
    if (check) {
      if (count) std::printf("%d\n", clip.frames);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string header = marlib::sim_clip_header(clip.width, clip.height, clip.frames);
    if (::pwrite(scratch.fd, header.data(), header.size(), 0) != ssize_t(header.size()) || ::fsync(scratch.fd) != 0)
      throw caldrakit::ClipError("cannot write " + out_name + ": " + std::strerror(errno));
    const int fd = scratch.fd;
    scratch.fd = -1;
    if (::close(fd) != 0 || ::rename(scratch.name.c_str(), out_name.c_str()) != 0) {
      const int e = errno;
      ::unlink(scratch.name.c_str());
      throw caldrakit::ClipError("cannot write " + out_name + ": " + std::strerror(e));
    }
  } catch (const caldrakit::ClipError& e) {
    scratch.discard();
    fail(e.what());
  }
  return 0;
}
