// Window tests under an X server of their own.
//
// XvfbServer starts Xvfb on a free display number (-displayfd), waits for the
// number it prints when it is ready and stops it by its process id.  Nothing
// here reads or depends on a DISPLAY of the environment: children get the
// test's own display put in their environment, and the library is pointed at
// it through *display-name*.
//
// Child runs a program with an argument vector (no shell), its standard
// output on a pipe that read_line reads with a generous bound; run_tool runs
// an X client such as xwininfo or xdotool against the test's display and
// returns what it printed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace toolkittest {

// The environment of this process without DISPLAY, plus `extra` entries.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

class Child {
 public:
  // Starts argv[0] (looked up in PATH) with the environment of this process
  // less DISPLAY, plus `env`.  Its standard output comes to read_line; its
  // standard error goes to `stderr_path` when given, else stays the test's.
  // `keep_fd`, when not -1, stays open in the child under its own number.
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& stderr_path = "", int keep_fd = -1) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envs = child_environment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // The child never outlives the test process.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      if (!stderr_path.empty()) {
        int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
      }
      if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
    if (fd_ >= 0) close(fd_);
  }

  pid_t pid() const { return pid_; }

  // The next line of the child's standard output without its newline, or
  // nothing when the output ends or `timeout` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (fd_ < 0) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                        std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Everything the child still writes, up to the end of its output.
  std::string read_rest(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::string all;
    while (auto line = read_line(timeout)) all += *line + "\n";
    all += buffer_;
    buffer_.clear();
    return all;
  }

  // Waits for the child to end; its wait status.
  int wait() {
    if (pid_ <= 0) return status_;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = 0;
  std::string buffer_;
};

class XvfbServer {
 public:
  // One screen of width × height at `depth` bits (8 gives a PseudoColor
  // default visual, 16 and 24 TrueColor).
  explicit XvfbServer(int depth = 24, int width = 1024, int height = 768) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    log_ = "/tmp/toolkit-xvfb-" + std::to_string(getpid()) + ".log";
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, log_, ready[1]);
    close(ready[1]);
    std::string number = read_number(ready[0]);
    close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display; see " + log_);
    name_ = ":" + number;
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() {
    server_.reset();  // SIGTERM to the server's pid, then wait for it
    unlink(log_.c_str());
  }

  // The display name, ":N".
  const std::string& name() const { return name_; }
  // "DISPLAY=:N", for a child's environment.
  std::string display_env() const { return "DISPLAY=" + name_; }

 private:
  // The display number Xvfb writes, with its newline, once it accepts
  // connections; empty when it ends or a minute passes first.
  static std::string read_number(int fd) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                        std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return "";
      char c[64];
      ssize_t n = read(fd, c, sizeof c);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "";
      text.append(c, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }

  std::unique_ptr<Child> server_;
  std::string name_;
  std::string log_;
};

// Runs an X client (xwininfo, xdotool, xdpyinfo) against `server` and returns
// its standard output; *status gets its wait status when asked for.
inline std::string run_tool(const XvfbServer& server, const std::vector<std::string>& argv,
                            int* status = nullptr) {
  Child tool(argv, {server.display_env()});
  std::string out = tool.read_rest();
  int s = tool.wait();
  if (status != nullptr) *status = s;
  return out;
}

}  // namespace toolkittest
