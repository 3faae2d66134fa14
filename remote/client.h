// The client side of the compute servers: server records, starting servers
// through rsh, invocations whose replies are read when they are needed, and
// shutdown.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// A compute server: the invocation whose reply is unread (or #F when idle),
// its host name or dotted quad, its TCP port, and the two ports over its
// connection (#F before start and after shutdown).
#define MARLIB_SERVER_FIELDS(F, R)                                                      \
  F(R, invocation, "invocation") F(R, hostname, "hostname") F(R, port, "port")         \
      F(R, input_port, "input-port") F(R, output_port, "output-port")
CALDRA_DEFINE_RECORD(server, "server", MARLIB_SERVER_FIELDS)

// One request sent to a server: the server, whether the reply has been
// read, and the reply's value once read.
#define MARLIB_INVOCATION_FIELDS(F, R) \
  F(R, server, "server") F(R, result_p, "result?") F(R, result, "result")
CALDRA_DEFINE_RECORD(invocation, "invocation", MARLIB_INVOCATION_FIELDS)

// The compute servers; the empty list means that everything runs locally.
extern Value servers;

// How long the client waits for more of a reply, in seconds (0: without
// bound); past it the wait is a run-time error naming the server.
extern int reply_wait_seconds;

// The memory one reply may take as it is read, in bytes: the heap a server
// has, which held the reply's value before it was sent.  Past it the reply
// is a run-time error naming the server.
extern std::size_t reply_memory_bytes;

// Puts a new idle server record at the front of `servers`; returns the list.
Value define_server(const Value& hostname, const Value& port);

// Starts every server through rsh, connects to each and pings them all;
// returns the list of the PING replies (the empty list without servers).
// Each rsh is a child of this process, watched while its server is not
// reached: one that cannot be started, or that ends with a status other
// than 0 before its server answers, ends the program at once with one line
// naming the server, status 1, as a host that cannot be looked up or
// reached does.  Before it ends, the program ends the servers it started:
// each one not reached whose rsh still runs is reached (for a few seconds
// at most) and its connection closed, and that rsh is ended; those reached
// end as their connections close.
Value start_servers();

// Sends SHUTDOWN to every server (reading a pending reply first) and closes
// the connections; the records stay in `servers`.  Returns #F.
Value shutdown_servers();

// A server that closes its connection, or whose reply passes a bound, or
// comes malformed, is a run-time error naming it ("Compute server HOST:N
// ..."); it is first taken out of `servers`, so that a program that goes on
// uses the others, or computes locally when none is left.

// Sends (symbol argument...) to the server and returns the new invocation;
// a reply still pending on that server is read first.
Value invoke_on(const Value& server, const Value& symbol, const std::vector<Value>& arguments);
// Sends the request to the first idle server, waiting for one to finish when
// all are busy.
Value invoke(const Value& symbol, const std::vector<Value>& arguments);
// The server `invoke` sends to: the first idle one in list order or, when
// all are busy, the first whose reply has arrived (which is read, leaving
// the server idle).  Without servers a run-time error of OP.
Value idle_server(const char* op);

// The reply of the invocation, read from its server if not yet read.
Value result(const Value& invocation);

// The value with every invocation inside lists and vectors replaced by its
// result (vectors and pairs are copied).
Value deresult(const Value& v);

// Connects to host:port, retrying a refused connection up to 1000 times,
// 100 ms apart; leaves the connection as the process's current one.
void open_connection_to_server(const std::string& hostname, int port);

// Whether a text is acceptable as a host to start a server on: a host name
// of letters, digits, "-" and "." not beginning with "-", or a dotted quad.
bool valid_hostname_p(const std::string& hostname);

}  // namespace marlib

namespace marlib::detail {
// open_connection_to_server with its retry budget given, calling
// while_refused (when given) after each refused attempt that is retried.
void open_connection_to_server(const std::string& hostname, int port, int budget,
                               const std::function<void()>& while_refused = {});
}  // namespace marlib::detail
