// The compute server: the registry of services and the server loop.
//
// A request is one value in its text form, the list of a service symbol and
// its arguments; the reply is the one-element list of the service's result.
// The server accepts one client, answers its requests in order, and exits
// with status 0 at the end of its input or on SHUTDOWN.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/value.h"
#include "remote/socket.h"

namespace marlib {

using caldrakit::Value;

// The registry: an association list from service symbol to procedure, the
// newest registration first.
extern Value services;

// The module's start-up: makes the initial registry, (PING) and (SHUTDOWN).
// Idempotent; every module that registers services runs it first.
void remote_startup();

// Puts (symbol . procedure) at the front of the registry and returns it.
Value define_service(const Value& symbol, const Value& procedure);
// The same for a procedure made from a C++ handler taking `arity` arguments
// (-1: any number).
Value define_service(std::string_view name, int arity, caldrakit::ProcedureFn handler);

// The procedure of the newest registration of the symbol, or #F.
Value find_service(const Value& symbol);

// Answers one request: checks its shape, finds the service and applies it.
// Requests may nest as deep as the heap allows: the reader, the printer and
// the services walk their values without recursion.  One that is not a
// proper list headed by a registered symbol is a run-time error of SERVER,
// which ends the process with status 1.
Value serve_request(const Value& request);

// How long a server waits for its client, in seconds (0: without bound):
// past it the server ends with status 1.  It is well past the time a client
// spends trying to connect while a server starts.
extern int accept_wait_seconds;

// Runs the server loop on the TCP port; never returns.
[[noreturn]] void server(const Value& port);

// The heap a compute server runs within, in bytes.
constexpr std::size_t server_heap_bytes = 104857600;

// Bounds the heap of the process by `bytes` from now on: the bytes its
// values and containers hold (counted as in remote/counted_heap.h).  An
// allocation that would pass it first has every memory release called
// (see add_memory_release) and is made if what is held then leaves room
// for it; otherwise it ends the process with "***** SERVER Out of memory:
// the heap limit of N bytes was reached while WHAT" on standard error, N
// the limit, WHAT what the server was doing, and status 1.  An allocation
// the system refuses ends it the same way once the releases have nothing
// left to give, naming the process's limit that was reached: under a limit
// of its address space set from outside, "***** SERVER Out of memory: the
// address-space limit (RLIMIT_AS) of N bytes was reached while WHAT", N that
// limit; under a data limit (RLIMIT_DATA), the message of the heap limit
// with N the data limit; under both, the one with less room left above
// what the process has mapped.
void limit_heap(std::size_t bytes);

// From now on the bound holds for each request the server loop reads: the
// request may hold `bytes` on top of what the process holds when it is
// read (its services' stored data).  What was kept for speed is given back
// before each request (see add_memory_release), so that a request takes
// the same heap on a server that has served others as on a fresh one.
// Called after limit_heap.
void limit_heap_per_request(std::size_t bytes);

// Adds a procedure that gives back memory kept only for speed, returning
// whether it gave back any; it must not allocate.  At most eight.
void add_memory_release(bool (*release)());

// The dotted quad of the last accepted client.
std::string get_peer();

// Native connection state of the process, shared with the client side.
void set_up_server(int port);
void accept_connection();
std::shared_ptr<Connection> get_in();
std::shared_ptr<Connection> get_out();
int get_peer0();
int get_peer1();
int get_peer2();
int get_peer3();
void close_socket();

namespace detail {
// The connection last made by accept or connect; the client side of the
// module stores its own and the server loop reads it.
void set_current_connection(std::shared_ptr<Connection> c);
}  // namespace detail

}  // namespace marlib
