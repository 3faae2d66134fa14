// Storing frames: each frame's pixels, three bytes each, into its slot of
// the frame store (the SSE2 packing of a row in tracker_sse2.cc).
#include <cstring>

#include "capture/detail/tracker_internal.h"

namespace marlib::tracker_detail {

// The frame's first three bytes of every pixel into slot i.  Each
// pixel is copied as 4 bytes, the fourth overwritten by the next pixel's
// first; the last pixel of a row as its 3 bytes.
void store(const std::uint8_t* frame, int i, int rows, int height, int width, int uninterlaced) {
  const int slot_rows = uninterlaced ? rows : height;
  std::uint8_t* out = meteor_frames + static_cast<std::size_t>(i) * slot_rows * width * 3;
  if (width == 0) return;
  for (int y = 0; y < slot_rows; ++y) {
    const std::uint8_t* in = frame + static_cast<std::size_t>(uninterlaced ? 2 * y : y) * width * 4;
    int x = 0;
#if MARLIB_TRACKER_WIDE
    x = store_pixels_wide(in, out, width);
    in += static_cast<std::size_t>(x) * 4;
    out += static_cast<std::size_t>(x) * 3;
#endif
    for (; x < width - 1; ++x, in += 4, out += 3) std::memcpy(out, in, 4);
    std::memcpy(out, in, 3);
    out += 3;
  }
}

}  // namespace marlib::tracker_detail
