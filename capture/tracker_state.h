// The real-time tracker's state: the sizes and class codes, the result
// tables and their accessors, the frame handler's next-slot counter, the
// frame-store state, the tracker's buffers, the thresholds and colour boxes,
// and the tracker's panic.  The grabber, the frame handler, the library and
// the tracker's own files share it; the tracker itself is in tracker.h.
//
// Sharing with the main program is as tracker.h describes: rows below the
// next-slot counter `meteor_i` (acquire load) are complete, and the
// thresholds and boxes are atomics the main program may set at any time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace marlib {

// ---------------------------------------------------------------------------
// Sizes and class codes.

inline constexpr int kTrackerSlots = 5400;    // frame slots of the tables
inline constexpr int kTrackerObjects = 20;    // objects per slot
inline constexpr int kTrackerVertices = 300;  // vertices per polygon

// Class codes of grid cells, code frames and object colours.
inline constexpr std::uint8_t kClassMoving = 0;
inline constexpr std::uint8_t kClassRed = 1;
inline constexpr std::uint8_t kClassGreen = 2;
inline constexpr std::uint8_t kClassBlue = 3;
inline constexpr std::uint8_t kClassYellow = 4;
inline constexpr std::uint8_t kClassNone = 255;

// ---------------------------------------------------------------------------
// The result tables.  Only the entries below gobject_k[i] of a slot mean
// anything.  The counts, motion flags, colours and polygon lengths are
// zero-initialised static storage.  The ellipse and polygon tables take
// 134 MB of address space (the polygons alone 130 MB), more than a program
// that never tracks may have: they are made, zeroed, by meteor_tables_malloc
// when a tracker first needs them, paged in only as slots are written, and
// kept for the rest of the run.  Until then their pointers are null, and
// every gobject_k[i] is 0.

extern std::int32_t gobject_k[kTrackerSlots];
extern std::int32_t gmotion[kTrackerSlots];
extern std::int32_t gobject_colour[kTrackerSlots][kTrackerObjects];
extern std::uint16_t gpolygon_l[kTrackerSlots][kTrackerObjects];
// gellipse_x[i][j], gpolygon_x[i][j][v]: slots 0..kTrackerSlots - 1.
extern double (*gellipse_x)[kTrackerObjects];
extern double (*gellipse_y)[kTrackerObjects];
extern double (*gellipse_theta)[kTrackerObjects];
extern double (*gellipse_r)[kTrackerObjects];
extern double (*gellipse_s)[kTrackerObjects];
extern std::uint16_t (*gpolygon_x)[kTrackerObjects][kTrackerVertices];
extern std::uint16_t (*gpolygon_y)[kTrackerObjects][kTrackerVertices];

// Makes the ellipse and polygon tables unless they are made already; false
// when the system refuses the memory (nothing is made then).  Not inside the
// frame signal: the grabber's start-up and the off-line start-up make them
// (meteor_tracker_malloc) before any frame is tracked, and the off-line
// trackers before they write a slot.
bool meteor_tables_malloc();

// "meteor malloc failed" on standard error (standard output flushed first),
// status 1: the end of a start-up whose buffers the system refused.
[[noreturn]] void meteor_malloc_failed();

// First and last slot with motion of the off-line trackers' last run.
extern std::int32_t gfirst_frame;
extern std::int32_t glast_frame;

// The frame handler's next-slot counter: the slot the next tracked frame
// goes to.  Written by the turn-on calls (signal blocked) and by the
// handler, which stores i + 1 with memory_order_release only after slot i's
// rows, stored frame and code frame are complete.  Read it with
// memory_order_acquire (get_current_frame does).
extern std::atomic<int> meteor_i;
static_assert(std::atomic<int>::is_always_lock_free);

// ---------------------------------------------------------------------------
// Frame-store state shared by the grabber, the trackers and the library.
// The grabber's start-up sets these and allocates the stores; the tracker
// writes slot i of both stores when asked to keep the frame and its code.

extern std::uint8_t* meteor_frames;       // slots of R rows x width x 3 (blue, green, red)
extern std::uint8_t* meteor_code_frames;  // slots of (height/2) x (width/2) class codes
extern int meteor_height;                 // frame rows as last set
extern int meteor_width;                  // frame columns as last set
extern int meteor_uninterlaced;           // 1: a slot keeps the even rows only
extern int meteor_deinterlaced;           // 1: full-height reads use the even rows only
extern int meteor_frame_slots;            // slot count of the frame store

// Rows a frame-store slot holds: height/2 when uninterlaced, else height.
inline int meteor_slot_rows() { return meteor_uninterlaced ? meteor_height / 2 : meteor_height; }
// The stored row, counted from the start of the store, that full-frame row y
// of slot s reads from and writes to.  Uninterlaced, stored row r of a slot
// serves rows 2r and 2r + 1, and the last row of a frame of odd height, which
// has no pair, is served by the slot's last stored row (a frame of one row
// has none: the frame store's accessors see to that).  Deinterlaced, row 2k
// serves itself and row 2k + 1 of the same slot.
inline std::size_t meteor_stored_row(int s, int y) {
  if (meteor_uninterlaced) {
    const int rows = meteor_height / 2;
    return static_cast<std::size_t>(s) * rows + static_cast<std::size_t>(y / 2 < rows ? y / 2 : rows - 1);
  }
  const int row = meteor_deinterlaced ? y & ~1 : y;
  return static_cast<std::size_t>(s) * meteor_height + static_cast<std::size_t>(row);
}
// Byte offset of pixel (x, y) of slot s in meteor_frames (blue at +0, green
// at +1, red at +2).
inline std::size_t meteor_pixel_offset(int s, int y, int x) {
  return (meteor_stored_row(s, y) * meteor_width + x) * 3;
}

// ---------------------------------------------------------------------------
// The tracker's buffers (made by meteor_tracker_malloc, tracker.h).

// Previous grid frame: (height/2) x (width/2) cells of blue, green, red.
extern std::uint8_t* meteor_last_frame;
// Previous code map and conjured motion mask: (height/2) row pointers, each
// pointing into the (height/2) x (width/2) cells that follow them.
extern std::uint8_t** meteor_last_code;
extern std::uint8_t** meteor_conjure_code;

// Tracker state: meteor_starting is 1 for the first frame after a turn-on or
// the off-line start-up (no motion is looked for in it); meteor_conjuring
// counts the frames for which the saved motion mask is still added.
extern std::atomic<int> meteor_starting;
extern std::atomic<int> meteor_conjuring;

// Set by the frame handler while it runs: a tracker panic inside the handler
// writes its message with write() and leaves with _exit(1); outside it the
// panic flushes standard output first, as every panic does.
extern std::atomic<int> meteor_in_handler;

// "panic: <message>\n" on standard error, status 1, safe inside the handler.
[[noreturn]] void meteor_panic(const char* message);

// ---------------------------------------------------------------------------
// Thresholds and colour boxes (defaults at program start in brackets).

extern std::atomic<int> meteor_motion_threshold;             // (24)
extern std::atomic<int> meteor_colour_pixel_mass_threshold;  // (60)
extern std::atomic<int> meteor_colour_proximity_threshold;   // (4), even
extern std::atomic<int> meteor_motion_pixel_mass_threshold;  // (200)
extern std::atomic<int> meteor_motion_proximity_threshold;   // (8), even

// Hue low/high, saturation low/high, value low/high of each colour; all
// bounds inclusive; the red hue box wraps through 0 (hue <= low or >= high).
extern std::atomic<int> meteor_rhl, meteor_rhh, meteor_rsl, meteor_rsh, meteor_rvl, meteor_rvh;
extern std::atomic<int> meteor_ghl, meteor_ghh, meteor_gsl, meteor_gsh, meteor_gvl, meteor_gvh;
extern std::atomic<int> meteor_bhl, meteor_bhh, meteor_bsl, meteor_bsh, meteor_bvl, meteor_bvh;
extern std::atomic<int> meteor_yhl, meteor_yhh, meteor_ysl, meteor_ysh, meteor_yvl, meteor_yvh;

// Stores the five thresholds; an odd proximity stops with the panics
// "colour_proximity_threshold must be a multiple of two" or
// "motion_proximity_threshold must be a multiple of two" (tested in that
// order, before anything is stored).
void meteor_set_hack_track(int motion_threshold, int colour_mass, int colour_proximity,
                           int motion_mass, int motion_proximity);
void meteor_set_red_hack_track(int hl, int hh, int sl, int sh, int vl, int vh);
void meteor_set_green_hack_track(int hl, int hh, int sl, int sh, int vl, int vh);
void meteor_set_blue_hack_track(int hl, int hh, int sl, int sh, int vl, int vh);
void meteor_set_yellow_hack_track(int hl, int hh, int sl, int sh, int vl, int vh);

// Restores the thresholds and boxes to their program-start values.
void meteor_reset_hack_track();

// ---------------------------------------------------------------------------
// Accessors of the tables: no bounds checks (slots 0..5399, objects below
// get_object_k, vertices below get_polygon_l).  Before the ellipse and
// polygon tables are made their entries read 0.

int get_object_k(int i);
int get_motion(int i);
int get_object_colour(int i, int j);
double get_ellipse_x(int i, int j);
double get_ellipse_y(int i, int j);
double get_ellipse_theta(int i, int j);
double get_ellipse_r(int i, int j);
double get_ellipse_s(int i, int j);
int get_polygon_l(int i, int j);
int get_polygon_x(int i, int j, int v);
int get_polygon_y(int i, int j, int v);
int get_first_frame();
int get_last_frame();
// The slot most recently tracked: meteor_i - 1 (acquire load); -1 before
// the first.
int get_current_frame();

}  // namespace marlib
