// Helpers of the tests of motion-model records, features and feature
// matrices.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/reader.h"
#include "motion/test/test_util.h"

namespace motiontest {

// The message of the library panic that f raises, with panics raised as
// internal errors for the duration; "(no panic)" when it returns.
template <class F>
std::string panic_text(F f) {
  bool old = panic_p;
  panic_p = false;
  std::string text = "(no panic)";
  try {
    f();
  } catch (const InternalError& e) {
    text = e.what();
  }
  panic_p = old;
  return text;
}

using caldratest::rd;

}  // namespace motiontest
