// The reading of a program's command line, element by element: the value
// that follows an option, as a string or as a number of the value text
// form.  A text that a reader cannot take, or a missing value, prints the
// program's usage line ("usage: " and the format with the program name for
// "~a") on standard error and exits with status 255.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace caldrakit {

struct CommandArguments {
  // The command line, the program name first (default_name when it is
  // empty); the scan starts after the name.
  CommandArguments(const std::vector<std::string>& args, std::string_view usage_format,
                   std::string_view default_name);

  const std::vector<std::string>& args;
  std::string usage_format;
  std::string program_name;
  std::size_t next = 1;

  // Whether every element has been taken.
  bool done() const { return next >= args.size(); }
  // The usage line and status 255.
  [[noreturn]] void fail() const;
  // An option taken: given before (`given` set), the usage line; else it
  // sets `given`.
  void once(bool& given) const {
    if (given) fail();
    given = true;
  }
  // The element after the one just taken: the value of an option.
  const std::string& argument();
  // Any finite number.
  Value real_argument();
  // A finite number whose value is an integer; an integral floating-point
  // text stays a floating-point number.
  Value integer_argument();
  // An integer that is not negative: a tolerance in frames.
  Value non_negative_integer_argument();
};

// An integral number given on a command line as an int: one past an int's
// range as the nearest end of it (converting it as it is would be
// undefined).
int clamped_int(double x);

}  // namespace caldrakit
