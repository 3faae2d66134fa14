// caldrakit at a terminal, on a pseudo-terminal of the test's own: lines
// are edited with the arrows and recalled from the history, a form may
// run over several lines, an interrupt drops the line being typed, C-d
// ends the session (or a debugger, or a form's own read); and on a pipe every byte is read as it came, escape
// sequences and all.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "language/test/run_console.h"

namespace caldrakit {
namespace {

using Clock = std::chrono::steady_clock;
// How long the console may take to answer, on a loaded machine.
constexpr auto answer_bound = std::chrono::seconds(60);

const std::string up = "\x1b[A", left = "\x1b[D";

// caldrakit started on a new pseudo-terminal with `env`; what it wrote is
// read as it comes, and each wait looks past what the last one found.
class Terminal {
 public:
  Terminal(std::vector<std::string> args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {CALDRAKIT_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envv = environment_with(env);
    std::vector<char*> cargv, cenv;
    for (std::string& a : argv) cargv.push_back(a.data());
    for (std::string& e : envv) cenv.push_back(e.data());
    cargv.push_back(nullptr);
    cenv.push_back(nullptr);
    winsize size{24, 80, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    EXPECT_GT(pid_, 0) << "forkpty: " << std::strerror(errno);
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void type(const std::string& keys) {
    ASSERT_EQ(::write(fd_, keys.data(), keys.size()), ssize_t(keys.size()));
  }

  // Waits until `text` comes, after what the last wait found; the text
  // between is returned in `between`.
  bool wait_for(const std::string& text, std::string* between = nullptr) {
    const auto deadline = Clock::now() + answer_bound;
    for (;;) {
      std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        if (between) *between = seen_.substr(mark_, at - mark_);
        mark_ = at + text.size();
        return true;
      }
      auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left_ms <= 0 || !read_some(int(left_ms))) {
        ADD_FAILURE() << "no " << testing::PrintToString(text) << " in " << testing::PrintToString(seen_);
        return false;
      }
    }
  }

  // Waits for a prompt, and then for the line editor to take the keys: the
  // terminal out of its canonical mode (the pseudo-terminal's modes, as
  // its master sees them), which the editor sets about the time it prints
  // the prompt.  A key typed before would be echoed by the terminal too.
  bool wait_for_prompt(const std::string& prompt) {
    if (!wait_for(prompt)) return false;
    const auto deadline = Clock::now() + answer_bound;
    for (;;) {
      termios modes{};
      if (::tcgetattr(fd_, &modes) == 0 && !(modes.c_lflag & ICANON)) return true;
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the terminal stays in its canonical mode after " << testing::PrintToString(seen_);
        return false;
      }
      read_some(10);
    }
  }

  // The exit status once the program ends, -1 when it does not.
  int wait_exit() {
    const auto deadline = Clock::now() + answer_bound;
    while (Clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Its output, to the end: the end of the terminal wakes the wait.
      if (!read_some(100)) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 100);
      }
    }
    return -1;
  }

  const std::string& seen() const { return seen_; }

 private:
  // Reads what has come within `ms` milliseconds; false at the end of the
  // terminal or when nothing came.
  bool read_some(int ms) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    seen_.append(chunk, std::size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
};

// One step of a session: keys typed, then what the console answers; with
// `prompt`, the answer ends with a prompt and the next keys wait for the
// editor to take them.
struct Step {
  std::string keys, answer;
  bool prompt = true;
};

void play(Terminal& t, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.keys));
    if (!s.keys.empty()) t.type(s.keys);
    ASSERT_TRUE(s.prompt ? t.wait_for_prompt(s.answer) : t.wait_for(s.answer));
  }
}

// The same session in a UTF-8 locale and in the C locale: the characters
// are shown otherwise, the bytes typed arrive the same.  Keys typed after
// the prompt are the editor's; keys typed ahead (a line that has no
// prompt) may be echoed by the terminal itself too, as at any terminal, so
// only what comes of those is checked.
TEST(ConsoleAtATerminal, EditsRecallsAndReadsFormsOverLines) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    Terminal t({}, {"TERM=xterm", std::string("LANG=") + locale, std::string("LC_ALL=") + locale});
    play(t, {{"", "\n> "}, {"(+ 1 2)\r", "\r\n3\r\n> "}});
    if (testing::Test::HasFatalFailure()) return;
    // Up recalls the line; two steps left put the cursor before the 2.
    t.type(up + left + left + "4\r");
    std::string between;
    ASSERT_TRUE(t.wait_for("\r\n43\r\n", &between));
    EXPECT_EQ(between.find("^["), std::string::npos) << between;
    EXPECT_NE(between.find("(+ 1 2)"), std::string::npos) << between;
    play(t, {{"", "> "},
             // Up twice: the line before that, as it was.
             {up + up + "\r", "\r\n3\r\n> "},
             // A form over two lines, the second without a prompt.
             {"(list 1\r", "(list 1\r\n", false},
             {"2)\r", "\r\n(1 2)\r\n> "},
             // A form's own read of the terminal takes the next line.
             {"(write (read-line))\r", "(write (read-line))\r\n", false},
             {"a b" + left + "c\r", "\"a cb\"", false},
             // Bytes past ASCII, a u with two dots in UTF-8, arrive as typed.
             {"(map char->integer (string->list \"\xc3\xbc\"))\r", "\r\n(195 188)\r\n> "}});
    if (testing::Test::HasFatalFailure()) return;
    // C-d on an empty line ends the session.
    t.type("\x04");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.seen().find("*****"), std::string::npos) << t.seen();
  }
}

// C-c while a line is being typed drops it and gives the prompt again; an
// interrupt of an evaluation gives the debugger, whose commands are read
// and recalled as the forms are.
TEST(ConsoleAtATerminal, AnInterruptDropsTheLineBeingTyped) {
  Terminal t({"-d"}, {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  play(t, {{"", "\n> "},
           {"(+ 5", "(+ 5", false},
           {"\x03", "\r\n> "},
           {"(* 6 7)\r", "\r\n42\r\n> "},
           {"(let loop () (loop))\r", "(let loop () (loop))\r\n", false},
           {"\x03", ">>Interrupt:", false},
           {"", ">> "},
           {"(+ 2 3)\r", "\r\n5\r\n>> "},
           {up + left + left + "1\r", "\r\n15\r\n>> "},
           {":X\r", "Back to top level\r\n> "}});
  if (testing::Test::HasFatalFailure()) return;
  t.type("(exit)\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

// C-d at a debugger's prompt leaves that debugger only, as :X does: the
// session goes on at the prompt returned to, and C-d at the top level then
// ends it.
TEST(ConsoleAtATerminal, CdLeavesTheDebuggerOnly) {
  struct Session {
    const char* what;
    std::vector<Step> steps;  // after the first prompt
  };
  const Session sessions[] = {
      {"from the debugger of an error",
       {{"(car 5)\r", ">>Error: Argument not a PAIR: 5", false},
        {"", ">> "},
        {"\x04", "\r\nBack to top level\r\n> "},
        {"(+ 1 2)\r", "\r\n3\r\n> "}}},
      {"from a debugger entered from a debugger",
       {{"(car 5)\r", ">>Error:", false},
        {"", ">> "},
        {"(cdr 6)\r", ">>Error: Argument not a PAIR: 6", false},
        {"", ">>> "},
        {"\x04", ">>Error: Argument not a PAIR: 5", false},
        {"", ">> "},
        {"(* 6 7)\r", "\r\n42\r\n>> "},
        {"\x04", "\r\nBack to top level\r\n> "}}},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    Terminal t({"-d"}, {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    play(t, {{"", "\n> "}});
    play(t, s.steps);
    if (testing::Test::HasFatalFailure()) return;
    t.type("\x04");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

// C-d that ends a form's own read of the terminal ends that form's input
// only: the read, and any read of the form after it, gives the end of the
// file, and the session reads on at the prompt it returns to (a
// debugger's too), until C-d at that prompt.  Each form shows that it is
// about to read, so that C-d is typed once the editor reads for the form:
// typed before, the terminal itself would take it.
TEST(ConsoleAtATerminal, CdEndsAFormsReadOnly) {
  struct Session {
    const char* what;
    std::vector<std::string> args;
    std::vector<Step> steps;  // after the first prompt
  };
  const Session sessions[] = {
      {"read-char at the top level", {},
       {{"(begin (display \"go\") (read-char))\r", "))\r\ngo"},
        {"\x04", "#*END-OF-FILE*\r\n> "},
        {"(+ 1 2)\r", "\r\n3\r\n> "}}},
      {"read and read-line, one after the other", {},
       {{"(begin (display \"go\") (list (read) (read-line)))\r", ")))\r\ngo"},
        {"\x04", "(#*END-OF-FILE* #*END-OF-FILE*)\r\n> "},
        {"(* 6 7)\r", "\r\n42\r\n> "}}},
      {"read in the debugger", {"-d"},
       {{"(car 5)\r", ">>Error:", false},
        {"", ">> "},
        {"(begin (display \"go\") (read))\r", "))\r\ngo"},
        {"\x04", "#*END-OF-FILE*\r\n>> "},
        {"(+ 2 3)\r", "\r\n5\r\n>> "},
        {"\x04", "\r\nBack to top level\r\n> "}}},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.what);
    Terminal t(s.args, {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
    play(t, {{"", "\n> "}});
    play(t, s.steps);
    if (testing::Test::HasFatalFailure()) return;
    t.type("\x04");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

// On a pipe the input is read as it came: an escape sequence and a byte
// past ASCII are characters of the line like any other.
TEST(ConsoleOnAPipe, ReadsEveryByteAsItCame) {
  Transcript r = run_caldrakit({"-q", "-nh", "-np"},
                               "(map char->integer (string->list (read-line)))\n"
                               "a\x1b[A\x1b[Db\xff\xc3\xbc\r\n");
  EXPECT_EQ(r.out, "(97 27 91 65 27 91 68 98 255 195 188 13)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace caldrakit
