// Regions of the display pane, abort polling and pointer tracking.
//
// Regions are rectangles of the display pane with a procedure that a click
// inside runs; the application defines them while it draws the pane
// (redraw_display_pane empties the list first), so they always match what is
// shown.  abort_p lets a long command look, between its steps, whether the
// user asked to stop, without disturbing any other pending input;
// tracking_pointer follows the pointer over the display pane until a button
// is pressed or released, the basis of rubber-band selection.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace caldrakit {

struct Region {
  std::optional<unsigned> button;  // the X button it answers to; none: any
  unsigned state_mask = 0;         // applied to the event's state ...
  unsigned state = 0;              // ... which must then equal this
  int x = 0, y = 0;                // top-left corner, display-pane pixels
  int width = 0, height = 0;
  std::function<void(int, int)> method;  // called with the click position

  // Inside the rectangle (right and bottom edges outside), the button and
  // the masked state matching.
  bool matches(int px, int py, unsigned b, unsigned s) const {
    return x <= px && px < x + width && y <= py && py < y + height && (!button || *button == b) &&
           (s & state_mask) == state;
  }
};

// *regions*: newest first.
extern std::deque<Region> regions;

// A region for any button and any modifiers.
const std::deque<Region>& define_region(int x, int y, int width, int height, std::function<void(int, int)> method);
const std::deque<Region>& define_button_specific_region(unsigned button, unsigned state_mask, unsigned state,
                                                        int x, int y, int width, int height,
                                                        std::function<void(int, int)> method);

// The display pane's BUTTONPRESS method: runs the method of the newest
// matching region in a command frame of its own; false when none matches.
bool region_handler(int x, int y, unsigned button, unsigned state);

// True when a click on *abort-button* or the abort key was waiting in the
// event queue (it is consumed); every other queued event stays queued, in
// its order.  Never blocks and never aborts by itself.
bool abort_p();

// Follows the pointer over the display pane, calling procedure(x, y) at
// every position (from XQueryPointer, relative to the pane) until a button
// press (press true) or release (press false).  With erase true every
// drawing is made twice, so that an exclusive-or drawing erases itself and
// none is left at the end.  The status shows "Track" meanwhile; the idle
// event mask is selected and left so.  Returns the last position.
std::pair<int, int> tracking_pointer(bool erase, bool press, const std::function<void(int, int)>& procedure);

}  // namespace caldrakit
