// A checksum of one frame transfer's bytes of a slot, the same on the
// client and on the test server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "capture/frame_transfer.h"
#include "capture/tracker.h"

namespace remote_test {

// FNV-1a over the bytes a transfer of slot s moves, as 16 hex digits.
inline std::string frame_checksum(int s) {
  std::size_t slot = std::size_t(marlib::meteor_slot_rows()) * marlib::meteor_width * 3;
  std::size_t n = marlib::frame_transfer_bytes();
  const std::uint8_t* p = marlib::meteor_frames + std::size_t(s) * slot + (slot - n);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace remote_test
