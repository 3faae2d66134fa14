// The frames of a "Jpeg" video file, taken apart and decoded one by one by
// djpeg, for the tests that judge a written video by an outside decoder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ostrel_test {

inline std::vector<unsigned char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The images of a file of JPEG images one after another: each from its
// start-of-image marker through the segments to the scan and its end marker.
// Bytes that do not begin an image end the list with an empty image.
inline std::vector<std::vector<unsigned char>> split_jpegs(const std::vector<unsigned char>& b) {
  std::vector<std::vector<unsigned char>> images;
  std::size_t p = 0;
  while (p < b.size()) {
    const std::size_t begin = p;
    if (p + 1 >= b.size() || b[p] != 0xFF || b[p + 1] != 0xD8) return images.push_back({}), images;
    p += 2;
    bool scan = false;
    while (!scan && p + 3 < b.size()) {
      if (b[p] != 0xFF) return images.push_back({}), images;
      const std::size_t length = std::size_t(b[p + 2]) << 8 | b[p + 3];
      scan = b[p + 1] == 0xDA;
      p += 2 + length;
    }
    while (p + 1 < b.size() && !(b[p] == 0xFF && b[p + 1] == 0xD9)) ++p;
    p = std::min(p + 2, b.size());
    images.emplace_back(b.begin() + long(begin), b.begin() + long(p));
  }
  return images;
}

// The PPM that djpeg decodes `image` into, through two files named after
// `scratch` (a path in a private directory); empty when djpeg refuses it.
inline std::string djpeg_decoded(const std::vector<unsigned char>& image, const std::string& scratch) {
  const std::string in = scratch + ".jpg", out = scratch + ".ppm";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), long(image.size()));
  const std::string command = "djpeg -ppm -outfile '" + out + "' '" + in + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  std::ifstream decoded(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(decoded), std::istreambuf_iterator<char>()};
}

}  // namespace ostrel_test
