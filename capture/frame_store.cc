#include "capture/frame_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "capture/tracker.h"
#include "core/error.h"

namespace marlib {

namespace {

// The class code of the grid cell that pixel (x, y) of code frame s falls in.
// The last row and column of a frame of odd size lie in no cell: no class.
int code_at(int s, int y, int x) {
  const int rows = meteor_height / 2, cols = meteor_width / 2;
  if (y / 2 >= rows || x / 2 >= cols) return kClassNone;
  const std::size_t cells = static_cast<std::size_t>(rows) * cols;
  return meteor_code_frames[static_cast<std::size_t>(s) * cells + static_cast<std::size_t>(y / 2) * cols + x / 2];
}

// An uninterlaced slot of a frame one row high holds no row: writes to it
// are dropped and reads give 0.
bool no_stored_rows() { return meteor_slot_rows() == 0; }

}  // namespace

void meteor_malloc(int n) {
  const std::size_t rows = static_cast<std::size_t>(meteor_slot_rows());
  const std::size_t slot = rows * meteor_width * 3;
  const std::size_t code = static_cast<std::size_t>(meteor_height / 2) * (meteor_width / 2);
  // Slots are paged in as they are written, so the blocks are not cleared.
  const std::size_t slots = n > 0 ? static_cast<std::size_t>(n) : 0;
  // A store made before (a start-up without its shutdown) is given back.
  std::free(meteor_frames);
  std::free(meteor_code_frames);
  meteor_frames = nullptr;
  meteor_code_frames = nullptr;
  meteor_frames = static_cast<std::uint8_t*>(std::malloc(slots * slot + 1));
  if (!meteor_frames) meteor_malloc_failed();
  meteor_code_frames = static_cast<std::uint8_t*>(std::malloc(slots * code + 1));
  if (!meteor_code_frames) meteor_malloc_failed();
  if (!meteor_tracker_malloc(meteor_height, meteor_width)) meteor_malloc_failed();
  meteor_frame_slots = n;
}

void meteor_free() {
  std::free(meteor_frames);
  std::free(meteor_code_frames);
  meteor_frames = nullptr;
  meteor_code_frames = nullptr;
  meteor_frame_slots = 0;
  meteor_tracker_free();
}

void meteor_startup_offline(int height, int width, int n, int uninterlaced) {
  meteor_height = height;
  meteor_width = width;
  meteor_uninterlaced = uninterlaced;
  meteor_deinterlaced = 0;
  meteor_malloc(n);
  meteor_starting = 1;
  meteor_conjuring = 0;
}

void meteor_shutdown_offline() { meteor_free(); }

void meteor_check_slots(int first, int last, bool in_store) {
  const int end = in_store ? (meteor_frames ? meteor_frame_slots : 0) : kTrackerSlots;
  if (first < 0 || last < first || last > kTrackerSlots || last > end) caldrakit::panic("Slot out of bounds");
}

namespace {
int stored_byte(int s, int y, int x, int which) {
  return no_stored_rows() ? 0 : meteor_frames[meteor_pixel_offset(s, y, x) + which];
}
// Uninterlaced, the last row of a frame of odd height is not stored: the
// slot's last stored row keeps the odd row above it, as every stored row
// keeps the odd row of its pair.
std::uint8_t* row_to_store(int s, int y, int x) {
  if (meteor_uninterlaced && y >= 2 * (meteor_height / 2)) return nullptr;
  return meteor_frames + meteor_pixel_offset(s, y, x);
}
void store_byte(int s, int y, int x, int which, int v) {
  if (std::uint8_t* p = row_to_store(s, y, x)) p[which] = std::uint8_t(v);
}
}  // namespace

int meteor_get_red(int s, int y, int x) { return stored_byte(s, y, x, 2); }
int meteor_get_green(int s, int y, int x) { return stored_byte(s, y, x, 1); }
int meteor_get_blue(int s, int y, int x) { return stored_byte(s, y, x, 0); }
int meteor_get_pixel(int s, int y, int x) {
  if (no_stored_rows()) return 0;
  const std::uint8_t* p = meteor_frames + meteor_pixel_offset(s, y, x);
  return p[2] * 65536 + p[1] * 256 + p[0];
}
void meteor_set_red(int s, int y, int x, int v) { store_byte(s, y, x, 2, v); }
void meteor_set_green(int s, int y, int x, int v) { store_byte(s, y, x, 1, v); }
void meteor_set_blue(int s, int y, int x, int v) { store_byte(s, y, x, 0, v); }
void meteor_set_pixel(int s, int y, int x, int v) {
  std::uint8_t* p = row_to_store(s, y, x);
  if (!p) return;
  p[2] = std::uint8_t(v >> 16);
  p[1] = std::uint8_t(v >> 8);
  p[0] = std::uint8_t(v);
}
void meteor_set_deinterlaced(int flag) { meteor_deinterlaced = flag; }

// Red, green and blue of a class code.
namespace {
const std::uint8_t* shown(int s, int y, int x) {
  static constexpr std::uint8_t kMoving[3] = {0, 0, 0}, kRed[3] = {255, 0, 0}, kGreen[3] = {0, 255, 0},
                                kBlue[3] = {0, 0, 255}, kYellow[3] = {255, 255, 0}, kNone[3] = {255, 255, 255};
  switch (code_at(s, y, x)) {
    case kClassMoving: return kMoving;
    case kClassRed: return kRed;
    case kClassGreen: return kGreen;
    case kClassBlue: return kBlue;
    case kClassYellow: return kYellow;
    default: return kNone;
  }
}
}  // namespace

int meteor_get_code_frame_red(int s, int y, int x) { return shown(s, y, x)[0]; }
int meteor_get_code_frame_green(int s, int y, int x) { return shown(s, y, x)[1]; }
int meteor_get_code_frame_blue(int s, int y, int x) { return shown(s, y, x)[2]; }

}  // namespace marlib
