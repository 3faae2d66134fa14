#include "core/exit.h"

#include <execinfo.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace caldrakit {

namespace {
// Set once standard output has been closed at the program's end.
bool stdout_closed = false;
bool stdout_failed_once = false;

// Flushes standard output without looking at the result: for the messages
// of a process that is stopping anyway.
void flush_stdout_unchecked() {
  if (!stdout_closed) std::fflush(stdout);
}
}  // namespace

// Standard output's stream of values (core/printer.h) writes straight to
// stdout, so flushing stdout flushes it.
void flush_stdout() {
  if (stdout_closed) return;
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) standard_output_write_failed(errno);
}

bool standard_output_failed() { return stdout_failed_once; }

void standard_output_write_failed(int err) {
  // What could not be written is dropped, so that the report of the failure
  // (which flushes standard output first) does not fail the same way again
  // and again.
  __fpurge(stdout);
  std::clearerr(stdout);
  stdout_failed_once = true;
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR", std::string(std::strerror(err ? err : EIO)) + ": \"-\"");
}

void close_stdout() {
  flush_stdout();
  stdout_closed = true;
  errno = 0;
  // Nothing was written when standard output was never open.
  if (std::fclose(stdout) != 0 && errno != EBADF) standard_output_write_failed(errno);
}

namespace {
void write_stderr(std::string_view text) {
  flush_stdout_unchecked();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void backtrace_to_stderr() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::fputs("Backtrace:\n", stderr);
  std::fflush(stderr);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}
}  // namespace

void exit_with_text(std::string_view text, int status) {
  write_stderr(text);
  std::exit(status);
}

namespace {
RuntimeErrorHandler runtime_error_handler = nullptr;
}

RuntimeErrorHandler set_runtime_error_handler(RuntimeErrorHandler handler) {
  RuntimeErrorHandler previous = runtime_error_handler;
  runtime_error_handler = handler;
  return previous;
}

namespace {
ErrorKind handled_kind = ErrorKind::kOther;
}

ErrorKind runtime_error_kind() { return handled_kind; }

void runtime_error_message(ErrorKind kind, std::string_view op, std::string_view message) {
  if (runtime_error_handler) {
    // The kind is the handler's while it runs, whether it unwinds or
    // returns.
    struct Handled {
      ErrorKind previous;
      ~Handled() { handled_kind = previous; }
    } handled{handled_kind};
    handled_kind = kind;
    runtime_error_handler(op, message);
  }
  std::string line = "***** ";
  line += op;
  line += ' ';
  line += message;
  line += '\n';
  write_stderr(line);
  backtrace_to_stderr();
  std::exit(1);
}

void native_panic(std::string_view message) { exit_with_text("panic: " + std::string(message) + "\n", 1); }

void system_failure(std::string_view what) {
  int e = errno;
  exit_with_text(std::string(what) + ": " + std::strerror(e) + "\n", 1);
}

namespace {
std::atomic<bool> memory_gone{false};
}

void memory_ran_out() {
  // Once: an exit handler that runs out too ends the process here.
  if (memory_gone.exchange(true)) std::_Exit(1);
  // Made without the heap, which has just run out.
  char text[128];
  std::snprintf(text, sizeof text, "Memory ran out: %s\n", std::strerror(ENOMEM));
  exit_with_text(text, 1);
}

bool memory_ran_out_p() { return memory_gone.load(); }

void report_internal_error(const std::exception& e) {
  std::string text;
  if (auto* ie = dynamic_cast<const InternalError*>(&e))
    text = "Unhandled error " + ie->tag + ": " + ie->what() + "\n";
  else
    text = std::string("Unhandled error: ") + e.what() + "\n";
  write_stderr(text);
  backtrace_to_stderr();
  std::exit(1);
}

int run_program(int (*body)(int, char**), int argc, char** argv) {
  // A write past the file-size limit fails with EFBIG, as a write to a full
  // disk fails, and each writer reports it naming its file and leaves the
  // file it replaces as it was; the signal's default would end the program
  // silently, half-way through the write.
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    int status = body(argc, argv);
    close_stdout();
    return status;
  } catch (const std::bad_array_new_length& e) {
    // A size computed wrong, not a lack of memory.
    report_internal_error(e);
  } catch (const std::bad_alloc&) {
    memory_ran_out();
  } catch (const std::exception& e) {
    report_internal_error(e);
  }
}

}  // namespace caldrakit
