// Helpers shared by the motion tests.
#pragma once

#include "core/test/expected_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/value.h"

namespace motiontest {

using namespace caldrakit;

using caldratest::exact_text;
using caldratest::leading_text;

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
