/*
 * Takes command-line values one at a time, each numeric reader narrowing what the one before it
 * accepts, and ends with the usage line on the first misfit.
 */
#include "core/command_arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/reader.h"

namespace caldrakit {

CommandArguments::CommandArguments(const std::vector<std::string>& args_, std::string_view usage_format_,
                                   std::string_view default_name)
    : args(args_), usage_format(usage_format_), program_name(args_.empty() ? std::string(default_name) : args_[0]) {}

void CommandArguments::fail() const { usage(usage_format, program_name); }

const std::string& CommandArguments::argument() {
  if (done()) fail();
  return args[next++];
}

Value CommandArguments::real_argument() {
  Value n = string_to_number(argument());
  if (!number_p(n)) fail();
  if (flonum_p(n) && !std::isfinite(flonum_value(n))) fail();
  return n;
}

Value CommandArguments::integer_argument() {
  Value n = real_argument();
  // 2.0 equals its floor and is returned as a flonum; 2.5 does not and fails.
  if (flonum_p(n) && std::floor(flonum_value(n)) != flonum_value(n)) fail();
  return n;
}

Value CommandArguments::non_negative_integer_argument() {
  Value n = integer_argument();
  if (number_value(n) < 0) fail();
  return n;
}

// Clamping comes before the cast: 3e9 becomes 2147483647, which a double holds exactly.
int clamped_int(double x) {
  return int(std::clamp(x, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}  // namespace caldrakit
