// Compute servers on this machine for the benchmarks: copies of ostrel in
// server form, started through the test stand-in for rsh (which runs the
// command here), on ports of loopback kept free for them.  Build the ostrel
// target first.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/value.h"
#include "ostrel/services.h"
#include "remote/client.h"
#include "remote/server.h"

namespace benchservers {

// A port for a server, kept bound (with SO_REUSEADDR, never listening) until
// the process ends, so that nothing else takes it before the server, which
// binds with SO_REUSEADDR too, listens on it.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

inline std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The build directory this benchmark was built in (the one above bench/).
inline std::string build_dir() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  return dir_of(dir_of(exe));
}

// The source tree (the directory above bench/).
inline std::string source_dir() { return dir_of(dir_of(__FILE__)); }

// ostrel beside this build's bench folder, rsh's stand-in in the sources.
inline void put_servers_on_path() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string ostrel_dir = build_dir() + "/ostrel";
  if (::access((ostrel_dir + "/ostrel").c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: %s/ostrel is missing; build the ostrel target first\n", program_invocation_short_name,
                 ostrel_dir.c_str());
    std::exit(1);
  }
  std::string rsh_dir = source_dir() + "/remote/test/bin";
  std::string path = rsh_dir + ":" + ostrel_dir + ":" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
}

// What ostrel does before it serves or opens its window: every module's
// start-up and services, then the program's own.
inline void start_up_as_ostrel() {
  static bool done = false;
  if (done) return;
  done = true;
  caldrakit::library_startup();
  marlib::remote_startup();
  ostrel::library_services_startup();
  caldrakit::program = caldrakit::Value("ostrel");
  caldrakit::panic_p = true;
  ostrel::register_ostrel_services();
}

// `count` servers on loopback, started; shutdown_servers() ends them.
inline void start_servers_on_loopback(int count) {
  put_servers_on_path();
  marlib::servers = caldrakit::kNil;
  for (int k = 0; k < count; ++k) marlib::define_server(caldrakit::Value("127.0.0.1"), caldrakit::Value(free_port()));
  marlib::start_servers();
}

}  // namespace benchservers
