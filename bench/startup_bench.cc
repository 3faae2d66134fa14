// The programs' start-up, each beside Guile's interpreter or an earlier
// build, in paired runs (the two commands of a pair run one after the
// other, in turn first, so that a change of the machine's load falls on
// both):
//
//   console  `caldrakit -q -nh -np EMPTY` beside `guile --no-auto-compile -s
//            EMPTY` (guile found on the PATH; `apt-get install guile-3.0`,
//            which the project itself does not need), EMPTY an empty file;
//   server   `ostrel -port N` until a connection to the port succeeds (the
//            server is listening), then the connection is closed and the
//            server ends;
//   road     `road MISSING.Jpeg` until it refuses the clip: its start-up and
//            the interactive program's, without a clip to work on.
//
// The time is the clock's, of the whole process (the dynamic loader, static
// initialisers and the program's own start-up), as a user sees it.
// Printed: the median of each side, the median of the pairs' ratios (this
// build / the one beside) and the median processor time of each side; with an
// earlier build, its console beside guile too.
//
//   build/bench/startup_bench [runs] [--earlier BUILD_DIR]
//
// BUILD_DIR is another build tree of the project (its console/caldrakit,
// ostrel/ostrel and examples/road), for the figures before a change.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/find_guile.h"

extern char** environ;


namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;      // on the clock, spawn to end (or to listening)
  double cpu_seconds = 0;  // user and system time of the process
  bool ok = false;
};

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The build tree this benchmark belongs to (the one above bench/).
std::string this_build() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  return dir_of(dir_of(exe));
}


pid_t spawn(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process; its exit status (-1 when it did not exit) and its
// processor time.
int reap(pid_t pid, double* cpu_seconds) {
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  *cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole run of a command that ends by itself with `status`.
Sample whole_run(const std::vector<std::string>& argv, int status) {
  Sample s;
  Clock::time_point start = Clock::now();
  pid_t pid = spawn(argv);
  if (pid < 0) return s;
  int got = reap(pid, &s.cpu_seconds);
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.ok = got == status;
  return s;
}

// A port of loopback that was free a moment ago.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// `ostrel -port N` until a connection succeeds; the connection is then
// closed, which ends the server.
Sample until_listening(const std::string& ostrel) {
  Sample s;
  int port = free_port();
  Clock::time_point start = Clock::now();
  pid_t pid = spawn({ostrel, "-port", std::to_string(port)});
  if (pid < 0) return s;
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port));
  bool connected = false;
  Clock::time_point deadline = start + std::chrono::seconds(30);
  while (!connected && Clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      connected = true;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
    // A server that ended before it listened is not waited for.
    int status = 0;
    if (!connected && ::waitpid(pid, &status, WNOHANG) == pid) return s;
  }
  if (!connected) ::kill(pid, SIGKILL);
  int got = reap(pid, &s.cpu_seconds);
  s.ok = connected && got == 0;
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pairs {
  std::vector<double> ours, theirs, ratios, ours_cpu, theirs_cpu;
  bool failed = false;
};

// `runs` pairs of the two measures, each first in turn.
Pairs paired(int runs, const std::function<Sample()>& ours, const std::function<Sample()>& theirs) {
  Pairs p;
  for (int k = 0; k < runs; ++k) {
    Sample a, b;
    if (k % 2 == 0) {
      a = ours();
      b = theirs();
    } else {
      b = theirs();
      a = ours();
    }
    if (!a.ok || !b.ok) p.failed = true;
    p.ours.push_back(a.seconds);
    p.theirs.push_back(b.seconds);
    p.ours_cpu.push_back(a.cpu_seconds);
    p.theirs_cpu.push_back(b.cpu_seconds);
    if (b.seconds > 0) p.ratios.push_back(a.seconds / b.seconds);
  }
  return p;
}

void print(const char* what, const char* other, const Pairs& p) {
  std::printf("%-34s %9.4f %9.4f %7.2f   %9.4f %10.4f   %s%s\n", what, median(p.ours), median(p.theirs),
              median(p.ratios), median(p.ours_cpu), median(p.theirs_cpu), other,
              p.failed ? "  (a run failed)" : "");
}

void print_alone(const char* what, const std::vector<Sample>& samples) {
  std::vector<double> t, cpu;
  bool failed = false;
  for (const Sample& s : samples) {
    t.push_back(s.seconds);
    cpu.push_back(s.cpu_seconds);
    failed = failed || !s.ok;
  }
  std::printf("%-34s %9.4f %9s %7s   %9.4f %10s%s\n", what, median(t), "-", "-", median(cpu), "-",
              failed ? "  (a run failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::string earlier;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--earlier" && k + 1 < argc) {
      earlier = argv[++k];
    } else if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0]))) {
      runs = std::max(1, std::atoi(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: %s [runs] [--earlier BUILD_DIR]\n", argv[0]);
      return 2;
    }
  }
  std::string build = this_build();
  std::string dir = std::filesystem::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string empty = dir + "/empty.scm";
  std::ofstream(empty).close();
  std::string missing_clip = dir + "/missing.Jpeg";

  auto console = [&](const std::string& tree) {
    return [=] { return whole_run({tree + "/console/caldrakit", "-q", "-nh", "-np", empty}, 0); };
  };
  auto server = [&](const std::string& tree) { return [=] { return until_listening(tree + "/ostrel/ostrel"); }; };
  auto road = [&](const std::string& tree) {
    return [=] { return whole_run({tree + "/examples/road", missing_clip}, 1); };
  };
  std::optional<std::string> guile = find_guile();

  std::printf("start-up, median of %d paired runs; this build: %s\n", runs, build.c_str());
  if (!earlier.empty()) std::printf("earlier build: %s\n", earlier.c_str());
  std::printf("\n%-34s %9s %9s %7s   %9s %10s   %s\n", "", "s", "beside s", "ratio", "cpu s", "beside cpu",
              "beside");
  if (guile) {
    auto guile_run = [&] { return whole_run({*guile, "--no-auto-compile", "-s", empty}, 0); };
    print("console, empty script", "guile --no-auto-compile -s", paired(runs, console(build), guile_run));
    if (!earlier.empty())
      print("earlier console, empty script", "guile --no-auto-compile -s", paired(runs, console(earlier), guile_run));
  } else {
    std::printf("guile not found on the PATH (apt-get install guile-3.0)\n");
  }
  bool failed = false;
  if (!earlier.empty()) {
    Pairs c = paired(runs, console(build), console(earlier));
    Pairs s = paired(runs, server(build), server(earlier));
    Pairs r = paired(runs, road(build), road(earlier));
    print("console, empty script", "earlier build", c);
    print("ostrel -port, until listening", "earlier build", s);
    print("road, until it refuses the clip", "earlier build", r);
    failed = c.failed || s.failed || r.failed;
  } else {
    std::vector<Sample> s, r;
    for (int k = 0; k < runs; ++k) {
      s.push_back(server(build)());
      r.push_back(road(build)());
    }
    print_alone("ostrel -port, until listening", s);
    print_alone("road, until it refuses the clip", r);
  }
  std::filesystem::remove_all(dir);
  return failed ? 1 : 0;
}
