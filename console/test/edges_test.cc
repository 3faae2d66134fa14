// caldrakit at the edges of what it is given: templates nested far deeper
// than any program writes, forms evaluated a great many times, the kinds of
// numbers, the input ports without an argument, a standard input that is
// closed or has nothing yet, and a file that loads itself.  Each case is
// run as a user runs it (forms on standard input, or a script file), and
// the language's cases once more with the machine alone evaluating every
// form (CALDRAKIT_MACHINE_ONLY), which must give the same.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/sanitizers.h"
#include "language/test/run_console.h"

extern char** environ;

namespace caldrakit {
namespace {

std::string repeated(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * std::size_t(n));
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

// What standard input is.
enum class Input {
  Text,   // a file holding the case's input
  Open,   // a pipe that stays open with nothing in it until the run ends
  Closed  // no descriptor 0 at all
};

struct EdgeCase {
  std::string what{};
  std::string input{};  // standard input, or with a script the file's forms
  bool script = false;  // the input is a file named on the command line
  Input stdin_is = Input::Text;
  std::string out{};          // all of standard output
  std::string first_error{};  // the first line of standard error ("" for none at all)
  int status = 0;
  bool both_ways = false;  // also with the machine alone
  long most_kb = 0;        // when given, the peak resident size stays below it
  int most_files = 0;      // when given, the limit of open descriptors (prlimit --nofile)
};

Transcript run_case(const EdgeCase& c, bool machine_only) {
  const std::string script = temp_path("edge.scm"), in = temp_path("edge-in"), out = temp_path("edge-out"),
                    err = temp_path("edge-err");
  std::ofstream(c.script ? script : in, std::ios::binary) << c.input;
  if (c.script) std::ofstream(in, std::ios::binary) << "";
  std::vector<std::string> argv;
  if (c.most_files) argv = {"/usr/bin/prlimit", "--nofile=" + std::to_string(c.most_files), "--"};
  argv.push_back(CALDRAKIT_PROGRAM);
  if (c.script) argv.push_back(script);
  else argv.insert(argv.end(), {"-q", "-nh", "-np"});
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = machine_only ? environment_with({"CALDRAKIT_MACHINE_ONLY=1"})
                                              : environment_with({}, {"CALDRAKIT_MACHINE_ONLY"});
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int held[2] = {-1, -1};
  switch (c.stdin_is) {
    case Input::Text:
      posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
      break;
    case Input::Open:
      EXPECT_EQ(pipe2(held, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, held[0], 0);
      break;
    case Input::Closed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
  }
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Transcript t;
  pid_t pid;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    t.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) t.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) t.status = 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : held)
    if (fd >= 0) close(fd);
  t.out = slurp(out);
  t.err = slurp(err);
  for (const std::string& f : {script, in, out, err}) std::remove(f.c_str());
  return t;
}

// The start and the end of a long text, for a message.
std::string shown(const std::string& s) {
  return s.size() <= 400 ? s : s.substr(0, 200) + " ... " + s.substr(s.size() - 200);
}

void expect_edge_cases(const std::vector<EdgeCase>& cases) {
  for (const EdgeCase& c : cases) {
    for (bool machine_only : {false, true}) {
      if (machine_only && !c.both_ways) continue;
      SCOPED_TRACE(c.what + (machine_only ? " (the machine alone)" : ""));
      Transcript t = run_case(c, machine_only);
      EXPECT_EQ(t.status, c.status) << shown(t.err);
      EXPECT_TRUE(t.out == c.out) << "standard output: " << shown(t.out) << "\nnot: " << shown(c.out);
      if (c.first_error.empty()) EXPECT_EQ(t.err, "") << shown(t.err);
      else EXPECT_EQ(t.err.substr(0, t.err.find('\n')), c.first_error) << shown(t.err);
      // Not in a sanitized build: what the sanitizer keeps of freed blocks
      // and its shadow of the heap alone are larger than the bound.
      if (c.most_kb && !caldrakit::sanitized_build) {
        EXPECT_LT(t.max_rss_kb, c.most_kb);
      }
    }
  }
}

// A do in a procedure called 100,000 times is expanded once, at its first
// evaluation: the console stays at its own size (it grew to 39 MB, and 59
// MB with a do inside a do, when each evaluation expanded the form anew).
// The first test of the file, so that the test process, whose size a
// child spawned from it starts with, is still small.
TEST(ConsoleEdges, ADoIsExpandedOnce) {
  const std::vector<EdgeCase> cases = {
      {.what = "a do in a procedure called 100,000 times",
       .input = "(define (f n) (do ((i 0 (+ i 1)) (acc 0 (+ acc i))) ((= i n) acc)))\n"
                "(let loop ((j 0) (s 0)) (if (= j 100000) s (loop (+ j 1) (+ s (f 3)))))\n",
       .out = "300000\n",
       .both_ways = true,
       .most_kb = 25 * 1024},
      {.what = "a do inside a do, in a procedure called 100,000 times",
       .input = "(define (f n) (do ((i 0 (+ i 1))) ((= i n) i) (do ((k 0 (+ k 1))) ((= k 2)))))\n"
                "(let loop ((j 0) (s 0)) (if (= j 100000) s (loop (+ j 1) (+ s (f 2)))))\n",
       .out = "200000\n",
       .both_ways = true,
       .most_kb = 25 * 1024},
  };
  expect_edge_cases(cases);
}

TEST(ConsoleEdges, EachCaseEndsAsItShould) {
  const int deep = 700000;
  const std::vector<EdgeCase> cases = {
      // Quasiquotes nested 700,000 deep are expanded without the native
      // stack; what cannot be evaluated so deep stops with the message.
      {.what = "a quasiquote nested 700,000 deep",
       .input = repeated("`", deep) + "x\n",
       .out = repeated("`", deep - 1) + "X\n",
       .both_ways = true},
      {.what = "quasiquotes of lists nested 700,000 deep around one unquote",
       .input = "(define y 5) (length (list " + repeated("`(", deep) + ",y" + repeated(")", deep) + "))\n",
       .out = "1\n",
       .both_ways = true},
      {.what = "a quasiquote nested 700,000 deep unquoted as deep",
       .input = "(define y 5) " + repeated("`", deep) + repeated(",", deep) + "y\n",
       .first_error = "***** EVAL Recursion too deep",
       .status = 1,
       .both_ways = true},
      {.what = "a vector template nested 700,000 deep",
       .input = "(vector-length `" + repeated("#(", deep) + "1" + repeated(")", deep) + ")\n",
       .out = "1\n",
       .both_ways = true},
      // R4RS's kinds of numbers.
      {.what = "integer?, rational?, real?, complex? and exact? of integers and floats",
       .input = "(list (integer? 3.) (integer? 3) (integer? -0.) (integer? 1e300) (integer? 3.5) (integer? infinity)"
                " (integer? (- infinity infinity)) (integer? 'a) (integer? \"3\"))\n"
                "(list (rational? 3.) (rational? 1) (rational? 0.5) (rational? infinity)"
                " (rational? (- infinity infinity)) (rational? 'a))\n"
                "(list (real? 1.5) (real? infinity) (complex? 2) (real? #\\a) (complex? '(1)))\n"
                "(list (exact? 3) (exact? 3.) (inexact? 3.) (exact? (inexact->exact 3.)))\n",
       .out = "(#T #T #T #T #F #F #F #F #F)\n(#T #T #T #F #F #F)\n(#T #T #T #F #F)\n(#T #F #T #T)\n",
       .both_ways = true},
      // char-ready? without a port asks the current input port.
      {.what = "char-ready? without a port, on the loop's input",
       .input = "(char-ready?)\n(read-char)x",
       .out = "#T\n#\\x\n"},
      {.what = "char-ready? without a port, in a script whose standard input has nothing yet",
       .input = "(display (char-ready?))",
       .script = true,
       .stdin_is = Input::Open,
       .out = "#F"},
      {.what = "char-ready? without a port, in a script at the end of its standard input",
       .input = "(display (list (char-ready?) (read-char) (char-ready?)))",
       .script = true,
       .out = "(#T #*END-OF-FILE* #T)"},
      // A closed standard input is one whose reading fails: no file that
      // the program opens reads in its place.
      {.what = "read in a script with standard input closed",
       .input = "(define p (open-input-file \"" + temp_path("edge.scm") + "\")) (display (read))",
       .script = true,
       .stdin_is = Input::Closed,
       .first_error = "***** READ-CHAR Bad file descriptor",
       .status = 1},
      {.what = "read-line in a script with standard input closed",
       .input = "(display (read-line))",
       .script = true,
       .stdin_is = Input::Closed,
       .first_error = "***** READ-CHAR Bad file descriptor",
       .status = 1},
      // A file that loads itself holds no file open while it runs: it ends
      // with the evaluator's message, with descriptors to spare (the
      // sanitizers' own checks need some).
      {.what = "a file that loads itself",
       .input = "(load \"" + temp_path("edge.scm") + "\")\n",
       .script = true,
       .first_error = "***** EVAL Recursion too deep",
       .status = 1,
       .most_files = 64},
  };
  expect_edge_cases(cases);
}

}  // namespace
}  // namespace caldrakit
