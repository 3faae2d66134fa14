// The drawing context of the pixmap code on an X server of the test's own:
// the display, the window colours, the fonts, a top-level window and the
// graphics contexts, and nothing of them afterwards.
#pragma once

#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/pixmap.h"
#include "toolkit/test/xvfb.h"

namespace toolkittest {

class Session {
 public:
  // At depth 8 the default visual is PseudoColor, at 16 and 24 TrueColor.
  explicit Session(int depth) : server_(depth) {
    using namespace caldrakit;
    display_name = server_.name();
    open_display();
    allocate_window_colors();
    load_fonts();
    window = XCreateSimpleWindow(display_, root_window, 0, 0, 200, 100, 1, foreground.pixel, background.pixel);
    make_graphics_contexts();
  }
  ~Session() {
    using namespace caldrakit;
    display_pane = 0;
    close_display();
    color_cube.clear();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  XvfbServer server_;
};

}  // namespace toolkittest
