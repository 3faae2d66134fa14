#include "images/console_ops.h"

#include "core/globals.h"
#include "images/colour.h"
#include "images/filters.h"
#include "images/image.h"
#include "images/image_size.h"
#include "images/normal_flow.h"
#include "images/planes.h"
#include "images/pnm.h"
#include "images/smoothing.h"
#include "images/video_console_ops.h"

namespace caldrakit {

namespace {
using V = const Value&;
}

void register_image_operations(Operations& ops) {
  // Colour spaces.
  ops.define("rgb->hsv", {"rgb"}, [](V rgb) { return rgb_to_hsv(rgb); });
  ops.define("hsv->rgb", {"hsv"}, [](V hsv) { return hsv_to_rgb(hsv); });
  ops.define("rgb->cd", {"rgb"}, [](V rgb) { return rgb_to_cd(rgb); });

  // Records and files.
  ops.define("pnm?", {"x"}, [](V x) { return pnm_p(x); });
  ops.define("pbm?", {"x"}, [](V x) { return pbm_p(x); });
  ops.define("pgm?", {"x"}, [](V x) { return pgm_p(x); });
  ops.define("ppm?", {"x"}, [](V x) { return ppm_p(x); });
  ops.define("pnm-width", {"pnm"}, [](V x) { return pnm_width(x); });
  ops.define("pnm-height", {"pnm"}, [](V x) { return pnm_height(x); });
  ops.define("read-pnm", {"pathname"}, [](std::string pathname) { return to_value(read_pnm(pathname)); });
  ops.define("write-pnm", {"pnm", "pathname"}, [](V image, std::string pathname) { write_pnm(image, pathname); });

  // Pixel-wise operations, conversions and constant images.
  ops.define("ppm-hue", {"ppm"}, [](V x) { return ppm_hue(x); });
  ops.define("ppm-saturation", {"ppm"}, [](V x) { return ppm_saturation(x); });
  ops.define("ppm-value", {"ppm"}, [](V x) { return ppm_value(x); });
  ops.define("pbm-and", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_and(a, b); });
  ops.define("pbm-or", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_or(a, b); });
  ops.define("pbm-xor", {"pbm1", "pbm2"}, [](V a, V b) { return pbm_xor(a, b); });
  ops.define("pbm-not", {"pbm"}, [](V a) { return pbm_not(a); });
  ops.define("pgm-absolute-difference", {"pgm1", "pgm2"}, [](V a, V b) { return pgm_absolute_difference(a, b); });
  ops.define("empty-pnm?", {"pnm"}, [](V x) { return empty_pnm_p(x); });
  ops.define("pbm->pgm", {"pbm"}, [](V x) { return pbm_to_pgm(x); });
  ops.define("pgm->ppm", {"pgm"}, [](V x) { return pgm_to_ppm(x); });
  ops.define("pbm->ppm", {"pbm"}, [](V x) { return pbm_to_ppm(x); });
  ops.define("ppm->pgm", {"ppm"}, [](V x) { return ppm_to_pgm(x); });
  ops.define("pgm->pbm", {"pgm", "threshold"}, [](V x, V t) { return pgm_to_pbm(x, t); });
  ops.define("ppm->pbm", {"ppm", "threshold"}, [](V x, V t) { return ppm_to_pbm(x, t); });
  ops.define("pbm-constant", {"width", "height", "bit"}, [](V w, V h, V b) { return pbm_constant(w, h, b); });
  ops.define("pgm-constant", {"width", "height", "grey"}, [](V w, V h, V g) { return pgm_constant(w, h, g); });
  ops.define("ppm-constant", {"width", "height", "red", "green", "blue"},
             [](V w, V h, V r, V g, V b) { return ppm_constant(w, h, r, g, b); });
  ops.define("pbm-left-vertical-stripe", {"width", "height", "stripe-width"},
             [](V w, V h, V s) { return pbm_left_vertical_stripe(w, h, s); });
  ops.define("overlay-pbm-on-pnm", {"pbm", "pnm"}, [](V b, V i) { return overlay_pbm_on_pnm(b, i); });

  // Neighbourhood and geometric operations.
  ops.define("pgm-smooth", {"pgm", "n"}, [](V x, V n) { return pgm_smooth(x, n); });
  ops.define("pbm-bloat", {"pbm", "n"}, [](V x, V n) { return pbm_bloat(x, n); });
  ops.define("pnm-shift", {"pnm", "offset"}, [](V x, V o) { return pnm_shift(x, o); });
  ops.define("pnm-copy", {"pnm"}, [](V x) { return pnm_copy(x); });
  ops.define("pnm-black-window", {"pnm", "p1", "p2"}, [](V x, V a, V b) { return pnm_black_window(x, a, b); });
  ops.define("pnm-white-window", {"pnm", "p1", "p2"}, [](V x, V a, V b) { return pnm_white_window(x, a, b); });
  ops.define("points->pbm-of-size", {"points", "height", "width"},
             [](V p, V h, V w) { return points_to_pbm_of_size(p, h, w); });
  ops.define("pbm-ppm-and", {"pbm", "ppm"}, [](V b, V i) { return pbm_ppm_and(b, i); });
  ops.define("pnm-rotate", {"pnm"}, [](V x) { return pnm_rotate(x); });
  ops.define("pnm-flip", {"pnm"}, [](V x) { return pnm_flip(x); });

  // Smoothing and derivative filters.
  ops.define("pgm->image", {"pgm"}, [](V x) { return pgm_to_image(x); });
  ops.define("image->pgm", {"image"}, [](V x) { return image_to_pgm(x); });
  ops.define("image-filter-x", {"image", "kernel"}, [](V x, V k) { return image_filter_x(x, k); });
  ops.define("image-filter-y", {"image", "kernel"}, [](V x, V k) { return image_filter_y(x, k); });
  ops.define("image-diff-x", {"image"}, [](V x) { return image_diff_x(x); });
  ops.define("image-diff-y", {"image"}, [](V x) { return image_diff_y(x); });
  ops.define("smooth-image", {"image", "sigma"}, [](V x, V s) { return smooth_image(x, s); });
  ops.define("pgm-gaussian-smooth", {"pgm", "sigma"}, [](V x, V s) { return pgm_gaussian_smooth(x, s); });

  // Normal flow and proximity clustering.
  ops.define("normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "n", "scale"},
             [](V a, V b, V g, V n, V s) { return marlib::normal_flow_magnitude(a, b, g, n, s); });
  ops.define("threshold-normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "n", "flow-threshold"},
             [](V a, V b, V g, V n, V t) { return marlib::threshold_normal_flow_magnitude(a, b, g, n, t); });
  ops.define("pbm-proximity-clusterer", {"pbm", "radius"},
             [](V b, V r) { return marlib::pbm_proximity_clusterer(b, r); });

  // Video ports and video files.
  register_video_operations(ops);

  // The colour scales and the image size.
  ops.define_global("*max-red*", [] { return Value(max_red); });
  ops.define_global("*max-green*", [] { return Value(max_green); });
  ops.define_global("*max-blue*", [] { return Value(max_blue); });
  ops.define_global("*max-grey*", [] { return Value(max_grey); });
  ops.define_global("*max-hue*", [] { return Value(max_hue); });
  ops.define_global("*max-saturation*", [] { return Value(max_saturation); });
  ops.define_global("*max-value*", [] { return Value(max_value); });
  ops.define_variable("*width*", &marlib::width);
  ops.define_variable("*height*", &marlib::height);
}

}  // namespace caldrakit
