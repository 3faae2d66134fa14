// Helpers of the video tests: test frames, their PPM bytes, PSNR, the
// start codes of an MPEG stream and the images of a JPEG file, and the
// build's own MPEG programs on PATH.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/image.h"
#include "images/pnm.h"
#include "images/test/test_files.h"

namespace imagetest {

using caldrakit::Plane;
using caldrakit::Ppm;
using caldrakit::SampleKind;

// A colour frame with smooth gradients and a square that moves with `t`,
// so that consecutive frames differ and an encoder keeps them well.
inline Ppm test_frame(int width, int height, int t) {
  Ppm p{true, 255, Plane(height, width), Plane(height, width), Plane(height, width)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool square = x >= 10 + 4 * t && x < 50 + 4 * t && y >= 20 && y < 60;
      std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
      p.red.bytes()[i] = square ? 230 : std::uint8_t(40 + (x * 160) / width);
      p.green.bytes()[i] = square ? 40 : std::uint8_t(30 + (y * 180) / height);
      p.blue.bytes()[i] = std::uint8_t(square ? 60 : 100 + ((x + y) * 50) / (width + height));
    }
  return p;
}

// Interleaved red, green, blue bytes of the frame's top-left w × h part.
inline std::string rgb_bytes(const Ppm& p, int w, int h) {
  std::string s;
  s.reserve(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s += char(p.red.integer(y, x));
      s += char(p.green.integer(y, x));
      s += char(p.blue.integer(y, x));
    }
  return s;
}

// The P6 file of the frame, as netpbm and djpeg write it.
inline std::string p6_bytes(const Ppm& p) {
  return "P6\n" + std::to_string(p.width()) + " " + std::to_string(p.height()) + "\n255\n" +
         rgb_bytes(p, p.width(), p.height());
}

inline double psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    double d = double(std::uint8_t(a[i])) - double(std::uint8_t(b[i]));
    se += d * d;
  }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

inline int max_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))));
  return m;
}

// The start codes of an MPEG stream: the byte after each 00 00 01, with its
// offset.
struct StartCode {
  std::size_t at;
  int code;
};
inline std::vector<StartCode> start_codes(const std::string& s) {
  std::vector<StartCode> codes;
  for (std::size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) codes.push_back({i, std::uint8_t(s[i + 3])});
  return codes;
}

// The JPEG images of a file, walked marker by marker: the byte ranges of
// each image from its SOI to the end of its EOI.  `complete` is false when
// anything but an image starts where one should.
struct JpegImages {
  std::vector<std::pair<std::size_t, std::size_t>> images;
  bool complete = true;
};
inline JpegImages jpeg_images(const std::string& s) {
  JpegImages r;
  auto u = [&](std::size_t i) { return std::uint8_t(s[i]); };
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 1 >= s.size() || u(i) != 0xFF || u(i + 1) != 0xD8) {
      r.complete = false;
      return r;
    }
    std::size_t start = i;
    i += 2;
    bool ended = false;
    while (!ended && i + 3 < s.size()) {
      if (u(i) != 0xFF) {
        r.complete = false;
        return r;
      }
      int marker = u(i + 1);
      if (marker == 0xD9) {
        i += 2;
        ended = true;
        break;
      }
      std::size_t length = std::size_t(u(i + 2)) << 8 | u(i + 3);
      i += 2 + length;
      if (marker == 0xDA) {  // entropy-coded data up to the next marker
        while (i + 1 < s.size() && !(u(i) == 0xFF && u(i + 1) != 0 && (u(i + 1) < 0xD0 || u(i + 1) > 0xD7))) ++i;
      }
    }
    if (!ended && i + 2 == s.size() && u(i) == 0xFF && u(i + 1) == 0xD9) {
      i += 2;
      ended = true;
    }
    if (!ended) {
      r.complete = false;
      return r;
    }
    r.images.push_back({start, i});
  }
  return r;
}

// The build's mpeg_play and mpeg_encode first on PATH.
inline void use_built_programs() {
  static const bool done = [] {
    std::string path = std::string(IMAGES_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace imagetest
