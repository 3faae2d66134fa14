/*
 * Builds operations over ranges of stored frames on top of the grabber: playback at the frame rate
 * and conversion to PPM vectors, X pixmaps and video files, beside a widened wall clock. A range
 * is half-open, from first up to but not including last, and is checked before a frame is touched.
 * Pixmap conversions go through a frame-sized client-side image that is filled, sent to the server
 * and then destroyed. The self-contained captures chain the pieces: start-up, capture into slots
 * from 0, conversion while the grabber is still up, then shutdown.
 */
#include "capture/grabber_library.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "capture/frame_handler.h"
#include "capture/frame_store.h"
#include "capture/grabber.h"
#include "capture/table_movies.h"
#include "capture/tracker.h"
#include "capture/viewfinder.h"
#include "core/error.h"
#include "core/globals.h"
#include "images/video.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/pixmap.h"

namespace marlib {

using caldrakit::Ppm;

double wall_fixed = 4294967296.0;
double wall_fix = 0.0;
bool wall_bad = true;

// Going from 2147483647 to -2147483648, wall_fix grows by 4294967296, so the result steps on to
// 2147483648 instead of jumping back. A reading must fall in each non-negative half of the cycle,
// because only such a reading re-arms wall_bad for the next addition.
double widen_wall_clock(std::int32_t ticks) {
  if (ticks >= 0) {
    wall_bad = true;
  } else if (wall_bad) {
    // Clearing wall_bad keeps later negative counts of the same half from adding 2^32 again. It
    // starts out true, so a very first reading that is negative is shifted up as well.
    wall_fix = wall_fixed + wall_fix;
    wall_bad = false;
  }
  return static_cast<double>(ticks) + wall_fix;
}

double read_wall_clock() { return widen_wall_clock(wall_clock()); }

void interruptible_usleep(double microseconds) {
  // The deadline is in clock ticks, 100 to the second: 50000 microseconds add 5. The loop test is
  // strict, so the clock must pass the deadline, not just reach it.
  const double deadline = read_wall_clock() + microseconds / 1000000.0 * 100.0;
  do {
    ::usleep(10000);
  } while (!(read_wall_clock() > deadline));
}

void meteor_startup_with_viewfinder_in_pane(int height, int width, int n, bool uninterlaced) {
  using namespace caldrakit;
  {
    // A missing display leaves visual null and ends in the same panic as an unsuitable visual. The
    // inner block ends the guard's life before the start-up call.
    XlibGuard guard;
    const Visual* visual = display_ != nullptr ? XDefaultVisual(display_, screen) : nullptr;
    if (visual == nullptr || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF || XDefaultDepth(display_, screen) != 24)
      panic("Meteor can only handle 24-bit TRUECOLOR visuals");
  }
  meteor_startup_with_viewfinder(height, width, n, uninterlaced ? 1 : 0, caldrakit::display_, caldrakit::screen,
                                 caldrakit::display_pane, caldrakit::display_pane_width,
                                 caldrakit::display_pane_height);
}

Value meteor_frames_to_ppm_movie(int first, int last) {
  meteor_check_slots(first, last, true);
  std::vector<Value> out;
  for (int s = first; s < last; ++s) out.push_back(caldrakit::to_value(meteor_frame_to_ppm(s)));
  return caldrakit::make_vector(std::move(out));
}

Value meteor_code_frames_to_ppm_movie(int first, int last) {
  meteor_check_slots(first, last, true);
  std::vector<Value> out;
  for (int s = first; s < last; ++s) out.push_back(caldrakit::to_value(meteor_code_frame_to_ppm(s)));
  return caldrakit::make_vector(std::move(out));
}

namespace {

// A client-side image of the frame's size in the default visual and depth,
// with a buffer of its own (freed by XDestroyImage).
XImage* frame_image() {
  using namespace caldrakit;
  char* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(meteor_width) * meteor_height * 4, 1));
  if (data == nullptr) panic("Cannot allocate an image");
  // A bytes-per-line of 0 makes Xlib work out the row length from the width and the 32-bit
  // padding.
  return XCreateImage(display_, XDefaultVisual(display_, screen), static_cast<unsigned>(XDefaultDepth(display_, screen)),
                      ZPixmap, 0, data, static_cast<unsigned>(meteor_width), static_cast<unsigned>(meteor_height), 32,
                      0);
}

// X uses the parent of a pixmap only to pick the screen, so falling back from pane to window to
// root does not affect the pixmap's size or depth.
Drawable pixmap_parent() {
  using namespace caldrakit;
  if (display_pane != 0) return display_pane;
  if (window != 0) return window;
  return root_window;
}

Pixmap new_pixmap() {
  using namespace caldrakit;
  return XCreatePixmap(display_, pixmap_parent(), static_cast<unsigned>(meteor_width),
                       static_cast<unsigned>(meteor_height), static_cast<unsigned>(XDefaultDepth(display_, screen)));
}

void put(XImage* image, Pixmap pixmap) {
  using namespace caldrakit;
  GC gc = color_gc != nullptr ? color_gc : XDefaultGC(display_, screen);
  XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(meteor_width),
            static_cast<unsigned>(meteor_height));
}

void need_display() {
  if (caldrakit::display_ == nullptr) caldrakit::panic("No display");
}

// A new pixmap of the frame size with what `paint` draws into a frame-sized
// image.
template <class Paint>
Pixmap painted_pixmap(Paint paint) {
  // Has to come first, since the helpers below use display_ without testing it.
  need_display();
  caldrakit::XlibGuard guard;
  XImage* image = frame_image();
  Pixmap pixmap = new_pixmap();
  paint(image);
  put(image, pixmap);
  // XPutImage has already copied the pixels into its request, so the image can go; the pixmap is
  // left for the caller to free.
  XDestroyImage(image);
  return pixmap;
}

}  // namespace

Pixmap meteor_frame_to_pixmap(int slot) {
  meteor_check_slots(slot, slot + 1, true);
  return painted_pixmap([slot](XImage* image) { meteor_copy_frame_to_ximage(slot, image); });
}

Pixmap meteor_motion_to_pixmap(int slot) {
  // The picture compares two slots, so the one after slot must be valid too.
  meteor_check_slots(slot, slot + 2, true);
  return painted_pixmap([slot](XImage* image) { meteor_motion_detector(slot, image); });
}

std::vector<Pixmap> meteor_frames_to_pixmaps(int first, int last) {
  meteor_check_slots(first, last, true);
  need_display();
  caldrakit::XlibGuard guard;
  std::vector<Pixmap> out;
  for (int s = first; s < last; ++s) out.push_back(new_pixmap());
  XImage* image = frame_image();
  for (int s = first; s < last; ++s) {
    meteor_copy_frame_to_ximage(s, image);
    put(image, out[static_cast<std::size_t>(s - first)]);
  }
  XDestroyImage(image);
  return out;
}

std::vector<Pixmap> meteor_motion_to_pixmaps(int first, int last) {
  // A range of one slot pairs it with the slot before.
  meteor_check_slots(last - first == 1 ? first - 1 : first, last, true);
  need_display();
  caldrakit::XlibGuard guard;
  std::vector<Pixmap> out;
  for (int s = first; s < last; ++s) out.push_back(new_pixmap());
  XImage* image = frame_image();
  for (int i = 0; i < last - first; ++i) {
    // For slots 10 to 13 (last is 14) the pairs start at 10, 11, 12 and 12: the final slot has no
    // successor in the range, so its picture repeats the one before. With a single slot the
    // minimum is -1, which pairs first - 1 with first; hence the wider check above.
    meteor_motion_detector(first + std::min(i, last - first - 2), image);
    put(image, out[static_cast<std::size_t>(i)]);
  }
  XDestroyImage(image);
  return out;
}

Ppm ximage_to_ppm(XImage* image, int height, int width) {
  Ppm out;
  out.raw = true;
  out.maxval = 255;
  out.red = caldrakit::Plane(height, width);
  out.green = caldrakit::Plane(height, width);
  out.blue = caldrakit::Plane(height, width);
  // The pointers run on from row to row without an offset, which relies on each plane holding its
  // rows back to back.
  std::uint8_t *r = out.red.bytes(), *g = out.green.bytes(), *b = out.blue.bytes();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, ++r, ++g, ++b) {
      // A pixel value of 0x123456 gives red 0x12, green 0x34 and blue 0x56; bits above 23 fall
      // away.
      const unsigned long p = XGetPixel(image, x, y);
      *r = static_cast<std::uint8_t>(p / 65536 % 256);
      *g = static_cast<std::uint8_t>(p % 65536 / 256);
      *b = static_cast<std::uint8_t>(p % 256);
    }
  return out;
}

void meteor_show_frames(int first, int last) {
  meteor_check_slots(first, last, true);
  const long interval = caldrakit::frame_interval_microseconds();
  for (int s = first; s < last; ++s) {
    meteor_show_frame(s);
    ::usleep(static_cast<useconds_t>(interval));
  }
}

Value meteor_frames_to_video_file(int first, int last, const std::string& pathname, const std::string& type) {
  meteor_check_slots(first, last, true);
  // The frame count is handed over up front, while each frame is converted only when it is
  // written, so the range is not gathered in memory first.
  return caldrakit::call_with_video_output_file(pathname, type, last - first, [&](caldrakit::VideoOutputPort port) {
    for (int s = first; s < last; ++s)
      caldrakit::write_pnm_to_video_output_port(caldrakit::Image(meteor_frame_to_ppm(s)), port);
    return caldrakit::kFalse;
  });
}

int meteor_downsample_factor() {
  const double d = 30.0 / caldrakit::frame_rate;
  const double rounded = std::round(d);
  // A rate of 10 gives 3, while 29.97 gives about 1.001001, just outside the tolerance, and
  // panics. As a negated less-than, the test also rejects the NaN that a rate of zero leads to.
  if (!(std::fabs(d - rounded) < 0.001)) caldrakit::panic("Frame rate does not yield an integral downsample factor");
  return static_cast<int>(rounded);
}

namespace {

// A capture of n frames: start the grabber, call `before`, capture, call
// `after`; the caller converts the slots and shuts the grabber down.
void capture_n(const Value& before, const Value& after, int height, int width, int n, bool uninterlaced) {
  // Computed first, so that an unusable frame rate panics before the grabber is started.
  const int d = meteor_downsample_factor();
  meteor_startup(height, width, n, uninterlaced ? 1 : 0);
  caldrakit::call(before, {});
  meteor_capture_frames(0, d, n);
  caldrakit::call(after, {});
}

}  // namespace

Value meteor_to_pnm_movie(const Value& before, const Value& after, int height, int width, int n, bool uninterlaced) {
  capture_n(before, after, height, width, n, uninterlaced);
  Value movie = meteor_frames_to_ppm_movie(0, n);
  meteor_shutdown();
  return movie;
}

void meteor_to_video_file(const Value& before, const Value& after, int height, int width, int n, bool uninterlaced,
                          const std::string& pathname, const std::string& type) {
  capture_n(before, after, height, width, n, uninterlaced);
  meteor_frames_to_video_file(0, n, pathname, type);
  meteor_shutdown();
}

}  // namespace marlib
