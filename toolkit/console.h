// The console: a read-eval-print loop over the library's operations and a
// debugger that an error or an interrupt inside the loop starts.
//
// The evaluator knows four kinds of form: a symbol is a variable (a binding
// of the environment, else a global of the operation table); (quote x) is
// x; a list (name arg ...) calls the operation of that name from the table
// (console_operations()) with its arguments evaluated left to right; any
// other value evaluates to itself.  Each call lives in a frame of the frame
// chain that the debugger walks: the frame's name word holds the
// operation's name (a string) while its arguments are evaluated and then
// its bindings, one (parameter . value) pair per argument, when the
// operation names its parameters; its expression is the call.  Every form
// that the loop reads gets a frame of its own too, whose bindings are the
// loop's environment.
//
// Errors reach the debugger once the first loop of the process has
// installed the error handler: run-time errors of the value layer (through
// core's run-time error handler), panics (with *panic?* false), any other
// exception an operation lets out, and undefined symbols.  Nothing here is
// reached from the two programs: neither starts a loop nor installs these
// handlers, so their errors end the process as before.
#pragma once

#include <csignal>
#include <string_view>

#include "core/operations.h"
#include "core/value.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Frames.

struct ConsoleFrame {
  Value name;        // a string, or a list of (variable . value) bindings
  Value expression;  // the form being evaluated
  ConsoleFrame* older = nullptr;
};

// The newest frame of the chain (nullptr when nothing is being evaluated).
ConsoleFrame* newest_console_frame();

// Evaluates a form in an environment (a list of (symbol . value) pairs).
Value evaluate(const Value& form, const Value& environment = kNil);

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

// The banner printed as the default header.
std::string console_banner();

// The toolkit's console operations: debugger, caldrakit-read-eval-print
// and the debugger's globals.
void register_console_operations(Operations& ops);

}  // namespace caldrakit
