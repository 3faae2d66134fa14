// "Jpeg" clips with a few damaged frames, for the tests of what the
// programs say of them: each frame is compressed on its own, and a damaged
// one loses bytes of its scan just before its end marker, so that libjpeg
// meets the marker while the scan still needs data, warns "Corrupt JPEG
// data: premature end of data segment" and decodes the rest as best it can.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/video_jpeg.h"

namespace imagetest {

// One RGB frame compressed as the clip writer compresses it.
inline std::string jpeg_frame(const std::uint8_t* rgb, int width, int height) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = ::open_memstream(&data, &size);
  if (!f) std::abort();
  {
    caldrakit::JpegWriter writer(f, "frame");
    writer.write(rgb, width, height, std::size_t(width) * 3);
    writer.finish();
  }
  std::fclose(f);
  std::string out(data, size);
  std::free(data);
  return out;
}

// The frame with the last `bytes` of its scan cut out (its end marker kept).
inline std::string damaged(const std::string& frame, std::size_t bytes = 64) {
  const std::size_t end = frame.size() - 2;  // the end-of-image marker, FF D9
  if (frame.size() < 2 + bytes || std::uint8_t(frame[end]) != 0xFF || std::uint8_t(frame[end + 1]) != 0xD9)
    std::abort();
  return frame.substr(0, end - bytes) + frame.substr(end);
}

// The clip of the frames (each width × height × 3 bytes, RGB) with the
// frames numbered in `damage` damaged; the frames one by one in `singles`
// when it is given, for djpeg.
inline std::string damaged_clip(const std::vector<std::vector<std::uint8_t>>& frames, int width, int height,
                                const std::vector<int>& damage, std::vector<std::string>* singles = nullptr) {
  std::string clip;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::string one = jpeg_frame(frames[f].data(), width, height);
    if (std::find(damage.begin(), damage.end(), int(f)) != damage.end()) one = damaged(one);
    if (singles) singles->push_back(one);
    clip += one;
  }
  return clip;
}

// Frames of a smooth gradient that moves from frame to frame, enough detail
// that every frame's scan is long.
inline std::vector<std::vector<std::uint8_t>> gradient_frames(int count, int width, int height) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (int f = 0; f < count; ++f) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        p[0] = std::uint8_t(x * 5 + f * 30), p[1] = std::uint8_t(y * 7 + x), p[2] = std::uint8_t(255 - x * 3 - f * 20);
      }
    frames.push_back(std::move(rgb));
  }
  return frames;
}

}  // namespace imagetest
