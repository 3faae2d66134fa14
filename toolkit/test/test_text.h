// Helpers shared by the toolkit tests: the exact texts that death tests
// expect, and the program name their panics begin with.
#pragma once

#include <string>

#include "core/globals.h"
#include "core/value.h"

namespace toolkittest {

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

// Panics end the process with the program's name, as in a program.
inline void as_program() {
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::make_string("tktest");
}

}  // namespace toolkittest
