// caldrakit: the library's console.  Reads forms from standard input, or
// from the file named last on the command line, and evaluates them with
// the library's operations.
//
//   caldrakit [-e] [-q] [-np] [-nh] [-emacs] [-d] [pathname]
//
// -e echoes the input, -q is quiet, -np leaves out the prompt, -nh the
// header, -emacs is accepted; -d runs with the debugger: an error or an
// interrupt starts it.  Without -d an error is reported with the console's
// frames and, at a terminal, the prompt comes back; a script (the file, or
// standard input that is not a terminal with -q) stops at its first error
// with status 1.
//
// The console runs on a thread with a large stack, so that a deep
// recursion (one that is not a tail call) gets far before the evaluator
// stops it with its message.  Its frames and pairs come from the process's
// main heap, grown and given back in large steps: a heap of the thread's
// own would grow a page at a time as a deep recursion makes its frames.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/library.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/operations.h"
#include "console/console.h"
#include "toolkit/console_ops.h"

namespace {

constexpr const char* usage_text = "~a [-e] [-q] [-np] [-nh] [-emacs] [-d] [pathname]";

int run(int argc, char** argv) {
  using namespace caldrakit;
  library_startup();
  program = Value("caldrakit");

  std::vector<Value> options;
  bool quiet = false, debugger_wanted = false;
  std::string script;
  for (int k = 1; k < argc; ++k) {
    std::string word = argv[k];
    if (word == "-d") {
      debugger_wanted = true;
      continue;
    }
    if (word == "-e" || word == "-q" || word == "-np" || word == "-nh" || word == "-emacs") {
      if (word == "-q") quiet = true;
      options.push_back(Value(word));
      continue;
    }
    if (word.empty() || word[0] == '-' || !script.empty() || k != argc - 1) usage(usage_text, argv[0]);
    script = word;
  }
  // With *panic?* false a panic is an error of the console (the debugger's,
  // or reported with the frames) instead of the end of the program.
  panic_p = false;

  Operations& ops = console_operations();
  register_console_library(ops);
  open_display_on_demand();

  if (debugger_wanted) set_console_errors(ConsoleErrors::Debugger);
  else if (!script.empty() || (quiet && !::isatty(STDIN_FILENO))) set_console_errors(ConsoleErrors::Script);
  else set_console_errors(ConsoleErrors::Prompt);

  if (!script.empty()) return load_script(script);
  caldrakit_read_eval_print(list_from(options));
  return 0;
}

struct Program {
  int argc;
  char** argv;
  sigset_t mask;
  int status = 0;
};

void* console_thread(void* p) {
  auto* program = static_cast<Program*>(p);
  // Signals for the process come to this thread: the others block them.
  pthread_sigmask(SIG_SETMASK, &program->mask, nullptr);
  program->status = caldrakit::run_program(run, program->argc, program->argv);
  return nullptr;
}

// A standard descriptor that is closed when the program starts is held by
// one of /dev/null that cannot be used as the standard one is (standard
// input open for writing only, the outputs for reading only): no file the
// program opens later takes its number, so reading standard input never
// reads a file of the program's, and a read or write of it fails as one of
// a closed descriptor does ("Bad file descriptor").
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup3(held, fd, O_CLOEXEC);
      ::close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
  Program program{argc, argv, {}};
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &program.mask);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t(256) << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, console_thread, &program) != 0) {
    // No room for the large stack: the console runs here, with less depth.
    pthread_sigmask(SIG_SETMASK, &program.mask, nullptr);
    return caldrakit::run_program(run, argc, argv);
  }
  pthread_join(thread, nullptr);
  return program.status;
}
