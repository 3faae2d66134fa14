/*
 * Carries messages over a socket: buffered byte streams in both directions, the connection that
 * owns their descriptor, and port objects that hand one direction of a connection to programs as a
 * value. read_message sets the bounds of one message and runs the reader, which pulls bytes
 * through fetch; a bound that is passed comes back as an error in the result. Output gathers in a
 * buffer until flush sends it. An input and an output port can share one connection, whose
 * descriptor is closed once both directions are closed or the connection is destroyed.
 */
#include "remote/socket.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace marlib {

using namespace caldrakit;

bool SocketIStream::ready() {
  // End of input counts as ready, since fetch then returns -1 without blocking.
  if (pos_ < len_ || eof_) return true;
  if (fd_ < 0) return true;
  struct pollfd p = {fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  // A poll error also counts as ready, which leaves the following read to report it.
  return n != 0;
}

// A sanitizer that watches the heap (address, leak, thread) serves malloc
// from an allocator of its own, and the C library's counts stay at nothing;
// its runtime, where one is linked, tells the bytes handed out instead.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

std::size_t heap_bytes_in_use() {
  // The weak symbol has a null address when no such runtime is linked.
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

void SocketIStream::start_message(std::size_t limit, std::size_t memory) {
  count_ = 0;
  limit_ = limit;
  memory_limit_ = memory;
  memory_at_start_ = memory ? heap_bytes_in_use() : 0;
}

int SocketIStream::fetch() {
  if (pos_ == len_) {
    if (eof_ || fd_ < 0) return -1;
    // Memory is measured only when the buffer is refilled, not for each byte, so a message can
    // pass the bound by what one buffer of input builds.
    if (memory_limit_ != 0) {
      const std::size_t now = heap_bytes_in_use();
      // The first comparison keeps the unsigned difference from wrapping when the heap has shrunk
      // since the message began.
      if (now > memory_at_start_ && now - memory_at_start_ > memory_limit_) throw MessageTooCostly{};
    }
    // The wait applies to each refill, not to the message as a whole.
    if (wait_seconds_ > 0 && !readable_within(fd_, wait_seconds_)) throw MessageTooSlow{};
    ssize_t n;
    do {
      n = ::read(fd_, buf_, sizeof buf_);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != ECONNRESET) system_failure("Read from socket failed");
    if (n <= 0) {
      // A reset by the peer is the end of its input like an orderly close.
      eof_ = true;
      return -1;
    }
    pos_ = 0;
    len_ = std::size_t(n);
  }
  // With a limit of 10, ten bytes are delivered and the request for the eleventh throws, leaving
  // that byte in the buffer.
  if (limit_ != 0 && ++count_ > limit_) throw MessageTooLarge{};
  // The cast keeps byte 0xFF at 255, distinct from the -1 of end of input.
  return static_cast<unsigned char>(buf_[pos_++]);
}

void SocketOStream::put_raw(char c) {
  buf_.push_back(c);
  if (buf_.size() >= 65536) flush();
}

void SocketOStream::flush() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process. A send may take only part of the buffer, hence the loop.
    ssize_t n = fd_ < 0 ? -1 : ::send(fd_, buf_.data() + done, buf_.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Emptied before the failure is reported, so that a later flush does not send these bytes
      // again.
      buf_.clear();
      if (on_failure_) on_failure_();
      system_failure("Write to socket failed");
    }
    done += std::size_t(n);
  }
  buf_.clear();
}

Connection::Connection(int fd) : fd_(fd), in_(fd), out_(fd, nullptr) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::close_input() {
  in_open_ = false;
  maybe_close();
}

void Connection::close_output() {
  if (out_open_) {
    out_open_ = false;
    maybe_close();
  }
}

void Connection::maybe_close() {
  if (!in_open_ && !out_open_ && fd_ >= 0) {
    ::close(fd_);
    // Keeps the destructor from closing a descriptor number the system may have given out again.
    fd_ = -1;
  }
}

ReadResult read_message(SocketIStream& in, std::size_t limit, std::size_t memory) {
  in.start_message(limit, memory);
  ReadResult r;
  try {
    r = try_read(in);
  } catch (MessageTooLarge&) {
    r = {Value(), std::string("Message is larger than ") + std::to_string(limit) + " bytes"};
  } catch (MessageTooCostly&) {
    r = {Value(), std::string("Message takes more than ") + std::to_string(memory) + " bytes of memory"};
  } catch (MessageTooSlow&) {
    r = {Value(), std::string("Nothing came for ") + std::to_string(in.wait_bound()) + " seconds"};
  }
  // Lifts the size limit again for bytes read outside a message.
  in.start_message(0);
  return r;
}

namespace {

struct PortObject : Opaque {
  std::shared_ptr<Connection> connection;
  bool input;
  bool open = true;
  PortObject(std::shared_ptr<Connection> c, bool in) : connection(std::move(c)), input(in) {}
  ~PortObject() override {
    if (open) close();
  }
  void close() {
    if (!open) return;
    // Marked closed before the flush, so that a flush that fails is not repeated by the
    // destructor.
    open = false;
    if (input) {
      connection->close_input();
    } else {
      connection->out().flush();
      connection->close_output();
    }
  }
};

PortObject* port_object(const Value& v) {
  if (!v.is(Type::Opaque)) return nullptr;
  return dynamic_cast<PortObject*>(static_cast<Opaque*>(v.object()));
}

}  // namespace

Value make_input_port(std::shared_ptr<Connection> c) { return Value::adopt(new PortObject(std::move(c), true)); }
Value make_output_port(std::shared_ptr<Connection> c) { return Value::adopt(new PortObject(std::move(c), false)); }

bool input_port_p(const Value& v) {
  PortObject* p = port_object(v);
  return p && p->input;
}
bool output_port_p(const Value& v) {
  PortObject* p = port_object(v);
  return p && !p->input;
}

SocketIStream& input_port_stream(const Value& port, const char* op) {
  PortObject* p = port_object(port);
  if (!p || !p->input || !p->open) runtime_error(op, "Argument is not an open INPUT-PORT: ~s", port);
  return p->connection->in();
}

SocketOStream& output_port_stream(const Value& port, const char* op) {
  PortObject* p = port_object(port);
  if (!p || p->input || !p->open) runtime_error(op, "Argument is not an open OUTPUT-PORT: ~s", port);
  return p->connection->out();
}

void close_port(const Value& port) {
  PortObject* p = port_object(port);
  if (!p) runtime_error("CLOSE-PORT", "Argument is not a PORT: ~s", port);
  p->close();
}

bool char_ready_p(const Value& input_port) { return input_port_stream(input_port, "CHAR-READY?").ready(); }

int port_descriptor(const Value& port) {
  PortObject* p = port_object(port);
  if (!p) runtime_error("PORT-DESCRIPTOR", "Argument is not a PORT: ~s", port);
  return p->connection->fd();
}

bool readable_within(int fd, int seconds) {
  struct pollfd p = {fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, seconds * 1000);
  } while (n < 0 && errno == EINTR);
  // Only a timeout gives false; an interrupted poll starts again with the full time.
  return n != 0;
}

}  // namespace marlib
