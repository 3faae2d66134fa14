// The console's evaluator: a small run time over the library's operations.
//
// Forms:
//   a symbol             a variable: the innermost binding of the
//                        environment, else a top-level definition, else a
//                        global of the operation table, else an operation of
//                        the table as a procedure value
//   (quote x), 'x        x
//   (if test then [else])
//   (define name expr), (define (name . parameters) body ...)
//                        at the top level a definition (a global of the
//                        library is assigned through its setter); at the
//                        head of a body a variable of that body
//   (set! name expr)     the innermost binding, a top-level definition or
//                        a global of the library (through its setter)
//   (lambda parameters body ...)   parameters: (a b), (a b . rest) or args
//   (let ((v e) ...) body ...), (let name ((v e) ...) body ...),
//   (let* ...), (letrec ...), (letrec* ...)
//   (begin form ...), (and form ...), (or form ...),
//   (cond (test form ...) ... [(else form ...)]), with (test => procedure),
//   (when test form ...), (unless test form ...)
//   (case key ((datum ...) form ...) ... [(else form ...)])  data compared
//                        with eqv?
//   (do ((variable init [step]) ...) (test form ...) command ...)
//   (delay expression)   a promise, whose value `force` computes once
//   (quasiquote template), `template   with (unquote x), ,x and
//                        (unquote-splicing x), ,@x, nested as R4RS has it
//   (collect-all form ...)    the list of every value of the body, in the
//                        order found
//   (first-value form [default])  the first value of the form; with none,
//                        the default's value, or without one the form fails
//   (run-for-effects form ...)    the body once per value, for its effects
//   (procedure argument ...)   the head and then the arguments, left to
//                        right, each evaluated; the head's value called
//   anything else        itself
//
// Frames and choices.  The evaluation is a loop over continuation frames kept
// on the heap, so a call that is not in tail position grows memory, not the
// C++ stack; it stops with "Recursion too deep" of EVAL at a bound on the
// frames.  The C++ stack grows only where one evaluation runs inside another
// (a choice point running the rest of the evaluation for each of its values, a
// library operation calling a closure, the body of a search form); before it
// runs out the evaluation stops with the same error.  A frame is never changed
// once something else refers to it, which is what lets a choice point resume
// the rest of the evaluation once for each of its values: a nondeterministic
// procedure (core/operations.h) called in the evaluation runs the rest of it,
// up to the innermost search form, once per value, in a nested evaluation;
// failing (`fail`, or a procedure called for one value that has none) returns
// to the newest choice point, which tries its next value.  Assignments by set!
// and define are ordinary: backtracking keeps them; the library's local-set
// operations are undone (core/trail.h).  Choices made inside a closure that a
// library operation calls for one value (a sort's comparison) end with its
// first value.  A form that can neither choose nor call a closure (a constant,
// a variable, a call of a library operation that delivers one value on such
// forms) is evaluated directly, with the same frames shown, rather than step
// by step.
//
// Cycles.  Closures and environments that refer to each other (a named let, an
// internal define), like any other cycle of values, are reclaimed by the value
// layer's collector of cycles (core/value.h), which runs over the reference
// counts now and then as counts drop.
//
// Closures and tail calls.  A closure is a procedure value like any other
// (core/operations.h, "Procedures as values"): library operations call it
// through `call`.  Calls in tail position (the last form of a body, the
// branches of if, cond, when, unless, and the last form of and/or) replace the
// caller's frame, so a loop written as recursion runs in constant memory.
//
// The debugger's frames.  Each call lives in a frame of the chain that the
// debugger walks: the frame's name word holds the procedure's name (a string)
// while its arguments are evaluated and then its bindings, one
// (parameter . value) pair per argument, when the procedure names its
// parameters; its expression is the call.  A frame with bindings also keeps
// the whole environment of the call, in which the debugger evaluates.
//
// Errors and names.  Errors go to the reporter that the console installs
// (console/console.h), which decides, by the console's mode, whether they
// start the debugger, end a script or return to the prompt.  Variables are
// compared by identity of their symbols; the reader folds names to upper case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace caldrakit {

struct ConsoleFrame {
  Value name;         // a string, or a list of (variable . value) bindings
  Value expression;   // the form being evaluated
  Value environment;  // where the debugger evaluates in this frame (bindings frames)
  ConsoleFrame* older = nullptr;
  // The evaluator works out the name (and for bindings the environment)
  // only when the chain is read: until then these say how.  Callee: the
  // name of the procedure that the evaluator's frame holding this one calls.
  enum class Pending : std::uint8_t { None, Name, OperationBindings, ClosureBindings, Callee };
  Value source;                  // the procedure, or the environment of a closure's call
  const Value* values = nullptr;  // an operation's arguments, alive while the frame is
  std::uint32_t count = 0;        // how many arguments, or bindings in front of the environment
  Pending pending = Pending::None;
};

// The newest frame of the chain (nullptr when nothing is being evaluated),
// every frame of it complete.
ConsoleFrame* newest_console_frame();

// A frame on the chain for as long as it lives.
class FramePush {
 public:
  FramePush(Value name, Value expression, Value environment = kNil);
  ~FramePush();
  FramePush(const FramePush&) = delete;
  FramePush& operator=(const FramePush&) = delete;
  ConsoleFrame& frame() { return frame_; }

 private:
  ConsoleFrame frame_;
};

// Evaluates a form in an environment (a list of (symbol . value) pairs).
Value evaluate(const Value& form, const Value& environment = kNil);

// Whether v is a closure made by the evaluator.
bool closure_p(const Value& v);

// Whether the evaluator treats the name as a special form.
bool special_form_p(std::string_view name);

// The operations the evaluator provides itself: `apply`, `map`,
// `for-each`, `force` and `fail`.
class Operations;
void register_evaluator_operations(Operations& ops);

// Top-level definitions: `define` at the top level.  A global of the
// operation table with a setter is assigned; anything else becomes (or
// replaces) a definition of the console, seen before the table.
void define_top_level(const Value& symbol, const Value& value);

// How the evaluation reports its errors and notices an interrupt.  The
// reporter gets id, naming the reporting procedure, or the symbol itself
// for an undefined variable with the message "Top-level symbol is
// undefined", and never returns; the poll, called at every step of the
// evaluation, starts the interrupt debugger when an interrupt is pending.
// The console installs its own; until then an error is the run-time error
// of the value layer ("***** ID message") and no interrupt is polled.
using EvaluationErrorReporter = void (*)(const Value& id, std::string_view message, const Value& arguments);
using InterruptPoll = void (*)();
void set_evaluation_hooks(EvaluationErrorReporter report, InterruptPoll poll);

// Reports an error of the evaluation through the installed reporter.
[[noreturn]] void evaluation_error(const Value& id, std::string_view message, const Value& arguments);

}  // namespace caldrakit
