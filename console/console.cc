#include "console/console.h"

#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/line_editor.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/system_id.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"

namespace caldrakit {

Value debuggers = kNil;
Value dollar = kFalse, dollar_dollar = kFalse, dollar_dollar_dollar = kFalse;
bool ild_p = false;

namespace {

// ---------------------------------------------------------------------------
// Unwinding.  None of these derives from std::exception, so the evaluator's
// catch of an operation's own failures never stops them.

// Leaves the debugger of this level (1 the outermost); `all` leaves every
// enclosing one too.
struct DebuggerLeave {
  int level;
  bool all;
};
// Back to the top level: the first loop starts again at its prompt.
struct BackToTopLevel {};
// Starts the loop `loop` again at its prompt (reset).
struct LoopReset {
  int loop;
};
// Leaves the loop `loop`, or starts it again from its header.
struct LoopExit {
  int loop;
  bool restart;
};

// ---------------------------------------------------------------------------
// Interrupts and the error handler.

volatile std::sig_atomic_t interrupt_pending = 0;
bool error_handler_installed = false;
ConsoleErrors error_mode = ConsoleErrors::Debugger;
// A top level that BackToTopLevel returns to: the first loop, or a script.
bool top_level_active = false;

std::string frame_title(const ConsoleFrame* f);

// An error without the debugger: the run-time error's form ("***** OP
// message", or "program: message" for a panic) on standard error, then the
// console's frames, newest first, to show where it happened.  A script
// ends (status 1, 255 for a panic, or `status` when one is given); at the
// prompt the loop starts again, unless standard output has failed: the
// prompt, the values and the debugger all write there, so a loop that went
// on would fail the same way at once, without end, and the session ends as
// a script does.
[[noreturn]] void report_plainly(const Value& id, std::string_view message, const Value& arguments,
                                 int status = -1) {
  const bool undefined = message == "Top-level symbol is undefined";
  const bool panicked = symbol_p(id) && symbol_name(id) == "PANIC";
  std::string text;
  if (undefined) text = "***** " + write_to_string(id) + " is undefined";
  else if (panicked) text = display_to_string(program) + ": " + format_to_string(message, list_to_vector(arguments));
  else text = "***** " + display_to_string(id) + " " + format_to_string(message, list_to_vector(arguments));
  text += "\n";
  if (newest_console_frame()) {
    // The newest frames and the oldest, when there are many (a deep
    // recursion).
    constexpr std::size_t newest_shown = 20, oldest_shown = 5;
    std::vector<const ConsoleFrame*> frames;
    for (const ConsoleFrame* f = newest_console_frame(); f; f = f->older) frames.push_back(f);
    text += "Backtrace:\n";
    for (std::size_t k = 0; k < frames.size(); ++k) {
      if (frames.size() > newest_shown + oldest_shown + 1 && k == newest_shown) {
        text += "  ... " + std::to_string(frames.size() - newest_shown - oldest_shown) + " more frames\n";
        k = frames.size() - oldest_shown;
      }
      text += "  " + frame_title(frames[k]) + "\n";
    }
  }
  const bool output_lost = standard_output_failed();
  if (!output_lost) flush_stdout();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (error_mode == ConsoleErrors::Prompt && top_level_active && !output_lost) throw BackToTopLevel{};
  std::exit(status >= 0 ? status : panicked ? 255 : 1);
}

// The status of a script ended by an interrupt, as a shell shows a program
// that SIGINT ended.
constexpr int interrupted_status = 128 + SIGINT;

// An interrupt ends a script as an error does: the message and the frames,
// then the exit, which removes the scratch files of the output ports still
// open, so that no half-written file is left.
[[noreturn]] void end_script_on_interrupt() {
  interrupt_pending = 0;
  report_plainly(intern("INTERRUPT"), "Interrupted", kNil, interrupted_status);
}

[[noreturn]] void report_error(const Value& id, std::string_view message, const Value& arguments) {
  if (error_handler_installed) {
    if (error_mode == ConsoleErrors::Debugger && !standard_output_failed())
      caldrakit_backtrace_error_handler(id, message, arguments);
    report_plainly(id, message, arguments);
  }
  runtime_error_message(ErrorKind::kOther, display_to_string(id), format_to_string(message, list_to_vector(arguments)));
}

void console_runtime_error(std::string_view op, std::string_view message) {
  if (error_mode == ConsoleErrors::Debugger && !standard_output_failed())
    caldrakit_backtrace_error_handler(intern(op), "~a", list({Value(message)}));
  report_plainly(intern(op), "~a", list({Value(message)}));
}

class SigintHandler {
 public:
  explicit SigintHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &saved_);
  }
  ~SigintHandler() { ::sigaction(SIGINT, &saved_, nullptr); }
  SigintHandler(const SigintHandler&) = delete;
  SigintHandler& operator=(const SigintHandler&) = delete;
  bool was_ignored() const { return !(saved_.sa_flags & SA_SIGINFO) && saved_.sa_handler == SIG_IGN; }

 private:
  struct sigaction saved_;
};

// ---------------------------------------------------------------------------
// Console input: standard input read straight from its descriptor, so that
// an interrupt while waiting is seen at once and without a race (the wait
// unblocks SIGINT only inside pselect).

// Who waits for the input: a loop for its next form (an interrupt returns
// to its prompt), a debugger for its next command (an interrupt starts a
// debugger, and the reading goes on when it is left with :C), or a form
// being evaluated, reading standard input (an interrupt is what it is while
// the form computes, poll_interrupt).
enum class Reading { Loop, Debugger, Form };

class ConsoleInput : public IStream {
 public:
  bool echo = false;
  Reading reading = Reading::Loop;
  int loop = 0;  // the loop whose prompt is waiting

  // The prompt before a form or a command.  Read as it comes (a pipe, a
  // file), the input has the prompt printed at once; typed at a terminal
  // through the line editor, the prompt is the editor's for the line it
  // reads next, unless the line before still holds what is read next.
  void prompt(const std::string& text) {
    if (form_input_ended_) {
      // A form's own read reached the end (C-d at a terminal): that end was
      // the form's, and the session reads on.
      form_input_ended_ = false;
      go_on_after_end();
    }
    if (editor() && pos_ >= buffer_.size() && !has_lookahead()) {
      pending_prompt_ = text;
      return;
    }
    standard_output().put(text);
  }

  // Whether a character can be read at once (char-ready? without a port):
  // one is buffered, the input has ended, or standard input is readable
  // now.  Never waits.
  bool ready() {
    if (has_lookahead() || pos_ < buffer_.size() || at_end_) return true;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int r;
    do {
      r = ::poll(&fd, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
  }

  // After the end of the input that a debugger took as its command to
  // leave: at a terminal the end is a key (C-d) and not the end of the
  // terminal, so the reading goes on with the next line typed, at the
  // prompt of the debugger or loop that is returned to.  A pipe or a file
  // stays at its end.
  void go_on_after_end() {
    if (!editor_ || !at_end_ || pos_ < buffer_.size()) return;
    at_end_ = false;
    // The end looked at is kept as the stream's lookahead: a new stream's
    // state, which has none, takes its place.
    IStream::operator=(StringIStream(std::string()));
  }

  // After a form that ended with its closing parenthesis: white space
  // already typed up to the end of its line goes too (and is echoed), so
  // the value is printed on the next line.
  void finish_line() {
    if (last_ != ')') return;
    while (pos_ < buffer_.size()) {
      char c = buffer_[pos_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      ++pos_;
      if (echo) standard_output().put(c);
      if (c == '\n') return;
    }
  }

 protected:
  int fetch() override {
    for (;;) {
      if (pos_ < buffer_.size()) {
        char c = buffer_[pos_++];
        last_ = c;
        if (echo) standard_output().put(c);
        return static_cast<unsigned char>(c);
      }
      if (at_end_) return -1;
      flush_stdout();
      if (editor()) {
        edit_line();
        continue;
      }
      if (!wait_for_input()) {
        interrupted();
        continue;
      }
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        system_failure("read");
      }
      if (n == 0) {
        at_end_ = true;
        return -1;
      }
      buffer_.assign(chunk, std::size_t(n));
      pos_ = 0;
    }
  }

 private:
  // An interrupt while waiting for input: what it does depends on who
  // waits.  Returns when the reading goes on.
  void interrupted() {
    if (reading == Reading::Form) {
      poll_interrupt();
      reading = Reading::Form;  // a debugger it started read its commands
      return;
    }
    if (error_mode == ConsoleErrors::Script) end_script_on_interrupt();
    interrupt_pending = 0;
    if (reading == Reading::Loop) throw LoopReset{loop};
    debugger(intern("INTERRUPT"), "", kNil);
  }

  // The line editor when standard input and standard output are both a
  // terminal, made at the first read; none otherwise, and the input is
  // read as it comes, byte for byte.
  LineEditor* editor() {
    if (!editor_checked_) {
      editor_checked_ = true;
      if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
        editor_ = std::make_unique<LineEditor>("caldrakit", [this](unsigned char& c) { return next_byte(c); });
    }
    return editor_.get();
  }

  // One byte of the terminal for the line editor.
  LineEditor::Byte next_byte(unsigned char& c) {
    for (;;) {
      if (!wait_for_input()) return LineEditor::Byte::Interrupted;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) return LineEditor::Byte::Read;
      if (n == 0) return LineEditor::Byte::End;
      if (errno != EINTR) return LineEditor::Byte::Failed;
    }
  }

  // Reads one line through the editor into the buffer, after the prompt
  // given for it; an interrupt drops what was typed of the line and, when
  // the reading goes on, reads the line anew after the same prompt.  The
  // lines of forms and commands go into the history, not those that a
  // form reads.
  void edit_line() {
    const std::string line_prompt = std::exchange(pending_prompt_, std::string());
    for (;;) {
      std::string line;
      switch (editor_->read_line(line_prompt, line)) {
        case LineEditor::Outcome::Line:
          if (reading != Reading::Form) editor_->remember(line.substr(0, line.find_last_not_of('\n') + 1));
          buffer_ = std::move(line);
          pos_ = 0;
          return;
        case LineEditor::Outcome::End:
          at_end_ = true;
          form_input_ended_ = reading == Reading::Form;
          return;
        case LineEditor::Outcome::Failed:
          system_failure("read");
        case LineEditor::Outcome::Interrupted:
          standard_output().put('\n');
          interrupted();
          flush_stdout();
          break;
      }
    }
  }

  // True when input is ready, false when an interrupt came first.
  bool wait_for_input() {
    sigset_t block, waiting;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    ::sigprocmask(SIG_BLOCK, &block, &waiting);
    bool ready = false;
    while (!interrupt_pending) {
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(STDIN_FILENO, &fds);
      int r = ::pselect(STDIN_FILENO + 1, &fds, nullptr, nullptr, nullptr, &waiting);
      if (r > 0) {
        ready = true;
        break;
      }
      if (r < 0 && errno != EINTR) {
        ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
        system_failure("select");
      }
    }
    ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
    return ready && !interrupt_pending;
  }

  std::string buffer_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
  // The end was typed while a form read (read, read-char): it ends that
  // form's input only.
  bool form_input_ended_ = false;
  char last_ = 0;
  bool editor_checked_ = false;
  std::unique_ptr<LineEditor> editor_;
  std::string pending_prompt_;
};

ConsoleInput& console_input() {
  static ConsoleInput input;
  return input;
}

// ---------------------------------------------------------------------------
// The debugger's printer: at most 10 elements of a list or vector and 3
// levels of nesting, so that no value, however large or circular, prints
// without end.

constexpr int print_length = 10, print_level = 3;

void write_limited(const Value& v, OStream& out, int level = 0) {
  if (pair_p(v) || vector_p(v)) {
    if (level >= print_level) {
      out.put('#');
      return;
    }
    if (vector_p(v)) {
      out.put("#(");
      const std::vector<Value>& e = vector_elements(v);
      for (std::size_t k = 0; k < e.size(); ++k) {
        if (k > 0) out.put(' ');
        if (k == std::size_t(print_length)) {
          out.put("...");
          break;
        }
        write_limited(e[k], out, level + 1);
      }
      out.put(')');
      return;
    }
    out.put('(');
    Value p = v;
    int count = 0;
    for (; pair_p(p); p = cdr(p), ++count) {
      if (count > 0) out.put(' ');
      if (count == print_length) {
        out.put("...");
        break;
      }
      write_limited(car(p), out, level + 1);
    }
    if (!pair_p(p) && !null_p(p)) {
      out.put(" . ");
      write_limited(p, out, level + 1);
    }
    out.put(')');
    return;
  }
  write(v, out);
}

std::string limited_text(const Value& v) {
  StringOStream s;
  write_limited(v, s);
  return s.take();
}

// A frame as the debugger names it: its name string, or its expression.
std::string frame_title(const ConsoleFrame* f) {
  return string_p(f->name) ? string_chars(f->name) : limited_text(f->expression);
}

// ---------------------------------------------------------------------------
// The debugger.

void show_frame(OStream& out, const ConsoleFrame* f) {
  if (!f) return;
  out.put(frame_title(f));
  out.put(":\n");
  if (!string_p(f->name))
    for (Value p = f->name; pair_p(p); p = cdr(p)) {
      const Value& b = car(p);
      out.put("  ");
      out.put(limited_text(pair_p(b) ? car(b) : b));
      out.put(": ");
      out.put(limited_text(pair_p(b) ? cdr(b) : kNil));
      out.put('\n');
    }
}

int debugger_count() { return int(length(debuggers)); }

}  // namespace

void console_error(const Value& id, std::string_view message, const Value& arguments) {
  report_error(id, message, arguments);
}

void poll_interrupt() {
  if (!interrupt_pending) return;
  interrupt_pending = 0;
  if (error_mode == ConsoleErrors::Debugger || !top_level_active) {
    debugger(intern("INTERRUPT"), "", kNil);
    return;
  }
  if (error_mode == ConsoleErrors::Script) end_script_on_interrupt();
  // At the prompt, without the debugger, an interrupt abandons the
  // evaluation.
  standard_output().put("\nBack to top level\n");
  throw BackToTopLevel{};
}

void set_console_errors(ConsoleErrors mode) { error_mode = mode; }
ConsoleErrors console_errors() { return error_mode; }

void caldrakit_on_interrupt(int) { interrupt_pending = 1; }

void caldrakit_backtrace_error_handler(const Value& id, std::string_view message, const Value& arguments) {
  error_handler_installed = true;
  set_runtime_error_handler(console_runtime_error);
  if (message == "Top-level symbol is undefined")
    debugger(intern("ERROR"), "~s is undefined", list({id}));
  else
    debugger(intern("ERROR"), message, arguments);
  // An error is never continued: the debugger above leaves by unwinding.
  fuck_up();
}

void debugger(const Value& kind, std::string_view format, const Value& arguments) {
  OStream& out = standard_output();
  ConsoleInput& in = console_input();
  const std::string kind_name = symbol_p(kind) ? symbol_name(kind) : "";
  const bool continuable = kind_name == "INTERRUPT" || kind_name == "BREAK";
  const std::string header =
      kind_name == "INTERRUPT" ? ">>Interrupt:"
      : (kind_name == "ERROR" ? ">>Error: " : ">>Break: ") + format_to_string(format, list_to_vector(arguments));

  // This debugger's interrupt handler and reading context, both restored
  // when it ends however it ends.
  SigintHandler sigint(caldrakit_on_interrupt);
  struct Restore {
    ConsoleInput& in;
    Reading reading = in.reading;
    Value saved_debuggers = debuggers;
    ~Restore() {
      in.reading = reading;
      debuggers = saved_debuggers;
    }
  } restore{in};
  out.put('\n');

  // The frames as they stand, newest first.
  std::vector<const ConsoleFrame*> frames;
  for (const ConsoleFrame* f = newest_console_frame(); f; f = f->older) frames.push_back(f);
  const std::size_t oldest = frames.empty() ? 0 : frames.size() - 1;
  std::size_t current = 0;
  auto show_current = [&] { show_frame(out, frames.empty() ? nullptr : frames[current]); };

  // This debugger's level, one more than the debuggers already open.
  const int level = debugger_count() + 1;
  debuggers = cons(Value(level), debuggers);

  // Leaving with false (:X, the end of the input) or true (:A).
  auto leave = [&](bool all) {
    in.reading = restore.reading;
    debuggers = restore.saved_debuggers;
    if (level == 1) {
      kill_application();
      out.put("Back to top level\n");
      throw BackToTopLevel{};
    }
    throw DebuggerLeave{level, all};
  };

  for (;;) {
    // The header and the current frame, again after each resumption.
    out.put(header);
    out.put('\n');
    show_current();
    bool resume = false;
    while (!resume) {
      // One command, read at this level's prompt.
      in.reading = Reading::Debugger;
      in.prompt(std::string(std::size_t(level) + 1, '>') + " ");
      try {
        Value command = read(in);
        in.finish_line();
        if (ild_p) out.put('\n');
        std::string name = symbol_p(command) ? symbol_name(command) : "";
        if (eof_object_p(command)) {
          out.put('\n');
          in.go_on_after_end();
          leave(false);
        } else if (name == ":B") {
          for (std::size_t k = 0; k < frames.size(); ++k) {
            out.put(k == current ? "-> " : "   ");
            out.put(frame_title(frames[k]));
            out.put('\n');
          }
        } else if (name == ":<") {
          current = 0;
          show_current();
        } else if (name == ":>") {
          current = oldest;
          show_current();
        } else if (name == ":P") {
          if (current == 0) {
            out.put("Top of stack\n");
          } else {
            --current;
            show_current();
          }
        } else if (name == ":N") {
          if (current == oldest) {
            out.put("Bottom of stack\n");
          } else {
            ++current;
            show_current();
          }
        } else if (name == ":X") {
          leave(false);
        } else if (name == ":A") {
          leave(true);
        } else if (name == ":C") {
          if (continuable) return;
          out.put("Not continuable\n");
        } else {
          Value environment =
              !frames.empty() && !string_p(frames[current]->name) ? frames[current]->environment : kNil;
          in.reading = Reading::Form;  // an interrupt while evaluating starts a debugger
          Value v = evaluate(command, environment);
          dollar_dollar_dollar = dollar_dollar;
          dollar_dollar = dollar;
          dollar = v;
          write_limited(v, out);
          out.put('\n');
        }
      } catch (const DebuggerLeave& d) {
        if (d.level != level + 1) throw;
        if (d.all) leave(true);
        resume = true;  // a nested debugger left: show this one again
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The read-eval-print loop.

std::string console_banner() {
  return format_string("~a -- ~a -- ~a ~a", "Caldrakit", "console", os_type_(), os_version_());
}

namespace {

int loop_counter = 0;
bool first_loop_started = false;

struct LoopOptions {
  bool load = false, echo = false, quiet = false, emacs = false;
  std::string prompt = "> ";
  bool has_header = true;
  std::string header;
  Value environment = kNil;
  Value result = kFalse;
};

bool option_is(const Value& o, const char* symbol, const char* string) {
  if (symbol && symbol_p(o)) return symbol_name(o) == symbol;
  if (string && string_p(o)) return string_chars(o) == string;
  return false;
}

LoopOptions parse_options(const Value& options) {
  LoopOptions o;
  o.header = console_banner();
  std::vector<Value> v = list_to_vector(options);
  auto argument = [&](std::size_t& k, const char* name) {
    if (k + 1 >= v.size()) runtime_error("CALDRAKIT-READ-EVAL-PRINT", "No value after the option ~a", name);
    return v[++k];
  };
  auto text_of = [](const Value& x) { return string_p(x) ? string_chars(x) : display_to_string(x); };
  for (std::size_t k = 0; k < v.size(); ++k) {
    const Value& x = v[k];
    if (option_is(x, "LOAD", nullptr)) o.load = true;
    else if (option_is(x, "ECHO", "-e")) o.echo = true;
    else if (option_is(x, "QUIET", "-q")) o.quiet = true;
    else if (option_is(x, nullptr, "-np")) o.prompt.clear();
    else if (option_is(x, nullptr, "-nh")) o.has_header = false;
    else if (option_is(x, nullptr, "-emacs")) o.emacs = true;
    else if (option_is(x, "PROMPT", nullptr)) o.prompt = text_of(argument(k, "PROMPT"));
    else if (option_is(x, "HEADER", nullptr)) {
      Value h = argument(k, "HEADER");
      o.has_header = h.truthy();
      if (o.has_header) o.header = text_of(h);
    } else if (option_is(x, "ENV", nullptr)) o.environment = argument(k, "ENV");
    else if (option_is(x, "RESULT", nullptr)) o.result = argument(k, "RESULT");
    else runtime_error("CALDRAKIT-READ-EVAL-PRINT", "Unrecognized option: ~s", x);
  }
  return o;
}

}  // namespace

Value caldrakit_read_eval_print(const Value& options) {
  LoopOptions o = parse_options(options);
  OStream& out = standard_output();
  ConsoleInput& in = console_input();
  const int id = ++loop_counter;
  Value result = o.result;

  // SIGINT is ignored while the loop sets itself up.
  struct sigaction ignore {}, saved_sigint {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (!o.load) ::sigaction(SIGINT, &ignore, &saved_sigint);
  const bool was_ignored =
      !o.load && !(saved_sigint.sa_flags & SA_SIGINFO) && saved_sigint.sa_handler == SIG_IGN;
  struct Restore {
    bool load, echo_was;
    struct sigaction sigint;
    ConsoleInput& in;
    int loop_was;
    ~Restore() {
      if (!load) ::sigaction(SIGINT, &sigint, nullptr);
      in.echo = echo_was;
      in.loop = loop_was;
    }
  } restore{o.load, in.echo, saved_sigint, in, in.loop};
  // The forms' own reads without a port (read, read-line, read-char) go on
  // where the loop's reading left off, in the same buffer.
  struct SharedInput {
    IStream* previous;
    bool shared;
    InputReady previous_ready =
        shared ? set_standard_input_ready([] { return console_input().ready(); }) : nullptr;
    ~SharedInput() {
      if (!shared) return;
      set_standard_input(previous);
      set_standard_input_ready(previous_ready);
    }
  } shared_input{o.load ? nullptr : set_standard_input(&in), !o.load};

  // Exit, proceed and reset of this loop.
  OperationOverride exit_op(console_operations(),
                            Operation{"exit", "EXIT", {"value"}, 0, 1, [id](std::span<const Value> a) -> Value {
                                        throw LoopExit{id, !a.empty() && a[0].truthy()};
                                      }});
  OperationOverride proceed_op(console_operations(),
                               Operation{"proceed", "PROCEED", {"value"}, 0, 1,
                                         [id, &result](std::span<const Value> a) -> Value {
                                           if (!a.empty()) result = a[0];
                                           throw LoopExit{id, false};
                                         }});
  std::optional<OperationOverride> reset_op;
  if (!o.load)
    reset_op.emplace(console_operations(), Operation{"reset", "RESET", {}, 0, 0,
                                                     [id](std::span<const Value>) -> Value { throw LoopReset{id}; }});

  // The top level: the first loop installs the error handler and takes the
  // returns to the top level, until it ends.
  struct TopLevel {
    bool active = false;
    RuntimeErrorHandler previous = nullptr;
    ~TopLevel() {
      if (!active) return;
      set_runtime_error_handler(previous);
      error_handler_installed = false;
      first_loop_started = false;
      top_level_active = false;
    }
  } top;
  bool& top_level = top.active;
  for (bool header = true;;) {
    // The interrupt handler, anew on each return to this loop.
    std::optional<SigintHandler> sigint;
    // A script takes the interrupt even when it was started with SIGINT
    // ignored (as a shell starts a job in the background): it is the only
    // way to stop it short of killing it.
    if (!o.load && (!was_ignored || error_mode == ConsoleErrors::Script)) sigint.emplace(caldrakit_on_interrupt);
    in.echo = o.echo;
    if (header && o.has_header) {
      out.put(o.header);
      out.put('\n');
    }
    // The first loop to start is the top level.
    if (!o.load && !first_loop_started) {
      first_loop_started = true;
      top_level = true;
      top_level_active = true;
      error_handler_installed = true;
      top.previous = set_runtime_error_handler(console_runtime_error);
    }
    // Read, evaluate and print until the input ends.
    try {
      for (;;) {
        try {
          for (;;) {
            in.reading = Reading::Loop;
            in.loop = id;
            if (o.load) out.put(o.prompt);
            else in.prompt(o.prompt);
            Value form = o.load ? read(standard_input()) : read(in);
            if (!o.load) in.finish_line();
            if (eof_object_p(form)) {
              if (!o.quiet) out.put('\n');
              flush_stdout();
              return result;
            }
            Value v;
            in.reading = Reading::Form;
            {
              FramePush top(o.environment, form, o.environment);
              v = evaluate(form, o.environment);
            }
            if (!(o.quiet && v.is(Type::Undefined))) {
              write(v, out);
              out.put('\n');
            }
          }
        } catch (const LoopReset& r) {
          if (r.loop != id) throw;
        } catch (const BackToTopLevel&) {
          if (!top_level) throw;
        }
      }
    } catch (const LoopExit& e) {
      if (e.loop != id) throw;
      if (!e.restart) {
        flush_stdout();
        return result;
      }
      header = true;
    }
  }
}

// ---------------------------------------------------------------------------
// The display, opened when the first drawing operation needs it.

namespace {
constexpr int console_window_width = 640, console_window_height = 480;

void open_console_display() {
  // Only a display that is named (by DISPLAY, as the X library reads it).
  if (display_name.empty() && XDisplayName(nullptr)[0] == '\0') return;
  open_display();
  allocate_window_colors();
  load_fonts();
  {
    XlibGuard guard;
    window = XCreateSimpleWindow(display_, root_window, 0, 0, console_window_width, console_window_height, 1,
                                 foreground.pixel, background.pixel);
    XStoreName(display_, window, "caldrakit");
    XSelectInput(display_, window, StructureNotifyMask);
    XMapWindow(display_, window);
  }
  make_graphics_contexts();
  display_pane = window;
  display_pane_width = console_window_width;
  display_pane_height = console_window_height;
  // Drawings made before the window is on the screen would be lost.
  for (XEvent e;;) {
    next_event(&e);
    if (e.type == MapNotify && e.xmap.window == window) break;
  }
}
}  // namespace

void open_display_on_demand() { set_display_opener(open_console_display); }

// ---------------------------------------------------------------------------
// Loading files of forms.

// The file's text is taken whole and the file closed before its first
// form is evaluated, so that a load inside it (a file that loads itself, a
// long chain of files) holds no file open: such a chain ends with the
// evaluator's "Recursion too deep", never with the process out of file
// descriptors.
Value load(const std::string& pathname) {
  std::string text;
  {
    std::FILE* f = open_input_file(pathname);
    struct Close {
      std::FILE* f;
      ~Close() { std::fclose(f); }
    } close{f};
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    if (std::ferror(f)) runtime_error_message(ErrorKind::kOther, "READ-CHAR", std::strerror(errno));
  }
  StringIStream in(std::move(text));
  for (;;) {
    Value form = read(in);
    if (eof_object_p(form)) return Value(pathname);
    FramePush top(kNil, form, kNil);
    evaluate(form, kNil);
  }
}

int load_script(const std::string& pathname) {
  struct TopLevel {
    bool was_active = top_level_active, was_installed = error_handler_installed;
    RuntimeErrorHandler previous = set_runtime_error_handler(console_runtime_error);
    ~TopLevel() {
      top_level_active = was_active;
      error_handler_installed = was_installed;
      set_runtime_error_handler(previous);
    }
  } top;
  top_level_active = true;
  error_handler_installed = true;
  std::optional<SigintHandler> sigint;
  if (error_mode == ConsoleErrors::Debugger || error_mode == ConsoleErrors::Script)
    sigint.emplace(caldrakit_on_interrupt);
  try {
    load(pathname);
  } catch (const BackToTopLevel&) {
    flush_stdout();
    return 1;
  }
  flush_stdout();
  return 0;
}

void register_console_operations(Operations& ops) {
  set_evaluation_hooks(console_error, poll_interrupt);
  register_evaluator_operations(ops);
  ops.define("debugger", {"kind", "format-string", "arguments"},
             [](OperationName self, const Value& kind, std::string format, const Value& arguments) {
               if (!symbol_p(kind)) runtime_error(self.upper, "Argument is not a SYMBOL: ~s", kind);
               if (!list_p(arguments)) runtime_error(self.upper, "Argument is not a LIST: ~s", arguments);
               debugger(kind, format, arguments);
             });
  ops.define("caldrakit-read-eval-print", {"options"}, [](OperationName self, const Value& options) {
    if (!list_p(options)) runtime_error(self.upper, "Argument is not a LIST: ~s", options);
    return caldrakit_read_eval_print(options);
  });
  ops.define("load", {"pathname"}, [](std::string pathname) { load(pathname); });
  ops.define_global("*debuggers*", [] { return debuggers; });
  ops.define_global("$", [] { return dollar; });
  ops.define_global("$$", [] { return dollar_dollar; });
  ops.define_global("$$$", [] { return dollar_dollar_dollar; });
  ops.define_variable("*ild?*", &ild_p);

  // The handlers the loop installs, callable by name as well.
  ops.define("caldrakit-on-interrupt", {}, [] { caldrakit_on_interrupt(SIGINT); });
  ops.define("caldrakit-backtrace-error-handler", {"id", "message", "arguments"},
             [](OperationName self, const Value& id, std::string message, const Value& arguments) -> Value {
               if (!list_p(arguments)) runtime_error(self.upper, "Argument is not a LIST: ~s", arguments);
               caldrakit_backtrace_error_handler(id, message, arguments);
             });
}

}  // namespace caldrakit
