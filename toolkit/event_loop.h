// The event loop of a toolkit application, abort and quit.
//
// process_events blocks on the next X event of the display connection and
// turns exposures into redraws, button presses into the press methods of the
// pressed window, and key presses, looked up in the key maps, into commands.
// A command runs to completion inside the loop with the status "Run"; abort
// abandons it and returns to the loop; quit leaves the loop.
#pragma once

#include <functional>

#include "core/value.h"

namespace caldrakit {

// Run once, when the windows have first been exposed (the exposure count
// reaches the buttons plus five, plus one with a transcript pane); empty
// for none.
extern std::function<void()> post_initialize_procedure;

// Runs the loop until quit; returns false.
Value process_events();

// Undoes every pending backtrackable assignment and leaves process_events.
[[noreturn]] void quit();

// Rings the bell, leaves help, redraws the buttons and the display pane,
// and ends the running command (the innermost command frame, which then
// restores the event mask and the status).  Outside every command it
// returns to the loop.
[[noreturn]] void abort();

// Runs body as a command: the status "Run" and the command event mask while
// it runs, both restored when it returns or aborts.
void run_command_frame(const std::function<void()>& body);

// Runs body for a caller outside every command frame and event loop (the
// console, which runs commands and methods at its prompt): an abort that no
// command frame inside body catches ends body, and the result is false;
// true when body returned.
bool run_catching_abort(const std::function<void()>& body);

}  // namespace caldrakit
