// An interrupt to a running script of caldrakit (a file, or forms on a
// standard input that is not a terminal, without -d): the run ends as an
// error ends it, with the message on standard error and status 130, and the
// output port it had open leaves neither its file nor its scratch file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "language/test/run_console.h"

extern char** environ;

namespace caldrakit {
namespace {

namespace fs = std::filesystem;

// Opens the output port, writes to it, says it is ready (the port on "-"
// flushes standard output as it closes) and, as `then` says, loops for ever
// or waits for the next form.
const std::string opening =
    "(define p (open-output-file \"partial.txt\"))\n"
    "(write '(half written) p)\n"
    "(call-with-output-file \"-\" (lambda (out) (display \"ready\" out) (newline out)))\n";
const std::string looping = "(let loop ((i 0)) (loop (+ i 1)))\n";

struct InterruptCase {
  const char* what;
  bool script_file;      // the forms in a file named on the command line, else on standard input
  bool started_ignored;  // SIGINT ignored when the console starts, as a shell starts a background job
  bool loop;             // interrupted while evaluating, else while waiting for the next form
};

// caldrakit started in `directory` on pipes; SIGINT once it has printed its
// ready line; its status, what it printed, and what is left in `directory`.
struct InterruptedRun {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out, err;
  std::vector<std::string> left;
};

InterruptedRun interrupt_when_ready(const InterruptCase& c, const fs::path& directory) {
  std::vector<std::string> words = {CALDRAKIT_PROGRAM};
  std::string input = opening + (c.loop ? looping : "");
  if (c.script_file) {
    std::ofstream(directory / "script.scm") << input;
    words.push_back("script.scm");
    input.clear();
  } else {
    words.insert(words.end(), {"-q", "-nh", "-np"});
  }
  std::string err_path = (directory / "stderr").string();
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (c.started_ignored) {
    sigaction(SIGINT, &ignore, &saved);
  } else {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  if (c.started_ignored) sigaction(SIGINT, &saved, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  InterruptedRun r;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << CALDRAKIT_PROGRAM;
    close(in[1]);
    close(out[0]);
    return r;
  }
  // Standard input stays open: the console on it waits for more.
  if (!input.empty()) {
    EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
  }
  // Its ready line, within a generous bound.
  bool ready = false;
  for (int waited = 0; !ready && waited < 1200;) {
    pollfd p{out[0], POLLIN, 0};
    int n = poll(&p, 1, 100);
    if (n == 0) {
      ++waited;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    char chunk[256];
    ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    r.out.append(chunk, std::size_t(got));
    ready = r.out.find("ready\n") != std::string::npos;
  }
  EXPECT_TRUE(ready) << c.what << ": " << r.out;
  if (ready) kill(pid, SIGINT);
  else kill(pid, SIGKILL);
  for (char chunk[256];;) {
    ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    r.out.append(chunk, std::size_t(got));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(in[1]);
  close(out[0]);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.err = slurp(err_path);
  for (const auto& e : fs::directory_iterator(directory)) {
    std::string name = e.path().filename().string();
    if (name != "script.scm" && name != "stderr") r.left.push_back(name);
  }
  return r;
}

TEST(CaldrakitInterrupt, EndsAScriptWithStatus130AndNoHalfWrittenFile) {
  const std::vector<InterruptCase> cases = {
      {"a script file, evaluating", true, false, true},
      {"a script file started with SIGINT ignored, evaluating", true, true, true},
      {"forms on standard input, evaluating", false, false, true},
      {"forms on standard input started with SIGINT ignored, evaluating", false, true, true},
      {"forms on standard input, waiting for the next form", false, false, false},
  };
  int k = 0;
  for (const InterruptCase& c : cases) {
    fs::path directory = fs::path(temp_path("interrupt-" + std::to_string(k++)));
    fs::remove_all(directory);
    fs::create_directories(directory);
    InterruptedRun r = interrupt_when_ready(c, directory);
    EXPECT_EQ(r.status, 130) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "ready\n") << c.what;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "***** INTERRUPT Interrupted\n") << c.what;
    EXPECT_EQ(r.left, std::vector<std::string>{}) << c.what << ": the output port's file or its scratch file";
    fs::remove_all(directory);
  }
}

}  // namespace
}  // namespace caldrakit
