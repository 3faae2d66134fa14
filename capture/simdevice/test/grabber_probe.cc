// The grabber itself over the device path, for whole-program runs on the
// simulated device:
//
//   grabber_probe N [restart | track]
//
// starts the grabber (240 x 320, N slots, uninterlaced), prints "ready",
// captures N frames into slots 0 .. N - 1 with the fixed-length capture,
// prints "slot S R G B" with the centre pixel of each slot, shuts the
// grabber down and prints "done".  With "restart" it restarts the grabber
// at 120 x 160 after the first capture and captures N frames again before
// the shutdown.  With "track" it tracks hull polygons while capturing,
// N slots, and prints "track S MOTION C0 C1 ..." with the motion flag and
// the object colours of each slot instead.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/frame_handler.h"
#include "capture/frame_store.h"
#include "capture/grabber.h"
#include "capture/tracker.h"
#include "core/error.h"

namespace {

int body(int argc, char** argv) {
  bool restart = argc == 3 && std::string(argv[2]) == "restart";
  bool track = argc == 3 && std::string(argv[2]) == "track";
  if (argc != 2 && !restart && !track) {
    std::fprintf(stderr, "usage: grabber_probe N [restart | track]\n");
    return 2;
  }
  int n = std::atoi(argv[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  marlib::meteor_startup(240, 320, n, 1);
  std::printf("ready\n");
  if (track) {
    marlib::meteor_track_polygons_and_capture_frames(0, 1, n, 1);
    for (int s = 0; s < n; ++s) {
      std::printf("track %d %d", s, marlib::get_motion(s));
      for (int j = 0; j < marlib::get_object_k(s); ++j) std::printf(" %d", marlib::get_object_colour(s, j));
      std::printf("\n");
    }
    marlib::meteor_shutdown();
    std::printf("done\n");
    return 0;
  }
  marlib::meteor_capture_frames(0, 1, n);
  for (int s = 0; s < n; ++s)
    std::printf("slot %d %d %d %d\n", s, marlib::meteor_get_red(s, 120, 160), marlib::meteor_get_green(s, 120, 160),
                marlib::meteor_get_blue(s, 120, 160));
  if (restart) {
    marlib::meteor_restartup(120, 160, n, 1);
    marlib::meteor_capture_frames(0, 1, n);
    for (int s = 0; s < n; ++s)
      std::printf("slot %d %d %d %d\n", s, marlib::meteor_get_red(s, 60, 80), marlib::meteor_get_green(s, 60, 80),
                  marlib::meteor_get_blue(s, 60, 80));
  }
  marlib::meteor_shutdown();
  std::printf("done\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
