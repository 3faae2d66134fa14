#include "toolkit/regions.h"

#include <vector>

#include "core/error.h"
#include "core/printer.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"

namespace caldrakit {

std::deque<Region> regions;

const std::deque<Region>& define_region(int x, int y, int width, int height, std::function<void(int, int)> method) {
  regions.push_front({std::nullopt, 0, 0, x, y, width, height, std::move(method)});
  return regions;
}

const std::deque<Region>& define_button_specific_region(unsigned button, unsigned state_mask, unsigned state,
                                                        int x, int y, int width, int height,
                                                        std::function<void(int, int)> method) {
  regions.push_front({button, state_mask, state, x, y, width, height, std::move(method)});
  return regions;
}

bool region_handler(int x, int y, unsigned button, unsigned state) {
  for (const Region& r : regions) {
    if (r.matches(x, y, button, state)) {
      // A copy: the method usually redraws the pane, which empties the list.
      std::function<void(int, int)> method = r.method;
      run_command_frame([&] { method(x, y); });
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Abort polling.

namespace {

bool is_abort(XEvent& event) {
  if (abort_button != 0 && event.type == ButtonPress && event.xbutton.window == abort_button) return true;
  if (!abort_key || event.type != KeyPress) return false;
  char text[8];
  if (XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr) != 1) return false;
  if (!abort_key->single()) {
    std::vector<Value> chars;
    for (unsigned char c : abort_key->chars) chars.push_back(Value::character(c));
    runtime_error("CHAR->INTEGER", "Argument not a CHAR: ~s", list_from(chars));
  }
  unsigned char key = abort_key->chars.front();
  unsigned char c = static_cast<unsigned char>(text[0]);
  bool with_meta = (event.xkey.state & Mod1Mask) != 0;
  if (key < 128) return c == key && !with_meta;
  return c == key - 128 && with_meta;
}

}  // namespace

bool abort_p() {
  XlibGuard guard;
  std::vector<XEvent> kept;  // in the order read
  bool aborted = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (is_abort(event)) {
      aborted = true;
      break;
    }
    kept.push_back(event);
  }
  // Newest first, so that they are read again in the order they came.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) XPutBackEvent(display_, &*it);
  return aborted;
}

// ---------------------------------------------------------------------------
// Pointer tracking.

namespace {

std::pair<int, int> query_pointer() {
  XlibGuard guard;
  Window root, child;
  int root_x, root_y, x = 0, y = 0;
  unsigned mask;
  XQueryPointer(display_, display_pane, &root, &child, &root_x, &root_y, &x, &y, &mask);
  return {x, y};
}

void draw_at(const std::function<void(int, int)>& procedure, std::pair<int, int> p) {
  procedure(p.first, p.second);
  XlibGuard guard;
  XFlush(display_);
}

}  // namespace

std::pair<int, int> tracking_pointer(bool erase, bool press, const std::function<void(int, int)>& procedure) {
  std::string saved = status_;
  select_input(idle_event_mask);
  status("Track");
  std::pair<int, int> p = query_pointer();
  draw_at(procedure, p);
  for (;;) {
    if (erase) draw_at(procedure, p);
    p = query_pointer();
    draw_at(procedure, p);
    XEvent event;
    next_event(&event);
    if (event.type == MotionNotify) {
      XlibGuard guard;
      while (XEventsQueued(display_, QueuedAlready) > 0) {
        XEvent next;
        XNextEvent(display_, &next);
        if (next.type != MotionNotify) {
          XPutBackEvent(display_, &next);
          break;
        }
      }
      continue;
    }
    if ((press && event.type == ButtonPress) || (!press && event.type == ButtonRelease)) break;
  }
  if (erase) draw_at(procedure, p);
  status(saved);
  return p;
}

}  // namespace caldrakit
