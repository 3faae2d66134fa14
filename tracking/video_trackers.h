// Off-line trackers of stored video files ("Jpeg" or "Mpeg1"): each turns
// a video into an ellipse movie, a vector with one element per frame, each
// the list of the ellipses of the objects found in that frame, in no fixed
// object order.
//
//   hst       objects by hue histograms of the coloured pixels, and motion
//   cpt       objects by chromaticity clusters of the pixels that differ
//             from a background colour model or move
//   cpt_hue   cpt, with the hue of every object, written to a "colour" file
//   hack_track, chmt, rfbt
//             drivers of native trackers that fill the tracker's result
//             tables, read back as ellipses
//
// The first three share one frame loop, `track`, which hands every frame
// to a frame processor with the two values the processor returned for the
// previous frame, and can write the frames as the processor painted them
// to a "-tracked" video: the input pathname without its extension, then
// "-tracked", with the format as extension ("clip.Jpeg" -> "clip-tracked.Jpeg").
//
// While the application window exists, hst, cpt and cpt_hue show
// "Frame i out of n (p%)" in its message pane before every frame; without
// it they print nothing of their own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/value.h"
#include "images/image.h"

namespace marlib {

using caldrakit::Pgm;
using caldrakit::Ppm;
using caldrakit::Value;

// ---------------------------------------------------------------------------
// The frame loop.

// What a processor returns for a frame: the frame's grey image (the
// previous frame of the next call), the frame's objects, and the value
// carried to the next call.
struct FrameResult {
  std::optional<Pgm> grey;
  Value objects;
  Value carried;
};
// (frame, previous grey frame or none, carried value or #F); the frame may
// be painted in place.
using FrameProcessor = std::function<FrameResult(Ppm& frame, const std::optional<Pgm>& previous, const Value& carried)>;

// The vector of every frame's objects in frame order, except that element 0
// is the first carried value seen after a previous frame (the moving
// objects of the second frame, or of the first later frame that had some)
// followed by frame 0's own objects.  A video of fewer than two frames
// gives the empty vector.  With write the frames, as the processor left
// them, go to the tracked video, declared to hold 5,000 frames; an "Mpeg1"
// output keeps only those, and a cut says so on standard error.
Value track(const std::string& pathname, const std::string& format, bool write, const FrameProcessor& processor);
// The tracked-video pathname of an input.
std::string tracked_video_pathname(const std::string& pathname, const std::string& format);

// ---------------------------------------------------------------------------
// hst.

struct HstParameters {
  double saturation_threshold = 0;  // per cent, strict
  double value_threshold = 0;       // per cent, strict
  int hue_bin_width = 1;
  int minimum_count = 1;    // least members of a hue bin, of a hue class and of a colour region
  int hue_separation = 0;   // merge distance of hue clusters and width of a hue class
  int colour_proximity = 0;
  double flow_gradient_threshold = 0;
  int flow_smoothing = 0;
  double flow_threshold = 0;
  double initial_maximum = 0;  // of the older normal flow
  int least_motion_points = 1;
  int motion_proximity = 0;
  bool write = false;  // paint the frames (and write the tracked video)
  bool old = false;    // the older normal flow; moving objects not carried over
};

// Returns (grey, ellipses, the latest moving objects' ellipses).
FrameResult hst_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const Value& carried,
                              const HstParameters& p);
Value hst(const std::string& pathname, const std::string& format, const HstParameters& p);

// ---------------------------------------------------------------------------
// cpt and cpt_hue.

struct CptParameters {
  double foreground_distance = 0;  // least chromaticity distance from every background mean
  int minimum_count = 1;           // least members of a chromaticity bin and of a region
  int proximity = 0;
  double flow_gradient_threshold = 0;
  int flow_smoothing = 0;
  double flow_threshold = 0;
  Value r_bin_width = Value(1);
  Value g_bin_width = Value(1);
  Value cd_threshold = Value(0);  // merge distance of clusters and width of a chromaticity class
  bool write = false;
  bool strip = false;  // leave out the 16 leftmost columns
  Value background_means = Value::nil();  // list of chromaticities
};

// Returns (grey, ellipses, ()).
FrameResult cpt_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const CptParameters& p);
// Returns (grey, coloured-ellipse records, ()): each region's hue is the
// circular mean of its points' hues, read after painting.
FrameResult cpt_hue_process_frame(Ppm& frame, const std::optional<Pgm>& previous, const CptParameters& p);
Value cpt(const std::string& pathname, const std::string& format, const CptParameters& p);
// Writes the vector of every frame's hue list to the input pathname with
// the extension "colour" and returns the ellipse movie.
Value cpt_hue(const std::string& pathname, const std::string& format, const CptParameters& p);

// ---------------------------------------------------------------------------
// Drivers of the native trackers.

// The full-resolution off-line tracker over all frames of the video, loaded
// into slots 0 .. n - 1 of an off-line frame store of 2n slots and painted
// into slots n .. 2n - 1, which become the tracked video with write.  A
// video longer than the tables' 5,400 slots stops with "Video file has more
// than 5400 frames", one without frames with "Video file has no frames",
// before anything is allocated or written.
Value hack_track(const std::string& pathname, const std::string& format, int colour_mass, int colour_proximity,
                 double motion_threshold, int motion_mass, int motion_proximity, bool write);

// The hue-histogram and motion tracker and the template tracker over the
// video (its pathname with the format as extension), their results read
// from the tables for the frames they processed.  chmt takes the exclusion
// radius and the excluded chromaticities (a list of #(r g)) on the scale 0
// to 255 and hands them on as fractions of 255; both square the motion
// threshold.  A malformed excluded chromaticity is the run-time error of a
// bad vector index or number.
Value chmt(const std::string& pathname, const std::string& format, double exclusion_radius, int hue_bin_width,
           int colour_mass, int hue_merge_distance, int colour_proximity, double motion_threshold, int motion_mass,
           int motion_proximity, bool write, bool strip, const Value& excluded);
struct RfbtArguments {
  int radius1 = 0, radius2 = 0, radius3 = 0, step = 1;
  double jump_threshold = 0, template_memory = 0;
  int colour_mass = 1, colour_proximity = 0;
  double motion_threshold = 0;
  int motion_mass = 1, motion_proximity = 0;
  int unused[4] = {0, 0, 0, 0};
  bool write = false;
};
Value rfbt(const std::string& pathname, const std::string& format, const RfbtArguments& a);

// ---------------------------------------------------------------------------
// The value edge: the processors on image records (a painted frame's planes
// are stored back into its record) returning the list (grey objects
// carried), and the trackers' argument lists as the console gives them.

Value hst_process_frame(const Value& frame, const Value& previous, const Value& carried, std::span<const Value> args);
Value cpt_process_frame(const Value& frame, const Value& previous, std::span<const Value> args, bool hue);
HstParameters hst_parameters(std::span<const Value> args, const char* op);  // arguments 3 to 16 of hst
CptParameters cpt_parameters(std::span<const Value> args, const char* op);  // arguments 3 to 14 of cpt

}  // namespace marlib
