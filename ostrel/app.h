// The state of the interactive program: its display mode, the captured
// movie's frame range and the frame and model shown, the selected region,
// the pathname typed in the echo pane, the capture-time correspondence
// parameters and the event listing.  The movie itself and its models are
// the window's Analysis (analysis.h), which the commands are handed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace ostrel {

using caldrakit::Value;

enum class Mode {
  NONE,  // before the window set-up
  VIEWFINDER,
  CAPTURE,
  TRACK,
  TRACK_AND_VIEWFINDER,
  MOVIE,
  POLYGONS,
  MOVIE_AND_POLYGONS,
  CODE_AND_POLYGONS,
};

// The four modes that show a captured movie.
bool movie_mode_p(Mode m);

extern int stretch;                     // *stretch* (10)
extern std::optional<std::string> pathname;  // *pathname*
extern Mode mode;                       // *mode*
extern int t, i, end;                   // *t*, *i*, *end*
extern int start, finish;               // *start*, *finish*
extern int first_frame, last_frame;     // *first-frame*, *last-frame*
struct ImagePoint {
  int x = 0, y = 0;
};
extern std::optional<ImagePoint> point, mark;  // *point*, *mark*
extern Value fill, x_weight, y_weight, a_weight, correspondence_threshold;
extern std::vector<std::string> events;  // *events*
extern bool new_indexing_p;              // *new-indexing?*
extern bool window_position_p;           // *window-position?*

// The application's start-up values of all of the above.
void reset_application_globals();

}  // namespace ostrel
