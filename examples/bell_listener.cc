// wait-for-bells N [SECONDS]: listens for the bells rung on the display of
// DISPLAY (through XKB's bell notifications, which every client may hear),
// prints "listening" once it hears them, then "bell" for every bell, and
// exits 0 after the N-th.  It exits 1 when SECONDS (300) pass first, and 2
// when the display or XKB is missing.  A script that drives a program in
// its window uses it to know when the program has rung.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/xlib.h"
// After the toolkit's header, which tames Xlib's macros.
#include <X11/XKBlib.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s bells [seconds]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  long wanted = std::strtol(argv[1], &end, 10);
  long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 300;
  if (*end != '\0' || wanted < 1 || seconds < 1) {
    std::fprintf(stderr, "%s: the bells and the seconds are positive integers\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 2;
  }
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "%s: the display has no XKB\n", argv[0]);
    return 2;
  }
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(d, False);
  std::puts("listening");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long heard = 0;
  while (heard < wanted) {
    while (heard < wanted && XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) {
        ++heard;
        std::puts("bell");
        std::fflush(stdout);
      }
    }
    if (heard >= wanted) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      std::fprintf(stderr, "%s: %ld of %ld bells in %ld s\n", argv[0], heard, wanted, seconds);
      return 1;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
  }
  XCloseDisplay(d);
  return 0;
}
