// The console's own window on an X server, found by its name among the
// top-level windows (0 when it is not there).
#pragma once

#include <X11/Xlib.h>

#include <string>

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

}  // namespace caldrakit
