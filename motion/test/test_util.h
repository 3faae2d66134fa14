// Helpers shared by the motion tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/value.h"

namespace motiontest {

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

// The stop of a violated native precondition.
inline std::string precondition_text(const std::string& routine, const std::string& condition) {
  return exact_text("panic: " + routine + ": precondition failed: " + condition + "\n");
}

// The library's own panics name the program first.
inline void as_program() {
  panic_p = true;
  program = make_string("motiontest");
}

inline std::string w(const Value& v) { return write_to_string(v); }

}  // namespace motiontest
