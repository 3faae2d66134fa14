// The console: a read-eval-print loop over the library's operations and a
// debugger that an error or an interrupt inside the loop starts.
//
// The evaluator (language/evaluator.h) is a small run time over the
// operation table; every form that the loop reads gets a frame of its own,
// whose bindings are the loop's environment.
//
// Errors reach the debugger once the first loop of the process has
// installed the error handler: run-time errors of the value layer (through
// core's run-time error handler), panics (with *panic?* false), any other
// exception an operation lets out, and undefined symbols.  Nothing here is
// reached from the two programs: neither starts a loop nor installs these
// handlers, so their errors end the process with their message and status.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "core/operations.h"
#include "core/value.h"
#include "language/evaluator.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// What an error does.  With the debugger (the library's own behaviour, and the
// default) an error or an interrupt starts the debugger.  At the prompt
// without it, the error is reported as the run-time error is ("***** OP
// message", a panic as "program: message", then the console's frames) on
// standard error and the loop starts again at its prompt; an interrupt
// abandons the evaluation.  In a script the same report ends the process
// with status 1 (255 for a panic), and an interrupt ends it as SIGINT does.
enum class ConsoleErrors { Debugger, Prompt, Script };
void set_console_errors(ConsoleErrors mode);
ConsoleErrors console_errors();

// ---------------------------------------------------------------------------
// The debugger.

// *debuggers*: the active debuggers, innermost first; $, $$, $$$: the last
// three values the debugger printed; *ild?*: a newline after each command
// read.
extern Value debuggers;
extern Value dollar, dollar_dollar, dollar_dollar_dollar;
extern bool ild_p;

// Runs one debugger.  kind: the symbol INTERRUPT, ERROR or BREAK; the
// message is formatted from `format` and the list `arguments`.  Returns
// only when :C continues an interrupt or a break; leaving in any other way
// unwinds to the enclosing debugger or to the top level.
void debugger(const Value& kind, std::string_view format, const Value& arguments);

// The SIGINT handler.  At a prompt of the loop it returns to that prompt;
// during an evaluation the interrupt debugger starts at the evaluator's
// next step (the handler itself only notes the signal).
void caldrakit_on_interrupt(int signal);

// The error handler: starts the debugger with ERROR, turning the undefined
// symbol's "Top-level symbol is undefined" into "~s is undefined" of id.
[[noreturn]] void caldrakit_backtrace_error_handler(const Value& id, std::string_view message, const Value& arguments);

// The evaluator's hooks (language/evaluator.h), installed with the
// console's operations: an error of the evaluation goes to the debugger or
// is reported as the console's mode says; an interrupt noted by the
// handler starts the interrupt debugger at the evaluator's next step.
[[noreturn]] void console_error(const Value& id, std::string_view message, const Value& arguments);
void poll_interrupt();

// ---------------------------------------------------------------------------
// The read-eval-print loop.
//
// options, a list of symbols and strings: LOAD; ECHO or "-e"; QUIET or
// "-q"; PROMPT p, or "-np" for none (default "> "); HEADER h, or "-nh" for
// none (default a banner); ENV e (default the empty environment); RESULT r
// (default #F); "-emacs".  QUIET leaves out the values of forms that give
// nothing and the newline at the end of the input; "-emacs" is accepted
// and changes nothing, as the console has no editor interface.  Runs until the end of
// the input, (exit) or (proceed [v]), and returns the result.
Value caldrakit_read_eval_print(const Value& options);

// Loads a file of forms: each is read and evaluated at the top level in
// turn, its value not printed (load of the console).
Value load(const std::string& pathname);

// Runs a script: loads the file as the top level.  Returns the exit status:
// 0 when every form was evaluated, 1 when an error (with the debugger, left
// with :X or :A) abandoned it.  Without the debugger an error ends the
// process as set_console_errors says.
int load_script(const std::string& pathname);

// Drawing operations open the display when the first of them needs one:
// the X library's default display (DISPLAY), with a window of 640 by 480
// pixels of its own as the display pane.  With no display named they give
// "No display is open".
void open_display_on_demand();

// The banner printed as the default header.
std::string console_banner();

// The console's operations: the evaluator's own (apply, map, for-each,
// fail), debugger, caldrakit-read-eval-print, load, the debugger's globals
// and the handlers the loop installs; installs the evaluator's hooks.
void register_console_operations(Operations& ops);

}  // namespace caldrakit
