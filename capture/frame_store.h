// The frame store and the code-frame store: their allocation with the
// tracker's buffers, the off-line start-up that makes them without any
// device, and the per-pixel reads and writes of stored frames and code
// frames.  The store's state (its geometry, slot count and the two blocks)
// is declared with the tracker in capture/tracker.h.
//
// Pixel access takes full-frame coordinates (slot s, row y, column x) and
// goes through the row mapping: in uninterlaced mode rows 2k and 2k + 1 of
// a slot share one stored row, and with the deinterlaced flag set a
// full-height store reads and writes the even row for both.  No accessor
// checks its arguments.
#pragma once

namespace marlib {

// Allocates, for the geometry in meteor_height, meteor_width and
// meteor_uninterlaced, a frame store and a code-frame store of n slots and
// the tracker's buffers, in place of those an earlier call made.  A failed allocation prints "meteor malloc failed"
// on standard error and exits with status 1.
void meteor_malloc(int n);
// Frees what meteor_malloc made; no slot may be read afterwards.
void meteor_free();

// Buffers only, no device: records the geometry, clears the deinterlaced
// flag, allocates n slots, and sets the tracker's start state (starting 1,
// conjuring 0).
void meteor_startup_offline(int height, int width, int n, int uninterlaced);
void meteor_shutdown_offline();

// The bounds of the library's slot arguments: slots first .. last - 1 must
// lie below the tables' 5,400 slots and, when in_store, inside the frame
// store; otherwise the library panic "Slot out of bounds".
void meteor_check_slots(int first, int last, bool in_store);

int meteor_get_red(int s, int y, int x);
int meteor_get_green(int s, int y, int x);
int meteor_get_blue(int s, int y, int x);
int meteor_get_pixel(int s, int y, int x);  // red * 65536 + green * 256 + blue
// The low byte of v; the pixel form takes bits 16-23, 8-15 and 0-7.
void meteor_set_red(int s, int y, int x, int v);
void meteor_set_green(int s, int y, int x, int v);
void meteor_set_blue(int s, int y, int x, int v);
void meteor_set_pixel(int s, int y, int x, int v);
void meteor_set_deinterlaced(int flag);

// 0 or 255: the colour in which pixel (x, y) of code frame s is shown
// (black moving, pure red, green, blue, yellow, white for none).
int meteor_get_code_frame_red(int s, int y, int x);
int meteor_get_code_frame_green(int s, int y, int x);
int meteor_get_code_frame_blue(int s, int y, int x);

}  // namespace marlib
