// The template tracker over video files, its template search, and the
// finder of a video's first and last frames with motion.
//
// `rfbt` looks for objects on the second frame of a video: red regions
// (hue from 338 through 8 degrees at saturation 0.4 or more) become masked
// colour templates, moving regions become Gaussian windows.  From the third
// frame on a template is searched for around its predicted position
// (constant acceleration; when the search score jumps, constant velocity;
// when it still jumps, no motion), then blended into the frame it was found
// in, and its mask refreshed where enough motion lies under it.  A window
// re-estimates its mean and covariance from the moving pixels within its
// Mahalanobis gate, when they are dense enough.  Every frame's objects go
// into the tracker result tables as ellipses, red regions first; a line per
// object and frame goes to standard output:
//   frame 1, template:  "%3d %d %4d %4d %3d %3d"  frame, object, x, y, w, h
//   frame 1, window:    "%3d %d %4.0f %4.0f"      frame, object, centre
//   later, template:    frame, object, x, y, w, h, velocity, acceleration,
//                       score, score difference, score jump, the stage
//                       reached and the stage of the best match ("acc",
//                       "vel", "pos", "non"), "*" when the jump stayed high
//   later, window:      frame, object, centre, 2 sqrt(lambda) of both
//                       axes, velocity, acceleration
// with an empty line after each frame's objects.  An annotated video can be
// written beside: the frame, template pixels red, template boxes and moving
// pixels white.
//
// The video is checked before anything is written: one longer than the
// tables' 5,400 slots stops with "Too many frames", one whose frames differ
// in size with "Frames differ in size" (native panics, status 1).  Every
// plane is made once per call; no frame allocates.
#pragma once

#include <cstdint>

namespace marlib {

// The arguments in their native order; the four after the motion
// proximity are not used.  Returns the number of frames read.
int rfbt(const char* input, const char* output, int type, int radius1, int radius2, int radius3, int step,
         double jump_threshold, double alpha, int colour_mass, int colour_proximity, int squared_motion_threshold,
         int motion_mass, int motion_proximity, int unused1, int unused2, int unused3, int unused4, int write);

// Slides the masked template (template_width x template_height cells,
// every step-th row and column sampled) over the top-left positions within
// `radius` of (centre_x, centre_y), rows outermost, and keeps the position
// whose mean squared colour difference over the counted cells is strictly
// below best_score: out_x, out_y, best_score and out_stage (:= stage) are
// written then.  Cells outside the image are not counted.
void convolve(int centre_x, int centre_y, int radius, int stage, int image_width, int image_height,
              int template_width, int template_height, int step, float* const* template_red,
              float* const* template_green, float* const* template_blue, std::int32_t* const* template_mask,
              float* const* image_red, float* const* image_green, float* const* image_blue, int* out_x, int* out_y,
              float* best_score, int* out_stage);

// Sets gfirst_frame and glast_frame to the first and last frames of the
// video with a moving region of their own (the motion threshold is squared
// here), motion found as the hue-histogram tracker finds it.  Prints
// nothing; any length of video.
void compute_autoclip_amount(const char* input, int type, int motion_threshold, int motion_mass,
                             int motion_proximity);

}  // namespace marlib
