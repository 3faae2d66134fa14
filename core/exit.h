// The ways out of the process, given their text: the run-time error of the
// value layer, the native routines' panic, a failed system call, an
// unhandled internal error, and the checked flush and close of standard
// output.  Nothing here knows values; the panics and run-time errors that
// format values are in core/error.h.
//
//   runtime_error_message     "***** OP message" and a backtrace, status 1
//   native_panic              "panic: %s" of the native routines, status 1
//   system_failure            a failed device request or system call, status 1
//
// Standard output is flushed before anything is written to standard error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace caldrakit {

// Raised by panic and usage when *panic?* is false: an unhandled internal
// error whose tag is PANIC.  The programs' top level reports it with status 1.
struct InternalError : std::runtime_error {
  std::string tag;
  explicit InternalError(std::string tag_, const std::string& message)
      : std::runtime_error(message), tag(std::move(tag_)) {}
};

// What a run-time error is about, for a caller that takes over some kinds
// of error and lets the others end the program.
enum class ErrorKind {
  kOther,
  // A file that cannot be made, opened or put in place, or whose writing
  // failed: the errors of FILENAME->FILE and WRITE-CHAR.
  kFile,
  // A compute server that closed its connection, or whose reply passed a
  // bound, came malformed or did not come in time.
  kComputeServer,
};

// The run-time error of the value layer: "***** OP message", a backtrace,
// exit status 1.  OP is written in capitals by the caller; the kind is what
// the error is about, whatever OP says (a handler reads it with
// runtime_error_kind).
[[noreturn]] void runtime_error_message(ErrorKind kind, std::string_view op, std::string_view message);

// A console that evaluates library operations interactively takes over the
// run-time errors of the value layer while it runs: its handler receives the
// operation and the message in place of the exit above and must not return
// (it unwinds, or ends the process itself).  The previous handler is
// returned; nullptr restores the exit.
using RuntimeErrorHandler = void (*)(std::string_view op, std::string_view message);
RuntimeErrorHandler set_runtime_error_handler(RuntimeErrorHandler handler);
// Within the handler, the kind of the error it received; kOther elsewhere.
ErrorKind runtime_error_kind();

// The native routines' own panic: "panic: %s\n", status 1.
[[noreturn]] void native_panic(std::string_view message);

// A failed system call or device request: the fixed text, ": " and the
// system's error text, status 1.
[[noreturn]] void system_failure(std::string_view what);

// Writes text on standard error, standard output flushed first (a failure
// of that flush is not reported: the process is stopping), and exits with
// the status.
[[noreturn]] void exit_with_text(std::string_view text, int status);

// Memory that ran out where nothing nearer says what for: "Memory ran out: "
// and the system's error text, status 1, no backtrace.  The process's exit
// handlers run (scratch files are removed), but what is freed at a
// thread's end is left to the system (memory_ran_out_p); memory that runs
// out again meanwhile ends the process at once, with the one line.
[[noreturn]] void memory_ran_out();

// Whether the process is ending because memory ran out.
bool memory_ran_out_p();

// Report an unhandled internal error (message and backtrace), status 1.
[[noreturn]] void report_internal_error(const std::exception& e);

// Runs a program body: InternalError and other escaping exceptions end the
// process as the unhandled internal error does, but for memory that ran out
// (std::bad_alloc), which ends it as memory_ran_out does.  SIGXFSZ is ignored first, so
// that a write past the file-size limit is a failed write like any other.  Standard output is flushed
// and closed when the body returns (close_stdout).
int run_program(int (*body)(int, char**), int argc, char** argv);

// Flushes standard output (before writing to standard error, reading
// standard input or starting a program).  A failed write is the run-time
// error of WRITE-CHAR naming "-", status 1.
void flush_stdout();

// Whether a write or flush of standard output has failed (a closed
// descriptor, a full device, a pipe whose reader has gone): what is
// written there is lost from then on.
bool standard_output_failed();

// A write or flush of standard output failed with the system's error err
// (EIO when 0): what could not be written is dropped, so that the report
// (which flushes standard output first) does not fail the same way again,
// and the failure is the run-time error of WRITE-CHAR naming "-".
[[noreturn]] void standard_output_write_failed(int err);

// The program's last word on standard output: flushed and closed, each
// checked as flush_stdout is.  Nothing may be written to it afterwards.
void close_stdout();

}  // namespace caldrakit
