// Helpers shared by the geometry tests.
#pragma once

#include "core/test/expected_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"

namespace geomtest {

using namespace caldrakit;

using caldratest::exact_text;
using caldratest::leading_text;
using caldratest::rd;
using caldratest::w;

// The program name every death test's panic text begins with.
inline void as_program() { caldratest::as_program("geomtest"); }


}  // namespace geomtest
