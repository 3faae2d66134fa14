/*
 * Copies each grabbed frame on a signal, tracks or stores the frames that are due, draws the
 * viewfinder, and switches between the modes that decide which of these happen. The mode calls
 * check their arguments, then write the mode words with the frame signal blocked; the handler
 * reads those words on each frame and advances meteor_i as slots are completed. The turn-on calls
 * return at once and leave the handler to fill slots, while the fixed-length calls sleep until the
 * handler has reached the end slot.
 */
#include "capture/frame_handler.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/grabber_state.h"
#include "capture/grabber_sys.h"
#include "capture/tracker.h"
#include "capture/viewfinder.h"
#include "core/error.h"

namespace marlib {

// With meteor_l and meteor_m both zero, as here at start-up, the handler copies the frame and does
// nothing more.
std::atomic<int> meteor_n{0};
std::atomic<int> meteor_l{0};
std::atomic<int> meteor_k{0};
std::atomic<int> meteor_m{0};
std::atomic<int> meteor_j{0};
std::atomic<int> meteor_capturing{0};
std::atomic<int> meteor_tracking_ellipses{0};
std::atomic<int> meteor_tracking_polygons{0};
std::atomic<int> meteor_hull{0};

std::uint8_t* meteor_handler_frame = nullptr;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Widened before multiplying, so the product is formed in size_t and not in int.
std::size_t frame_bytes() {
  return static_cast<std::size_t>(meteor_height) * static_cast<std::size_t>(meteor_width) * kMeteorBytesPerPixel;
}

// The mode a turn-on call sets.
struct Mode {
  // The mode calls below fill these by position, so their order must not change.
  int capturing, ellipses, polygons, hull;
  bool tracks() const { return ellipses || polygons; }
};

sigset_t frame_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  return set;
}

void check(int i, int l, int n, const Mode& mode) {
  // The unsigned cast turns a negative i into a huge number, so one comparison rejects both ends
  // of the range.
  if (static_cast<unsigned>(i) > static_cast<unsigned>(kTrackerSlots - 1)) meteor_panic("i out of bounds");
  if (l < 1) meteor_panic("l must be positive");
  if (n < 1 || n > kTrackerSlots) meteor_panic("n out of bounds");
  if (mode.tracks() && !meteor_uninterlaced) meteor_panic("Must be in uninterlaced mode");
}

// The second stage of a turn-on; the caller has blocked the frame signal.  Returns the end
// slot.
int set_mode(int i, int l, int n, const Mode& mode) {
  meteor_capturing.store(mode.capturing, relaxed);
  meteor_tracking_ellipses.store(mode.ellipses, relaxed);
  meteor_tracking_polygons.store(mode.polygons, relaxed);
  // The other modes leave the last hull choice as it was; the 0 they pass for it is never stored.
  if (mode.polygons) meteor_hull.store(mode.hull, relaxed);
  if (mode.tracks()) {
    meteor_starting.store(1, relaxed);
    meteor_conjuring.store(0, relaxed);
  }
  // Only capturing is bound by the frame store: with 40 frame slots and n = 100 it ends at 40,
  // while tracking alone runs to 100.
  const int end = mode.capturing && meteor_frame_slots < n ? meteor_frame_slots : n;
  meteor_i.store(i, std::memory_order_release);
  meteor_j.store(0, relaxed);
  // Counting from 0 makes the l-th frame from now the first one due: for l = 3, k runs 1, 2, 0,
  // and the slot is filled at 0.
  meteor_k.store(0, relaxed);
  meteor_n.store(end, relaxed);
  std::atomic_signal_fence(std::memory_order_release);
  meteor_l.store(l, std::memory_order_release);
  return end;
}

// Leaves meteor_m and meteor_i alone, so the viewfinder setting survives and the number of slots
// reached can still be read.
void clear_mode() {
  meteor_l.store(0, relaxed);
  meteor_capturing.store(0, relaxed);
  meteor_tracking_ellipses.store(0, relaxed);
  meteor_tracking_polygons.store(0, relaxed);
}

void turn_on(int i, int l, int n, const Mode& mode) {
  // Checked before the signal is blocked, so a bad argument panics with the running mode
  // untouched.
  check(i, l, n, mode);
  meteor_block();
  set_mode(i, l, n, mode);
  meteor_unblock();
}

// Starts the mode and sleeps until the end slot is reached.  The signal is
// blocked from the test to the sleep, and sigsuspend unblocks it only while
// sleeping, so no frame can slip between them.
void run_to_end(int i, int l, int n, const Mode& mode) {
  check(i, l, n, mode);
  sigset_t set = frame_signal_set(), old;
  sigprocmask(SIG_BLOCK, &set, &old);
  const int end = set_mode(i, l, n, mode);
  sigset_t waiting = old;
  // The caller may arrive with the signal already blocked, as meteor_turn_off leaves it; sleeping
  // on the old mask as it stands would then never be woken by a frame.
  sigdelset(&waiting, SIGUSR2);
  while (meteor_i.load(std::memory_order_acquire) < end) grabber_sys::sigsuspend(&waiting);
  clear_mode();
}

}  // namespace

void meteor_handler_malloc() {
  std::free(meteor_handler_frame);
  // The extra byte keeps the request above zero bytes, so a null result can only mean failure.
  meteor_handler_frame = static_cast<std::uint8_t*>(std::calloc(frame_bytes() + 1, 1));
  if (meteor_handler_frame == nullptr) meteor_malloc_failed();
}

void meteor_handler_free() {
  std::free(meteor_handler_frame);
  meteor_handler_frame = nullptr;
}

void meteor_handler(int) {
  // The signal can land between a failing call in the main program and its reading of errno, so
  // the value is put back on the way out.
  const int saved_errno = errno;
  meteor_in_handler.store(1, relaxed);
  std::uint8_t* frame = meteor_handler_frame;
  const int height = meteor_height, width = meteor_width;
  const std::size_t bytes = frame_bytes();
  // The offset is compared first because the subtraction is unsigned: a mapping of 1000 bytes and
  // an offset of 1200 would wrap to a huge remainder and let the copy through.
  const std::size_t offset = meteor_offset.frame_offset;
  // A frame that does not lie inside the mapping is not read.
  if (frame != nullptr && meteor_buffer != nullptr && offset <= meteor_mapped_length &&
      bytes <= meteor_mapped_length - offset) {
    std::memcpy(frame, meteor_buffer + offset, bytes);

    const int ellipses = meteor_tracking_ellipses.load(relaxed);
    const int polygons = meteor_tracking_polygons.load(relaxed);
    const int l = meteor_l.load(std::memory_order_acquire);
    if (l > 0) {
      const int k = (meteor_k.load(relaxed) + 1) % l;
      meteor_k.store(k, relaxed);
      if (k == 0) {
        const int i = meteor_i.load(relaxed);
        if (i < meteor_n.load(relaxed)) {
          const int capturing = meteor_capturing.load(relaxed);
          meteor_tracker(frame, i, height, width, meteor_uninterlaced, capturing, capturing, ellipses, polygons,
                         meteor_hull.load(relaxed), meteor_motion_threshold.load(relaxed),
                         meteor_colour_pixel_mass_threshold.load(relaxed),
                         meteor_colour_proximity_threshold.load(relaxed),
                         meteor_motion_pixel_mass_threshold.load(relaxed),
                         meteor_motion_proximity_threshold.load(relaxed));
          // With the viewfinder off there is no image to draw over, so the window is cleared and
          // the shapes are drawn in black; over a live image they are white.
          if ((ellipses || polygons) && meteor_m.load(relaxed) == 0 && meteor_display != nullptr &&
              meteor_gc != nullptr) {
            XClearArea(meteor_display, meteor_window, 0, 0, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), False);
            XSetForeground(meteor_display, meteor_gc, BlackPixel(meteor_display, meteor_screen));
            meteor_draw_slot(i, ellipses, polygons);
            XFlush(meteor_display);
          }
          // The slot's rows and pixels are complete before the counter
          // passes it.
          std::atomic_signal_fence(std::memory_order_release);
          meteor_i.store(i + 1, std::memory_order_release);
        } else {
          // The first due frame after the end slot was filled switches tracking off from inside
          // the handler. The ellipse and polygon flags stay set, so the viewfinder goes on drawing
          // the last slot's shapes.
          meteor_l.store(0, relaxed);
        }
      }
    }

    const int m = meteor_m.load(relaxed);
    if (m > 0) {
      const int j = (meteor_j.load(relaxed) + 1) % m;
      meteor_j.store(j, relaxed);
      if (j == 0 && meteor_display != nullptr && meteor_shmimage != nullptr) {
        meteor_put_frame(frame);
        // Read again after the tracking step, so a slot completed by this very frame is the one
        // drawn; on frames between due ones the previous slot's shapes are repeated.
        const int i = meteor_i.load(relaxed);
        if ((ellipses || polygons) && i >= 1) {
          XSetForeground(meteor_display, meteor_gc, WhitePixel(meteor_display, meteor_screen));
          meteor_draw_slot(i - 1, ellipses, polygons);
        }
        XFlush(meteor_display);
      }
    }
  }
  meteor_in_handler.store(0, relaxed);
  errno = saved_errno;
}

// Ends any tracking or capturing as well. The frame count j is not reset, but the handler's
// remainder brings it into range: j = 7 with a new m of 4 gives 0, and the next frame is shown.
void meteor_turn_on_viewfinder(int m) {
  if (m < 1) meteor_panic("m must be positive");
  meteor_block();
  meteor_capturing.store(0, relaxed);
  meteor_tracking_ellipses.store(0, relaxed);
  meteor_tracking_polygons.store(0, relaxed);
  meteor_l.store(0, relaxed);
  std::atomic_signal_fence(std::memory_order_release);
  meteor_m.store(m, relaxed);
  meteor_unblock();
}

void meteor_turn_on_capturing(int i, int l, int n) { turn_on(i, l, n, {1, 0, 0, 0}); }
void meteor_turn_on_ellipse_tracker(int i, int l, int n) { turn_on(i, l, n, {0, 1, 0, 0}); }
void meteor_turn_on_ellipse_tracker_with_capturing(int i, int l, int n) { turn_on(i, l, n, {1, 1, 0, 0}); }
void meteor_turn_on_polygon_tracker(int i, int l, int n, int hull) { turn_on(i, l, n, {0, 0, 1, hull}); }
void meteor_turn_on_polygon_tracker_with_capturing(int i, int l, int n, int hull) {
  turn_on(i, l, n, {1, 0, 1, hull});
}

void meteor_turn_off() {
  meteor_block();
  clear_mode();
  meteor_m.store(0, relaxed);
}

// A viewfinder already on keeps updating during the wait, since the handler runs inside each
// sigsuspend.
void meteor_capture_frames(int i, int l, int n) { run_to_end(i, l, n, {1, 0, 0, 0}); }
void meteor_track_ellipses(int i, int l, int n) { run_to_end(i, l, n, {0, 1, 0, 0}); }
void meteor_track_ellipses_and_capture_frames(int i, int l, int n) { run_to_end(i, l, n, {1, 1, 0, 0}); }
void meteor_track_polygons(int i, int l, int n, int hull) { run_to_end(i, l, n, {0, 0, 1, hull}); }
void meteor_track_polygons_and_capture_frames(int i, int l, int n, int hull) {
  run_to_end(i, l, n, {1, 0, 1, hull});
}

}  // namespace marlib
