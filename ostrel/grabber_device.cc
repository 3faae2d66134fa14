// The grabber over its device (the frame grabber of the capture library:
// its frame handler draws the viewfinder into the display pane).
#include "capture/frame_handler.h"
#include "capture/grabber.h"
#include "capture/grabber_library.h"
#include "capture/tracker.h"
#include "capture/viewfinder.h"
#include "ostrel/grabber.h"
#include "toolkit/display.h"

namespace ostrel {

namespace {

// Passes each Grabber call on to the capture library, which holds the frame store, the frame
// handler and the frame counter. The only state here is whether the startup has run, and shutdown
// consults it so that the library is stopped at most once per startup. The calls that draw a
// stored frame or code frame hold an XlibGuard around the library call; the others go straight
// through.
class DeviceGrabber : public Grabber {
 public:
  void startup_with_viewfinder(int height, int width, int slots, bool uninterlaced) override {
    marlib::meteor_startup_with_viewfinder_in_pane(height, width, slots, uninterlaced);
    // Set after the library call returns, so a startup left by an exception does not count as
    // started.
    started_ = true;
  }
  void turn_on_viewfinder(int every) override { marlib::meteor_turn_on_viewfinder(every); }
  void turn_on_polygon_tracker(int first, int every, int bound, bool hull) override {
    marlib::meteor_turn_on_polygon_tracker(first, every, bound, hull ? 1 : 0);
  }
  void turn_on_polygon_tracker_with_capturing(int first, int every, int bound, bool hull) override {
    marlib::meteor_turn_on_polygon_tracker_with_capturing(first, every, bound, hull ? 1 : 0);
  }
  void turn_off() override { marlib::meteor_turn_off(); }
  void capture_frames(int first, int every, int n) override { marlib::meteor_capture_frames(first, every, n); }
  void show_frame(int slot) override {
    // Lives until the function returns, so it spans all of the library's drawing.
    caldrakit::XlibGuard guard;
    marlib::meteor_show_frame(slot);
  }
  void show_code_frame(int slot) override {
    caldrakit::XlibGuard guard;
    marlib::meteor_show_code_frame(slot);
  }
  int current_frame() override { return marlib::get_current_frame(); }
  void interruptible_usleep(long microseconds) override { marlib::interruptible_usleep(double(microseconds)); }
  void shutdown() override {
    // Without a startup, or on a second call, this does nothing.
    if (started_) marlib::meteor_shutdown();
    started_ = false;
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Grabber> make_device_grabber() { return std::make_unique<DeviceGrabber>(); }

}  // namespace ostrel
