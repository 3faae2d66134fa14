/*
 * Publishes the ellipse fitting and active contour functions as named console operations. Each
 * entry pairs a name and its argument names with a small lambda that passes the arguments straight
 * on, so checks and state live in the functions called. Operations that set something leave it in
 * the trackers' globals for later operations to use.
 */
#include "tracking/fitting_console_ops.h"

#include <string>

#include "tracking/ellipse_fit.h"
#include "tracking/snake.h"

namespace marlib {

namespace {
using caldrakit::Operations;
using V = const caldrakit::Value&;
}  // namespace

// The argument names stand in the same order as the lambda's parameters; keep both in step when
// changing either.
void register_fitting_operations(Operations& ops) {
  // ---- Ellipse target fitting.
  ops.define("download-ppm!", {"ppm"}, [](V ppm) { download_ppm(ppm); });
  ops.define("set-ellipse!", {"ellipse"}, [](V e) { set_ellipse(e); });
  ops.define("target-rgb-pixels", {"ellipse"}, [](V e) { return target_rgb_pixels(e); });
  ops.define("set-target!", {"target"}, [](V t) { set_target(t); });
  ops.define("create-target", {"ellipse", "type"}, [](V e, V type) { return create_target(e, type); });
  ops.define("step", {"ellipse", "target"}, [](V e, V t) { return step(e, t); });
  ops.define("grow", {"ellipse", "type"}, [](V e, V type) { return grow(e, type); });
  ops.define("grow*", {"ellipse", "type"}, [](V e, V type) { return grow_star(e, type); });
  ops.define("sde:track", {"ellipses", "types", "pathname", "format", "verbose?"},
             [](V ellipses, V types, std::string pathname, std::string format, bool verbose) {
               return sde_track(ellipses, types, pathname, format, verbose);
             });
  ops.define("blurred-tnfm-pbm", {}, [] { return blurred_tnfm_pbm(); });

  // ---- Active contours.
  ops.define("set-pgm!", {"pgm"}, [](V pgm) { set_pgm(pgm); });
  // Stores the points that get-contour and open-step work on; their own contour argument does not
  // replace them.
  ops.define("pass-contour!", {"contour"}, [](V c) { pass_contour(c); });
  ops.define("get-contour", {"contour"}, [](V c) { return get_contour(c); });
  ops.define("contour-length", {"contour"}, [](V c) { return contour_length(c); });
  // Needs set-pgm! and pass-contour! first, and moves the stored contour.
  ops.define("open-step", {"pgm", "w", "contour", "alpha", "beta", "gamma", "delta", "length"},
             [](V pgm, int w, V c, double a, double b, double g, double d, double l) {
               return open_step(pgm, w, c, a, b, g, d, l);
             });
  // Stores its own image and contour and frees both at the end, so open-step needs them set again
  // afterwards.
  ops.define("open-snake", {"pgm", "w", "contour", "alpha", "beta", "gamma", "delta", "length"},
             [](V pgm, int w, V c, double a, double b, double g, double d, double l) {
               return open_snake(pgm, w, c, a, b, g, d, l);
             });
  ops.define("closed-snake", {"pgm", "w", "contour", "alpha", "beta", "gamma", "delta", "length"},
             [](V pgm, int w, V c, double a, double b, double g, double d, double l) {
               return closed_snake(pgm, w, c, a, b, g, d, l);
             });
}

}  // namespace marlib
