// Logical implication, as the event recognition and the console ask it.
// It lives here so that stability depends on neither; they include this
// header rather than define their own.
#pragma once

#include "core/value.h"

namespace marlib {

// True when a is false, otherwise b itself (not made a boolean).
inline caldrakit::Value implies(const caldrakit::Value& a, const caldrakit::Value& b) {
  return a.truthy() ? b : caldrakit::kTrue;
}
inline bool implies(bool a, bool b) { return !a || b; }

}  // namespace marlib
