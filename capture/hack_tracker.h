// The off-line full-resolution tracker over frames already in the frame
// store: every pixel is classified in floating point with the tracker's
// colour boxes, moving pixels are found against the slot before, pixels are
// grouped within disc-shaped windows, each object gets an ellipse in the
// result tables at its source slot, and a picture of the classification is
// painted into a destination slot (red, green, blue and yellow objects in
// their pure colours, moving ones black, the rest white).  A slot without
// motion of its own reuses the moving pixels of the last slot that had some.
//
// Slots are read and written through the frame store's row mapping, so in
// uninterlaced mode a full-resolution row pair shares one stored row.  This
// tracker makes its working arrays afresh for every slot; it is meant for
// stored frames, not for the frame signal.
#pragma once

#include <cstdint>
#include <vector>

namespace marlib {

// State of a run: its first source slot, and the motion map (height x width,
// 0/1) of the last slot that had a moving object of its own, valid once
// meteor_last_moving_valid is 1.
extern int meteor_first_frame;
extern std::int32_t** meteor_last_moving;
extern int meteor_last_moving_valid;

// Begins a run at source slot `first` (no motion is looked for in it).
void meteor_start_hack_track(int first);
// Classifies source slot s, writes its objects' ellipses at slot s and
// paints destination slot d.  More than 20 objects stop the process with
// "Too many objects" before anything is painted or written.
void meteor_hack_track_step(int s, int d, int colour_mass, int colour_proximity, float motion_threshold,
                            int motion_mass, int motion_proximity);
// Ends the run.
void meteor_finish_hack_track();

// The half-widths of the disc window of radius r: entry k is
// rint(sqrt(r^2 - k^2)) for k = 0 .. r.
std::vector<int> meteor_disc_offsets(int r);

// `meteor-hack-track!`: a run over source slots first .. last - 1, painting
// output-first onwards.  The slots must lie in the frame store and below the
// tables' 5,400 slots, else the library panic "Slot out of bounds".
void meteor_hack_track(int first, int last, int output_first, int colour_mass, int colour_proximity,
                       double motion_threshold, int motion_mass, int motion_proximity);

}  // namespace marlib
