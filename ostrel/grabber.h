// The frame grabber as the interactive program drives it: the start-up
// with its viewfinder, the capture modes (viewfinder, polygon tracking with
// or without capture into the frame store), the one-frame grab, the display
// of stored frames and code frames in the display pane, the frame counter
// of the tracker, the sleep that lets the frame handler run, and the
// shutdown.  The program reaches the grabber only through `grabber`, so the
// device-driven grabber and a grabber without a device (frames put into the
// store by the program itself) are interchangeable.
#pragma once

#include <memory>

namespace ostrel {

class Grabber {
 public:
  virtual ~Grabber() = default;
  // Starts the grabber for frames of height x width with a frame store of
  // `slots` slots; the viewfinder stays off until turned on.
  virtual void startup_with_viewfinder(int height, int width, int slots, bool uninterlaced) = 0;
  // Shows every `every`-th grabbed frame in the display pane.
  virtual void turn_on_viewfinder(int every) = 0;
  // Tracks polygons of every `every`-th frame into slots first, first + 1,
  // ... below `bound`, with hull polygons when `hull`; with capturing the
  // frames and their code frames are kept in the frame store too, and the
  // viewfinder stays on.
  virtual void turn_on_polygon_tracker(int first, int every, int bound, bool hull) = 0;
  virtual void turn_on_polygon_tracker_with_capturing(int first, int every, int bound, bool hull) = 0;
  virtual void turn_off() = 0;
  // Stores the next `n` grabbed frames (every `every`-th) from slot first
  // on; returns once they are stored.
  virtual void capture_frames(int first, int every, int n) = 0;
  // Puts stored frame `slot`, or its code frame, at the top left of the
  // display pane.
  virtual void show_frame(int slot) = 0;
  virtual void show_code_frame(int slot) = 0;
  // The slot of the frame most recently tracked; -1 before the first.
  virtual int current_frame() = 0;
  // Sleeps about `microseconds`, the frame handler running meanwhile.
  virtual void interruptible_usleep(long microseconds) = 0;
  // Stops the grabber and releases the device.
  virtual void shutdown() = 0;
};

// The program's grabber; made by make_grabber unless a test installed one.
extern std::unique_ptr<Grabber> grabber;
std::unique_ptr<Grabber> make_grabber();

// A grabber without a device: the frame store is made off line, frames
// reach it only through the program (or a test) writing the slots, the
// viewfinder and the trackers see no frames and the counter does not move.
std::unique_ptr<Grabber> make_storeonly_grabber();

// The grabber over the frame-grabber device.
std::unique_ptr<Grabber> make_device_grabber();

}  // namespace ostrel
