/*
 * Runs child processes for the tests with their output captured, talks to them over loopback TCP,
 * and sets up and tears down a private sshd with a matching rsh. A Child from spawn carries the
 * pid, descriptors and capture paths; read_line consumes its piped output, and wait_for or
 * kill_child reaps it and resets the pid to -1. Waiting is done by trying, comparing with a
 * monotonic deadline and pausing. start_sshd builds on these pieces, and stop_sshd undoes it.
 */
#include "remote/test/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace remote_test {

namespace {

// Monotonic, so a change of the wall clock neither cuts a deadline short nor stretches it.
double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Milliseconds left until the deadline, for poll.
int millis_until(double deadline) {
  // Rounded up: 0.4 ms left gives 1, not 0, so poll sleeps instead of spinning through the last
  // fraction of a millisecond.
  double left = deadline - now();
  return left <= 0 ? 0 : int(left * 1000) + 1;
}

void pause_briefly() { ::usleep(20000); }

// Creates an empty file and returns its name. The file has to exist already when spawn uses it,
// because the child's open actions pass no O_CREAT.
std::string temp_file(const char* tag) {
  std::string path = std::string("/tmp/remote_test_") + tag + "_XXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return std::string(buf.data());
}

// Port 0 makes bind pick a free port, which is how free_port uses it.
struct sockaddr_in loopback(int port) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<unsigned short>(port));
  return a;
}

// One attempt: the connected descriptor, or -1 with errno set.
int try_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in a = loopback(port);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  // close may overwrite errno, and wait_until_refused decides by the errno of the connect.
  int e = errno;
  ::close(fd);
  errno = e;
  return -1;
}

// Whether the child has ended (it is left for wait_for to reap).
bool has_ended(pid_t pid) {
  siginfo_t info;
  // With WNOHANG, waitid also returns 0 when the child is still running; si_pid then stays 0 and
  // tells the two cases apart. A failing call, such as for a pid that is no child of ours, counts
  // as ended.
  std::memset(&info, 0, sizeof info);
  if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid != 0;
}

// Resetting to -1 makes a second close a no-op, so a descriptor number reused elsewhere is not
// closed by mistake.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The queues of one TCP connection as the kernel lists it: bytes sent and
// not yet acknowledged, bytes received and not yet read.
struct Queues {
  bool found = false;
  unsigned long tx = 0, rx = 0;
};

Queues tcp_queues(const sockaddr_in& local, const sockaddr_in& remote) {
  Queues q;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned la, lp, ra, rp, state;
    unsigned long tx, rx;
    // Seven fields must convert; the row number is skipped with %*u and all the others are
    // hexadecimal. Ports are printed in host order (8080 as 1F90), hence the ntohs below, while
    // the addresses are compared without conversion.
    if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %X %lX:%lX", &la, &lp, &ra, &rp, &state, &tx, &rx) != 7)
      continue;
    // The addresses are printed as the 32-bit words they are in memory.
    if (la == local.sin_addr.s_addr && lp == ntohs(local.sin_port) && ra == remote.sin_addr.s_addr &&
        rp == ntohs(remote.sin_port)) {
      q.found = true;
      q.tx = tx;
      q.rx = rx;
    }
  }
  return q;
}

// Every port this process has handed out, kept bound until it ends.
std::vector<int> reserved_ports;

}  // namespace

// The socket stays bound because its descriptor is kept in reserved_ports and not closed.
// SOCK_CLOEXEC keeps it out of the children, so the reservation ends with this process.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  reserved_ports.push_back(fd);
  return ntohs(a.sin_port);
}

// Builds the file actions, the merged environment and the argument arrays, then starts the child.
// A child that cannot be started is reported by an exception.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, Stdio stdio) {
  Child c;
  c.stderr_path = temp_file("err");
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdio == Stdio::kPipes) {
    // Close-on-exec: only this child gets its ends, as its fds 0 and 1.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    // dup2 clears close-on-exec on the copy, so descriptors 0 and 1 survive the exec while the
    // original pipe ends are closed by it.
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  } else {
    c.stdout_path = temp_file("out");
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, c.stdout_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&fa, 2, c.stderr_path.c_str(), O_WRONLY | O_TRUNC, 0600);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // Names are compared with their '=' included, so an entry for PATH= replaces PATH=/bin but
    // leaves PATHEXT=x alone.
    for (const std::string& x : env)
      if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) envs.push_back(entry);
  }
  for (const std::string& x : env) envs.push_back(x);
  // These arrays point into the strings of argv and envs, so envs must be complete before ev is
  // filled and must not change until the spawn.
  std::vector<char*> av, ev;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const std::string& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  // PATH of the new environment decides where argv[0] is found.
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // posix_spawnp searches the PATH of the calling process, not the one in ev, so the test's own
  // PATH is switched for the call and put back right after it.
  for (const std::string& x : env)
    if (x.rfind("PATH=", 0) == 0) setenv("PATH", x.c_str() + 5, 1);
  int rc = posix_spawnp(&c.pid, av[0], &fa, nullptr, av.data(), ev.data());
  setenv("PATH", old_path.c_str(), 1);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the child's ends; if it kept the write end of the output pipe, read_line
  // would never see the end of the output.
  if (stdio == Stdio::kPipes) {
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    c.stdin_fd = in_pipe[1];
    c.stdout_fd = out_pipe[0];
  }
  if (rc != 0) {
    close_fd(c.stdin_fd);
    close_fd(c.stdout_fd);
    throw std::runtime_error("posix_spawnp failed: " + argv[0]);
  }
  return c;
}

// Lines already buffered are served before the pipe is read again: with pending "ab\ncd" it
// returns "ab" and keeps "cd". A last piece without a newline is not returned as a line; it stays
// in pending, and wait_for puts it into Exit::out.
std::optional<std::string> read_line(Child& c, double seconds) {
  double deadline = now() + seconds;
  while (true) {
    std::size_t end = c.pending.find('\n');
    if (end != std::string::npos) {
      std::string line = c.pending.substr(0, end);
      c.pending.erase(0, end + 1);
      return line;
    }
    if (c.stdout_fd < 0) return std::nullopt;
    struct pollfd p = {c.stdout_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::read(c.stdout_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    c.pending.append(buf, std::size_t(n));
  }
}

// Polls with WNOHANG so that the time bound can be enforced. The child is checked before the
// clock, so one that has already ended is reported as ended even when `seconds` is 0.
Exit wait_for(Child& c, double seconds) {
  Exit e;
  close_fd(c.stdin_fd);  // the child meets the end of its input
  double deadline = now() + seconds;
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    if (now() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
      // The status now reflects our own SIGKILL, so it is not decoded: exited stays false, status
      // -1 and signal 0.
      e.timed_out = true;
      break;
    }
    pause_briefly();
  }
  // The pid is reaped and the system may reuse it; -1 keeps kill_child and stop_sshd from
  // signalling it.
  c.pid = -1;
  if (!e.timed_out) {
    if (WIFEXITED(status)) {
      e.exited = true;
      e.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      e.signal = WTERMSIG(status);
    }
  }
  // Read only after the child is reaped, so all it wrote itself is in the file.
  e.err = slurp(c.stderr_path);
  ::unlink(c.stderr_path.c_str());
  if (c.stdout_fd >= 0) {
    // What is left in the pipe; a descendant that still holds it open does
    // not keep us here.
    e.out = c.pending;
    char buf[4096];
    // A timeout of 0 takes only what is there now. At the end of the output poll reports the
    // hang-up and read returns 0, which ends the loop as well.
    struct pollfd p = {c.stdout_fd, POLLIN, 0};
    ssize_t n;
    while (::poll(&p, 1, 0) > 0 && (n = ::read(c.stdout_fd, buf, sizeof buf)) > 0) e.out.append(buf, std::size_t(n));
    close_fd(c.stdout_fd);
  } else {
    e.out = slurp(c.stdout_path);
    ::unlink(c.stdout_path.c_str());
  }
  return e;
}

void kill_child(Child& c) {
  close_fd(c.stdin_fd);
  close_fd(c.stdout_fd);
  // The guard matters: kill with pid -1 would signal every process this user may signal. After
  // wait_for the pid is -1 and the capture files are gone, so nothing is left to do here.
  if (c.pid > 0) {
    ::kill(c.pid, SIGKILL);
    int status;
    ::waitpid(c.pid, &status, 0);
    c.pid = -1;
    ::unlink(c.stderr_path.c_str());
    if (!c.stdout_path.empty()) ::unlink(c.stdout_path.c_str());
  }
}

// Tries at least once, and retries after any failure, not just a refusal.
int connect_loopback(int port, double seconds) {
  double deadline = now() + seconds;
  while (true) {
    int fd = try_connect(port);
    if (fd >= 0) return fd;
    if (now() > deadline) return -1;
    pause_briefly();
  }
}

int connect_to_child(const Child& c, int port, double seconds) {
  double deadline = now() + seconds;
  while (true) {
    int fd = try_connect(port);
    if (fd >= 0) return fd;
    // Looked at only after a failed attempt. has_ended does not reap, so the caller can still
    // collect the exit status and error text with wait_for.
    if (has_ended(c.pid) || now() > deadline) return -1;
    pause_briefly();
  }
}

bool wait_until_refused(int port, double seconds) {
  double deadline = now() + seconds;
  while (true) {
    int fd = try_connect(port);
    // Only ECONNREFUSED proves that nobody listens. A connection that succeeds is closed and tried
    // again, as is any other failure.
    if (fd < 0 && errno == ECONNREFUSED) return true;
    if (fd >= 0) ::close(fd);
    if (now() > deadline) return false;
    pause_briefly();
  }
}

bool wait_until_peer_has_read(int fd, double seconds) {
  struct sockaddr_in self, peer;
  socklen_t n = sizeof self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0) return false;
  n = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return false;
  double deadline = now() + seconds;
  while (true) {
    // Both ends are on this host, so the table lists the connection twice, once from each side.
    // Six bytes sent count in ours.tx until acknowledged, then in theirs.rx until the peer reads
    // them. Our side is read first: bytes that move between the two looks then show up in
    // theirs.rx, whereas the opposite order could miss them in both.
    Queues ours = tcp_queues(self, peer), theirs = tcp_queues(peer, self);
    if (ours.found && theirs.found && ours.tx == 0 && theirs.rx == 0) return true;
    if (now() > deadline) return false;
    pause_briefly();
  }
}

// Continues after partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE that would end the test process; on an error it returns without reporting it.
void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

// The result can be longer than `expected`, since a read takes up to 4096 bytes at once; it is
// shorter when the peer closes or time runs out.
std::string receive(int fd, std::size_t expected, double seconds) {
  std::string got;
  double deadline = now() + seconds;
  while (got.size() < expected) {
    if (now() > deadline) break;
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, millis_until(deadline)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
  }
  return got;
}

// npos is a length no string reaches, so only the peer's close, a read error or the deadline ends
// the loop.
std::string receive_all(int fd, double seconds) { return receive(fd, std::string::npos, seconds); }

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string make_temp_dir() {
  // An array, not a pointer to the literal, because mkdtemp writes the final name into it.
  char buf[] = "/tmp/remote_test_dir_XXXXXX";
  if (!::mkdtemp(buf)) throw std::runtime_error("mkdtemp failed");
  return buf;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  const std::string aside = path + ".part";
  {
    // The inner scope closes the stream before the rename, and the mode is set before it too, so
    // `path` never names a half-written file or one with the wrong mode.
    std::ofstream f(aside);
    f << text;
    if (!f.flush()) throw std::runtime_error("cannot write " + aside);
  }
  if (::chmod(aside.c_str(), mode) != 0 || ::rename(aside.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot put " + path + " in place");
}

namespace {

const char* const kSshd = "/usr/sbin/sshd";  // sshd runs only by its absolute name
// What stop_sshd deletes. A file added to start_sshd must be added here, or the directories are
// not empty and rmdir leaves them behind.
const char* const kSshdFiles[] = {"host_key", "host_key.pub", "user_key", "user_key.pub", "authorized_keys",
                                  "sshd_config", "sshd.pid", "bin/rsh"};

}  // namespace

// Needs the steps in this order: keys, then the authorized_keys made from the user key, then the
// configuration naming them, then the daemon, and last the rsh.
std::string start_sshd(Sshd& sshd, const std::string& dir, const std::string& remote_path) {
  sshd.dir = dir;
  sshd.rsh_dir = dir + "/bin";
  if (::access(kSshd, X_OK) != 0) return std::string(kSshd) + " is not installed";
  for (const char* key : {"host_key", "user_key"}) {
    Child keygen;
    try {
      keygen = spawn({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", dir + "/" + key});
    } catch (const std::exception&) {
      return "ssh-keygen cannot be run";
    }
    Exit e = wait_for(keygen);
    if (!e.exited || e.status != 0) throw std::runtime_error("ssh-keygen failed: " + e.err);
  }
  write_file(dir + "/authorized_keys", slurp(dir + "/user_key.pub"));
  // sshd wants its privilege-separation directory; root can make it.
  struct stat st;
  if (::stat("/run/sshd", &st) != 0 && ::geteuid() == 0) ::mkdir("/run/sshd", 0755);
  sshd.port = free_port();
  write_file(dir + "/sshd_config", "ListenAddress 127.0.0.1\n"
                                   "Port " + std::to_string(sshd.port) + "\n"
                                   "HostKey " + dir + "/host_key\n"
                                   "AuthorizedKeysFile " + dir + "/authorized_keys\n"
                                   "PidFile " + dir + "/sshd.pid\n"
                                   "StrictModes no\n"
                                   "UsePAM no\n"
                                   "PasswordAuthentication no\n"
                                   "KbdInteractiveAuthentication no\n"
                                   "PermitRootLogin prohibit-password\n" +
                                   (remote_path.empty() ? "" : "SetEnv PATH=" + remote_path + "\n"));
  // -D keeps sshd in the foreground, so the child's pid is the daemon's own and its end can be
  // noticed; -e sends its log to standard error, which the messages below quote.
  sshd.child = spawn({kSshd, "-D", "-e", "-f", dir + "/sshd_config"});
  // Ready once it listens; one that ends first cannot be started here.
  const int fd = connect_to_child(sshd.child, sshd.port, 180.0);
  if (fd < 0) {
    // Tells the two failures apart: a child that has ended is reaped at once, while one still
    // running is killed after ten seconds and comes back as timed_out.
    Exit e = wait_for(sshd.child, 10.0);
    sshd.child.pid = -1;
    if (e.timed_out) throw std::runtime_error("sshd did not listen within three minutes: " + e.err);
    return std::string(kSshd) + " ended at once: " + e.err;
  }
  ::close(fd);
  ::mkdir(sshd.rsh_dir.c_str(), 0700);
  // The log is written under a hidden name and then moved, so a reader of RSH_LOG finds only whole
  // entries, one argument to a line. exec makes ssh take over the shell's process, so whoever
  // started rsh watches ssh itself. BatchMode keeps ssh from prompting.
  write_file(sshd.rsh_dir + "/rsh",
             "#!/bin/sh\n"
             "if [ -n \"$RSH_LOG\" ]; then\n"
             "  name=${RSH_LAUNCH:-unnumbered.$$}\n"
             "  printf '%s\\n' \"$@\" > \"$RSH_LOG/.$name.part\" && mv \"$RSH_LOG/.$name.part\" \"$RSH_LOG/$name\"\n"
             "fi\n"
             "exec ssh -F /dev/null -i '" + dir + "/user_key' -p " + std::to_string(sshd.port) +
                 " -o IdentitiesOnly=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                 " -o BatchMode=yes -o LogLevel=ERROR \"$@\"\n",
             0700);
  return "";
}

// Also works after a start that stopped halfway: without a running child no signal is sent, and
// files that were not made are passed over by unlink. `dir` itself is left for the caller to
// remove.
void stop_sshd(Sshd& sshd) {
  if (sshd.child.pid > 0) {
    ::kill(sshd.child.pid, SIGTERM);
    wait_for(sshd.child);
  }
  if (sshd.dir.empty()) return;
  for (const char* name : kSshdFiles) ::unlink((sshd.dir + "/" + name).c_str());
  ::rmdir(sshd.rsh_dir.c_str());
}

}  // namespace remote_test
