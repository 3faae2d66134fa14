// Helpers shared by the toolkit tests: the exact texts that death tests
// expect, and the program name their panics begin with.
#pragma once

#include "core/test/expected_text.h"

#include <string>

#include "core/globals.h"
#include "core/value.h"

namespace toolkittest {

using caldratest::exact_text;
using caldratest::leading_text;

// Panics end the process with the program's name, as in a program.
inline void as_program() { caldratest::as_program("tktest"); }

}  // namespace toolkittest
