/*
 * Copies the tracker's per-slot results and the frame store's pixels out into values and PPM
 * images, and runs the tracker over whole video files. The movie readers share one template that
 * turns a frame number into a slot and the slot into a value, and the PPM readers share one that
 * takes three colour getters. Both file drivers size the store from the video's first frame. One
 * loads every frame, tracks them all and then collects the movies; the other stores and tracks
 * frame by frame and leaves the results in the global tables for later readers.
 */
#include "capture/table_movies.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/frame_store.h"
#include "capture/tracker.h"
#include "core/derived_names.h"
#include "core/error.h"
#include "core/files.h"
#include "geometry/ellipse.h"
#include "images/video.h"

namespace marlib {

using namespace caldrakit;

bool get_motion_p(int slot) { return get_motion(slot) != 0; }

namespace {

// The slot is not checked here or in polygons_of, so callers run meteor_check_slots over the range
// first. A slot with no objects gives an empty list.
Value ellipses_of(int slot) {
  std::vector<Value> out;
  for (int j = 0; j < get_object_k(slot); ++j)
    out.push_back(make_ellipse(Value(get_ellipse_x(slot, j)), Value(get_ellipse_y(slot, j)),
                               Value(get_ellipse_theta(slot, j)), Value(get_ellipse_r(slot, j)),
                               Value(get_ellipse_s(slot, j))));
  return list_from(out);
}

Value polygons_of(int slot) {
  std::vector<Value> out;
  for (int j = 0; j < get_object_k(slot); ++j) {
    std::vector<Value> polygon;
    for (int v = 0; v < get_polygon_l(slot, j); ++v)
      polygon.push_back(make_vector({Value(get_polygon_x(slot, j, v)), Value(get_polygon_y(slot, j, v))}));
    out.push_back(make_vector(std::move(polygon)));
  }
  return make_vector(std::move(out));
}

// Builds the vector by asking slot_of for the slot of each frame number k, counted from 0. With
// first = 3 and last = 5, k runs over 0 and 1 and slots 3 and 4 are read.
template <class F>
Value movie(int frames, F slot_of, Value (*frame)(int)) {
  std::vector<Value> out;
  for (int k = 0; k < frames; ++k) out.push_back(frame(slot_of(k)));
  return make_vector(std::move(out));
}

}  // namespace

Value get_ellipse_movie(int first, int last) {
  // Passing false leaves the frame store out of the check, since only the result tables are read;
  // these movies can therefore still be made after the store is shut down.
  meteor_check_slots(first, last, false);
  return movie(last - first, [first](int k) { return first + k; }, ellipses_of);
}
Value get_polygon_movie(int first, int last) {
  meteor_check_slots(first, last, false);
  return movie(last - first, [first](int k) { return first + k; }, polygons_of);
}
Value get_fudged_ellipse_movie(int n) {
  meteor_check_slots(0, n, false);
  // Only frame 0 is redirected: n = 3 reads slots 1, 1 and 2, so the movie keeps its length and
  // every later frame still matches its own slot.
  return movie(n, [](int k) { return k == 0 ? 1 : k; }, ellipses_of);
}
Value get_fudged_polygon_movie(int n) {
  meteor_check_slots(0, n, false);
  return movie(n, [](int k) { return k == 0 ? 1 : k; }, polygons_of);
}

namespace {

// The three pointers advance together, one byte a pixel, and are never reset at the end of a row,
// so this relies on each plane holding its rows one after the other without gaps. The size comes
// from the store's globals at the time of the call.
template <class Red, class Green, class Blue>
Ppm ppm_of(int slot, Red red, Green green, Blue blue) {
  Ppm out;
  out.raw = true;
  out.maxval = 255;
  out.red = Plane(meteor_height, meteor_width);
  out.green = Plane(meteor_height, meteor_width);
  out.blue = Plane(meteor_height, meteor_width);
  std::uint8_t *r = out.red.bytes(), *g = out.green.bytes(), *b = out.blue.bytes();
  for (int y = 0; y < meteor_height; ++y)
    for (int x = 0; x < meteor_width; ++x, ++r, ++g, ++b) {
      *r = static_cast<std::uint8_t>(red(slot, y, x));
      *g = static_cast<std::uint8_t>(green(slot, y, x));
      *b = static_cast<std::uint8_t>(blue(slot, y, x));
    }
  return out;
}

}  // namespace

Ppm meteor_frame_to_ppm(int slot) {
  // The range slot to slot + 1 is the single slot, and true includes the frame store in the check,
  // which has to pass before any pixel is read.
  meteor_check_slots(slot, slot + 1, true);
  return ppm_of(slot, meteor_get_red, meteor_get_green, meteor_get_blue); }

Ppm meteor_code_frame_to_ppm(int slot) {
  meteor_check_slots(slot, slot + 1, true);
  return ppm_of(slot, meteor_get_code_frame_red, meteor_get_code_frame_green, meteor_get_code_frame_blue);
}

void meteor_ppm_to_frame(int slot, const Ppm& ppm) {
  meteor_check_slots(slot, slot + 1, true);
  // The loops below run over the store's size while reading the image, so another size would read
  // outside the image or fill only part of the slot.
  if (ppm.height() != meteor_height || ppm.width() != meteor_width) panic("Wrong height or width");
  // Rows go in ascending order on purpose: when two rows share one stored row, the later write is
  // the one that stays.
  for (int y = 0; y < meteor_height; ++y)
    for (int x = 0; x < meteor_width; ++x) {
      meteor_set_red(slot, y, x, static_cast<int>(ppm.red.integer(y, x)));
      meteor_set_green(slot, y, x, static_cast<int>(ppm.green.integer(y, x)));
      meteor_set_blue(slot, y, x, static_cast<int>(ppm.blue.integer(y, x)));
    }
}

std::string code_video_pathname(const std::string& pathname) {
  if (!has_extension_p(pathname)) return pathname + "-code";
  // The extension is what strip_extension removes: the text after the last
  // "." of the last component.
  std::string base = strip_extension(pathname);
  // The added 1 skips the dot: for "clip.Jpeg" the base has 4 characters and the extension starts
  // at index 5.
  return derived_pathname(base, "-code", pathname.substr(base.size() + 1));
}

Value meteor_track_video_file(const std::string& pathname, const std::string& type, const VideoTracking& how) {
  // The length and the size, before anything is allocated.
  const int n = video_file_length(pathname, type);
  if (n > kTrackerSlots) panic("Video file has more than 5400 frames");
  std::optional<Ppm> first = video_file_frame_to_ppm(pathname, type, 0);
  // Must come before first is dereferenced below; a first frame that cannot be had counts as an
  // empty video.
  if (n == 0 || !first) panic("Video file has no frames");
  const int height = first->height(), width = first->width();
  // The frames into slots 0 .. n - 1.
  meteor_startup_offline(height, width, n, how.uninterlaced);
  call_with_video_input_file(pathname, type, [&](VideoInputPort port) {
    for (int t = 0; t < n; ++t) {
      std::optional<Ppm> frame = read_ppm_from_video_input_port(port);
      if (!frame) panic("Video file has no frames");
      // The store was sized from frame 0, so a later frame of another size panics in this call.
      meteor_ppm_to_frame(t, *frame);
    }
    return Value::undefined();
  });
  // Track every frame.
  for (int t = 0; t < n; ++t)
    meteor_offline_tracker(t, height, width, how.uninterlaced, how.keep_code || how.code_video, how.ellipses,
                           how.polygons, how.hull, how.motion_threshold, how.colour_mass, how.colour_proximity,
                           how.motion_mass, how.motion_proximity);
  // The code video, when asked for.
  if (how.code_video)
    call_with_video_output_file(code_video_pathname(pathname), type, n, [&](VideoOutputPort port) {
      // The code frames are there to read because tracking above keeps them whenever code_video is
      // set, even if keep_code is not. This has to run before the shutdown, as it reads the store.
      for (int t = 0; t < n; ++t) write_pnm_to_video_output_port(Image(meteor_code_frame_to_ppm(t)), port);
      return Value::undefined();
    });
  // The movies asked for, then the shutdown when asked for.
  Value e = how.ellipses ? get_fudged_ellipse_movie(n) : kFalse;
  // #F takes the place of a movie not asked for, so the result has two elements in either case.
  Value p = how.polygons ? get_fudged_polygon_movie(n) : kFalse;
  if (how.shutdown) meteor_shutdown_offline();
  return list({e, p});
}

void meteor_capture_frame(const std::uint8_t* frame, int slot, int height, int width, const VideoTracking& how) {
  // Of how, only hull and the thresholds are used. The 0 and 1 just before how.hull turn ellipses
  // off and polygons on, whatever the members of how say.
  meteor_tracker(frame, slot, height, width, 1, 1, 1, 0, 1, how.hull, how.motion_threshold, how.colour_mass,
                 how.colour_proximity, how.motion_mass, how.motion_proximity);
}

// The thresholds are copied at the call, so changing the globals afterwards does not affect a
// VideoTracking already made.
VideoTracking capture_tracking() {
  VideoTracking how;
  how.hull = true;
  how.motion_threshold = meteor_motion_threshold.load();
  how.colour_mass = meteor_colour_pixel_mass_threshold.load();
  how.colour_proximity = meteor_colour_proximity_threshold.load();
  how.motion_mass = meteor_motion_pixel_mass_threshold.load();
  how.motion_proximity = meteor_motion_proximity_threshold.load();
  return how;
}

int meteor_capture_video_file(const std::string& pathname, const std::string& type, int slots,
                              const VideoTracking& how) {
  if (slots < 1 || slots > kTrackerSlots) panic("Slot out of bounds");
  const int n = video_file_length(pathname, type);
  std::optional<Ppm> first = video_file_frame_to_ppm(pathname, type, 0);
  if (n == 0 || !first) panic("Video file has no frames");
  const int height = first->height(), width = first->width();
  // A non-null meteor_frames means a store is still up from an earlier run. It is released first,
  // which ends access to that run's frames.
  if (meteor_frames) meteor_shutdown_offline();
  // Sized by slots, not by n: a longer video is cut after its first slots frames, a shorter one is
  // padded below.
  meteor_startup_offline(height, width, slots, 1);
  // The frame as the device delivers it: blue, green, red and a zero byte
  // a pixel.
  std::vector<std::uint8_t> frame(std::size_t(height) * std::size_t(width) * 4);
  call_with_video_input_file(pathname, type, [&](VideoInputPort port) {
    for (int t = 0; t < slots; ++t) {
      // Once t reaches n nothing is read and the buffer keeps the last frame's bytes. With n = 2
      // and slots = 4, slots 1, 2 and 3 all receive frame 1.
      if (t < n) {
        std::optional<Ppm> ppm = read_ppm_from_video_input_port(port);
        if (!ppm) panic("Video file has no frames");
        // The buffer holds exactly height x width pixels of frame 0's size, so a larger frame
        // would be written past its end.
        if (ppm->height() != height || ppm->width() != width) panic("Wrong height or width");
        std::uint8_t* out = frame.data();
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x, out += 4) {
            out[0] = static_cast<std::uint8_t>(ppm->blue.integer(y, x));
            out[1] = static_cast<std::uint8_t>(ppm->green.integer(y, x));
            out[2] = static_cast<std::uint8_t>(ppm->red.integer(y, x));
            out[3] = 0;
          }
      }
      // Outside the test on n, so held frames are stored and tracked like the others.
      meteor_capture_frame(frame.data(), t, height, width, how);
    }
    return Value::undefined();
  });
  // The video's own length, which may be smaller or larger than slots.
  return n;
}

}  // namespace marlib
