// The panics and run-time errors whose messages format values.
//
//   panic / fuck_up / usage   library panics and usage errors, status 255
//   runtime_error             "***** OP message" and a backtrace, status 1
//
// They end as the ways out of core/exit.h do, which this header includes:
// standard output is flushed before anything is written to standard error.
#pragma once

#include <string_view>
#include <vector>

#include "core/exit.h"
#include "core/printer.h"
#include "core/value.h"

namespace caldrakit {

[[noreturn]] void panic_values(std::string_view fmt, const std::vector<Value>& args);
[[noreturn]] void usage_values(std::string_view fmt, const std::vector<Value>& args);

template <class... A>
[[noreturn]] void panic(std::string_view fmt, A&&... args) {
  panic_values(fmt, std::vector<Value>{Value(std::forward<A>(args))...});
}
[[noreturn]] void fuck_up();
template <class... A>
[[noreturn]] void usage(std::string_view fmt, A&&... args) {
  usage_values(fmt, std::vector<Value>{Value(std::forward<A>(args))...});
}

// The run-time error of the value layer (runtime_error_message) with its
// message made by format from fmt and the arguments.  Without a kind it is
// of kind kOther, as the errors over an operation's arguments and values
// are; an error about a file or a compute server names its kind first.
template <class... A>
[[noreturn]] void runtime_error(std::string_view op, std::string_view fmt, A&&... args) {
  runtime_error_message(ErrorKind::kOther, op,
      format_to_string(fmt, std::vector<Value>{Value(std::forward<A>(args))...}));
}
template <class... A>
[[noreturn]] void runtime_error(ErrorKind kind, std::string_view op, std::string_view fmt, A&&... args) {
  runtime_error_message(kind, op, format_to_string(fmt, std::vector<Value>{Value(std::forward<A>(args))...}));
}

}  // namespace caldrakit
