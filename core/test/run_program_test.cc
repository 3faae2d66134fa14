// How a program body that throws ends the process: memory that ran out is
// one line with the system's error text and status 1, anything else the
// unhandled internal error with its backtrace.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/exit.h"
#include "core/sanitizers.h"
#include "core/value.h"

namespace caldrakit {
namespace {

constexpr bool sanitized = caldrakit::sanitized_build;

// The address space limited to what the process holds and one megabyte
// more (status 3 where that cannot be done).
void limit_the_address_space_to_a_megabyte_more() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) std::_Exit(3);
  struct rlimit limit = {rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// A vector of a million pairs, let go with the address space filled but
// for a little: the list of the objects being freed cannot grow.
int let_go_a_million_pairs_past_the_limit() {
  std::vector<Value> pairs;
  pairs.reserve(1 << 20);
  for (int k = 0; k < (1 << 20); ++k) pairs.push_back(cons(make_integer(k), Value()));
  Value vector = make_vector(std::move(pairs));
  limit_the_address_space_to_a_megabyte_more();
  vector = Value();
  return 4;
}

TEST(RunProgram, EndsOnAnEscapingExceptionWithItsKindOfMessage) {
  const std::string memory = "^Memory ran out: Cannot allocate memory\n$";
  struct Case {
    const char* name;
    int (*body)(int, char**);
    bool needs_real_allocator;
    const char* stderr_pattern;
  };
  const Case cases[] = {
      {"bad_alloc thrown", [](int, char**) -> int { throw std::bad_alloc(); }, false, memory.c_str()},
      {"an allocation past the address-space limit",
       [](int, char**) -> int {
         // A block of 256 MB in an address space of 64 MB in all.
         struct rlimit limit = {rlim_t(64) << 20, RLIM_INFINITY};
         if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
         std::vector<char> block(std::size_t(256) << 20, 'x');
         return block[1] == 'x' ? 4 : 5;
       },
       true, memory.c_str()},
      {"values let go past the address-space limit",
       [](int, char**) -> int { return let_go_a_million_pairs_past_the_limit(); },
       true, memory.c_str()},
      {"values let go past the address-space limit, cycles still held",
       [](int, char**) -> int {
         // As above, with a few hundred thousand pairs that hold
         // themselves still alive: the program's end, which collects the
         // cycles of its thread and lists those still held, must not need
         // the memory that ran out.
         std::vector<Value> held;
         held.reserve(300000);
         for (int k = 0; k < 300000; ++k) {
           Value p = cons(make_integer(k), Value());
           set_cdr(p, p);
           held.push_back(p);
         }
         return let_go_a_million_pairs_past_the_limit();
       },
       true, memory.c_str()},
      {"a wrong array length", [](int, char**) -> int { throw std::bad_array_new_length(); }, false,
       "^Unhandled error: std::bad_array_new_length\nBacktrace:\n"},
      {"an internal error", [](int, char**) -> int { throw std::logic_error("no such state"); }, false,
       "^Unhandled error: no such state\nBacktrace:\n"},
  };
  const std::string style_was = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    if (c.needs_real_allocator && sanitized) continue;
    EXPECT_EXIT(std::exit(run_program(c.body, 0, nullptr)), testing::ExitedWithCode(1), c.stderr_pattern) << c.name;
  }
  GTEST_FLAG_SET(death_test_style, style_was);
}

}  // namespace
}  // namespace caldrakit
