// The console as a user meets it: caldrakit with forms on its standard
// input, checked against whole transcripts (the debugger's headers,
// frames, prompts and messages, the loop's options), an interrupt at the
// prompt, and, in a child process of the test, an interrupt in the middle
// of an evaluation and the loop's result.
#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/console_ops.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "images/console_ops.h"
#include "toolkit/console_ops.h"
#include "toolkit/panes.h"
#include "language/test/run_console.h"
#include "toolkit/test/test_text.h"

extern char** environ;

namespace caldrakit {
namespace {

// Under a file-size limit every writer's write past the limit is a failed
// write like any other: the system's message naming the file, the old file
// kept, no scratch file left (the program itself sees to it; the signal of
// the limit is at its default when the test starts the program).
TEST(Caldrakit, WritesPastTheFileSizeLimitFailAndKeepTheOldFile) {
  struct Case {
    const char* file;  // as written, in the scratch directory
    std::string form;  // ~a: the pathname given
  };
  const Case cases[] = {
      {"image.pgm", "(write-pnm (pgm-constant 100 100 7) \"~a\")"},
      {"value", "(write-object-to-file (make-vector 5000 1) \"~a\")"},
      {"lines", "(write-file (vector->list (make-vector 3000 \"text\")) \"~a\")"},
      {"grid.dimacs",
       "(write-dimacs \"~a\" (make-vector 40 (make-vector 39 3)) (make-vector 39 (make-vector 40 3)) "
       "(make-vector 40 (make-vector 40 1)) 10)"},
      {"clip.Jpeg", "(pnm-movie->video-file (make-vector 20 (ppm-constant 320 240 1 2 3)) \"~a\" \"Jpeg\")"},
      {"clip.Mpeg1", "(pnm-movie->video-file (make-vector 60 (ppm-constant 320 240 1 2 3)) \"~a\" \"Mpeg1\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string dir = temp_path("limit");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string file = dir + "/" + c.file;
    std::ofstream(file) << "old\n";
    std::string form = c.form;
    form.replace(form.find("~a"), 2, file);
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, form + "\n", nullptr, "", "4096");
    EXPECT_EQ(t.err.find("***** WRITE-CHAR File too large: \"" + file + "\"\n"), 0u) << t.out << t.err;
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(slurp(file), "old\n");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.file});
    // Without the limit the same form writes the file.
    t = run_caldrakit({"-q", "-nh", "-np"}, form + "\n");
    EXPECT_EQ(t.err, "");
    EXPECT_GT(std::filesystem::file_size(file), 4096u);
    std::filesystem::remove_all(dir);
  }
}

// Standard output that cannot be written (closed, a full device, a pipe
// whose reader has gone, with SIGPIPE ignored as a parent may leave it)
// ends the session at its first failed write, at the prompt and in the
// debugger as in a script: one message and status 1, never the loop's
// prompt failing again and again.
TEST(Caldrakit, StandardOutputThatFailsEndsTheSession) {
  enum class Output { Closed, Full, Widowed };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"the prompt's loop, no input", {"-nh", "-np"}, ""},
      {"the prompt's loop, a prompt", {"-nh"}, ""},
      {"the prompt's loop, a form's value", {"-nh", "-np"}, "(+ 1 2)\n(+ 3 4)\n"},
      {"the prompt's loop, a form's own display", {"-nh", "-np"}, "(begin (display \"x\") (newline) 5)\n"},
      {"with the debugger", {"-d", "-nh"}, "(car 5)\n"},
      {"a script on standard input", {"-q", "-nh", "-np"}, "(display \"x\") (newline)\n"},
  };
  const struct {
    Output output;
    const char* message;
  } outputs[] = {{Output::Closed, "***** WRITE-CHAR Bad file descriptor: \"-\""},
                 {Output::Full, "***** WRITE-CHAR No space left on device: \"-\""},
                 {Output::Widowed, "***** WRITE-CHAR Broken pipe: \"-\""}};
  // The program inherits SIGPIPE ignored.
  struct IgnorePipe {
    struct sigaction saved {};
    IgnorePipe() {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, &saved);
    }
    ~IgnorePipe() { sigaction(SIGPIPE, &saved, nullptr); }
  } ignore_pipe;
  for (const Case& c : cases) {
    for (const auto& o : outputs) {
      SCOPED_TRACE(std::string(c.what) + ", output " + o.message);
      const std::string in = temp_path("failing-out-in");
      std::ofstream(in, std::ios::binary) << c.input;
      int err[2], widowed[2] = {-1, -1};
      ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
      if (o.output == Output::Closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
      } else if (o.output == Output::Full) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      } else {
        ASSERT_EQ(pipe2(widowed, O_CLOEXEC), 0);
        close(widowed[0]);
        posix_spawn_file_actions_adddup2(&actions, widowed[1], 1);
      }
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
      std::vector<std::string> argv = {CALDRAKIT_PROGRAM};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      std::vector<char*> cargv;
      for (std::string& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      close(err[1]);
      if (widowed[1] >= 0) close(widowed[1]);
      // Standard error to its end, or until it is far longer than one
      // message (a loop that never ends), within a generous bound.
      std::string text;
      bool ended = false;
      for (int waited = 0; !ended && waited < 600 && text.size() < 65536;) {
        pollfd p{err[0], POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r == 0) {
          ++waited;
          continue;
        }
        char chunk[4096];
        ssize_t n = ::read(err[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ended = true;
        else text.append(chunk, std::size_t(n));
      }
      close(err[0]);
      if (!ended) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "still running, standard error: " << text.substr(0, 300);
      }
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::remove(in.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(text.substr(0, text.find('\n')), o.message) << text.substr(0, 300);
      EXPECT_EQ(text.find("*****", 1), std::string::npos) << text.substr(0, 300);
    }
  }
}

TEST(Caldrakit, EvaluatesAnOperationFromStandardInput) {
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, "(rgb->hsv #(255 0 255))\n");
  EXPECT_EQ(t.out, "#(300 100 100)\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
}

// Every subsystem's operations are in the program's table.
TEST(Caldrakit, ReachesTheOperationsOfEverySubsystem) {
  struct Case {
    const char* input;
    const char* out;
  };
  const Case cases[] = {
      {"(+ 1 2)\n", "3\n"},
      {"(rgb->hsv #(255 0 255))\n", "#(300 100 100)\n"},
      {"(lg 8)\n", "3.\n"},
      {"(negate-ellipse #(ELLIPSE 1. 2. 3. 4. 5.))\n", "#(ELLIPSE -1. -2. -3. -4. -5.)\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.out, c.out) << c.input;
    EXPECT_EQ(t.err, "") << c.input;
    EXPECT_EQ(t.status, 0) << c.input;
  }
}

TEST(Caldrakit, LoopOptions) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* input;
    std::string out;
  };
  const Case cases[] = {
      {"header and prompt", {}, "(+ 1 2)\n", console_banner() + "\n> 3\n> \n"},
      {"no header", {"-nh"}, "(quote (a \"b\" #(1 2.5)))\n", "> (A \"b\" #(1 2.5))\n> \n"},
      {"no prompt", {"-nh", "-np"}, "*max-hue*\n", "360\n\n"},
      {"echo", {"-e", "-nh", "-np", "-q"}, "(+ 1 2)\n  (car (quote (x)))  \n", "(+ 1 2)\n3\n  (car (quote (x)))  \nX\n"},
      {"values are themselves", {"-q", "-nh", "-np"}, "7 \"s\" #(a) #T ()\n", "7\n\"s\"\n#(A)\n#T\n()\n"},
      {"quiet leaves out nothing", {"-q", "-nh", "-np"}, "(newline)\n(write 5)\n", "\n5"},
      {"not quiet writes nothing too", {"-nh", "-np"}, "(write 5)\n", "5#*UNDEFINED*\n\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit(c.args, c.input);
    EXPECT_EQ(t.out, c.out) << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
}

// A form that reads standard input without a port reads on where the loop
// left off, in the loop's own buffer, and the loop then goes on after what
// the form read.
TEST(Caldrakit, FormsReadStandardInputWhereTheLoopLeftOff) {
  struct Case {
    const char* what;
    std::string input;
    std::string out;
  };
  const std::string long_string(10000, 'a');
  const Case cases[] = {
      {"read takes the next line", "(read)\nhello\n(+ 1 2)\n", "HELLO\n3\n"},
      {"two reads in one form", "(list (read) (read))\n(a b) 7\n(+ 1 2)\n", "((A B) 7)\n3\n"},
      {"read takes the rest of the form's line", "(read) after\n(+ 1 2)\n", "AFTER\n3\n"},
      {"read-char takes the next line's first character", "(read-char)\nx\n(+ 1 2)\n", "#\\x\n3\n"},
      {"read-char on the form's line gets no blank after the form", "(read-char)  x\n(+ 1 2)\n", "#\\x\n3\n"},
      {"read-line takes the next line", "(read-line)\nrest of line\n(+ 1 1)\n", "\"rest of line\"\n2\n"},
      {"read-line takes the rest of the form's line", "(read-line) tail\n(+ 1 1)\n", "\"tail\"\n2\n"},
      {"peek-char leaves the character for read", "(cons (peek-char) (read))\nabc\n", "(#\\a . ABC)\n"},
      {"read at the end of the input", "(eof-object? (read))\n", "#T\n"},
      {"read past the loop's first buffer", "(string-length (read))\n\"" + long_string + "\"\n(+ 1 2)\n",
       "10000\n3\n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.out, c.out) << c.what;
    EXPECT_EQ(t.err, "") << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
}

TEST(Caldrakit, DebuggerWalksTheFramesOfAnError) {
  const char* input =
      "(list 1 (car 5))\n"
      ":B\n"
      ":>\n"
      ":<\n"
      "(+ pair 1)\n"
      "(list $ $$)\n"
      "(list $ $$ $$$)\n"
      ":C\n"
      ":N\n"
      "pair\n"
      ":A\n";
  Transcript t = run_caldrakit({"-d", "-nh"}, input);
  EXPECT_EQ(t.out,
            "> \n"
            ">>Error: Argument not a PAIR: 5\n"
            "(CAR 5):\n"
            "  PAIR: 5\n"
            ">> -> (CAR 5)\n"
            "   LIST\n"
            "   (LIST 1 (CAR 5))\n"
            ">> (LIST 1 (CAR 5)):\n"
            ">> (CAR 5):\n"
            "  PAIR: 5\n"
            ">> 6\n"
            ">> (6 #F)\n"
            ">> ((6 #F) 6 #F)\n"
            ">> Not continuable\n"
            ">> LIST:\n"
            ">> \n"
            ">>Error: PAIR is undefined\n"
            "(CAR 5):\n"
            "  PAIR: 5\n"
            ">>> Back to top level\n"
            "> \n");
  EXPECT_EQ(t.status, 0);
}

TEST(Caldrakit, DebuggerMessages) {
  struct Case {
    const char* what;
    const char* input;
    const char* out;
  };
  const Case cases[] = {
      {"undefined symbol, both ends of the chain", "foo\n:B\n:P\n:N\n:X\n",
       "> \n>>Error: FOO is undefined\nFOO:\n>> -> FOO\n>> Top of stack\n>> Bottom of stack\n"
       ">> Back to top level\n> \n"},
      {"a nested debugger left with :X shows the enclosing one again; the end of the input leaves",
       "foo\nbar\n:X\n",
       "> \n>>Error: FOO is undefined\nFOO:\n>> \n>>Error: BAR is undefined\nFOO:\n"
       ">>> >>Error: FOO is undefined\nFOO:\n>> \nBack to top level\n> \n"},
      {"an undefined operation", "(no-such-operation 1)\n:X\n",
       "> \n>>Error: NO-SUCH-OPERATION is undefined\n(NO-SUCH-OPERATION 1):\n>> Back to top level\n> \n"},
      {"a panic", "(hsv->rgb #(500 50 50))\n:X\n",
       "> \n>>Error: Inappropriate hue angle\n(HSV->RGB #(500 50 50)):\n  HSV: #(500 50 50)\n"
       ">> Back to top level\n> \n"},
      {"a wrong argument", "(substring 5 0 1)\n:X\n",
       "> \n>>Error: Argument is not a STRING: 5\n(SUBSTRING 5 0 1):\n  STRING: 5\n  START: 0\n  END: 1\n"
       ">> Back to top level\n> \n"},
      {"the wrong number of arguments", "(car)\n:X\n",
       "> \n>>Error: Wrong number of arguments to CAR\n(CAR):\n>> Back to top level\n> \n"},
      {"a malformed text", "#q\n:X\n", "> \n>>Error: Invalid # option: Q\n>> Back to top level\n> \n"},
      {"a break continues with :C", "(list 1 (debugger (quote break) \"at ~s\" (list 7)) 2)\n:C\n",
       "> \n>>Break: at 7\n(DEBUGGER (QUOTE BREAK) \"at ~s\" (LIST 7)):\n  KIND: BREAK\n"
       "  FORMAT-STRING: \"at ~s\"\n  ARGUMENTS: (7)\n>> (1 #*UNDEFINED* 2)\n> \n"},
      {"the debugger prints within 10 elements and 3 levels", "foo\n(make-vector 12 (quote (1 (2 (3 (4))))))\n",
       "> \n>>Error: FOO is undefined\nFOO:\n"
       ">> #((1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) (1 (2 #)) "
       "(1 (2 #)) ...)\n>> \nBack to top level\n> \n"},
  };
  for (const Case& c : cases) {
    Transcript t = run_caldrakit({"-d", "-nh"}, c.input);
    EXPECT_EQ(t.out, c.out) << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
}

TEST(Caldrakit, ExitRestartsTheLoopAndProceedLeavesIt) {
  Transcript t = run_caldrakit({"-np"}, "(exit #T)\n(exit)\n(+ 1 1)\n");
  EXPECT_EQ(t.out, console_banner() + "\n" + console_banner() + "\n");
  EXPECT_EQ(t.status, 0);
  t = run_caldrakit({"-np", "-nh"}, "(proceed 5)\n(+ 1 1)\n");
  EXPECT_EQ(t.out, "");
}

TEST(Caldrakit, RefusesUnknownWords) {
  Transcript t = run_caldrakit({"-q", "-x"}, "");
  EXPECT_EQ(t.out, "");
  EXPECT_EQ(t.err, std::string("usage: ") + CALDRAKIT_PROGRAM + " [-e] [-q] [-np] [-nh] [-emacs] [-d] [pathname]\n");
  EXPECT_EQ(t.status, 255);
}

TEST(Caldrakit, InterruptAtThePromptReturnsToIt) {
  Interactive c;
  ASSERT_TRUE(c.read_until("> "));
  c.interrupt();
  ASSERT_TRUE(c.read_until("> > ")) << c.seen();
  c.write_text("(+ 1 2)\n");
  ASSERT_TRUE(c.read_until("3\n> ")) << c.seen();
  EXPECT_EQ(c.finish(), 0);
  c.read_until("\n");
  EXPECT_EQ(c.seen(), "> > 3\n> \n");
}

// An interrupt while a form waits for what it reads is what it is while a
// form computes: the debugger's (left with :C, the form reads on), a return
// to the top level at the prompt, the end of a script.
TEST(Caldrakit, InterruptWhileAFormReadsIsAnInterruptOfTheForm) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;       // the output's end after the interrupt
    std::string then;        // written then
    std::string transcript;  // the whole output, to the end
    int status;
  };
  const Case cases[] = {
      {"the debugger", {"-d", "-q", "-nh", "-np"}, ">>Interrupt:\n(READ):\n>> ", ":C\nx\n",
       "waiting\n\n>>Interrupt:\n(READ):\n>> (X 2)\n", 0},
      {"the prompt", {"-nh", "-np"}, "\nBack to top level\n", "(+ 1 2)\n", "waiting\n\nBack to top level\n3\n\n", 0},
      {"a script", {"-q", "-nh", "-np"}, "", "", "waiting\n", 130},
  };
  for (const Case& c : cases) {
    Interactive console(c.args);
    console.write_text("(begin (display \"waiting\") (newline) (list (read) 2))\n");
    ASSERT_TRUE(console.read_until("waiting\n")) << c.what << ": " << console.seen();
    console.interrupt();
    if (!c.shown.empty()) {
      ASSERT_TRUE(console.read_until(c.shown)) << c.what << ": " << console.seen();
      console.write_text(c.then);
    }
    EXPECT_EQ(console.finish(), c.status) << c.what;
    console.read_until(std::string(1, '\0'));  // the rest, to the end of the output
    EXPECT_EQ(console.seen(), c.transcript) << c.what;
  }
}

// The loop in a child of the test with `input` as its standard input;
// what it wrote, and the result it returned written after a "=>".
std::string run_loop_in_child(const Value& options, const std::string& input,
                              const std::function<void(Operations&)>& extra = {}) {
  std::string in = temp_path("child-in"), out = temp_path("child-out");
  std::ofstream(in, std::ios::binary) << input;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(i, 0);
    dup2(o, 1);
    library_startup();
    Operations& ops = console_operations();
    register_core_operations(ops);
    register_image_operations(ops);
    register_console_operations(ops);
    register_toolkit_operations(ops);
    if (extra) extra(ops);
    Value result = caldrakit_read_eval_print(options);
    standard_output().put("=>");
    write(result);
    flush_stdout();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text = slurp(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

TEST(ReadEvalPrint, InterruptDuringAnEvaluationStartsTheDebugger) {
  auto raise_op = [](Operations& ops) {
    ops.define("raise-interrupt", {}, [] {
      std::raise(SIGINT);
      return 1;
    });
  };
  EXPECT_EQ(run_loop_in_child(read_from_string("(\"-q\" \"-nh\" \"-np\")"), "(list (raise-interrupt) 2)\n:B\n:C\n",
                              raise_op),
            "\n>>Interrupt:\nRAISE-INTERRUPT:\n>> -> RAISE-INTERRUPT\n   LIST\n   (LIST (RAISE-INTERRUPT) 2)\n"
            ">> (1 2)\n=>#F");
}

TEST(ReadEvalPrint, OptionsGivenAsSymbols) {
  // PROMPT, HEADER, ENV and RESULT with their values; proceed replaces the
  // result.
  Value options = read_from_string("(PROMPT \"? \" HEADER \"hello\" ENV ((X . 42)) RESULT 9 QUIET)");
  EXPECT_EQ(run_loop_in_child(options, "x\n"), "hello\n? 42\n? =>9");
  EXPECT_EQ(run_loop_in_child(options, "(proceed (list x))\n"), "hello\n? =>(42)");
  // An error's frame carries the loop's environment.
  EXPECT_EQ(run_loop_in_child(options, "y\n:X\n"),
            "hello\n? \n>>Error: Y is undefined\nY:\n  X: 42\n>> Back to top level\n? =>9");
}

TEST(ReadEvalPrintDeathTest, ErrorsEndTheProcessAgainOnceTheLoopHasEnded) {
  EXPECT_EXIT(
      {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        caldrakit_read_eval_print(read_from_string("(\"-q\" \"-nh\" \"-np\")"));
        car(Value(1));
      },
      testing::ExitedWithCode(1), toolkittest::leading_text("***** CAR Argument not a PAIR: 1\n"));
}

TEST(ReadEvalPrint, BackToTopLevelTearsTheApplicationDown) {
  auto kill_hook = [](Operations&) {
    set_kill_application([] {
      standard_output().put("[kill]");
      return true;
    });
  };
  EXPECT_EQ(run_loop_in_child(read_from_string("(\"-q\" \"-nh\" \"-np\")"), "(car 1)\n:X\n", kill_hook),
            "\n>>Error: Argument not a PAIR: 1\n(CAR 1):\n  PAIR: 1\n>> [kill]Back to top level\n=>#F");
}

}  // namespace
}  // namespace caldrakit
