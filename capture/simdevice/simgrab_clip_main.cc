// simgrab-clip VIDEO.Jpeg CLIP: turns a "Jpeg" video file into the clip
// file the simulated grabber plays (every frame the size of the first).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture/simdevice/simgrab_clip.h"
#include "images/video_jpeg.h"

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "simgrab-clip: %s\n", text.c_str());
  std::exit(1);
}

void write_all(int fd, const void* data, std::size_t n, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail("cannot write " + name + ": " + std::strerror(errno));
    p += w;
    n -= std::size_t(w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: simgrab-clip VIDEO.Jpeg CLIP\n");
    return 2;
  }
  std::string in_name = argv[1], out_name = argv[2];
  std::FILE* in = std::fopen(in_name.c_str(), "rb");
  if (!in) fail("cannot open " + in_name + ": " + std::strerror(errno));
  caldrakit::JpegReader reader(in, in_name);
  // The clip is written beside its name and renamed once it is whole.
  std::string scratch = out_name + ".XXXXXX";
  int fd = ::mkstemp(scratch.data());
  if (fd < 0) fail("cannot create " + out_name + ": " + std::strerror(errno));
  int width = 0, height = 0, count = 0;
  std::string header = marlib::sim_clip_header(0, 0, 0);
  write_all(fd, header.data(), header.size(), out_name);
  while (reader.read()) {
    if (count == 0) {
      width = reader.width();
      height = reader.height();
      if (width > marlib::kSimClipMaxSide || height > marlib::kSimClipMaxSide) {
        ::unlink(scratch.c_str());
        fail(in_name + ": frames larger than " + std::to_string(marlib::kSimClipMaxSide) + " pixels a side");
      }
    } else if (reader.width() != width || reader.height() != height) {
      ::unlink(scratch.c_str());
      fail(in_name + ": frame " + std::to_string(count) + " is not the size of the first");
    }
    write_all(fd, reader.rgb(), std::size_t(width) * height * 3, out_name);
    ++count;
  }
  if (count == 0) {
    ::unlink(scratch.c_str());
    fail(in_name + " holds no frame");
  }
  header = marlib::sim_clip_header(width, height, count);
  if (::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size()) || ::fsync(fd) != 0 ||
      ::close(fd) != 0) {
    ::unlink(scratch.c_str());
    fail("cannot write " + out_name + ": " + std::strerror(errno));
  }
  if (::rename(scratch.c_str(), out_name.c_str()) != 0) {
    ::unlink(scratch.c_str());
    fail("cannot write " + out_name + ": " + std::strerror(errno));
  }
  return 0;
}
