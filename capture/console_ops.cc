/*
 * Binds console operation names to the C++ functions for the frame store, video tracking, polygon
 * clean-up, distance costs and correspondence. Registration only fills the operation table; the
 * work happens when the console later calls a bound lambda. The lambdas take console values,
 * converted to plain types where the callee wants them, and hand back values. They reach two kinds
 * of shared state: the frame store, addressed by slot number, and the scale variables that the
 * cost functions divide by. Operations on slots therefore depend on what was stored before, while
 * the clean-up operations work on their arguments alone.
 */
#include "capture/console_ops.h"

#include <string>

#include "capture/correspondence.h"
#include "capture/frame_store.h"
#include "capture/grabber_library.h"
#include "capture/hack_tracker.h"
#include "capture/table_movies.h"
#include "capture/tracker.h"
#include "core/record.h"
#include "core/record_ops.h"
#include "images/image.h"
#include "models/drawing/model_ppm.h"
#include "models/parameters.h"
#include "stability/centroid.h"

namespace marlib {

namespace {

using caldrakit::OperationName;
using caldrakit::Operations;
using V = const Value&;

}  // namespace

// The names in braces list the arguments in call order and must stay in step with the lambda's
// parameters: two swapped arguments of the same type would still compile. A leading OperationName
// parameter is not one of the named arguments; it supplies the operation's name for error
// messages.
void register_capture_operations(Operations& ops) {
  // ---- The frame store without a device, the tables as movies, and the
  // tracking of video files and stored frames with the real-time tracker.
  ops.define("meteor-startup-offline", {"height", "width", "n", "uninterlaced?"},
             [](int height, int width, int n, bool uninterlaced) {
               meteor_startup_offline(height, width, n, uninterlaced ? 1 : 0);
             });
  ops.define("meteor-shutdown-offline", {}, [] { meteor_shutdown_offline(); });
  // Bound to a function rather than to a stored value, so a read sees the height of that moment. A
  // height of 0 reads as false, which lets a script test whether there is a size at all.
  ops.define_global("*meteor-height*", []() -> Value { return meteor_height ? Value(meteor_height) : caldrakit::kFalse; });
  ops.define_global("*meteor-width*", []() -> Value { return meteor_width ? Value(meteor_width) : caldrakit::kFalse; });
  ops.define("get-motion?", {"slot"}, [](int slot) {
    // The slot is passed as the one-element range from slot up to slot + 1, and is checked before
    // it is used to look anything up.
    meteor_check_slots(slot, slot + 1, false);
    return get_motion_p(slot);
  });
  // The tracker's colour code of an object of a slot (0 moving, 1 red, 2
  // green, 3 blue, 4 yellow), which the capture reads to name the objects.
  ops.define("get-object-colour", {"slot", "object"}, [](OperationName self, int slot, int object) {
    // The slot must be checked first, because the bound on the object in the next test is itself
    // read from that slot.
    meteor_check_slots(slot, slot + 1, false);
    // Objects count from 0, so with three objects in the slot 0, 1 and 2 pass and 3 raises the
    // error. A slot without objects rejects every index.
    if (object < 0 || object >= get_object_k(slot))
      caldrakit::runtime_error(self.upper, "Index is not in bounds: ~s", Value(object));
    return get_object_colour(slot, object);
  });
  ops.define("get-ellipse-movie", {"first", "last"}, [](int first, int last) { return get_ellipse_movie(first, last); });
  ops.define("get-polygon-movie", {"first", "last"}, [](int first, int last) { return get_polygon_movie(first, last); });
  ops.define("get-fudged-ellipse-movie", {"n"}, [](int n) { return get_fudged_ellipse_movie(n); });
  ops.define("get-fudged-polygon-movie", {"n"}, [](int n) { return get_fudged_polygon_movie(n); });
  ops.define("meteor-frame->ppm", {"slot"}, [](int slot) { return caldrakit::to_value(meteor_frame_to_ppm(slot)); });
  ops.define("meteor-code-frame->ppm", {"slot"},
             [](int slot) { return caldrakit::to_value(meteor_code_frame_to_ppm(slot)); });
  ops.define("meteor-ppm->frame!", {"slot", "ppm"},
             [](int slot, V ppm) { meteor_ppm_to_frame(slot, caldrakit::ppm_from_value(ppm)); });
  // The raw form receives the arguments unconverted, so the positions a[0] to a[13] below must
  // follow the order of these names. Inserting an argument means renumbering all the later ones
  // and changing both counts.
  ops.define_raw("meteor-track-video-file",
                 {"pathname", "type", "uninterlaced?", "keep-code?", "code-video?", "ellipses?", "polygons?", "hull?",
                  "shutdown?", "motion-threshold", "colour-mass", "colour-proximity", "motion-mass",
                  "motion-proximity"},
                 14, 14, [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   VideoTracking how;
                   // The flags are tested for truth only, so no type error can come from them; a
                   // number or a string counts as true.
                   how.uninterlaced = a[2].truthy();
                   how.keep_code = a[3].truthy();
                   how.code_video = a[4].truthy();
                   how.ellipses = a[5].truthy();
                   how.polygons = a[6].truthy();
                   how.hull = a[7].truthy();
                   how.shutdown = a[8].truthy();
                   // The conversions get the operation's name so that a wrong type can be reported
                   // under it.
                   how.motion_threshold = caldrakit::Arg<int>::from(a[9], op);
                   how.colour_mass = caldrakit::Arg<int>::from(a[10], op);
                   how.colour_proximity = caldrakit::Arg<int>::from(a[11], op);
                   how.motion_mass = caldrakit::Arg<int>::from(a[12], op);
                   how.motion_proximity = caldrakit::Arg<int>::from(a[13], op);
                   // The two strings are converted after the numbers, so a bad threshold is
                   // reported before a bad pathname.
                   return meteor_track_video_file(caldrakit::Arg<std::string>::from(a[0], op),
                                                  caldrakit::Arg<std::string>::from(a[1], op), how);
                 });
  // A video file played into the store and the tracker as the grabber
  // delivers frames to the Capture command (the off-line tracking above
  // keeps the odd row of each pair, the grabber the even one).
  ops.define_raw("meteor-capture-video-file",
                 {"pathname", "type", "slots", "hull?", "motion-threshold", "colour-mass", "colour-proximity",
                  "motion-mass", "motion-proximity"},
                 9, 9, [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   // Only the hull flag and the five numbers are set here. The other fields keep
                   // the defaults of VideoTracking, so changing those defaults changes this
                   // operation too.
                   VideoTracking how;
                   how.hull = a[3].truthy();
                   how.motion_threshold = caldrakit::Arg<int>::from(a[4], op);
                   how.colour_mass = caldrakit::Arg<int>::from(a[5], op);
                   how.colour_proximity = caldrakit::Arg<int>::from(a[6], op);
                   how.motion_mass = caldrakit::Arg<int>::from(a[7], op);
                   how.motion_proximity = caldrakit::Arg<int>::from(a[8], op);
                   // The slot count travels as a separate argument and is not part of the tracking
                   // settings.
                   return Value(meteor_capture_video_file(caldrakit::Arg<std::string>::from(a[0], op),
                                                          caldrakit::Arg<std::string>::from(a[1], op),
                                                          caldrakit::Arg<int>::from(a[2], op), how));
                 });
  // The order differs from the video operations: the motion threshold comes after the two colour
  // numbers here, and it is a double rather than an int.
  ops.define("meteor-hack-track!",
             {"first", "last", "output-first", "colour-mass", "colour-proximity", "motion-threshold", "motion-mass",
              "motion-proximity"},
             [](int first, int last, int output_first, int colour_mass, int colour_proximity, double motion_threshold,
                int motion_mass, int motion_proximity) {
               meteor_hack_track(first, last, output_first, colour_mass, colour_proximity, motion_threshold,
                                 motion_mass, motion_proximity);
             });

  // ---- A model drawn over the camera or colour-code image of a slot of the
  // frame store (or over a frame given as a ppm).
  ops.define("kinematic-model->ppm", {"code?", "frame", "polygons", "model"}, [](V code, V frame, V polygons, V model) {
    // A frame that is not a small integer is taken as an image already and passed on unchanged.
    // Otherwise it is a slot number, and the image is fetched from the store first.
    if (!frame.is_fixnum()) return kinematic_model_to_ppm(code, frame, polygons, model, current_switches());
    int slot = int(frame.fixnum_value());
    meteor_check_slots(slot, slot + 1, false);
    // The code flag picks which image of the slot is fetched, and is then also handed to the
    // drawing function below.
    Value image = caldrakit::to_value(code.truthy() ? meteor_code_frame_to_ppm(slot) : meteor_frame_to_ppm(slot));
    return kinematic_model_to_ppm(code, image, polygons, model, current_switches());
  });

  // ---- Polygon clean-up.
  ops.define("convex-hull-of-polygon-movie", {"movie"}, [](V m) { return convex_hull_of_polygon_movie(m); });
  // Takes one frame, a vector of polygons, and gives one hull per polygon, not a single hull
  // around them all.
  ops.define("convex-hull-of-polygons", {"polygons"}, [](V f) { return convex_hull_of_polygons(f); });
  ops.define("convex-hull-of-polygon", {"polygon"}, [](V p) { return convex_hull_of_polygon(p); });
  ops.define("merge-close-vertices", {"polygon", "length"},
             [](V p, double length) { return merge_close_vertices(p, length); });
  ops.define("merge-collinear-edges", {"polygon", "tolerance"},
             [](V p, double tolerance) { return merge_collinear_edges(p, tolerance); });

  // ---- Costs.
  ops.define("centroid", {"polygon"}, [](V p) { return centroid(p); });
  // Both angles and the result are in degrees.
  ops.define("separation", {"h1", "h2"}, [](double a, double b) { return separation(a, b); });
  ops.define("weighted-polygon-squared-distance", {"p1", "p2", "x-weight", "y-weight", "a-weight"},
             [](V a, V b, double wx, double wy, double wa) { return weighted_polygon_squared_distance(a, b, wx, wy, wa); });
  ops.define("weighted-ellipse-squared-distance",
             {"e1", "e2", "x-weight", "y-weight", "t-weight", "a-weight", "b-weight"},
             [](V a, V b, double wx, double wy, double wt, double wa, double wb) {
               return weighted_ellipse_squared_distance(a, b, wx, wy, wt, wa, wb);
             });
  // The weights are a vector in the order hue, x, y, orientation, a, b, the same order that
  // coloured-ellipse->vector uses for its elements.
  ops.define("weighted-coloured-ellipse-squared-distance", {"c1", "c2", "weights"},
             [](V a, V b, V w) { return weighted_coloured_ellipse_squared_distance(a, b, w); });
  // The differences are a vector of procedures, called with the matching elements of v1 and v2, so
  // this form can also measure elements that are not numbers.
  ops.define("weighted-squared-distance", {"v1", "v2", "weights", "scales", "differences"},
             [](V a, V b, V w, V s, V d) { return weighted_squared_distance(a, b, w, s, d); });

  // ---- Correspondence.
  ops.define("correspondence", {"movie", "fill", "cost", "threshold"},
             [](V m, int fill, V cost, double threshold) { return correspondence(m, fill, cost, threshold); });
  ops.define("polygon-correspondence", {"movie", "fill", "x-weight", "y-weight", "a-weight", "threshold"},
             [](V m, int fill, double wx, double wy, double wa, double threshold) {
               return polygon_correspondence(m, fill, wx, wy, wa, threshold);
             });
  ops.define("internal-correspondence",
             {"movie", "fill", "x-weight", "y-weight", "t-weight", "a-weight", "b-weight", "threshold"},
             [](V m, int fill, double wx, double wy, double wt, double wa, double wb, double threshold) {
               return internal_correspondence(m, fill, wx, wy, wt, wa, wb, threshold);
             });
  // The two movies run in parallel: the colour at a given frame and position belongs to the
  // ellipse at that same place.
  ops.define("colour-correspondence", {"ellipse-movie", "colour-movie", "fill", "weights", "threshold"},
             [](V e, V c, int fill, V w, double threshold) { return colour_correspondence(e, c, fill, w, threshold); });
  ops.define("chain", {"link"}, [](V l) { return chain(l); });
  ops.define("make-empty-link", {"data"}, [](V d) { return make_empty_link(d); });
  ops.define("coloured-ellipse->vector", {"coloured-ellipse"}, [](V c) { return coloured_ellipse_to_vector(c); });
  // The record types behind chain, make-empty-link and coloured-ellipse->vector get their own
  // operations, so scripts can build and take apart the values those three work with.
  caldrakit::define_record_operations(ops, link_record_type());
  caldrakit::define_record_operations(ops, coloured_ellipse_record_type());
  // Passes the address of the C++ variable, so the console name and the cost functions refer to
  // the same number. The cost functions read it at every evaluation.
  ops.define_variable("*max-x*", &max_x);
  ops.define_variable("*max-y*", &max_y);
  ops.define_variable("*max-t*", &max_t);
  ops.define_variable("*max-a*", &max_a);
  ops.define_variable("*max-b*", &max_b);
  ops.define_variable("*max-ap*", &max_ap);

  // ---- The grabber's operations.
  register_grabber_operations(ops);
}

}  // namespace marlib
