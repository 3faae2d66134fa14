// The grabber without a device, and the display of stored frames that
// every grabber shares.
#include <cstdlib>
#include <cstring>

#include "capture/frame_store.h"
#include "capture/tracker.h"
#include "core/random.h"
#include "ostrel/grabber.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;

// Holds the program-wide grabber pointer and implements the grabber that works without a device.
// Its startup makes the frame store off line, its capture and viewfinder calls do nothing, and its
// display calls copy a slot pixel by pixel into an X image. Startup comes before anything that
// needs the store, and shutdown gives the store up only if startup ran.
std::unique_ptr<Grabber> grabber;

namespace {

// Puts slot `slot` of the frame store, or of the code-frame store, at the
// top left of the display pane.
void put_slot(int slot, bool code) {
  const int w = marlib::meteor_width, h = marlib::meteor_height;
  // A store without a size or a slot outside 0 to meteor_frame_slots - 1 draws nothing, so the
  // pixel reads below stay within the store.
  if (w <= 0 || h <= 0 || slot < 0 || slot >= marlib::meteor_frame_slots) return;
  XlibGuard guard;
  Visual* visual = XDefaultVisual(display_, screen);
  const int depth = XDefaultDepth(display_, screen);
  XImage* image = XCreateImage(display_, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
  if (image == nullptr) return;
  // XDestroyImage releases this buffer with free, so it has to come from malloc. The row length is
  // the one Xlib worked out from the width and the 32-bit padding.
  image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * std::size_t(h)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return;
  }
  // Counts the zero bits below a colour mask: 0xF800 gives 11. A zero mask gives 0 instead of
  // looping for ever.
  auto shift_of = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  // Maps 0..255 onto the range of the mask: 0xF800 reduces to 31, so 255 becomes 31 and 128
  // becomes 15.
  auto scale = [](int v, unsigned long mask) {
    unsigned long m = mask;
    while (m != 0 && (m & 1) == 0) m >>= 1;
    return (static_cast<unsigned long>(v) * m) / 255;
  };
  const int rs = shift_of(visual->red_mask), gs = shift_of(visual->green_mask), bs = shift_of(visual->blue_mask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r, g, b;
      if (code) {
        r = marlib::meteor_get_code_frame_red(slot, y, x);
        g = marlib::meteor_get_code_frame_green(slot, y, x);
        b = marlib::meteor_get_code_frame_blue(slot, y, x);
      } else {
        r = marlib::meteor_get_red(slot, y, x);
        g = marlib::meteor_get_green(slot, y, x);
        b = marlib::meteor_get_blue(slot, y, x);
      }
      unsigned long pixel = (scale(r, visual->red_mask) << rs) | (scale(g, visual->green_mask) << gs) |
                            (scale(b, visual->blue_mask) << bs);
      XPutPixel(image, x, y, pixel);
    }
  XPutImage(display_, display_pane, thin_gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
  XDestroyImage(image);
}

class StoreOnlyGrabber : public Grabber {
 public:
  void startup_with_viewfinder(int height, int width, int slots, bool uninterlaced) override {
    marlib::meteor_startup_offline(height, width, slots, uninterlaced ? 1 : 0);
    started_ = true;
  }
  void turn_on_viewfinder(int) override {}
  // No frames arrive to be tracked, so only the starting slot matters; step, bound and hull have
  // no effect.
  void turn_on_polygon_tracker(int first, int, int, bool) override { marlib::meteor_i.store(first); }
  void turn_on_polygon_tracker_with_capturing(int first, int, int, bool) override { marlib::meteor_i.store(first); }
  void turn_off() override {}
  void capture_frames(int, int, int) override {}
  void show_frame(int slot) override { put_slot(slot, false); }
  void show_code_frame(int slot) override { put_slot(slot, true); }
  int current_frame() override { return marlib::get_current_frame(); }
  void interruptible_usleep(long microseconds) override {
    while (microseconds > 0) {
      // Sleeps in slices of at most 10000: 25000 becomes 10000, 10000 and 5000. Zero or a negative
      // time returns at once.
      long slice = microseconds < 10000 ? microseconds : 10000;
      caldrakit::usleep(slice);
      microseconds -= slice;
    }
  }
  void shutdown() override {
    if (started_) marlib::meteor_shutdown_offline();
    started_ = false;
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Grabber> make_storeonly_grabber() { return std::make_unique<StoreOnlyGrabber>(); }

std::unique_ptr<Grabber> make_grabber() { return make_device_grabber(); }

}  // namespace ostrel
