#include "remote/test/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace remote_test {

namespace {

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string temp_file(const char* tag) {
  std::string path = std::string("/tmp/remote_test_") + tag + "_XXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return std::string(buf.data());
}

}  // namespace

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child c;
  c.stderr_path = temp_file("err");
  c.stdout_path = temp_file("out");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.stdout_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, c.stderr_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& x : env)
      if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  for (const std::string& x : env) envs.push_back(x);
  std::vector<char*> av, ev;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const std::string& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  // PATH of the new environment decides where argv[0] is found.
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  for (const std::string& x : env)
    if (x.rfind("PATH=", 0) == 0) setenv("PATH", x.c_str() + 5, 1);
  int rc = posix_spawnp(&c.pid, av[0], &fa, nullptr, av.data(), ev.data());
  setenv("PATH", old_path.c_str(), 1);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("posix_spawnp failed: " + argv[0]);
  return c;
}

Exit wait_for(Child& c, double seconds) {
  Exit e;
  double deadline = now() + seconds;
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    if (now() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
      e.timed_out = true;
      break;
    }
    ::usleep(10000);
  }
  c.pid = -1;
  if (!e.timed_out) {
    if (WIFEXITED(status)) {
      e.exited = true;
      e.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      e.signal = WTERMSIG(status);
    }
  }
  e.err = slurp(c.stderr_path);
  e.out = slurp(c.stdout_path);
  ::unlink(c.stderr_path.c_str());
  ::unlink(c.stdout_path.c_str());
  return e;
}

void kill_child(Child& c) {
  if (c.pid > 0) {
    ::kill(c.pid, SIGKILL);
    int status;
    ::waitpid(c.pid, &status, 0);
    c.pid = -1;
    ::unlink(c.stderr_path.c_str());
    ::unlink(c.stdout_path.c_str());
  }
}

int connect_loopback(int port, double seconds) {
  double deadline = now() + seconds;
  while (true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    if (now() > deadline) return -1;
    ::usleep(20000);
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

std::string receive(int fd, std::size_t expected, double seconds) {
  std::string got;
  double deadline = now() + seconds;
  while (got.size() < expected) {
    double left = deadline - now();
    if (left <= 0) break;
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
  }
  return got;
}

std::string receive_all(int fd, double seconds) { return receive(fd, std::string::npos, seconds); }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string make_temp_dir() {
  char buf[] = "/tmp/remote_test_dir_XXXXXX";
  if (!::mkdtemp(buf)) throw std::runtime_error("mkdtemp failed");
  return buf;
}

}  // namespace remote_test
