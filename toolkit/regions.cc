/*
 * Both definers push at the front and return the live list itself, so later definitions precede
 * older ones they overlap.
 */
#include "toolkit/regions.h"

#include <utility>

namespace caldrakit {

std::deque<Region> regions;

const std::deque<Region>& define_region(int x, int y, int width, int height, std::function<void(int, int)> method) {
  // No button and a zero mask with state 0 match any event, as s & 0 == 0.
  regions.push_front({std::nullopt, 0, 0, x, y, width, height, std::move(method)});
  return regions;
}

const std::deque<Region>& define_button_specific_region(unsigned button, unsigned state_mask, unsigned state,
                                                        int x, int y, int width, int height,
                                                        std::function<void(int, int)> method) {
  regions.push_front({button, state_mask, state, x, y, width, height, std::move(method)});
  return regions;
}

}  // namespace caldrakit
