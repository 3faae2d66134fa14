// The commands of the interactive program that work on the captured movie
// and on the live tracker, bound to its buttons and keys.
#pragma once

namespace ostrel {

// Buttons of the window (the mode switches, the range and the models shown).
void previous_model_command();
void next_model_command();
void set_first_command();
void set_last_command();
void go_to_first_command();
void go_to_last_command();
void toggle_colour_command(int colour);
void help_with_grabber_off_command();

// Playback, stepping, save, models, events, tracking.
void play_command();
void beginning_command();
void decrement_t_command();
void increment_t_command();
void end_command();
void save_command();
void models_command();
void events_command();
void track_command();
void track_and_view_command();
void viewfinder_command();
void classify_command();

}  // namespace ostrel
