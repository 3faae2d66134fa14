// Calls of console operations written as text, for the registration tests
// of each subsystem: the arguments are read from their text form, the
// operation is applied through the table as the console applies it, and
// the result is written back as text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/operations.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldratest {

// The table of one subsystem's registrations, made on first use and kept
// for every test of the program.
template <void (*Register)(caldrakit::Operations&)>
const caldrakit::Operations& registered_operations() {
  static const caldrakit::Operations ops = [] {
    caldrakit::Operations o;
    Register(o);
    return o;
  }();
  return ops;
}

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

// Every case through the table; a case without an expected text is left
// for the test to judge itself.
inline void expect_console_cases(const caldrakit::Operations& ops, std::span<const ConsoleCase> cases) {
  for (const ConsoleCase& c : cases) {
    if (c.expected) {
      EXPECT_EQ(run_console_case(ops, c), c.expected) << c.operation << " " << c.arguments;
    }
  }
}

// The operation as a procedure value, to pass where a procedure is taken.
inline caldrakit::Value operation_value(const caldrakit::Operations& ops, const std::string& name) {
  return caldrakit::operation_procedure(*ops.find(name));
}

// Every value that a nondeterministic operation delivers for the arguments
// (values, not read), collected in the order found and written as a list;
// with a limit, the first `limit` values only (for the generators that are
// never exhausted).
inline std::string delivered_values(const caldrakit::Operations& ops, const std::string& name,
                                    const std::vector<caldrakit::Value>& arguments,
                                    std::size_t limit = std::size_t(-1)) {
  const caldrakit::Operation* op = ops.find(name);
  if (!op) return "UNREGISTERED";
  const caldrakit::Value proc = caldrakit::operation_procedure(*op);
  std::size_t n = 0;
  return caldrakit::write_to_string(caldrakit::collect_all([&](caldrakit::Cont<const caldrakit::Value&> k) {
    return caldrakit::call_nondeterministic(proc, arguments, [&](const caldrakit::Value& v) {
      caldrakit::Flow flow = k(v);
      return ++n >= limit ? caldrakit::Flow::Stop : flow;
    });
  }));
}

// Every case as a collection of every value the operation delivers: the
// expected text is the collected list.
inline void expect_delivered_values(const caldrakit::Operations& ops, std::span<const ConsoleCase> cases) {
  for (const ConsoleCase& c : cases) {
    if (c.expected) {
      EXPECT_EQ(delivered_values(ops, c.operation, console_arguments(c.arguments)), c.expected)
          << c.operation << " " << c.arguments;
    }
  }
}

}  // namespace caldratest
