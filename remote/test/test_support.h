// Helpers of the tests that run real processes over loopback: start a
// program with its standard error captured, wait for its ready line and for
// its end within generous bounds, speak raw bytes on a TCP connection.
//
// Every bound here is a guard against a hung child, never a measure of
// speed: the tests run in parallel on loaded machines, so a bound is a
// minute or more and nothing waits a fixed short time for a child.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace remote_test {

// A port on 127.0.0.1 kept for this process: a socket bound to it with
// SO_REUSEADDR, never listening, stays open until the process ends.  No
// other test's port and no outgoing connection's local port can take it,
// while a server that binds with SO_REUSEADDR (as ours do) listens on it.
int free_port();

// How the child's standard input and output are connected.
enum class Stdio {
  kFiles,  // input /dev/null, output captured in a file
  kPipes,  // both pipes held by the test: the child's output is read line
           // by line (read_line), and its input ends when the test closes it
           // or ends itself
};

struct Child {
  pid_t pid = -1;
  std::string stderr_path;  // the child's standard error
  std::string stdout_path;  // and its standard output (Stdio::kFiles)
  int stdout_fd = -1;       // read end of its standard output (Stdio::kPipes)
  int stdin_fd = -1;        // write end of its standard input (Stdio::kPipes)
  std::string pending;      // output read past the last line returned
};

// Starts argv[0] (found on PATH) with the given extra environment entries
// ("NAME=value", replacing the same names).
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            Stdio stdio = Stdio::kFiles);

// The next line the child writes on its standard output (Stdio::kPipes),
// without its newline; nothing when the output ends first or `seconds` pass.
std::optional<std::string> read_line(Child& c, double seconds = 60.0);

struct Exit {
  bool exited = false;   // ended by exit (not by a signal or the time bound)
  int status = -1;       // its exit status
  int signal = 0;        // the signal that ended it
  bool timed_out = false;
  std::string err, out;  // what it wrote (out: the rest of a piped output)
};

// Waits at most `seconds` for the child; past that it is killed and the
// result says timed_out.  Removes the capture files.
Exit wait_for(Child& c, double seconds = 120.0);

// Kills the child if it still runs (for clean-up paths).
void kill_child(Child& c);

// Connects to 127.0.0.1:port, retrying refused connections for up to
// `seconds`; -1 when it never connects.
int connect_loopback(int port, double seconds = 60.0);

// Connects to the server the child is starting on 127.0.0.1:port: a refused
// connection is retried while the child runs, for up to `seconds`; -1 when
// the child ends first or the bound passes.
int connect_to_child(const Child& c, int port, double seconds = 60.0);

// Waits until nothing listens on 127.0.0.1:port any more (a connection is
// refused), for up to `seconds`; whether that happened.
bool wait_until_refused(int port, double seconds = 60.0);

// Waits until the peer of this loopback connection has taken in every byte
// sent on it (acknowledged, and read by the peer process), for up to
// `seconds`; whether that happened.
bool wait_until_peer_has_read(int fd, double seconds = 60.0);

void send_all(int fd, const std::string& bytes);

// Reads until `expected` bytes have arrived, the peer closes, or `seconds`
// pass.
std::string receive(int fd, std::size_t expected, double seconds = 60.0);

// Reads until the peer closes or `seconds` pass.
std::string receive_all(int fd, double seconds = 60.0);

std::string slurp(const std::string& path);

// A new private directory under the system's temporary directory.
std::string make_temp_dir();

// `text` with every `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// Writes `text` to a file whole, with the given mode: to a name beside it,
// then renamed into place.  A failure is thrown.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0600);

// An sshd of the test's own on a loopback port, with a host key, a user key
// and a configuration of its own in `dir`, and an rsh in `rsh_dir` that
// runs ssh with that key and port, asking nothing, as a user's rsh made of
// ssh does.  The rsh logs its call to RSH_LOG as the rsh stand-in does.
struct Sshd {
  Child child;
  int port = -1;
  std::string dir, rsh_dir;
};

// Starts the sshd in `dir` (an empty directory) and waits until it listens.
// The commands it runs get `remote_path` as their PATH when it is given
// (else the login's).  Returns "" once it listens; else why no sshd can be
// started here, for the test to skip saying so.  A failure of the test's
// own set-up (a key that cannot be made, an sshd that does not listen
// within minutes) is thrown.
std::string start_sshd(Sshd& sshd, const std::string& dir, const std::string& remote_path = "");

// Stops the sshd and removes what start_sshd wrote.
void stop_sshd(Sshd& sshd);

}  // namespace remote_test
