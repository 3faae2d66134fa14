/*
 * Writes and reads the clip header in one byte layout, and maps clip files for playing. Opening
 * checks the header against the file's real size before it fills in the SimClip, so a refused file
 * leaves the caller's clip as it was. On success the mapping stays in place, and the frames are
 * read straight from it.
 */
#include "capture/simdevice/simgrab_clip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marlib {

namespace {

std::uint32_t u32_at(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put_u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

// A count of 0 gives a header that sim_clip_open refuses, so it can hold the place until the
// frames are written.
std::string sim_clip_header(int width, int height, int count) {
  std::string h(kSimClipMagic, sizeof kSimClipMagic);
  put_u32(h, std::uint32_t(width));
  put_u32(h, std::uint32_t(height));
  put_u32(h, std::uint32_t(count));
  put_u32(h, 0);
  return h;
}

bool sim_clip_open(const std::string& path, SimClip& clip, std::string& problem) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = "cannot open the clip " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The size check comes first because the header reads below need 24 mapped bytes.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) < kSimClipHeaderBytes) {
    ::close(fd);
    problem = "the clip " + path + " is not a clip file";
    return false;
  }
  std::size_t size = std::size_t(st.st_size);
  // The mapping outlives the descriptor, which is closed at once.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    problem = "cannot map the clip " + path + ": " + std::strerror(errno);
    return false;
  }
  const unsigned char* p = static_cast<const unsigned char*>(map);
  std::uint32_t w = u32_at(p + 8), h = u32_at(p + 12), n = u32_at(p + 16);
  // The sides are tested before the division, which would otherwise divide by zero. A 32x24 frame
  // takes 2304 bytes: 6912 bytes after the header hold 3, 6911 only 2. Extra bytes at the end are
  // accepted.
  bool whole = std::memcmp(p, kSimClipMagic, sizeof kSimClipMagic) == 0 && w >= 1 && h >= 1 &&
               w <= kSimClipMaxSide && h <= kSimClipMaxSide && n >= 1 &&
               (size - kSimClipHeaderBytes) / (std::size_t(w) * h * 3) >= n;
  if (!whole) {
    ::munmap(map, size);
    problem = "the clip " + path + " is not a whole clip file";
    return false;
  }
  clip.width = int(w);
  clip.height = int(h);
  clip.count = int(n);
  clip.data = p + kSimClipHeaderBytes;
  clip.mapping = map;
  clip.mapped_bytes = size;
  return true;
}

}  // namespace marlib
