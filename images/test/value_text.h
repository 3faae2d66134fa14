// Helpers shared by the image tests: values from and to their text form, and
// the exact texts that death tests expect.
#pragma once

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace imagetest {

using namespace caldrakit;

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

// The program name every death test's panic text begins with.
inline void as_program() {
  panic_p = true;
  program = make_string("imagetest");
}

inline std::string w(const Value& v) { return write_to_string(v); }
inline Value rd(const std::string& s) { return read_from_string(s); }

}  // namespace imagetest
