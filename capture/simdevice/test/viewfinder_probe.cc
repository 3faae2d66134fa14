// The grabber with its viewfinder over the device path, for whole-program
// runs on the simulated device under an X server:
//
//   viewfinder_probe
//
// opens the display of DISPLAY, maps a 320 x 240 window, starts the grabber
// with the viewfinder in it (240 x 320, 4 slots, uninterlaced), shows every
// frame and prints "ready"; when its standard input ends it shuts the
// grabber down and prints "done".
#include <unistd.h>

#include <cstdio>

#include "capture/frame_handler.h"
#include "capture/grabber.h"
#include "core/error.h"

namespace {

int body(int, char**) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Display* display = XOpenDisplay(nullptr);
  if (!display) caldrakit::panic("Cannot open the display");
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  marlib::meteor_startup_with_viewfinder(240, 320, 4, 1, display, DefaultScreen(display), window, 320, 240);
  marlib::meteor_turn_on_viewfinder(1);
  std::printf("ready %lu\n", static_cast<unsigned long>(window));
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  marlib::meteor_shutdown();
  std::printf("done\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
