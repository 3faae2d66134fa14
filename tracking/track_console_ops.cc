/*
 * Binds console operation names to the C++ colour statistics and video trackers. Each entry gives
 * a name, its argument names and a lambda that converts the arguments and calls the worker.
 * Entries made with define take typed lambda parameters, while those made with define_raw receive
 * a span of values and index it by position, so their name lists, argument counts and indices have
 * to change together. The track entry goes the other way: it wraps a console procedure as a frame
 * processor, turning frames into records for it and its answer back into a FrameResult.
 */
#include "tracking/track_console_ops.h"

#include <optional>
#include <string>

#include "core/list_accessors.h"
#include "images/image.h"
#include "tracking/colour_stats.h"
#include "tracking/video_trackers.h"

namespace marlib {

namespace {
using caldrakit::Arg;
using caldrakit::OperationName;
using caldrakit::Operations;
using V = const Value&;

// Converts one argument of a raw entry to a string; op is the operation name handed to the
// conversion for its error report.
std::string string_arg(V v, const char* op) { return Arg<std::string>::from(v, op); }
}  // namespace

// Adds the operations to the table it is given and keeps nothing else: the lambdas capture no
// local of this function, so the name vectors below may go when it returns.
void register_track_operations(Operations& ops) {
  // ---- Colour statistics.
  ops.define("hue-mu", {"hues"}, [](V hues) { return hue_mu(hues); });
  ops.define("mu", {"vectors"}, [](V v) { return mu(v); });
  ops.define("sigma", {"vectors"}, [](V v) { return sigma(v); });
  ops.define("points->ellipse", {"points"}, [](V p) { return points_to_ellipse(p); });
  ops.define("pixel->rgb", {"pixel"}, [](V p) { return pixel_to_rgb(p); });
  ops.define("pixel->cd", {"pixel"}, [](V p) { return pixel_to_cd(p); });
  // A leading OperationName parameter is not a console argument: two names are listed for three
  // lambda parameters. It lets the body name the operation in its own errors.
  ops.define("subsample-vector", {"vector", "k"}, [](OperationName self, V v, std::int64_t k) {
    // A step of zero or less is refused here, before subsample_vector sees it; 1 is the smallest
    // step let through.
    if (k <= 0) caldrakit::runtime_error(self.upper, "Step is not positive: ~s", Value(k));
    return subsample_vector(v, k);
  });
  ops.define("pixels-with-similar-hue", {"hue", "prototypes", "pixels", "threshold"},
             [](V h, V p, V x, V t) { return pixels_with_similar_hue(h, p, x, t); });
  // Takes its three settings as machine integers, whereas the two histogram clusterers after it
  // pass theirs on as console values.
  ops.define("c-histogram-clusterer", {"hues", "bin-width", "minimum", "separation"},
             [](V h, int w, int m, int s) { return c_histogram_clusterer(h, w, m, s); });
  ops.define("hue-histogram-clusterer", {"hues", "bin-width", "minimum", "threshold"},
             [](V h, V w, V m, V t) { return hue_histogram_clusterer(h, w, m, t); });
  ops.define("cd-histogram-clusterer", {"cds", "r-bin-width", "g-bin-width", "minimum", "threshold"},
             [](V c, V rw, V gw, V m, V t) { return cd_histogram_clusterer(c, rw, gw, m, t); });
  ops.define("distance-clusterer", {"prototypes", "pixels"}, [](V p, V x) { return distance_clusterer(p, x); });
  // The frame arrives as a ppm record and is unpacked here, since the worker takes the C++ image;
  // hand and object below do the same.
  ops.define("background", {"ppm", "skip?"},
             [](V ppm, bool skip) { return background(caldrakit::ppm_from_value(ppm), skip); });
  ops.define("hand", {"means", "threshold", "ppm", "skip?"},
             [](V m, V t, V ppm, bool skip) { return hand(m, t, caldrakit::ppm_from_value(ppm), skip); });
  ops.define("object", {"means", "threshold", "ppm", "skip?"},
             [](V m, V t, V ppm, bool skip) { return object(m, t, caldrakit::ppm_from_value(ppm), skip); });
  ops.define("old-normal-flow-magnitude", {"pgm1", "pgm2", "gradient-threshold", "smoothing", "initial-maximum"},
             [](V a, V b, V g, V s, V m) { return old_normal_flow_magnitude(a, b, g, s, m); });

  // ---- The frame loop over a processor of the console: (frame A B) to the
  // list (A' objects B'), the frame a ppm record that the processor may
  // paint, A the previous frame's grey image (a pgm, or #F).
  ops.define("track", {"pathname", "format", "write?", "processor"},
             [](OperationName self, std::string pathname, std::string format, bool write,
                caldrakit::ProcedureArg processor) {
               // The processor is captured by reference, which holds because track runs its whole
               // loop before it returns.
               return track(pathname, format, write,
                            [&processor, self](caldrakit::Ppm& frame, const std::optional<caldrakit::Pgm>& previous,
                                         const Value& carried) {
                              // The record is kept in a variable because the processor may paint
                              // it in place, and the painting is read back from the same record
                              // below.
                              Value image = caldrakit::to_value(frame);
                              // The first frame has no previous image, so the procedure gets #F
                              // there, and also #F as the carried value, which is what track
                              // starts with.
                              Value r = processor({image, previous ? caldrakit::to_value(*previous) : caldrakit::kFalse,
                                                   carried});
                              // The shape is checked before any element is taken, and list_p comes
                              // first so that length is asked only of a list. An answer such as (A
                              // objects) with two elements stops the run with an error.
                              if (!caldrakit::list_p(r) || caldrakit::length(r) != 3)
                                caldrakit::runtime_error(self.upper, "Argument is not a LIST of three values: ~s", r);
                              // Brings the painting back into the C++ frame. track writes that
                              // frame to the tracked video after this call returns, so without
                              // this step the video would show the unpainted picture.
                              frame = caldrakit::ppm_from_value(image);
                              FrameResult out;
                              Value grey = caldrakit::list_ref(r, 0);
                              // An answer of #F leaves grey empty, and the next frame is then
                              // processed as if it had no previous one.
                              if (grey.truthy()) out.grey = caldrakit::pgm_from_value(grey);
                              out.objects = caldrakit::list_ref(r, 1);
                              out.carried = caldrakit::list_ref(r, 2);
                              return out;
                            });
             });

  // ---- Frame processors and trackers.
  const std::vector<std::string> hst_names = {
      "saturation-threshold", "value-threshold", "hue-bin-width", "minimum-count", "hue-separation",
      "colour-proximity", "flow-gradient-threshold", "flow-smoothing", "flow-threshold", "initial-maximum",
      "least-motion-points", "motion-proximity", "write?", "old?"};
  // The order is a contract with cpt_parameters, which reads these twelve by index from 0 to 11;
  // the list above has the same bond with hst_parameters and its fourteen. A name moved here
  // without its index there would mislabel an argument.
  const std::vector<std::string> cpt_names = {
      "foreground-distance", "minimum-count", "proximity", "flow-gradient-threshold", "flow-smoothing",
      "flow-threshold", "r-bin-width", "g-bin-width", "cd-threshold", "write?", "strip?", "background-means"};
  // Puts an entry's own leading arguments before the shared names. front is taken by value, so the
  // insertion grows a private copy and the shared list stays whole for the next entry.
  auto with = [](std::vector<std::string> front, const std::vector<std::string>& rest) {
    front.insert(front.end(), rest.begin(), rest.end());
    return front;
  };
  // Exactly 17 arguments: 3 leading ones and the 14 shared settings. subspan(3) drops the leading
  // ones, so that index 0 is again the saturation threshold.
  ops.define_raw("hst-process-frame", with({"frame", "previous", "carried"}, hst_names), 17, 17,
                 [](std::span<const Value> a) { return hst_process_frame(a[0], a[1], a[2], a.subspan(3)); });
  // Exactly 14 arguments, 2 leading and 12 shared. No carried value is taken, and the last
  // argument picks the variant without hues; the next entry differs in that flag alone.
  ops.define_raw("cpt-process-frame", with({"frame", "previous"}, cpt_names), 14, 14,
                 [](std::span<const Value> a) { return cpt_process_frame(a[0], a[1], a.subspan(2), false); });
  ops.define_raw("cpt-hue-process-frame", with({"frame", "previous"}, cpt_names), 14, 14,
                 [](std::span<const Value> a) { return cpt_process_frame(a[0], a[1], a.subspan(2), true); });
  // The whole-video form: pathname and format replace the frame arguments, which makes 2 + 14 =
  // 16.
  ops.define_raw("hst", with({"pathname", "format"}, hst_names), 16, 16,
                 [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   // C++ leaves the order of these conversions open, so when several arguments are
                   // bad it is not fixed which one is reported.
                   return hst(string_arg(a[0], op), string_arg(a[1], op), hst_parameters(a.subspan(2), op));
                 });
  ops.define_raw("cpt", with({"pathname", "format"}, cpt_names), 14, 14,
                 [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   return cpt(string_arg(a[0], op), string_arg(a[1], op), cpt_parameters(a.subspan(2), op));
                 });
  ops.define_raw("cpt-hue", with({"pathname", "format"}, cpt_names), 14, 14,
                 [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   return cpt_hue(string_arg(a[0], op), string_arg(a[1], op), cpt_parameters(a.subspan(2), op));
                 });
  ops.define("hack-track",
             {"pathname", "format", "colour-mass", "colour-proximity", "motion-threshold", "motion-mass",
              "motion-proximity", "write?"},
             [](std::string pathname, std::string format, int colour_mass, int colour_proximity,
                double motion_threshold, int motion_mass, int motion_proximity, bool write) {
               return hack_track(pathname, format, colour_mass, colour_proximity, motion_threshold, motion_mass,
                                 motion_proximity, write);
             });
  // Written raw with thirteen names; the indices used below are positions in this list, so
  // hue-bin-width is 3 and the excluded chromaticities are 12.
  ops.define_raw("chmt",
                 {"pathname", "format", "exclusion-radius", "hue-bin-width", "colour-mass", "hue-merge-distance",
                  "colour-proximity", "motion-threshold", "motion-mass", "motion-proximity", "write?", "strip?",
                  "excluded-chromaticities"},
                 13, 13, [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   // Converts the argument at position k to an int, with the operation's name for
                   // the error.
                   auto i = [&](int k) { return Arg<int>::from(a[k], op); };
                   // The two flags are read by truthiness, so they need not be strict booleans,
                   // and the last argument goes through as a value for chmt to walk.
                   return chmt(string_arg(a[0], op), string_arg(a[1], op), Arg<double>::from(a[2], op), i(3), i(4),
                               i(5), i(6), Arg<double>::from(a[7], op), i(8), i(9), a[10].truthy(), a[11].truthy(),
                               a[12]);
                 });
  // Eighteen positions are gathered into one RfbtArguments; the four unused ones still have to be
  // given and have to convert to int.
  ops.define_raw("rfbt",
                 {"pathname", "format", "radius1", "radius2", "radius3", "step", "jump-threshold", "template-memory",
                  "colour-mass", "colour-proximity", "motion-threshold", "motion-mass", "motion-proximity", "unused1",
                  "unused2", "unused3", "unused4", "write?"},
                 18, 18, [](OperationName self, std::span<const Value> a) {
                   const char* op = self.upper;
                   auto i = [&](int k) { return Arg<int>::from(a[k], op); };
                   RfbtArguments r;
                   r.radius1 = i(2), r.radius2 = i(3), r.radius3 = i(4), r.step = i(5);
                   r.jump_threshold = Arg<double>::from(a[6], op);
                   r.template_memory = Arg<double>::from(a[7], op);
                   r.colour_mass = i(8), r.colour_proximity = i(9);
                   r.motion_threshold = Arg<double>::from(a[10], op);
                   r.motion_mass = i(11), r.motion_proximity = i(12);
                   // Positions 13 to 16 fill unused[0] to unused[3], which leaves 17 for the write
                   // flag.
                   for (int k = 0; k < 4; ++k) r.unused[k] = i(13 + k);
                   r.write = a[17].truthy();
                   return rfbt(string_arg(a[0], op), string_arg(a[1], op), r);
                 });
}

}  // namespace marlib
