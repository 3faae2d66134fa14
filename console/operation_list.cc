// caldrakit-operations: the console's table as the program caldrakit fills
// it, for tools that drive the console by every name (tools/fuzz-console).
//
//   caldrakit-operations
//     lists the table, one entry a line:
//       operation NAME MIN MAX DETERMINISM PARAMETER...
//       global NAME settable|read-only
//     MAX is -1 for any number of arguments; DETERMINISM is "nd" for a
//     choice point or generator, "d" otherwise.
//
//   caldrakit-operations --serve SECONDS
//     runs scripts as caldrakit runs a script file, each in a fresh console
//     of its own: the process sets the library and the table up once, then
//     for each directory named on a line of standard input forks a child
//     that runs DIRECTORY/form.scm there (standard input /dev/null, standard
//     output and error to DIRECTORY/out and DIRECTORY/err, HOME and TMPDIR
//     the directory, files up to 64 MB) and answers with a line: "exit N",
//     "signal N", or "timeout" when the child and the processes it started
//     were killed after SECONDS.  Starting caldrakit itself costs far more
//     than its table, the loading of its shared libraries.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "console/library.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/operations.h"
#include "console/console.h"

namespace {

int list() {
  caldrakit::Operations ops;
  caldrakit::register_console_library(ops);
  for (const caldrakit::Operation* op : ops.operations()) {
    std::printf("operation %s %d %d %s", op->name.c_str(), op->min_args, op->max_args, op->nd ? "nd" : "d");
    for (const std::string& p : op->parameters) std::printf(" %s", p.c_str());
    std::printf("\n");
  }
  for (const caldrakit::GlobalVariable* g : ops.globals())
    std::printf("global %s %s\n", g->name.c_str(), g->set ? "settable" : "read-only");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int run_form(int, char**) {
  caldrakit::set_console_errors(caldrakit::ConsoleErrors::Script);
  return caldrakit::load_script("form.scm");
}

// As caldrakit runs its console: on a thread with a large stack.
void* form_thread(void* status) {
  *static_cast<int*>(status) = caldrakit::run_program(run_form, 0, nullptr);
  return nullptr;
}

// A form's console ends at once when it exits, its output flushed: the
// destructors of the library's tables would take longer than the form.
void quick_exit_at_exit(int status, void*) {
  std::fflush(nullptr);
  _exit(status);
}

[[noreturn]] void child(const std::string& directory) {
  ::setpgid(0, 0);
  ::on_exit(quick_exit_at_exit, nullptr);
  if (::chdir(directory.c_str()) != 0) _exit(120);
  int in = ::open("/dev/null", O_RDONLY), out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600),
      err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(121);
  ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
  ::setenv("HOME", directory.c_str(), 1);
  ::setenv("TMPDIR", directory.c_str(), 1);
  struct rlimit files {64 << 20, 64 << 20};
  ::setrlimit(RLIMIT_FSIZE, &files);
  int status = 1;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t(256) << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, form_thread, &status) != 0) _exit(122);
  pthread_join(thread, nullptr);
  std::exit(status);
}

int serve(double seconds) {
  caldrakit::library_startup();
  caldrakit::program = caldrakit::Value("caldrakit");
  caldrakit::panic_p = false;
  caldrakit::register_console_library(caldrakit::console_operations());
  caldrakit::open_display_on_demand();
  std::fflush(stdout);
  for (std::string directory; std::getline(std::cin, directory);) {
    pid_t pid = ::fork();
    if (pid < 0) {
      std::printf("fork failed\n");
      std::fflush(stdout);
      continue;
    }
    if (pid == 0) child(directory);
    ::setpgid(pid, pid);
    int status = 0;
    bool timed_out = false;
    const struct timespec slice {0, 2'000'000};
    for (double waited = 0;; waited += 0.002) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (waited > seconds && !timed_out) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        timed_out = true;
      }
      ::nanosleep(&slice, nullptr);
    }
    // Whatever the form started and left behind goes with it.
    ::kill(-pid, SIGKILL);
    if (timed_out) std::printf("timeout\n");
    else if (WIFSIGNALED(status)) std::printf("signal %d\n", WTERMSIG(status));
    else std::printf("exit %d\n", WEXITSTATUS(status));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return serve(std::atof(argv[2]));
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--serve SECONDS]\n", argv[0]);
    return 255;
  }
  return list();
}
