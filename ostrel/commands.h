// The commands of the interactive program that work on the captured movie
// and on the live tracker, bound to its buttons and keys.  Those that read
// or change the movie under analysis or its models are handed it.
#pragma once

#include "ostrel/analysis.h"

namespace ostrel {

// Buttons of the window (the mode switches, the range and the models shown).
void previous_model_command(const Analysis& analysis);
void next_model_command(const Analysis& analysis);
void set_first_command();
void set_last_command();
void go_to_first_command();
void go_to_last_command();
void toggle_colour_command(int colour);
void help_with_grabber_off_command();

// Playback, stepping, save, models, events, tracking.
void play_command(const Analysis& analysis);
void beginning_command();
void decrement_t_command();
void increment_t_command();
void end_command();
void save_command(const Analysis& analysis);
// Models: the models of every frame (on the compute servers when there are
// any, each frame shown as it is done when there are none), then the chosen
// model of each.
void models_command(Analysis& analysis);
// Events: Models first when the movie has no models, then the event listing.
void events_command(Analysis& analysis);
void track_command();
void track_and_view_command();
void viewfinder_command();
// Capture, then Events.
void classify_command(Analysis& analysis);

}  // namespace ostrel
