/*
 * Holds the interactive program's shared state as globals, with a test for the movie modes and a
 * reset to start-up values.
 */
#include "ostrel/app.h"

namespace ostrel {

int stretch = 10;
std::optional<std::string> pathname;
Mode mode = Mode::NONE;
int t = 0, i = 0, end = 0;
int start = 0, finish = 0;
int first_frame = 0, last_frame = 0;
std::optional<ImagePoint> point, mark;
Value fill, x_weight, y_weight, a_weight, correspondence_threshold;
std::vector<std::string> events;
bool new_indexing_p = false;
bool window_position_p = false;

// CAPTURE does not count: capture_command switches to a movie mode only once the movie is stored.
bool movie_mode_p(Mode m) {
  return m == Mode::MOVIE || m == Mode::POLYGONS || m == Mode::MOVIE_AND_POLYGONS || m == Mode::CODE_AND_POLYGONS;
}

void reset_application_globals() {
  stretch = 10;
  pathname.reset();
  mode = Mode::NONE;
  t = i = end = start = finish = first_frame = last_frame = 0;
  point.reset();
  mark.reset();
  // Default-constructed above; this is where they become false.
  fill = x_weight = y_weight = a_weight = correspondence_threshold = caldrakit::kFalse;
  events.clear();
  new_indexing_p = false;
  window_position_p = false;
}

}  // namespace ostrel
