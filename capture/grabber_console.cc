// The grabber's operations in the console's table.
#include <string>

#include "capture/frame_handler.h"
#include "capture/frame_store.h"
#include "capture/grabber.h"
#include "capture/grabber_library.h"
#include "capture/hack_tracker.h"
#include "capture/tracker.h"
#include "capture/viewfinder.h"
#include "core/operations.h"

namespace marlib {

namespace {

using caldrakit::Operations;
using V = const Value&;

// A Pixmap is an X resource number, so the console receives ids and not images, and dropping the
// vector frees nothing on the X server. The order is kept, and an empty list gives an empty
// vector.
Value pixmaps_to_value(const std::vector<Pixmap>& pixmaps) {
  std::vector<Value> out;
  for (Pixmap p : pixmaps) out.push_back(caldrakit::make_integer(static_cast<std::int64_t>(p)));
  return caldrakit::make_vector(std::move(out));
}

Value pixmap_to_value(Pixmap p) { return caldrakit::make_integer(static_cast<std::int64_t>(p)); }

}  // namespace

// Each entry pairs a console name and its argument names with a lambda whose parameters stand in
// the same order, so an argument that is moved or added must be changed in both places.
void register_grabber_operations(Operations& ops) {
  // Clock.
  ops.define("read-wall-clock", {}, [] { return read_wall_clock(); });
  ops.define("interruptible-usleep", {"microseconds"}, [](double u) { interruptible_usleep(u); });

  // Start-up and shutdown.
  ops.define("meteor-startup", {"height", "width", "n", "uninterlaced?"},
             [](int height, int width, int n, bool uninterlaced) {
               // The flag becomes the int 1 or 0 that meteor_set_geometry stores in
               // meteor_uninterlaced.
               meteor_startup(height, width, n, uninterlaced ? 1 : 0);
             });
  ops.define("meteor-startup-with-viewfinder", {"height", "width", "n", "uninterlaced?"},
             [](int height, int width, int n, bool uninterlaced) {
               // The caller gives no display or window here, although
               // meteor_startup_with_viewfinder needs both; only the geometry, slot count and flag
               // are passed on.
               meteor_startup_with_viewfinder_in_pane(height, width, n, uninterlaced);
             });
  ops.define("meteor-restartup", {"height", "width", "n", "uninterlaced?"},
             [](int height, int width, int n, bool uninterlaced) {
               // Stored frames do not survive this call, because the old store is freed before the
               // new one is made. Anything wanted from it must be saved first.
               meteor_restartup(height, width, n, uninterlaced ? 1 : 0);
             });
  // Afterwards the store has no slots, so the two single-frame show operations below panic at
  // their slot check until the next start-up.
  ops.define("meteor-shutdown", {}, [] { meteor_shutdown(); });

  // Modes.
  ops.define("meteor-turn-on-viewfinder!", {"m"}, [](int m) { meteor_turn_on_viewfinder(m); });
  ops.define("meteor-turn-on-capturing!", {"i", "l", "n"}, [](int i, int l, int n) { meteor_turn_on_capturing(i, l, n); });
  ops.define("meteor-turn-on-ellipse-tracker!", {"i", "l", "n"},
             [](int i, int l, int n) { meteor_turn_on_ellipse_tracker(i, l, n); });
  ops.define("meteor-turn-on-ellipse-tracker-with-capturing!", {"i", "l", "n"},
             [](int i, int l, int n) { meteor_turn_on_ellipse_tracker_with_capturing(i, l, n); });
  ops.define("meteor-turn-on-polygon-tracker!", {"i", "l", "n", "hull?"},
             [](int i, int l, int n, bool hull) { meteor_turn_on_polygon_tracker(i, l, n, hull ? 1 : 0); });
  ops.define("meteor-turn-on-polygon-tracker-with-capturing!", {"i", "l", "n", "hull?"}, [](int i, int l, int n, bool hull) {
    meteor_turn_on_polygon_tracker_with_capturing(i, l, n, hull ? 1 : 0);
  });
  ops.define("meteor-turn-off!", {}, [] { meteor_turn_off(); });
  // Start-up and restart both clear this flag through meteor_set_geometry, so it has to be set
  // again after either.
  ops.define("meteor-set-deinterlaced!", {"flag"}, [](bool flag) { meteor_set_deinterlaced(flag ? 1 : 0); });
  ops.define("meteor-show-frame", {"slot"}, [](int slot) {
    // One slot is checked as a half-open range: slot 7 is tested as 7 to 8, which needs a store of
    // at least 8 slots. Before any start-up the bound is 0, so even slot 0 panics here instead of
    // reading a null block.
    meteor_check_slots(slot, slot + 1, true);
    meteor_show_frame(slot);
  });
  ops.define("meteor-show-code-frame", {"slot"}, [](int slot) {
    // The frame-store bound serves for code frames too, since meteor_malloc gives both stores the
    // same number of slots.
    meteor_check_slots(slot, slot + 1, true);
    meteor_show_code_frame(slot);
  });

  // Thresholds and colour boxes.
  ops.define("meteor-set-hack-track!",
             {"motion-threshold", "colour-mass", "colour-proximity", "motion-mass", "motion-proximity"},
             [](int t, int cm, int cp, int mm, int mp) { meteor_set_hack_track(t, cm, cp, mm, mp); });
  // One list serves all four colours: a low and a high bound for each of hue, saturation and
  // value, in the order of the lambdas' a to f.
  const std::vector<std::string> box = {"hue-low", "hue-high", "saturation-low", "saturation-high", "value-low",
                                        "value-high"};
  ops.define("meteor-set-red-hack-track!", box,
             [](int a, int b, int c, int d, int e, int f) { meteor_set_red_hack_track(a, b, c, d, e, f); });
  ops.define("meteor-set-green-hack-track!", box,
             [](int a, int b, int c, int d, int e, int f) { meteor_set_green_hack_track(a, b, c, d, e, f); });
  ops.define("meteor-set-blue-hack-track!", box,
             [](int a, int b, int c, int d, int e, int f) { meteor_set_blue_hack_track(a, b, c, d, e, f); });
  ops.define("meteor-set-yellow-hack-track!", box,
             [](int a, int b, int c, int d, int e, int f) { meteor_set_yellow_hack_track(a, b, c, d, e, f); });

  // Stored frames as movies, pixmaps and video files.
  ops.define("meteor-frames->ppm-movie", {"first", "last"},
             [](int first, int last) { return meteor_frames_to_ppm_movie(first, last); });
  ops.define("meteor-code-frames->ppm-movie", {"first", "last"},
             [](int first, int last) { return meteor_code_frames_to_ppm_movie(first, last); });
  ops.define("meteor-frame->pixmap", {"slot"}, [](int slot) { return pixmap_to_value(meteor_frame_to_pixmap(slot)); });
  ops.define("meteor-motion->pixmap", {"slot"},
             [](int slot) { return pixmap_to_value(meteor_motion_to_pixmap(slot)); });
  ops.define("meteor-frames->pixmaps", {"first", "last"},
             [](int first, int last) { return pixmaps_to_value(meteor_frames_to_pixmaps(first, last)); });
  ops.define("meteor-motion->pixmaps", {"first", "last"},
             [](int first, int last) { return pixmaps_to_value(meteor_motion_to_pixmaps(first, last)); });
  // Shared by the two operations below. The motion threshold stands after the colour arguments
  // here, but comes first in meteor-set-hack-track!, and it is a double here where that one takes
  // an int.
  const std::vector<std::string> objects = {"first",           "last",        "output-first",
                                            "colour-mass",     "colour-proximity", "motion-threshold",
                                            "motion-mass",     "motion-proximity"};
  ops.define("meteor-objects->pnm-movie", objects,
             [](int first, int last, int out, int cm, int cp, double t, int mm, int mp) {
               // The tracker has to run first, because the movie is made from the output slots and
               // not from the input ones.
               meteor_hack_track(first, last, out, cm, cp, t, mm, mp);
               // The output range is as long as the input range: first 10, last 40 and
               // output-first 100 give 100 to 130.
               return meteor_frames_to_ppm_movie(out, out + (last - first));
             });
  ops.define("meteor-objects->pixmaps", objects, [](int first, int last, int out, int cm, int cp, double t, int mm, int mp) {
    // The same tracking and output range as for the movie, but the result is a vector of pixmap
    // ids.
    meteor_hack_track(first, last, out, cm, cp, t, mm, mp);
    return pixmaps_to_value(meteor_frames_to_pixmaps(out, out + (last - first)));
  });
  ops.define("meteor-show-frames", {"first", "last"}, [](int first, int last) { meteor_show_frames(first, last); });
  ops.define("meteor-frames->video-file", {"first", "last", "pathname", "type"},
             [](int first, int last, std::string pathname, std::string type) {
               return meteor_frames_to_video_file(first, last, pathname, type);
             });
  ops.define("meteor->pnm-movie", {"before", "after", "height", "width", "n", "uninterlaced?"},
             [](V before, V after, int height, int width, int n, bool uninterlaced) {
               // The before and after arguments stay console values and are handed on unconverted,
               // unlike the numbers and the flag.
               return meteor_to_pnm_movie(before, after, height, width, n, uninterlaced);
             });
  ops.define("meteor->video-file", {"before", "after", "height", "width", "n", "uninterlaced?", "pathname", "type"},
             [](V before, V after, int height, int width, int n, bool uninterlaced, std::string pathname,
                std::string type) { meteor_to_video_file(before, after, height, width, n, uninterlaced, pathname, type); });

  // The driver's named constants.
  struct Constant {
    const char* name;
    std::int64_t value;
  };
  // Some entries are aliases or combinations and must follow their parts: svideo 0x6000 is dev1 |
  // dev2, rgb 0xA000 is dev1 | dev3, and the field mask 0x3000000 is even-only | odd-only. The
  // output mask 0x40F0000 covers rgb16, rgb24, both yuv layouts (0xF0000 together) and yuv-422.
  // The values for NTSC, dev0 and rgb24 repeat those in grabber_device.h, and a change to one does
  // not reach the other.
  static constexpr Constant constants[] = {
      {"meteor-fmt-ntsc", 0x100},          {"meteor-fmt-pal", 0x200},
      {"meteor-fmt-secam", 0x400},         {"meteor-fmt-automode", 0x800},
      {"meteor-input-dev0", 0x1000},       {"meteor-input-dev-rca", 0x1000},
      {"meteor-input-dev1", 0x2000},       {"meteor-input-dev2", 0x4000},
      {"meteor-input-dev3", 0x8000},       {"meteor-input-dev-rgb", 0xA000},
      {"meteor-input-dev-svideo", 0x6000}, {"meteor-geo-rgb16", 0x10000},
      {"meteor-geo-rgb24", 0x20000},       {"meteor-geo-yuv-packed", 0x40000},
      {"meteor-geo-yuv-planar", 0x80000},  {"meteor-geo-yuv-planer", 0x80000},
      {"meteor-geo-unsigned", 0x400000},   {"meteor-geo-even-only", 0x1000000},
      {"meteor-geo-odd-only", 0x2000000},  {"meteor-geo-field-mask", 0x3000000},
      {"meteor-geo-yuv-422", 0x4000000},   {"meteor-geo-output-mask", 0x40F0000},
      {"meteor-geo-yuv-12", 0x10000000},
  };
  for (const Constant& c : constants) {
    // Copied so that each closure holds its own number and does not refer to the loop variable.
    const std::int64_t v = c.value;
    ops.define_global(c.name, [v] { return caldrakit::make_integer(v); });
  }
  // Kept out of the table because it is given as a floating-point number while the table makes
  // integers. The value is 2 to the power 30, or 0x40000000, which a double holds exactly.
  ops.define_global("meteor-geo-yuv-9", [] { return caldrakit::make_flonum(1073741824.0); });
}

}  // namespace marlib
