/*
 * Turns numbers into text by rounding, cutting or left padding, and reports how long a thunk ran.
 * The rounding and precision functions pass floating-point input through finite_number, take the
 * digits of its magnitude from integral_digits and put the sign in front last; fill_to brings a
 * finished text to its width.
 */
#include "core/number_format.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/printer.h"

namespace caldrakit {

namespace {

// The decimal digits of a non-negative integral double, exactly.
std::string integral_digits(double v) {
  // The largest double has 309 digits, so 400 characters hold any finite magnitude and its
  // terminator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", v);
  return buffer;
}

double finite_number(const char* op, const Value& x) {
  double v = number_value(x);
  if (!std::isfinite(v)) runtime_error(op, "Argument is not a finite NUMBER: ~s", x);
  return v;
}

std::string fill_to(const char* op, std::string body, int width, char fill) {
  // This test comes first because width - body.size() is unsigned and would wrap for a longer
  // body; it also stops a negative width.
  if (static_cast<long>(body.size()) > width)
    runtime_error(op, "Argument is out of range: ~s", Value(width));
  return std::string(width - body.size(), fill) + body;
}

}  // namespace

std::string rounded_number_to_string(const Value& x) {
  if (integer_p(x)) return number_to_string(x);
  double v = std::floor(finite_number("ROUNDED-NUMBER->STRING", x) + 0.5);
  std::string digits = integral_digits(std::fabs(v));
  // The sign is that of the rounded value, so -0.4 becomes floor(0.1) = 0 and gives "0".
  return v < 0 ? digits.insert(0, 1, '-') : digits;
}

std::string rounded_number_to_string(const Value& x, int places) {
  const char* op = "ROUNDED-NUMBER->STRING";
  if (places < 0) runtime_error(op, "Argument is out of range: ~s", Value(places));
  double v = finite_number(op, x);
  double f = std::pow(10.0, places);
  double scaled = std::floor(v * f + 0.5);
  if (!std::isfinite(scaled)) runtime_error(op, "Argument is out of range: ~s", Value(places));
  double n = std::fabs(scaled);
  std::string s = integral_digits(n);
  std::string text;
  // n >= f leaves at least one digit before the point: 3.14159 and 2 give 314, split into "3" and
  // "14". A smaller n needs zeros: 0.05 and 2 give 5, then "0." + "0" + "5".
  if (n >= f || places == 0) {
    // With no places a magnitude that rounds to 0 still gives its one digit
    // followed by the point, as every other integer does.
    text = s.substr(0, s.size() - places) + "." + s.substr(s.size() - places);
  } else {
    text = "0." + std::string(places - s.size(), '0') + s;
  }
  return (v < 0 ? "-" : "") + text;
}

std::string number_to_string_of_length(const Value& n, int width) {
  return fill_to("NUMBER->STRING-OF-LENGTH", number_to_string(n), width, ' ');
}

std::string number_to_padded_string_of_length(const Value& n, int width) {
  if (num_lt(n, Value(0))) fuck_up();
  return fill_to("NUMBER->PADDED-STRING-OF-LENGTH", number_to_string(n), width, '0');
}

std::string number_to_string_of_length_and_precision(const Value& x, int width, int digits) {
  const char* op = "NUMBER->STRING-OF-LENGTH-AND-PRECISION";
  if (digits < 1) runtime_error(op, "Argument is out of range: ~s", Value(digits));
  double v = finite_number(op, x);
  bool negative = v < 0;
  double a = std::fabs(v);
  double i = std::floor(a);
  double g = 0.0;
  // An integer has no fraction; a floating-point fraction is scaled in
  // floating point, so 0.29 with 2 digits gives 28.
  if (!integer_p(x)) g = std::floor((a - i) * std::pow(10.0, digits));
  // A large digits makes the power of ten infinite, and g then infinite or, for a zero fraction,
  // NaN.
  if (!std::isfinite(g)) runtime_error(op, "Argument is out of range: ~s", Value(digits));
  std::string t = integral_digits(i);
  std::string u = integral_digits(g);
  if (static_cast<long>(u.size()) > digits) runtime_error(op, "Argument is out of range: ~s", Value(digits));
  std::string body = (negative ? "-" : "") + t + "." + std::string(digits - u.size(), '0') + u;
  return fill_to(op, body, width, ' ');
}

Value time(std::string_view format_string, const std::function<Value()>& thunk) {
  double t0 = clock_sample();
  Value v = thunk();
  double t1 = clock_sample();
  // Eight characters hold at most 99999.99 seconds; a longer time raises fill_to's error.
  std::string text = number_to_string_of_length_and_precision(Value(t1 - t0), 8, 2);
  format(kTrue, format_string, std::vector<Value>{Value(text)});
  return v;
}

}  // namespace caldrakit
