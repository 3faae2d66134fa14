// The display pane of the interactive program: the stored frame, its code
// image or the tracked polygons by the mode, the shown model's marks, the
// event listing and the pathname.  Everything is read at the moment of
// drawing: the movie and its models from the analysis, the rest from the
// program's globals.
#pragma once

#include "ostrel/analysis.h"

namespace ostrel {

// Shows frame t of the movie by the mode (a movie mode).
void show_frame(const Analysis& analysis, int t);
// Draws the pane's content without clearing it.
void redraw(const Analysis& analysis);
// Run once after the window's first exposures: the viewfinder on.
void post_initialize_procedure();

}  // namespace ostrel
