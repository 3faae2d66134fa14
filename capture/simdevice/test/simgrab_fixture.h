// What the tests of the simulated device share: clips of solid colours, the
// lines of a program's output and the request lines of a device log.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/simdevice/simgrab_clip.h"
#include "core/strings.h"

namespace simgrabtest {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colours of the frames of a solid clip, in clip order.
inline constexpr Rgb kColours[] = {{200, 30, 40}, {20, 180, 60}, {40, 50, 220}};

// Writes a clip of solid frames of width x height pixels, frame i in
// kColours[colours[i]].
inline void write_solid_clip(const std::string& path, const std::vector<int>& colours, int width = 32,
                             int height = 24) {
  std::ofstream out(path, std::ios::binary);
  out << marlib::sim_clip_header(width, height, int(colours.size()));
  for (int i : colours)
    for (int p = 0; p < width * height; ++p)
      out.put(char(kColours[i].r)).put(char(kColours[i].g)).put(char(kColours[i].b));
}
// A clip of `count` frames, frame i in kColours[i].
inline void write_solid_clip(const std::string& path, int count) {
  std::vector<int> colours;
  for (int i = 0; i < count; ++i) colours.push_back(i);
  write_solid_clip(path, colours);
}

// "R G B" of a colour, as the probes print it.
inline std::string rgb_text(const Rgb& c) {
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

// Index of the clip colour whose "R G B" ends `line`, -1 for none.
inline int colour_index(const std::string& line, int count) {
  for (int i = 0; i < count; ++i) {
    std::string tail = caldrakit::concat(" ", rgb_text(kColours[i]));
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) return i;
  }
  return -1;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The request lines of a device log (its "#" notes left out).
inline std::vector<std::string> requests_of(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(log))
    if (l.empty() || l[0] != '#') out.push_back(l);
  return out;
}

// Indices that never go back: a played clip only moves on.
inline bool never_back(const std::vector<int>& seen) {
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i] < seen[i - 1]) return false;
  return true;
}

// The grabber's start-up and shutdown as the device logs them, for a
// 240 x 320 picture.
inline const std::vector<std::string>& startup_and_shutdown_requests() {
  static const std::vector<std::string> requests = {
      "open /dev/mmetfgrab0 O_RDONLY",
      "sigaction SIGUSR2 flags=SA_RESTART mask=empty",
      "METEORSETGEO rows=240 columns=320 frames=1 format=0x20000",
      "METEORGFROFF",
      "METEORSFMT 0x100",
      "METEORSINPUT 0x1000",
      "mmap length=307200 prot=PROT_READ flags=MAP_SHARED offset=0",
      "METEORSSIGNAL 12",
      "METEORCAPTUR 2",
      "METEORCAPFRM command=2",
      "METEORSSIGNAL 0",
      "munmap length=307200",
      "close",
  };
  return requests;
}

}  // namespace simgrabtest
