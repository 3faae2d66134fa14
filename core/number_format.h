// Numbers as text of a fixed shape, and `time`, which reports how much
// processor time a computation took.
//
// Rounding a floating-point value v to an integer is floor(v + 0.5)
// throughout (ties go up, also for negative values); integers stay as they
// are.  Widths are counts of characters.  A text that does not fit its width
// is a run-time error naming the operation.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace caldrakit {

// The decimal text of the integer nearest to x.
std::string rounded_number_to_string(const Value& x);
// x rounded to `places` decimal places: 3.14159 and 2 give "3.14", 12 and 0
// give "12.", -0.004 and 2 give "-0.00".  The rounding happens before the
// sign is dropped, so -0.125 and 2 give "-0.12".
std::string rounded_number_to_string(const Value& x, int places);

// The text of n with spaces on the left to make `width` characters.
std::string number_to_string_of_length(const Value& n, int width);
// The text of a non-negative n with "0" on the left to make `width`
// characters; a negative n is an impossible state ("This shouldn't happen").
std::string number_to_padded_string_of_length(const Value& n, int width);
// x with exactly `digits` (at least 1) digits after the point, the fraction
// cut rather than rounded, with spaces on the left to make `width`
// characters: -2.25, 6 and 1 give "  -2.2".
std::string number_to_string_of_length_and_precision(const Value& x, int width, int digits);

// Calls thunk, writes the processor seconds it took (outside time-outs, as
// clock_sample counts them) through `format_string` to standard output as
// number_to_string_of_length_and_precision with width 8 and 2 digits, and
// returns thunk's value.
Value time(std::string_view format_string, const std::function<Value()>& thunk);

}  // namespace caldrakit
