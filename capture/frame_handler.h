// The frame handler and the capture modes.
//
// The driver raises SIGUSR2 once per grabbed frame and meteor_handler runs:
// it copies the frame out of the driver's mapping, tracks every l-th frame
// into the next slot of the result tables (storing the frame and its code
// frame when capturing), and shows every m-th frame in the viewfinder with
// the shapes of the latest tracked slot drawn over it.
//
// Sharing with the main program.  The mode words below are lock-free
// atomics.  The main program changes them only with the frame signal
// blocked, so the handler sees the old mode or the new one, never a
// mixture; `meteor_l` is stored last.  The handler writes a slot's rows
// and pixels, then advances `meteor_i` (tracker.h) with a release store
// behind a signal fence; the main program reads it with an acquire load
// and reads only slots below it.  The handler allocates nothing, uses no
// stdio, and its panics write() a stack buffer and _exit(1).  It draws on
// the viewfinder's display connection only because the main program makes
// its own Xlib calls inside caldrakit::XlibGuard, which blocks the signal.
#pragma once

#include <atomic>
#include <cstdint>

namespace marlib {

extern std::atomic<int> meteor_n;                  // end slot
extern std::atomic<int> meteor_l;                  // tracking divider; 0 = off
extern std::atomic<int> meteor_k;                  // frame count modulo l
extern std::atomic<int> meteor_m;                  // viewfinder divider; 0 = off
extern std::atomic<int> meteor_j;                  // frame count modulo m
extern std::atomic<int> meteor_capturing;          // 1: store tracked frames and codes
extern std::atomic<int> meteor_tracking_ellipses;  // 1: compute ellipses
extern std::atomic<int> meteor_tracking_polygons;  // 1: compute polygons
extern std::atomic<int> meteor_hull;               // 1 hull, 0 outline
static_assert(std::atomic<int>::is_always_lock_free);

// The handler's private copy of the current frame (height x width x 4),
// made by the device start-up; null when no device runs.
extern std::uint8_t* meteor_handler_frame;
// Makes or frees it for meteor_height x meteor_width; a failed allocation
// is "meteor malloc failed".
void meteor_handler_malloc();
void meteor_handler_free();

// The SIGUSR2 handler.
void meteor_handler(int signal_number);

// ---------------------------------------------------------------------------
// Mode switches.  Checks first (native panics "i out of bounds" for i
// outside 0 .. 5399, "l must be positive", "n out of bounds" for n outside
// 1 .. 5400, "Must be in uninterlaced mode" for tracking calls on a
// full-height store); then the mode is set with the signal blocked, and
// the signal is unblocked.  Capturing calls end at the smaller of n and the
// frame store's slot count.

void meteor_turn_on_viewfinder(int m);
void meteor_turn_on_capturing(int i, int l, int n);
void meteor_turn_on_ellipse_tracker(int i, int l, int n);
void meteor_turn_on_ellipse_tracker_with_capturing(int i, int l, int n);
void meteor_turn_on_polygon_tracker(int i, int l, int n, int hull);
void meteor_turn_on_polygon_tracker_with_capturing(int i, int l, int n, int hull);
// Everything off; the signal stays blocked until the next turn-on.
void meteor_turn_off();

// Fixed-length variants: start the mode, wait (sigsuspend) until the end
// slot is reached, then switch tracking off and leave the signal blocked.
void meteor_capture_frames(int i, int l, int n);
void meteor_track_ellipses(int i, int l, int n);
void meteor_track_ellipses_and_capture_frames(int i, int l, int n);
void meteor_track_polygons(int i, int l, int n, int hull);
void meteor_track_polygons_and_capture_frames(int i, int l, int n, int hull);

}  // namespace marlib
