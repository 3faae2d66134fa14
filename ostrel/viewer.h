// The application window: its set-up, the 36 buttons and the key maps,
// the event loop until Quit, and the tear-down.
#pragma once

#include <string>
#include <vector>

#include "ostrel/analysis.h"

namespace ostrel {

// Builds the window, runs the event loop until Quit and tears it down.  The
// window holds the movie under analysis, none at first, and hands it to
// the commands.
void viewer();

// The display pane's redraw procedure over the analysis: the selection
// region over the whole pane, the pane cleared, then its content.
void redraw_procedure(Analysis& analysis);

// The kill procedure of the window application: the grabber's shutdown,
// then every X resource, once.
bool kill_procedure();

// The help listing as the window set-up leaves it (oldest binding first).
std::vector<std::string> application_help_listing();

}  // namespace ostrel
