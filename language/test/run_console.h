// Running caldrakit as a user does: arguments, a whole standard input,
// and what it wrote with its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace caldrakit {

inline std::string temp_path(const std::string& name) {
  return testing::TempDir() + "console-" + std::to_string(getpid()) + "-" + name;
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Transcript {
  std::string out, err;
  int status = -1;  // the exit status, or -1 when the program did not exit
  long max_rss_kb = 0;  // the child's peak resident size
};

// The environment of this process with `extra` entries ("NAME=value") in
// place of those of the same names, and without `drop`'s names.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra,
                                                 const std::vector<std::string>& drop = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e, name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    for (const std::string& d : drop) replaced = replaced || d == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs caldrakit with `args` and `input` as its whole standard input, in
// this process's environment or `env`, in this directory or `cwd`, under a
// limit of file sizes when `file_size_limit` is given (prlimit --fsize).
inline Transcript run_caldrakit(const std::vector<std::string>& args, const std::string& input,
                                const std::vector<std::string>* env = nullptr, const std::string& cwd = "",
                                const std::string& file_size_limit = "") {
  std::string in = temp_path("in"), out = temp_path("out"), err = temp_path("err");
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argv;
  if (!file_size_limit.empty()) argv = {"/usr/bin/prlimit", "--fsize=" + file_size_limit, "--"};
  argv.push_back(CALDRAKIT_PROGRAM);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid;
  Transcript t;
  std::vector<char*> envp;
  if (env) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), env ? envp.data() : environ) == 0) {
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    t.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) t.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  t.out = slurp(out);
  t.err = slurp(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return t;
}


// caldrakit on pipes: its output read as it comes, up to a text it must
// print, with a generous bound.
class Interactive {
 public:
  explicit Interactive(const std::vector<std::string>& args = {"-nh"}, const std::vector<std::string>* env = nullptr) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> words = {CALDRAKIT_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (env) {
      for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
    }
    if (posix_spawn(&pid_, CALDRAKIT_PROGRAM, &actions, nullptr, argv.data(), env ? envp.data() : environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Interactive() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(from_);
  }
  // Reads until the output so far ends with `text`; false on the end of the
  // output or after a minute.
  bool read_until(const std::string& text) {
    for (int waited = 0; waited < 600;) {
      if (seen_.size() >= text.size() && seen_.compare(seen_.size() - text.size(), text.size(), text) == 0) {
        return true;
      }
      pollfd p{from_, POLLIN, 0};
      int r = poll(&p, 1, 100);
      if (r == 0) {
        ++waited;
        continue;
      }
      char c[256];
      ssize_t n = ::read(from_, c, sizeof c);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      seen_.append(c, std::size_t(n));
    }
    return false;
  }
  void write_text(const std::string& s) { ASSERT_EQ(::write(to_, s.data(), s.size()), ssize_t(s.size())); }
  void interrupt() { kill(pid_, SIGINT); }
  int finish() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string seen_;
};

// A table of console sessions: forms on caldrakit's standard input (quiet,
// no header, no prompt), the printed results, nothing on standard error and
// status 0.
struct ConsoleCase {
  const char* what;
  const char* input;
  const char* out;
};

inline void expect_console_cases(const std::vector<ConsoleCase>& cases) {
  for (const ConsoleCase& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.out, c.out) << c.what;
    EXPECT_EQ(t.err, "") << c.what;
    EXPECT_EQ(t.status, 0) << c.what;
  }
}

// A table of forms that are errors: the first line on standard error and
// status 1.
struct ErrorCase {
  const char* input;
  const char* first_line;
};

inline void expect_error_cases(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    Transcript t = run_caldrakit({"-q", "-nh", "-np"}, c.input);
    EXPECT_EQ(t.err.substr(0, t.err.find('\n')), c.first_line) << c.input;
    EXPECT_EQ(t.status, 1) << c.input;
  }
}

}  // namespace caldrakit
