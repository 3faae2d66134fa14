// The real-time colour and motion tracker.  Its result tables, buffers,
// thresholds and colour boxes are in tracker_state.h, which this header
// includes.
//
// `meteor_tracker` turns one grabbed frame (4 bytes a pixel: blue, green,
// red, unused) into coloured and moving objects: it samples the frame on a
// half-resolution grid, classifies every cell by integer hue, saturation and
// value against four colour boxes or by its change since the previous
// tracked frame, clusters the cells of each class, and writes each object's
// ellipse and polygon into the fixed result tables at a frame slot.
//
// The frame handler calls the tracker from inside its signal handler, so the
// tracker allocates nothing, takes no lock and uses no stdio: every buffer
// it touches is made once by `meteor_tracker_malloc` when the grabber starts
// (or by the off-line start-up), and its limits end the process through a
// panic that formats into a stack buffer, write()s it and calls _exit(1).
//
// Sharing with the main program.  The handler writes a slot's table rows
// (and stored frame and code frame) first and only then advances the
// next-slot counter `meteor_i` with a release store; the main program reads
// the counter with an acquire load (`get_current_frame`) and reads only
// rows below it, which are then complete.  The thresholds and colour boxes
// are atomics the main program may set at any time (a frame tracked during
// an update may see a mixture of old and new values, never a torn one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/tracker_state.h"

namespace marlib {

// ---------------------------------------------------------------------------
// The tracker's buffers.

// Makes the ellipse and polygon tables when they are not made yet
// (meteor_tables_malloc), and allocates the tracker's three buffers
// (tracker_state.h) and the per-frame working maps of the tracker and of
// the off-line tracker for frames of height x width.  Returns false when an allocation fails (what was already allocated stays: the
// caller ends the process with "meteor malloc failed").  Frees earlier
// buffers first.
bool meteor_tracker_malloc(int height, int width);
// Frees the buffers and maps meteor_tracker_malloc made (safe to call
// twice); the tables stay.
void meteor_tracker_free();

// ---------------------------------------------------------------------------
// The tracker.

// Integer hue (0..359), saturation and value (0..100) of one pixel as the
// tracker computes them (ties for the maximum go to blue, then green).
struct TrackerHsv {
  int hue, saturation, value;
};
TrackerHsv meteor_hsv(int red, int green, int blue);
// The colour class (1..4) of hue, saturation and value by the current boxes,
// first match wins; kClassNone when no box holds them.
std::uint8_t meteor_colour_class(int hue, int saturation, int value);
// The classes (1..4, or kClassNone) of n pixels of 4 bytes (blue, green,
// red, unused) by the current boxes, as the tracker classifies the cells
// it samples: the same as meteor_colour_class of meteor_hsv.
void meteor_pixel_classes(const std::uint8_t* pixels, std::size_t n, std::uint8_t* classes);

// Tracks one frame into slot i (0..5399).  frame: height x width pixels of 4
// bytes.  store_frame copies the frame into slot i of the frame store,
// keep_code the final class map into slot i of the code-frame store;
// ellipses and polygons choose the descriptions written into the tables,
// hull chooses hull polygons (1) or traced outlines (0).  Needs the buffers
// of meteor_tracker_malloc for the same height and width.  Allocates nothing
// and is safe inside a signal handler.  Limits end the process:
// "Too many objects", "Too many vertices", "This shouldn't happen".
void meteor_tracker(const std::uint8_t* frame, int i, int height, int width, int uninterlaced,
                    int store_frame, int keep_code, int ellipses, int polygons, int hull,
                    int motion_threshold, int colour_mass, int colour_proximity, int motion_mass,
                    int motion_proximity);

// Tracks slot `slot` of the frame store (expanded into a frame buffer made
// by meteor_tracker_malloc) with the store-frame flag 0.
void meteor_offline_tracker(int slot, int height, int width, int uninterlaced, int keep_code,
                            int ellipses, int polygons, int hull, int motion_threshold,
                            int colour_mass, int colour_proximity, int motion_mass,
                            int motion_proximity);

}  // namespace marlib
