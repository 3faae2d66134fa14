// The hue-histogram and motion tracker over video files.
//
// Every frame of the video is split into colour objects and motion
// objects.  Colours are learned per frame: the hues of the candidate
// pixels (all pixels, less an optional strip of the 16 leftmost columns
// and the pixels near excluded chromaticities) are binned, bins with at
// least the colour mass of pixels become clusters, clusters whose circular
// mean hues lie less than the merge distance apart are merged, and every
// candidate takes the nearest cluster hue.  Pixels of one cluster hue that
// lie within the colour proximity radius of each other form an object when
// they are at least the colour mass.  Moving pixels (squared colour change
// since the previous frame above the threshold) are grouped the same way;
// a frame without a moving region after motion was seen reuses the last
// motion mask that held one.  Each object's ellipse (mean, orientation and
// semi-axes sqrt(2 lambda) of its pixel covariance) goes into the tracker
// result tables at the frame's slot, colour objects first; gfirst_frame and
// glast_frame get the first and last frame with a moving region of its own.
//
// Progress and the processor milliseconds of every stage go to standard
// output:
//   Getting frame 3 - 1
//   Histogram clusterer - 0
//   Motion detection - 0
//   Colour proximity clusterer - 2
//   Motion proximity clusterer - 1
//   Computing ellipses - 0
// (the motion line carries " can't conjure", " conjuring" and " failed"
// before its time when it has to).
//
// An annotated video can be written beside: moving pixels black, colour
// candidates in their cluster hue at full saturation, the rest white.
//
// The video is checked before anything is written: one longer than the
// tables' 5,400 slots stops with "Too many frames", one whose frames differ
// in size with "Frames differ in size" (native panics, status 1).  Every
// plane is made once per call; no frame allocates.
#pragma once

namespace marlib {

struct ChmtParameters {
  double exclusion_radius = 0;  // chromaticity units 0..1
  int hue_bin_width = 1;        // degrees, at least 1
  int colour_mass = 1;          // least pixels of a hue bin and of a colour object
  int hue_merge_distance = 0;   // degrees
  int colour_proximity = 0;     // pixels
  int squared_motion_threshold = 0;
  int motion_mass = 1;
  int motion_proximity = 0;
  int write = 0;  // 1: the annotated video
  int strip = 0;  // 1: columns 0..15 are never colour candidates
  int excluded = 0;
  const double* excluded_red = nullptr;    // chromaticities 0..1
  const double* excluded_green = nullptr;
};

// The tracker's entry: arguments in their native order.  Returns the number
// of frames processed; the tables hold frames 0 to that number - 1.
int chmt(const char* input, const char* output, int type, double exclusion_radius, int hue_bin_width,
         int colour_mass, int hue_merge_distance, int colour_proximity, int squared_motion_threshold,
         int motion_mass, int motion_proximity, int write, int strip, int excluded, const double* excluded_red,
         const double* excluded_green);
int chmt(const char* input, const char* output, int type, const ChmtParameters& parameters);

// The full-saturation, full-value colour of hue h (degrees 0..359) as the
// annotated video shows it.
struct ChmtRgb {
  int red, green, blue;
};
ChmtRgb chmt_hue_colour(int hue);
// The hue (0..359) the tracker gives a pixel.
int chmt_pixel_hue(int red, int green, int blue);

}  // namespace marlib
