// Clearing motion next to colour.
#include <cstring>

#include "capture/detail/tracker_internal.h"

namespace marlib::tracker_detail {

// Every moving cell within two cells (both directions) of a colour
// cell of this code map or, unless starting, of the previous one becomes
// none.  Colour flags are dilated along each row into maps.near, then the
// five rows around each row with motion are combined.  Returns the moving
// cells left.
int clear_motion(std::uint8_t* code, int rows, int cols, int starting, int moving) {
  std::uint8_t* near = maps.near;
  bool any = false;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* cur = code + static_cast<std::size_t>(r) * cols;
    const std::uint8_t* prev = meteor_last_code[r];
    std::uint8_t* flag = maps.column;  // the row's own flags, then dilated into near
    std::uint8_t seen = 0;
    if (starting) {
      for (int c = 0; c < cols; ++c) seen |= flag[c] = colour_code(cur[c]);
    } else {
      for (int c = 0; c < cols; ++c) seen |= flag[c] = colour_code(cur[c]) | colour_code(prev[c]);
    }
    std::uint8_t* out = near + static_cast<std::size_t>(r) * cols;
    if (!seen) {
      std::memset(out, 0, cols);
      continue;
    }
    any = true;
    for (int c = 0; c < cols; ++c) {
      std::uint8_t f = flag[c];
      if (c >= 1) f |= flag[c - 1];
      if (c >= 2) f |= flag[c - 2];
      if (c + 1 < cols) f |= flag[c + 1];
      if (c + 2 < cols) f |= flag[c + 2];
      out[c] = f;
    }
  }
  if (!any) return moving;
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = code + static_cast<std::size_t>(r) * cols;
    if (!std::memchr(row, kClassMoving, cols)) continue;
    const int r0 = r - 2 < 0 ? 0 : r - 2, r1 = r + 2 >= rows ? rows - 1 : r + 2;
    std::uint8_t* column = maps.column;
    std::memcpy(column, near + static_cast<std::size_t>(r0) * cols, cols);
    for (int y = r0 + 1; y <= r1; ++y) {
      const std::uint8_t* n = near + static_cast<std::size_t>(y) * cols;
      for (int c = 0; c < cols; ++c) column[c] |= n[c];
    }
    for (int c = 0; c < cols; ++c)
      if (row[c] == kClassMoving && column[c]) row[c] = kClassNone, --moving;
  }
  return moving;
}

}  // namespace marlib::tracker_detail
