// The clip file the simulated grabber plays: a header and the frames as
// plain red, green, blue bytes, so that the device has nothing to decode
// while it feeds frames at the camera's rate.
//
// Layout: the 8 bytes "SIMCLIP1", then the width, the height and the frame
// count as 32-bit little-endian integers and 4 bytes of zeros, then `count`
// frames of height rows of width pixels of 3 bytes (red, green, blue), rows
// top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace marlib {

inline constexpr char kSimClipMagic[8] = {'S', 'I', 'M', 'C', 'L', 'I', 'P', '1'};
inline constexpr std::size_t kSimClipHeaderBytes = 24;
inline constexpr int kSimClipMaxSide = 4096;

// A clip mapped for reading; count 0 when none is open.
struct SimClip {
  int width = 0, height = 0, count = 0;
  const std::uint8_t* data = nullptr;  // the first frame
  std::size_t mapped_bytes = 0;
  const void* mapping = nullptr;

  std::size_t frame_bytes() const { return std::size_t(width) * height * 3; }
  const std::uint8_t* frame(int i) const { return data + std::size_t(i) * frame_bytes(); }
};

// Maps the clip file at `path`.  False, with a message in `problem`, when it
// cannot be read or is not a whole clip.
bool sim_clip_open(const std::string& path, SimClip& clip, std::string& problem);

// The 24 header bytes of a clip.
std::string sim_clip_header(int width, int height, int count);

}  // namespace marlib
