// Calls of console operations written as text, for the registration tests
// of each subsystem: the arguments are read from their text form, the
// operation is applied through the table as the console applies it, and
// the result is written back as text.
#pragma once

#include <string>
#include <vector>

#include "core/operations.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldratest {

struct ConsoleCase {
  const char* operation;
  const char* arguments;  // the text of a list of argument values
  const char* expected;   // the written result
};

inline std::vector<caldrakit::Value> console_arguments(const char* text) {
  return caldrakit::list_to_vector(caldrakit::read_from_string(text));
}

// Applies the operation to the arguments as given (values, not read).
inline caldrakit::Value apply_operation(const caldrakit::Operations& ops, const std::string& name,
                                        const std::vector<caldrakit::Value>& arguments) {
  const caldrakit::Operation* op = ops.find(name);
  if (!op) return caldrakit::intern("UNREGISTERED");
  return caldrakit::Operations::apply(*op, arguments);
}

inline std::string run_console_case(const caldrakit::Operations& ops, const ConsoleCase& c) {
  return caldrakit::write_to_string(apply_operation(ops, c.operation, console_arguments(c.arguments)));
}

// The operation as a procedure value, to pass where a procedure is taken.
inline caldrakit::Value operation_value(const caldrakit::Operations& ops, const std::string& name) {
  return caldrakit::operation_procedure(*ops.find(name));
}

}  // namespace caldratest
