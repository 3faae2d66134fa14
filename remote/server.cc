#include "remote/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "remote/counted_heap.h"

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

// The heap limit, in bytes of the count of remote/counted_heap.h, over the
// whole run or (request_heap) for each request, and the count when the
// heap or the request began.
std::size_t heap_limit = 0;
bool request_heap = false;
std::int64_t heap_base = 0;

// What gives memory back when the heap runs out (see add_memory_release).
constexpr int max_releases = 8;
bool (*releases[max_releases])() = {};
int release_count = 0;

bool release_memory() {
  bool released = false;
  for (int k = 0; k < release_count; ++k)
    if (releases[k]()) released = true;
  return released;
}

// The limit for the next request.  What the server kept for speed from the
// requests before is given back first, so that the request starts as it
// would on a fresh server and what it keeps counts against it there and
// here alike; what the server holds then, the stored data of its
// services, is not counted against the request.
void renew_request_heap() {
  if (!request_heap) return;
  release_memory();
  heap_base = counted_heap_bytes();
  set_heap_ceiling(heap_base + std::int64_t(heap_limit));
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

// The end of a spent heap.  It allocates nothing: it writes fixed pieces,
// naming the limit ("the heap limit of ", the limit's bytes), and leaves at
// once, without running exit handlers that might allocate in turn.
[[noreturn]] void heap_exhausted(const char* limit_name, const char* limit_text) {
  std::fflush(stdout);
  write_raw("***** SERVER Out of memory: ");
  write_raw(limit_name);
  write_raw(limit_text);
  write_raw(" bytes was reached while ");
  write_raw(activity);
  if (activity_service) write_raw(activity_service);
  write_raw("\n");
  ::_exit(1);
}

constexpr const char* kHeapLimit = "the heap limit of ";
constexpr const char* kAddressSpaceLimit = "the address-space limit (RLIMIT_AS) of ";

// An allocation of `bytes` would take the count past the limit: first
// everything kept only for speed is given back, and the count looked at
// again; when nothing is left to give, the heap is spent.
void heap_ceiling_reached(std::size_t bytes) {
  for (;;) {
    if (bytes <= heap_limit && counted_heap_bytes() - heap_base <= std::int64_t(heap_limit - bytes)) return;
    if (!release_memory()) heap_exhausted(kHeapLimit, heap_limit_text);
  }
}

// The decimal digits of n, written backwards from the end of the buffer.
const char* decimal(unsigned long long n, char* end) {
  char* p = end;
  *--p = '\0';
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  return p;
}

// The bytes the process has mapped, in all (VmSize) and of data (VmData),
// from /proc/self/status, read without allocating; false where it cannot
// be read.
bool mapped_bytes(unsigned long long& all, unsigned long long& data) {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[8192];
  std::size_t n = 0;
  for (;;) {
    const ssize_t r = ::read(fd, text + n, sizeof text - 1 - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += std::size_t(r);
    if (n == sizeof text - 1) break;
  }
  ::close(fd);
  text[n] = '\0';
  bool seen_all = false, seen_data = false;
  for (char* line = text; *line;) {
    char* next = std::strchr(line, '\n');
    if (next) *next = '\0';
    unsigned long long* field = nullptr;
    if (std::strncmp(line, "VmSize:", 7) == 0) field = &all, seen_all = true;
    if (std::strncmp(line, "VmData:", 7) == 0) field = &data, seen_data = true;
    if (field) *field = std::strtoull(line + 7, nullptr, 10) * 1024;
    if (!next) break;
    line = next + 1;
  }
  return seen_all && seen_data;
}

// The new-handler: the system refused memory (a limit set from outside on
// the process's address space or data, lower than the heap's, or a machine
// without more).  Memory kept for speed is given back and the allocation
// tried again; without any, the message names the process's limit that was
// reached: of its address space (RLIMIT_AS) or of its data (RLIMIT_DATA,
// named as the heap limit of its bytes), of the two the one with less room
// left above what the process has mapped; with neither, the heap's.
void out_of_memory() {
  if (release_memory()) return;
  struct rlimit as_limit, data_limit;
  const bool as_set = ::getrlimit(RLIMIT_AS, &as_limit) == 0 && as_limit.rlim_cur != RLIM_INFINITY;
  const bool data_set = ::getrlimit(RLIMIT_DATA, &data_limit) == 0 && data_limit.rlim_cur != RLIM_INFINITY;
  bool address_space = as_set && !data_set;
  if (as_set && data_set) {
    unsigned long long all = 0, data = 0;
    if (mapped_bytes(all, data)) {
      const unsigned long long as_cur = as_limit.rlim_cur, data_cur = data_limit.rlim_cur;
      const unsigned long long as_room = as_cur > all ? as_cur - all : 0;
      const unsigned long long data_room = data_cur > data ? data_cur - data : 0;
      address_space = as_room < data_room;
    }
  }
  char text[24];
  if (address_space) heap_exhausted(kAddressSpaceLimit, decimal(as_limit.rlim_cur, text + sizeof text));
  if (data_set) heap_exhausted(kHeapLimit, decimal(data_limit.rlim_cur, text + sizeof text));
  heap_exhausted(kHeapLimit, heap_limit_text);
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
    runtime_error_message(ErrorKind::kOther, "SERVER", "Request is not a list: " + request_text(request));
  Value procedure = find_service(car(request));
  if (!procedure_p(procedure))
    runtime_error_message(ErrorKind::kOther, "SERVER", "Unknown service: " + request_text(car(request)));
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

void limit_heap_per_request(std::size_t bytes) {
  heap_limit = bytes;
  std::snprintf(heap_limit_text, sizeof heap_limit_text, "%llu", static_cast<unsigned long long>(bytes));
  request_heap = true;
  renew_request_heap();
}

void add_memory_release(bool (*release)()) {
  for (int k = 0; k < release_count; ++k)
    if (releases[k] == release) return;
  if (release_count < max_releases) releases[release_count++] = release;
}

void limit_heap(std::size_t bytes) {
  heap_limit = bytes;
  std::snprintf(heap_limit_text, sizeof heap_limit_text, "%llu", static_cast<unsigned long long>(bytes));
  heap_base = counting_heap_p() ? counted_heap_bytes() : 0;
  std::set_new_handler(out_of_memory);
  start_counting_heap(heap_base + std::int64_t(bytes), heap_ceiling_reached);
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
    if (r.error) runtime_error_message(ErrorKind::kOther, "READ", *r.error);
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
