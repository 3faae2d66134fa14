// Buffered streams over one TCP connection, and ports that hold them as
// values.  Reading and writing go through the value reader and writer of the
// core; the streams add what a socket needs: a bound on the size of one
// message, a readiness test that never blocks, writes that report a closed
// peer instead of raising SIGPIPE, and descriptors that no child inherits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// Largest text one message may take, in bytes: as much as the heap a
// compute server is given.  This bounds texts that cost little memory
// (white space, comments); the value a text stands for takes several times
// its size, and on a server it is the heap limit (limit_heap) that stops a
// request whose value does not fit, while it is still being read.
constexpr std::size_t max_message_bytes = 104857600;

// The reading half of a connection.  It owns no descriptor; the Connection
// does.
class SocketIStream : public caldrakit::IStream {
 public:
  explicit SocketIStream(int fd) : fd_(fd) {}
  // Starts counting the bytes of a new message against `limit` (0: no limit)
  // and, with `memory` not 0, the memory the process takes on meanwhile
  // against `memory` bytes.
  void start_message(std::size_t limit, std::size_t memory = 0);
  // Bounds each wait for more input to `seconds` (0: no bound).
  void set_wait_bound(int seconds) { wait_seconds_ = seconds; }
  int wait_bound() const { return wait_seconds_; }
  // True when buffered input is waiting or the descriptor is readable at once
  // (end of input and errors count as ready).  Never blocks.
  bool ready();
  bool buffered() const { return pos_ < len_; }
  int fd() const { return fd_; }

 protected:
  int fetch() override;

 private:
  int fd_;
  char buf_[65536];
  std::size_t pos_ = 0, len_ = 0;
  std::size_t count_ = 0, limit_ = 0;
  std::size_t memory_limit_ = 0, memory_at_start_ = 0;
  int wait_seconds_ = 0;
  bool eof_ = false;
};

// Thrown out of the reader when one message passes its size bound, when
// the value it is read into passes its memory bound, or when the peer sends
// nothing within the wait bound.
struct MessageTooLarge {};
struct MessageTooCostly {};
struct MessageTooSlow {};

// The bytes the process has taken from the C library's heap (from the
// sanitizer's, in a build whose sanitizer serves malloc).
std::size_t heap_bytes_in_use();

// The writing half.  Output is buffered and sent on flush (and whenever the
// buffer grows past 64 KiB); a failed send calls the failure action, which
// does not return.
class SocketOStream : public caldrakit::OStream {
 public:
  SocketOStream(int fd, std::function<void()> on_failure) : fd_(fd), on_failure_(std::move(on_failure)) {}
  void flush() override;
  void set_failure(std::function<void()> f) { on_failure_ = std::move(f); }

 protected:
  void put_raw(char c) override;

 private:
  int fd_;
  std::string buf_;
  std::function<void()> on_failure_;
};

// One TCP connection: the descriptor and its two streams.  The descriptor is
// closed when both ports over it have been closed (or dropped).
class Connection {
 public:
  explicit Connection(int fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  SocketIStream& in() { return in_; }
  SocketOStream& out() { return out_; }
  int fd() const { return fd_; }
  void close_input();
  void close_output();

 private:
  void maybe_close();
  int fd_;
  bool in_open_ = true, out_open_ = true;
  SocketIStream in_;
  SocketOStream out_;
};

// Reads one value from the stream with the reader of the core, the text of
// the value bounded by `limit` bytes (0: no bound) and, with `memory` not 0,
// the memory taken while it is read by `memory` bytes.  A malformed text,
// one past a bound, or a wait past the stream's wait bound is returned as a
// message instead of ending the process.
caldrakit::ReadResult read_message(SocketIStream& in, std::size_t limit, std::size_t memory = 0);

// Ports: values over one half of a connection.
Value make_input_port(std::shared_ptr<Connection> c);
Value make_output_port(std::shared_ptr<Connection> c);
bool input_port_p(const Value& v);
bool output_port_p(const Value& v);
// The stream under a port; a value that is no open port of that kind is a
// run-time error of OP.
SocketIStream& input_port_stream(const Value& port, const char* op);
SocketOStream& output_port_stream(const Value& port, const char* op);
void close_port(const Value& port);
// char-ready?: buffered input, or the descriptor readable at once; true at
// end of input; never blocks.
bool char_ready_p(const Value& input_port);
int port_descriptor(const Value& port);

// Waits until `fd` has something to read (or has closed), at most `seconds`
// seconds; false when the time ran out first.  Interrupted waits go on.
bool readable_within(int fd, int seconds);

}  // namespace marlib
