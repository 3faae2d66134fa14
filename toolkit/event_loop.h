// The event loop of a toolkit application, abort and quit, and the other
// readers of the event queue.
//
// process_events blocks on the next X event of the display connection and
// turns exposures into redraws, button presses into the press methods of the
// pressed window, and key presses, looked up in the key maps, into commands.
// A command runs to completion inside the loop with the status "Run"; abort
// abandons it and returns to the loop; quit leaves the loop.  A click or key
// typed while a command runs waits in the queue until the command returns;
// only pause, abort_p and tracking_pointer read the queue during a command.
// abort_p lets a long command look, between its steps, whether the user
// asked to stop, without disturbing any other pending input;
// tracking_pointer follows the pointer over the display pane until a button
// is pressed or released, the basis of rubber-band selection.
#pragma once

#include <functional>
#include <utility>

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

// When *pause?* is true, waits for the user: space resumes, "r" resumes and
// turns pause mode off, "q" aborts the running command, a mouse press
// resumes without running any button.  The status shows "Pause" meanwhile.
bool pause();

// The display pane's BUTTONPRESS method: runs the method of the newest
// matching region in a command frame of its own; false when none matches.
bool region_handler(int x, int y, unsigned button, unsigned state);

// True when a click on *abort-button* or the abort key was waiting in the
// event queue (it is consumed); every other queued event stays queued, in
// its order.  Never blocks and never aborts by itself.
bool abort_p();

// Follows the pointer over the display pane, calling procedure(x, y) at
// every position (from XQueryPointer, relative to the pane) until a button
// press (press true) or release (press false).  With erase true every
// drawing is made twice, so that an exclusive-or drawing erases itself and
// none is left at the end.  The status shows "Track" meanwhile; the idle
// event mask is selected and left so.  Returns the last position.
std::pair<int, int> tracking_pointer(bool erase, bool press, const std::function<void(int, int)>& procedure);

}  // namespace caldrakit
