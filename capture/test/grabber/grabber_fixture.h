// The grabber's tests over the simulated device: a clean device, tracker
// state and mode for every test, and a device run stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture/frame_handler.h"
#include "capture/frame_store.h"
#include "capture/grabber.h"
#include "capture/test/grabber/sim_device.h"
#include "capture/test/tracker_fixture.h"
#include "capture/tracker.h"

namespace grabbertest {

using namespace marlib;
using capturetest::Frame;
using Lines = std::vector<std::string>;

// A startup's device calls for 240 x 320 frames (one page before the
// frame, 75 pages of frame): opening and setting up the device and mapping
// its frames, then starting continuous capture.
inline const Lines kOpenAndMap = {
    "open /dev/mmetfgrab0 O_RDONLY",
    "sigaction SIGUSR2 SA_RESTART empty-mask",
    "ioctl METEORSETGEO f0 00 40 01 01 00 00 00 00 00 02 00",
    "ioctl METEORGFROFF",
    "ioctl METEORSFMT 00 01 00 00",
    "ioctl METEORSINPUT 00 10 00 00",
    "mmap 311296 PROT_READ MAP_SHARED offset 0",
};
inline const Lines kStartCapture = {
    "ioctl METEORSSIGNAL 0c 00 00 00",
    "ioctl METEORCAPTUR 02 00 00 00",
};

// The lists one after another.
inline Lines joined(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline void queue(const Frame& f) { grabbersim::queue(f.bytes); }

// Whether SIGUSR2 is blocked now.
inline bool frame_signal_blocked() {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGUSR2) == 1;
}

class GrabberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grabbersim::reset();
    meteor_reset_hack_track();
    meteor_i = 0;
    meteor_unblock();
  }
  void TearDown() override {
    if (meteor_port >= 0) meteor_shutdown();
    meteor_unblock();
    grabbersim::reset();
  }
  // A device run of 240 x 320 uninterlaced frames (the application's).
  void start(int slots = 16, int height = 240, int width = 320, int uninterlaced = 1) {
    meteor_startup(height, width, slots, uninterlaced);
  }
  // Delivers a frame and expects the device to signal it.
  static void deliver(const Frame& f) {
    queue(f);
    ASSERT_TRUE(grabbersim::deliver());
  }
};

}  // namespace grabbertest
