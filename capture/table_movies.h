// The tracker's result tables read back as movies, stored frames and code
// frames as PPM images, PPM images put into slots, and the off-line
// tracking of a whole video file.
//
// Ranges of slots are half-open (first .. last - 1): frame k of a movie is
// slot first + k.  Slots outside the tables (and, for stored frames, the
// frame store) are the library panic "Slot out of bounds".  Polygon movies are vectors over frames of vectors over
// the slot's objects of polygons (vectors of #(x y)); ellipse movies are
// vectors over frames of lists of ellipse records.
#pragma once

#include <cstdint>
#include <string>

#include "core/value.h"
#include "images/image.h"

namespace marlib {

using caldrakit::Value;

bool get_motion_p(int slot);
Value get_ellipse_movie(int first, int last);
Value get_polygon_movie(int first, int last);
// Frames 0 .. n - 1, frame 0 read from slot 1 (the first slot tracked in a
// run looks for no motion).
Value get_fudged_ellipse_movie(int n);
Value get_fudged_polygon_movie(int n);

// The stored frame or the code frame's colours as a meteor_height x
// meteor_width PPM (raw, maxval 255); an uninterlaced slot shows every
// stored row twice.
caldrakit::Ppm meteor_frame_to_ppm(int slot);
caldrakit::Ppm meteor_code_frame_to_ppm(int slot);
// Stores a PPM of the store's size into the slot, row-major (in
// uninterlaced mode the odd row of each pair is what stays); another size
// is the panic "Wrong height or width".
void meteor_ppm_to_frame(int slot, const caldrakit::Ppm& ppm);

struct VideoTracking {
  bool uninterlaced = true, keep_code = false, code_video = false;
  bool ellipses = true, polygons = true, hull = true, shutdown = true;
  int motion_threshold = 24, colour_mass = 60, colour_proximity = 4, motion_mass = 200, motion_proximity = 8;
};
// Tracks every frame of a video file off line into slots 0 .. n - 1 and
// returns the list (ellipse movie or #F, polygon movie or #F), the fudged
// movies of the n slots.  With code_video the code frames are written as a
// video file of the same type beside it ("clip.Jpeg" -> "clip-code.Jpeg",
// "clip" -> "clip-code").  A video longer than the tables' 5,400 slots is
// refused before the start-up with the panic "Video file has more than
// 5400 frames", one without frames with "Video file has no frames".
Value meteor_track_video_file(const std::string& pathname, const std::string& type, const VideoTracking& how);
// Plays a video file into the frame store and the tracker as the grabber
// hands captured frames to them while the Capture command waits: slots
// 0 .. slots - 1, frame k of the video in slot k and, after the video's
// end, its last frame held still (as the simulated grabber holds it); each
// frame stored (uninterlaced) and tracked into hull polygons (`how.hull`)
// with the code frame kept and the thresholds of `how`.  The store and the
// tables stay for the library's readers (get-motion?, get-polygon-movie,
// the frames as PPMs).  Returns the number of frames of the video.  A video
// without frames is the panic "Video file has no frames"; slots outside 1
// to 5,400 the panic "Slot out of bounds".
int meteor_capture_video_file(const std::string& pathname, const std::string& type, int slots,
                              const VideoTracking& how);
// Stores one frame as the device delivers it (height x width pixels of
// blue, green, red and a zero byte) into slot `slot` of the frame store and
// tracks it there as the frame handler does while the Capture command
// waits: uninterlaced, the code frame kept, polygons and no ellipses, hull
// polygons (`how.hull`) under the thresholds of `how`.  Needs the off-line
// start-up (meteor_startup_offline) for frames of that size.
void meteor_capture_frame(const std::uint8_t* frame, int slot, int height, int width, const VideoTracking& how);
// The Capture command's tracking: hull polygons under the thresholds in
// force.
VideoTracking capture_tracking();
// The name of the code video of a pathname.
std::string code_video_pathname(const std::string& pathname);

}  // namespace marlib
