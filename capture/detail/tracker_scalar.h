// The scalar sampling of one grid row, inline where the sampling runs:
// the whole row without SIMD, and the tail of a row after the SSE2 kernel.
#pragma once

#include "capture/detail/tracker_internal.h"

namespace marlib::tracker_detail {

// Sampling, converting and classifying one grid row: returns its moving cells.
inline int sample_row(const std::uint8_t* in, std::uint8_t* last, std::uint8_t* out, int cols, int starting,
                            int threshold2) {
  int moving = 0;
  for (int c = 0; c < cols; ++c, in += 8, last += 3) {
    const int b = in[0], g = in[1], red = in[2];
    const int db = b - last[0], dg = g - last[1], dr = red - last[2];
    last[0] = static_cast<std::uint8_t>(b);
    last[1] = static_cast<std::uint8_t>(g);
    last[2] = static_cast<std::uint8_t>(red);
    std::uint8_t cls = tables.class_of(red, g, b);
    if (cls == kClassNone && !starting && dr * dr + dg * dg + db * db >= threshold2) {
      cls = kClassMoving;
      ++moving;
    }
    out[c] = cls;
  }
  return moving;
}

}  // namespace marlib::tracker_detail
