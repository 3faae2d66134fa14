#include "remote/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "remote/server.h"
#include "remote/socket.h"

namespace marlib {

using namespace caldrakit;

Value servers = kNil;
int reply_wait_seconds = 3600;
std::size_t reply_memory_bytes = server_heap_bytes;

namespace {

std::string host_of(const Value& server) { return display_to_string(server_hostname(server)); }

// The ports of servers taken out: closed, and kept, since the failure may
// be found inside one of their own streams.
std::vector<Value> retired_ports;

// Takes a server that failed out of `servers`, so that the program can go
// on with the others (or on this machine when none is left), and closes its
// connection.
void drop_server(const Value& failed) {
  // A copy: `failed` may be an element of the list replaced here.
  const Value server = failed;
  std::vector<Value> kept;
  for (Value p = servers; pair_p(p); p = cdr(p))
    if (!eq_p(car(p), server)) kept.push_back(car(p));
  servers = list_from(kept);
  for (const Value& port : {server_input_port(server), server_output_port(server)})
    if (input_port_p(port) || output_port_p(port)) {
      retired_ports.push_back(port);
      close_port(port);
    }
  set_server_invocation(server, kFalse);
  set_server_input_port(server, kFalse);
  set_server_output_port(server, kFalse);
}

void drop_server(const std::string& host, const Value& port) {
  for (Value p = servers; pair_p(p); p = cdr(p))
    if (host_of(car(p)) == host && eqv_p(server_port(car(p)), port)) {
      drop_server(car(p));
      return;
    }
}

[[noreturn]] void server_failed(const Value& server, const char* op, const char* fmt, const Value& detail) {
  const Value host = server_hostname(server), port = server_port(server);
  drop_server(server);
  runtime_error(ErrorKind::kComputeServer, op, fmt, host, port, detail);
}

[[noreturn]] void closed_connection(const Value& server, const char* op) {
  const Value host = server_hostname(server), port = server_port(server);
  drop_server(server);
  runtime_error(ErrorKind::kComputeServer, op, "Compute server ~a:~s closed the connection", host, port);
}

// Reads the next reply of the server and returns its one element.  The
// reply is bounded as a request is on a server: its text by the bound of a
// message, the value it is read into by reply_memory_bytes.
Value read_reply(const Value& server, const char* op) {
  SocketIStream& in = input_port_stream(server_input_port(server), op);
  in.set_wait_bound(reply_wait_seconds);
  ReadResult r = read_message(in, max_message_bytes, reply_memory_bytes);
  if (r.error) {
    // A reply past a bound, or none in time; else the text is malformed.
    const bool bound = r.error->rfind("Message ", 0) == 0 || r.error->rfind("Nothing came", 0) == 0;
    server_failed(server, op, bound ? "Compute server ~a:~s: ~a" : "Malformed reply from compute server ~a:~s: ~a",
                  Value(*r.error));
  }
  if (eof_object_p(r.value)) closed_connection(server, op);
  if (!pair_p(r.value)) server_failed(server, op, "Malformed reply from compute server ~a:~s: ~s", r.value);
  return car(r.value);
}

void store_reply(const Value& invocation, Value reply) {
  set_invocation_result(invocation, std::move(reply));
  set_invocation_result_p(invocation, kTrue);
}

// The rsh that starts a server: a child of this process, watched by its
// pid, since what rsh inherits (a descriptor, say) need not survive in it:
// ssh closes every descriptor above standard error as it starts.
struct Rsh {
  pid_t pid = -1;
  bool ended = false;
  int status = -1;  // its wait status once ended; -1 when it was reaped elsewhere
};

// Whether the rsh has ended, reaping it when it has.  With SIGCHLD ignored
// the system reaps it, and the status is not known.
bool rsh_ended(Rsh& rsh) {
  if (rsh.ended) return true;
  int status;
  pid_t got;
  while ((got = ::waitpid(rsh.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return false;
  rsh.ended = true;
  rsh.status = got == rsh.pid ? status : -1;
  return true;
}

// Whether the rsh has ended otherwise than with status 0.  An rsh that ends
// with status 0 may have left the server starting (ssh -f does), so its end
// alone is no failure; any other end is rsh's own refusal.
bool rsh_failed(Rsh& rsh) {
  return rsh_ended(rsh) && !(rsh.status >= 0 && WIFEXITED(rsh.status) && WEXITSTATUS(rsh.status) == 0);
}

// One server of the start in progress: where it is, its rsh, and whether
// it has been reached.
struct Launch {
  std::string hostname;
  int port = 0;
  Rsh rsh;
  bool reached = false;
};

// The launches of the start_servers in progress, in the order of `servers`.
std::vector<Launch> launches;

// The rsh processes of servers that were started, reaped once they end.
std::vector<Rsh> running_rshes;

void reap_ended_rshes() { std::erase_if(running_rshes, rsh_ended); }

double monotonic_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One connection attempt that waits at most `millis` for an answer: the
// connected descriptor, or -1 with errno saying why.
int connect_within(const struct sockaddr_in& target, int millis) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&target), sizeof target);
  if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    struct pollfd p = {fd, POLLOUT, 0};
    int n;
    while ((n = ::poll(&p, 1, millis)) < 0 && errno == EINTR) {
    }
    int e = ETIMEDOUT;
    socklen_t size = sizeof e;
    if (n == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &size);
    rc = e == 0 ? 0 : -1;
    errno = e;
  }
  if (rc == 0) return fd;
  const int e = errno;
  ::close(fd);
  errno = e;
  return -1;
}

bool address_of(const std::string& hostname, int port, struct sockaddr_in& target) {
  struct in_addr a;
  struct hostent* entry =
      ::inet_aton(hostname.c_str(), &a) ? ::gethostbyaddr(&a, 4, AF_INET) : ::gethostbyname(hostname.c_str());
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) return false;
  std::memset(&target, 0, sizeof target);
  target.sin_family = AF_INET;
  std::memcpy(&target.sin_addr, entry->h_addr_list[0], 4);
  target.sin_port = htons(static_cast<unsigned short>(port));
  return true;
}

// How long a start that failed goes on reaching the servers it started, so
// as to end them, at most, in all.
constexpr double kEndingSeconds = 10;

// Ends what the start in progress has started, as the program stops before
// its servers serve.  A server not yet reached whose rsh has not failed is
// reached (while its rsh runs, within kEndingSeconds in all) and its
// connection closed at once: the end of its input ends it, as SHUTDOWN does.
// The rsh of a host whose name cannot be looked up, where no server can be
// reached, is given the same time to end by itself, so that it can say why
// (ssh names a host it cannot resolve).  Then each rsh still running is
// ended.  The servers already reached end when the connections to them
// close, as the program ends.
void end_the_start() {
  std::vector<Launch> started = std::move(launches);
  launches.clear();
  const double deadline = monotonic_seconds() + kEndingSeconds;
  for (Launch& l : started) {
    if (l.reached || rsh_failed(l.rsh)) continue;
    struct sockaddr_in target;
    if (!address_of(l.hostname, l.port, target)) {
      while (!rsh_ended(l.rsh) && monotonic_seconds() < deadline) ::usleep(20000);
      continue;
    }
    while (true) {
      const double left = deadline - monotonic_seconds();
      if (left <= 0) break;
      const int fd = connect_within(target, int(left * 1000) + 1);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      if (errno != ECONNREFUSED || rsh_failed(l.rsh)) break;
      ::usleep(100000);
    }
  }
  for (Launch& l : started)
    if (!l.reached && !rsh_ended(l.rsh)) ::kill(l.rsh.pid, SIGTERM);
  for (Launch& l : started)
    if (!rsh_ended(l.rsh)) running_rshes.push_back(l.rsh);
}

// The program's end when the start of its servers fails: the text on
// standard error (standard output flushed first), then the servers started
// so far are ended, status 1.
[[noreturn]] void start_failed(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  end_the_start();
  std::exit(1);
}

// Starts rsh with args as a child of this process, its standard input
// /dev/null; returns its pid.  An rsh that cannot be started ends the
// program, naming the server.
pid_t start_rsh(const std::vector<std::string>& args, const std::string& server) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Tells the errno of an exec that failed; it ends unread at the exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) start_failed(std::string("Call to pipe failed: ") + std::strerror(errno) + "\n");
  flush_stdout();
  std::fflush(stderr);
  pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    start_failed(std::string("Call to fork failed: ") + std::strerror(e) + "\n");
  }
  if (child == 0) {
    ::close(report[0]);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      if (null_fd != 0) ::close(null_fd);
    }
    ::execvp(argv[0], argv.data());
    const int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t got;
  while ((got = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == ssize_t(sizeof e)) {
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    start_failed("rsh: cannot be started for compute server " + server + ": " + std::strerror(e) + "\n");
  }
  return child;
}

void check_server_address(const Value& server) {
  const Value& host = server_hostname(server);
  if (!string_p(host) || !valid_hostname_p(string_chars(host)))
    runtime_error("START-SERVERS", "Invalid compute-server host name: ~s", host);
  const Value& port = server_port(server);
  if (!integer_p(port) || integer_value(port) < 0 || integer_value(port) > 65535)
    runtime_error("START-SERVERS", "Invalid compute-server port: ~s", port);
}

std::string host_and_port(const std::string& hostname, int port) { return hostname + ":" + std::to_string(port); }

[[noreturn]] void lookup_failed(const std::string& hostname, int port) {
  start_failed("error looking up host " + host_and_port(hostname, port) + ": " + ::hstrerror(h_errno) + "\n");
}

}  // namespace

bool valid_hostname_p(const std::string& h) {
  if (h.empty() || h.size() > 253) return false;
  bool label_start = true;
  for (char c : h) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '.') {
      if (label_start) return false;
      label_start = true;
    } else if (alnum || (c == '-' && !label_start)) {
      label_start = false;
    } else {
      return false;
    }
  }
  return !label_start;
}

Value define_server(const Value& hostname, const Value& port) {
  servers = cons(make_server(kFalse, hostname, port, kFalse, kFalse), servers);
  return servers;
}

namespace detail {
void open_connection_to_server(const std::string& hostname, int port, int budget,
                               const std::function<void()>& while_refused) {
  struct sockaddr_in target;
  if (!address_of(hostname, port, target)) lookup_failed(hostname, port);
  while (true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) start_failed("panic: Call to socket failed\n");
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&target), sizeof target);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      detail::set_current_connection(std::make_shared<Connection>(fd));
      return;
    }
    int e = errno;
    ::close(fd);
    if (e == ECONNREFUSED && budget > 0) {
      if (while_refused) while_refused();
      ::usleep(100000);
      --budget;
      continue;
    }
    start_failed("panic: Call to connect failed to " + host_and_port(hostname, port) + "\n");
  }
}
}  // namespace detail

void open_connection_to_server(const std::string& hostname, int port) {
  detail::open_connection_to_server(hostname, port, 1000);
}

Value start_servers() {
  for (Value p = servers; pair_p(p); p = cdr(p)) check_server_address(car(p));
  if (!null_p(servers) && !string_p(program))
    runtime_error("START-SERVERS", "The program has no name: ~s", program);
  reap_ended_rshes();
  // The start commands: rsh host program -port N, each in the background.
  launches.clear();
  for (Value p = servers; pair_p(p); p = cdr(p)) {
    const Value& s = car(p);
    Launch l;
    l.hostname = host_of(s);
    l.port = int(integer_value(server_port(s)));
    l.rsh.pid = start_rsh({"rsh", l.hostname, string_chars(program), "-port", std::to_string(l.port)},
                          host_and_port(l.hostname, l.port));
    launches.push_back(std::move(l));
  }
  std::size_t k = 0;
  for (Value p = servers; pair_p(p); p = cdr(p), ++k) {
    const Value& s = car(p);
    const std::string server = host_and_port(launches[k].hostname, launches[k].port);
    // An rsh that fails before the server can be reached ends the program
    // at once (rsh's own message, if it gave one, is on standard error
    // before).
    detail::open_connection_to_server(launches[k].hostname, launches[k].port, 1000, [k, server] {
      if (rsh_failed(launches[k].rsh))
        start_failed("rsh for compute server " + server + " ended before the server could be reached\n");
    });
    launches[k].reached = true;
    std::shared_ptr<Connection> c = get_in();
    const std::string& host = launches[k].hostname;
    Value port = server_port(s);
    c->out().set_failure([host, port] {
      drop_server(host, port);
      runtime_error(ErrorKind::kComputeServer, "INVOKE-ON", "Compute server ~a:~s closed the connection", Value(host),
                    port);
    });
    set_server_input_port(s, make_input_port(c));
    set_server_output_port(s, make_output_port(c));
  }
  // Every server is reached: their rshes run on while the servers serve.
  for (Launch& l : launches) running_rshes.push_back(l.rsh);
  launches.clear();
  std::vector<Value> pings;
  for (Value p = servers; pair_p(p); p = cdr(p)) pings.push_back(invoke_on(car(p), intern("PING"), {}));
  return deresult(list_from(pings));
}

Value invoke_on(const Value& server, const Value& symbol, const std::vector<Value>& arguments) {
  const Value pending = server_invocation(server);
  if (pending.truthy()) store_reply(pending, read_reply(server, "INVOKE-ON"));
  Value invocation = make_invocation(server, kFalse, kFalse);
  set_server_invocation(server, invocation);
  SocketOStream& out = output_port_stream(server_output_port(server), "INVOKE-ON");
  write(cons(symbol, list_from(arguments)), out);
  out.flush();
  return invocation;
}

Value idle_server(const char* op) {
  if (null_p(servers)) runtime_error(op, "There are no compute servers");
  for (Value p = servers; pair_p(p); p = cdr(p))
    if (!server_invocation(car(p)).truthy()) return car(p);
  // Every server is busy: take the first, in list order, whose reply has
  // arrived, sleeping in poll until one has.
  while (true) {
    for (Value p = servers; pair_p(p); p = cdr(p)) {
      const Value& s = car(p);
      if (char_ready_p(server_input_port(s))) {
        Value pending = server_invocation(s);
        store_reply(pending, read_reply(s, op));
        set_server_invocation(s, kFalse);
        return s;
      }
    }
    std::vector<struct pollfd> fds;
    for (Value p = servers; pair_p(p); p = cdr(p))
      fds.push_back({port_descriptor(server_input_port(car(p))), POLLIN, 0});
    int n;
    while ((n = ::poll(fds.data(), fds.size(), reply_wait_seconds > 0 ? reply_wait_seconds * 1000 : -1)) < 0) {
      if (errno != EINTR) system_failure("Call to poll failed");
    }
    if (n == 0)
      server_failed(car(servers), op, "Compute server ~a:~s: Nothing came for ~s seconds",
                    Value(long(reply_wait_seconds)));
  }
}

Value invoke(const Value& symbol, const std::vector<Value>& arguments) {
  return invoke_on(idle_server("INVOKE"), symbol, arguments);
}

Value result(const Value& invocation) {
  if (invocation_result_p(invocation).truthy()) return invocation_result(invocation);
  const Value server = invocation_server(invocation);
  store_reply(invocation, read_reply(server, "RESULT"));
  set_server_invocation(server, kFalse);
  return invocation_result(invocation);
}

Value deresult(const Value& v) {
  if (invocation_p(v)) return result(v);
  if (pair_p(v)) {
    std::vector<Value> elements;
    Value p = v;
    for (; pair_p(p); p = cdr(p)) elements.push_back(deresult(car(p)));
    Value out = deresult(p);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) out = cons(std::move(*it), out);
    return out;
  }
  if (vector_p(v)) {
    const std::vector<Value>& e = vector_elements(v);
    std::vector<Value> copy;
    copy.reserve(e.size());
    for (const Value& x : e) copy.push_back(deresult(x));
    return make_vector(std::move(copy));
  }
  return v;
}

Value shutdown_servers() {
  for (Value p = servers; pair_p(p); p = cdr(p)) invoke_on(car(p), intern("SHUTDOWN"), {});
  for (Value p = servers; pair_p(p); p = cdr(p)) {
    const Value& s = car(p);
    close_port(server_input_port(s));
    close_port(server_output_port(s));
    set_server_invocation(s, kFalse);
    set_server_input_port(s, kFalse);
    set_server_output_port(s, kFalse);
  }
  reap_ended_rshes();
  return kFalse;
}

}  // namespace marlib
