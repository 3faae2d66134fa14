// Helpers of the tests that run real processes over loopback: start a
// program with its standard error captured, wait for it within a bound,
// speak raw bytes on a TCP connection.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace remote_test {

// A port on 127.0.0.1 that was free a moment ago.
int free_port();

struct Child {
  pid_t pid = -1;
  std::string stderr_path;  // the child's standard error
  std::string stdout_path;  // and its standard output
};

// Starts argv[0] (found on PATH) with the given extra environment entries
// ("NAME=value", replacing the same names).
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

struct Exit {
  bool exited = false;   // ended by exit (not by a signal or the time bound)
  int status = -1;       // its exit status
  int signal = 0;        // the signal that ended it
  bool timed_out = false;
  std::string err, out;  // what it wrote
};

// Waits at most `seconds` for the child; past that it is killed and the
// result says timed_out.  Removes the capture files.
Exit wait_for(Child& c, double seconds = 20.0);

// Kills the child if it still runs (for clean-up paths).
void kill_child(Child& c);

// Connects to 127.0.0.1:port, retrying refused connections for up to
// `seconds`; -1 when it never connects.
int connect_loopback(int port, double seconds = 10.0);

void send_all(int fd, const std::string& bytes);

// Reads until `expected` bytes have arrived, the peer closes, or `seconds`
// pass.
std::string receive(int fd, std::size_t expected, double seconds = 10.0);

// Reads until the peer closes or `seconds` pass.
std::string receive_all(int fd, double seconds = 10.0);

std::string slurp(const std::string& path);

// A new private directory under the system's temporary directory.
std::string make_temp_dir();

}  // namespace remote_test
