// The library's operations over a running grabber: the wall clock that
// survives the wrap of the tick counter and a sleep measured on it; the
// start-ups, with the viewfinder in the application's display pane; stored
// frames as PPM movies, X pixmaps and video files; the motion pictures;
// the self-contained captures of n frames; and the showing of stored
// frames at the frame rate.
//
// Slot arguments are checked against the tables' 5,400 slots and the frame
// store ("Slot out of bounds"); the native routines below them are not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"
#include "images/image.h"
#include "core/operations.h"
#include "toolkit/xlib.h"

namespace marlib {

using caldrakit::Value;

// wall-fixed (2^32), wall-fix (added so far) and wall-bad (true while the
// last count read was non-negative).
extern double wall_fixed;
extern double wall_fix;
extern bool wall_bad;

// The widened reading of one tick count: every change of the counter from
// non-negative to negative adds wall_fixed once.
double widen_wall_clock(std::int32_t ticks);
// widen_wall_clock(wall_clock()).
double read_wall_clock();
// Sleeps 10 ms slices until the wall clock has passed now + u microseconds
// (at least one slice).
void interruptible_usleep(double microseconds);

// The start-ups of the library: *meteor-height* and *meteor-width* are the
// native geometry.  The viewfinder form needs the application's display
// with a 24-bit TrueColor default visual ("Meteor can only handle 24-bit
// TRUECOLOR visuals" otherwise) and shows in its display pane.
void meteor_startup_with_viewfinder_in_pane(int height, int width, int n, bool uninterlaced);

// Stored frames as PPMs (a vector over first .. last - 1).
Value meteor_frames_to_ppm_movie(int first, int last);
Value meteor_code_frames_to_ppm_movie(int first, int last);

// X pixmaps of the default depth, made on the display pane, of a stored
// frame or of the motion between a slot and the next one.  The plural
// forms make last - first pixmaps; pixmap i of the motion form pairs slot
// first + min(i, last - first - 2) with the slot after it.
Pixmap meteor_frame_to_pixmap(int slot);
Pixmap meteor_motion_to_pixmap(int slot);
std::vector<Pixmap> meteor_frames_to_pixmaps(int first, int last);
std::vector<Pixmap> meteor_motion_to_pixmaps(int first, int last);

// The PPM of a client-side X image of height x width pixels (red, green,
// blue from bits 16-23, 8-15 and 0-7).
caldrakit::Ppm ximage_to_ppm(XImage* image, int height, int width);

// Shows slots first .. last - 1 in the viewfinder, sleeping one frame
// interval of *frame-rate* after each.
void meteor_show_frames(int first, int last);

// Slots first .. last - 1 as the frames of a video file; what
// call-with-video-output-file returns.
Value meteor_frames_to_video_file(int first, int last, const std::string& pathname, const std::string& type);

// A capture of n frames: the downsample factor 30 / *frame-rate* must be
// within 0.001 of an integer ("Frame rate does not yield an integral
// downsample factor"); start-up without viewfinder, `before`, every D-th
// frame into slots 0 .. n - 1, `after`, the frames converted, shutdown.
Value meteor_to_pnm_movie(const Value& before, const Value& after, int height, int width, int n,
                          bool uninterlaced);
void meteor_to_video_file(const Value& before, const Value& after, int height, int width, int n,
                          bool uninterlaced, const std::string& pathname, const std::string& type);
// The downsample factor of the captures for the current *frame-rate*.
int meteor_downsample_factor();

// The operations above, the start-ups, the mode switches, the setters of
// the thresholds and colour boxes and the driver's named constants in the
// console's table (grabber_console.cc).
void register_grabber_operations(caldrakit::Operations& ops);

}  // namespace marlib
