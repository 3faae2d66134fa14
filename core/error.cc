/*
 * Formats the values of a panic, usage or run-time error into a message; for the first two,
 * panic_p then chooses between a thrown InternalError and an exit with status 255.
 */
#include "core/error.h"

#include <cstdlib>

#include "core/globals.h"
#include "core/printer.h"

namespace caldrakit {

void panic_values(std::string_view fmt, const std::vector<Value>& args) {
  std::string message = format_to_string(fmt, args);
  if (!panic_p) throw InternalError("PANIC", message);
  exit_with_text(display_to_string(program) + ": " + message + "\n", 255);
}

void fuck_up() { panic("This shouldn't happen"); }

void usage_values(std::string_view fmt, const std::vector<Value>& args) {
  // args.front() below needs at least one argument; only the first reaches the format.
  if (args.empty()) runtime_error_message(ErrorKind::kOther, "USAGE", "Too few ARGUMENTS");
  std::string message = format_to_string(fmt, {args.front()});
  if (!panic_p) throw InternalError("PANIC", message);
  exit_with_text("usage: " + message + "\n", 255);
}

void value_error(std::string_view op, std::string_view fmt, const Value& v) {
  runtime_error_message(ErrorKind::kOther, op, format_to_string(fmt, {v}));
}

}  // namespace caldrakit
