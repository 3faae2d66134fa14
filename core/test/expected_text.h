// Helpers that every folder's tests share: the exact texts that death tests
// expect, values to and from their text form, and the program name that
// panics begin with.
#pragma once

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace caldratest {

// A regular expression that matches exactly `text` (anchored at both ends).
inline std::string exact_text(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}
// A regular expression that matches `text` at the start of the output.
inline std::string leading_text(const std::string& text) {
  std::string r = exact_text(text);
  r.pop_back();
  return r;
}

// Panics end the process with `name` in front, as in a program.
inline void as_program(const char* name) {
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::make_string(name);
}

inline std::string w(const caldrakit::Value& v) { return caldrakit::write_to_string(v); }
inline caldrakit::Value rd(const std::string& s) { return caldrakit::read_from_string(s); }

}  // namespace caldratest
