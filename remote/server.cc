#include "remote/server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"

namespace marlib {

using namespace caldrakit;

Value services = kNil;
int accept_wait_seconds = 600;

namespace {

int sock = -1;
struct sockaddr_in address;
unsigned char peer[4] = {0, 0, 0, 0};
std::shared_ptr<Connection> current;

// What the server loop is doing, for the message of an exhausted heap: a
// fixed text, or the name of the service being served (symbol names live as
// long as the process).
const char* activity = "starting";
const char* activity_service = nullptr;
char heap_limit_text[32] = "";

// The heap each request may take on top of what the server holds when it
// reads the request (0: one fixed limit), and the most the limit is raised
// to for that.
std::size_t request_heap_bytes = 0;
std::size_t request_heap_floor = 0, request_heap_ceiling = 0;

// The limit for the next request: what the server holds now, the stored
// data of its services and what the search keeps for speed, is not counted
// against the request's heap.
void renew_request_heap() {
  if (request_heap_bytes == 0) return;
  const std::size_t held = data_in_use();
  if (held == 0) return;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
  rlim_t wanted = rlim_t(held + request_heap_bytes);
  if (wanted > request_heap_ceiling) wanted = rlim_t(request_heap_ceiling);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  if (wanted < request_heap_floor) wanted = rlim_t(request_heap_floor);
  if (wanted == limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_DATA, &limit);
}

void write_raw(const char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = ::write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= std::size_t(w);
  }
}

// What gives memory back when the heap runs out (see add_memory_release).
constexpr int max_releases = 8;
bool (*releases[max_releases])() = {};
int release_count = 0;

// Writes a number in decimal without allocating.
void write_number(unsigned long long n) {
  char text[24];
  char* p = text + sizeof text;
  *--p = '\0';
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  write_raw(p);
}

// The new-handler under the heap limit.  First everything kept only for
// speed is given back, and the allocation is tried again.  When nothing is
// left to give, the heap is spent, so it allocates nothing: it writes fixed
// pieces, naming the limit in force, and leaves at once, without running
// exit handlers that might allocate in turn.
void out_of_memory() {
  bool released = false;
  for (int k = 0; k < release_count; ++k)
    if (releases[k]()) released = true;
  if (released) return;
  std::fflush(stdout);
  struct rlimit limit;
  write_raw("***** SERVER Out of memory: the heap limit of ");
  if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    write_number(static_cast<unsigned long long>(limit.rlim_cur));
  else
    write_raw(heap_limit_text);
  write_raw(" bytes was reached while ");
  write_raw(activity);
  if (activity_service) write_raw(activity_service);
  write_raw("\n");
  ::_exit(1);
}

void set_activity(const char* what, const char* service = nullptr) {
  activity = what;
  activity_service = service;
}

// A request names itself in an error message; a huge one is cut short.
std::string request_text(const Value& v) {
  std::string s = write_to_string(v);
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

}  // namespace

namespace detail {
void set_current_connection(std::shared_ptr<Connection> c) { current = std::move(c); }
}  // namespace detail

void remote_startup() {
  static bool done = false;
  if (done) return;
  done = true;
  services = kNil;
  define_service("SHUTDOWN", 0, [](std::span<const Value>) -> Value {
    flush_stdout();
    std::exit(0);
  });
  define_service("PING", 0, [](std::span<const Value>) -> Value { return Value(0); });
}

Value define_service(const Value& symbol, const Value& procedure) {
  if (!symbol_p(symbol)) runtime_error("DEFINE-SERVICE", "Argument is not a SYMBOL: ~s", symbol);
  if (!procedure_p(procedure)) runtime_error("DEFINE-SERVICE", "Argument is not a PROCEDURE: ~s", procedure);
  services = cons(cons(symbol, procedure), services);
  return services;
}

Value define_service(std::string_view name, int arity, ProcedureFn handler) {
  return define_service(intern(name), make_procedure(std::string(name), arity, std::move(handler)));
}

Value find_service(const Value& symbol) {
  for (Value p = services; pair_p(p); p = cdr(p))
    if (eq_p(car(car(p)), symbol)) return cdr(car(p));
  return kFalse;
}

Value serve_request(const Value& request) {
  if (!pair_p(request) || !list_p(request))
    runtime_error_message("SERVER", "Request is not a list: " + request_text(request));
  Value procedure = find_service(car(request));
  if (!procedure_p(procedure))
    runtime_error_message("SERVER", "Unknown service: " + request_text(car(request)));
  std::vector<Value> args = list_to_vector(cdr(request));
  return call(procedure, std::span<const Value>(args.data(), args.size()));
}

void set_up_server(int port) {
  sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) native_panic("Call to socket failed");
  int one = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<unsigned short>(port));
  if (::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
    native_panic("Call to bind failed");
  if (::listen(sock, 5) != 0) native_panic("Call to listen failed");
}

void accept_connection() {
  socklen_t size = sizeof address;
  int fd;
  do {
    size = sizeof address;
    fd = ::accept4(sock, reinterpret_cast<struct sockaddr*>(&address), &size, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) native_panic("Call to accept failed");
  std::memcpy(peer, &address.sin_addr.s_addr, 4);
  current = std::make_shared<Connection>(fd);
}

std::shared_ptr<Connection> get_in() { return current; }
std::shared_ptr<Connection> get_out() { return current; }
int get_peer0() { return peer[0]; }
int get_peer1() { return peer[1]; }
int get_peer2() { return peer[2]; }
int get_peer3() { return peer[3]; }

void close_socket() {
  if (sock >= 0) ::close(sock);
  sock = -1;
}

std::string get_peer() {
  return format_string("~s.~s.~s.~s", get_peer0(), get_peer1(), get_peer2(), get_peer3());
}

std::size_t data_in_use() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmData:", 7) == 0) kb = std::strtoul(line + 7, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

void limit_heap_per_request(std::size_t bytes) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
  request_heap_bytes = bytes;
  const std::size_t first = limit.rlim_cur == RLIM_INFINITY ? data_in_use() + bytes : std::size_t(limit.rlim_cur);
  request_heap_floor = first;
  request_heap_ceiling = first + bytes;
}

void add_memory_release(bool (*release)()) {
  for (int k = 0; k < release_count; ++k)
    if (releases[k] == release) return;
  if (release_count < max_releases) releases[release_count++] = release;
}

void limit_heap(std::size_t bytes) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) system_failure("Call to getrlimit failed");
  rlim_t wanted = rlim_t(bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  std::snprintf(heap_limit_text, sizeof heap_limit_text, "%llu", static_cast<unsigned long long>(wanted));
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) system_failure("Call to setrlimit failed");
  std::set_new_handler(out_of_memory);
  // Large blocks are mapped on their own and given back to the system when
  // freed, whatever sizes came and went before: the C library would
  // otherwise raise its bound for mapping blocks to the size of the largest
  // block freed, and later blocks below it would stay in a heap that only
  // grows, so that a request would need more than it needs on a fresh
  // server.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void server(const Value& port) {
  if (!integer_p(port) || integer_value(port) < 0 || integer_value(port) > 65535)
    panic("Invalid port: ~s", port);
  set_up_server(int(integer_value(port)));
  // A client that never comes (its start failed after this server's) does
  // not keep the server listening for good.
  if (accept_wait_seconds > 0 && !readable_within(sock, accept_wait_seconds)) {
    flush_stdout();
    std::fprintf(stderr, "***** SERVER No client connected within %d seconds\n", accept_wait_seconds);
    std::exit(1);
  }
  accept_connection();
  std::shared_ptr<Connection> connection = current;
  SocketOStream& out = connection->out();
  SocketIStream& in = connection->in();
  out.set_failure([] { system_failure("Call to write failed"); });
  while (true) {
    renew_request_heap();
    set_activity("reading a request");
    ReadResult r = read_message(in, max_message_bytes);
    if (r.error) runtime_error_message("READ", *r.error);
    if (eof_object_p(r.value)) {
      Value shutdown = find_service(intern("SHUTDOWN"));
      call(shutdown, std::span<const Value>());
      std::exit(0);
    }
    if (pair_p(r.value) && symbol_p(car(r.value)))
      set_activity("serving ", symbol_name(car(r.value)).c_str());
    else
      set_activity("serving a request");
    Value reply = list({serve_request(r.value)});
    set_activity("writing a reply");
    write(reply, out);
    out.flush();
  }
}

}  // namespace marlib
