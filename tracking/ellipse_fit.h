// Ellipse target fitting: each object of a video is followed as an ellipse
// fitted, frame by frame, to the pixels of its target, either a colour (the
// pixels within a hue-dependent distance of the object's mean colour in the
// previous frame) or motion (the pixels near which the normal flow between
// the last two frames reaches 1).  The fit is a greedy coordinate descent
// over centre, orientation and semi-axes on a cost that rewards target
// pixels inside the ellipse, penalises the others, and pulls the centre
// towards every target pixel of the frame.
//
// The native half (namespace sde) holds one frame, one target setting and
// one ellipse at a time and does the pixel work; the library half passes
// ppm records and ellipse records in and out and runs the tracking loop.
#pragma once

#include "core/record.h"
#include "core/value.h"

namespace marlib {

namespace sde {

// Frees what was allocated, then allocates every plane, the target list and
// the weights for frames of rows x columns.  Failures are the native panics
// "allocation error 1 in set_height_width" to "... 16 ...".
void set_height_width(int rows, int columns);
// Stores a pixel; its grey becomes the previous grey.
void set_rgb(int row, int column, int red, int green, int blue);
// Normal flow magnitude between the previous and the current grey.
void compute_nfm();
void set_mu(int i, float value);  // "set_mu: i out of bound" unless 0..2
void set_distance(float d);
void set_cost_function(int f);  // 1 colour, 2 motion; else "Unrecognized cost function"
void c_set_ellipse(float x, float y, float theta, float r, float s);
float get_x();
float get_y();
float get_theta();
float get_r();
float get_s();
int get_red(int row, int column);
int get_green(int row, int column);
int get_blue(int row, int column);
int get_grey(int row, int column);
int get_previous_grey(int row, int column);
float get_nfm(int row, int column);
int get_blurred_tnfm(int row, int column);
float get_maximum_nfm();  // inside the current ellipse; minus infinity for none
void pre_fit1();
void pre_fit2();
float fit(float x, float y, float theta, float r, float s);
void step();
void free_all();
// True while storage is allocated.
bool allocated();

}  // namespace sde

#define MARLIB_TARGET_FIELDS(F, R) F(R, type, "type") F(R, mu, "mu")
CALDRA_DEFINE_RECORD(target, "target", MARLIB_TARGET_FIELDS)

// The library half.
void download_ppm(const caldrakit::Value& ppm);
void set_ellipse(const caldrakit::Value& ellipse);
caldrakit::Value target_rgb_pixels(const caldrakit::Value& ellipse);
void set_target(const caldrakit::Value& target);
caldrakit::Value create_target(const caldrakit::Value& ellipse, const caldrakit::Value& type);
caldrakit::Value step(const caldrakit::Value& ellipse, const caldrakit::Value& target);
caldrakit::Value grow(const caldrakit::Value& ellipse, const caldrakit::Value& type);
caldrakit::Value grow_star(const caldrakit::Value& ellipse, const caldrakit::Value& type);
// The ellipse movie of the initial ellipses followed through the video, one
// frame after the other; types is a list of the symbols RGB and NFM.
caldrakit::Value sde_track(const caldrakit::Value& ellipses, const caldrakit::Value& types,
                           const std::string& pathname, const std::string& format, bool verbose);
// White where no normal flow near a pixel reaches 1, black where it does.
caldrakit::Value blurred_tnfm_pbm();

}  // namespace marlib
