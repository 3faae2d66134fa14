// Regions of the display pane.
//
// Regions are rectangles of the display pane with a procedure that a click
// inside runs; the application defines them while it draws the pane
// (redraw_display_pane empties the list first), so they always match what is
// shown.  The display pane's press method, region_handler (event_loop.h),
// runs the method of the region clicked.
#pragma once

#include <deque>
#include <functional>
#include <optional>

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

}  // namespace caldrakit
