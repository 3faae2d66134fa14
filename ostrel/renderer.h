// The display pane of the interactive program: the stored frame, its code
// image or the tracked polygons by the mode, the shown model's marks, the
// event listing and the pathname.  Everything is read from the globals at
// the moment of drawing.
#pragma once

namespace ostrel {

// Shows frame t of the movie by the mode (a movie mode).
void show_frame(int t);
// Draws the pane's content without clearing it.
void redraw();
// Run once after the window's first exposures: the viewfinder on.
void post_initialize_procedure();

}  // namespace ostrel
