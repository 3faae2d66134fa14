// The console's own window on an X server, found by its name among the
// top-level windows (0 when it is not there), and the pixels it shows.
#pragma once

#include <string>
#include <vector>

#include "toolkit/test/screen.h"
#include "toolkit/xlib.h"

namespace caldrakit {

inline Window console_window(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr, found = 0;
  unsigned n = 0;
  XQueryTree(d, root, &root, &parent, &children, &n);
  for (unsigned k = 0; k < n; ++k) {
    char* name = nullptr;
    if (XFetchName(d, children[k], &name) && name) {
      if (std::string(name) == "caldrakit") found = children[k];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// The console's window once the server has it, waiting within the
// screen's patience; 0 when it never comes.
inline Window wait_for_console_window(Display* d) {
  Window found = 0;
  toolkittest::eventually([&] { return (found = console_window(d)) != 0; });
  return found;
}

// A point of a drawable and whether it should be pure red (0xFF0000).
struct RedPoint {
  int x, y;
  bool red;
};

// Waits until every point of `points` of drawable `w`, offset by (dx, dy),
// is red or not as it should be; on failure, the points that were not.
inline testing::AssertionResult shows_red_at(Display* d, Drawable w, const std::vector<RedPoint>& points,
                                             int dx = 0, int dy = 0) {
  std::string wrong;
  auto all_right = [&] {
    wrong.clear();
    for (const RedPoint& p : points) {
      std::vector<unsigned long> pixel = toolkittest::grab(d, w, dx + p.x, dy + p.y, 1, 1);
      const bool red = pixel.size() == 1 && (pixel[0] & 0xFFFFFF) == 0xFF0000ul;
      if (red != p.red)
        wrong += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + (p.red ? " not red)" : " red)");
    }
    return wrong.empty();
  };
  if (toolkittest::eventually(all_right)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "after " << toolkittest::kScreenPatience.count() << " ms:" << wrong;
}

}  // namespace caldrakit
