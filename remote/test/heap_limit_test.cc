// The heap limit of the compute server: allocations within it succeed, and
// the first one past it ends the process with a message that says so.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/value.h"
#include "remote/server.h"

namespace {

// Fills the heap in small pieces and then in large ones; never returns.
void exhaust_the_heap() {
  std::vector<std::unique_ptr<std::string>> small;
  for (int n = 0; n < 1000000; ++n) small.push_back(std::make_unique<std::string>(100, 'x'));
  std::vector<std::vector<char>> large;
  for (;;) large.emplace_back(std::size_t(1) << 20, 'x');
}

TEST(HeapLimitDeathTest, WorkWithinTheLimitSucceedsAndTheFirstAllocationPastItEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // What was allocated before the limit does not count against it.
        std::vector<char> before(marlib::server_heap_bytes / 2, 'x');
        marlib::limit_heap(marlib::server_heap_bytes);
        // Most of the heap, in one piece and in many, touched, and given
        // back; then all of it in one piece.
        for (int round = 0; round < 3; ++round) {
          { std::vector<char> most(marlib::server_heap_bytes / 10 * 9, 'x'); }
          {
            std::vector<std::unique_ptr<std::string>> small;
            for (int n = 0; n < 500000; ++n) small.push_back(std::make_unique<std::string>(100, 'x'));
          }
        }
        { std::vector<char> all(marlib::server_heap_bytes - 4096, 'x'); }
        exhaust_the_heap();
      },
      testing::ExitedWithCode(1),
      "^\\*\\*\\*\\*\\* SERVER Out of memory: the heap limit of 104857600 bytes was reached while starting\n$");
}

// The two tests below have the system refuse memory (a data limit), which
// the program meets in its new-handler when malloc returns null.  Under the
// address sanitizer malloc never does: the sanitizer's allocator, its
// shadow memory and its own bookkeeping take their memory under the same
// limit, and the sanitizer ends the process with its own report when the
// system refuses it, so the heap's message cannot come.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool malloc_may_fail = false;
#else
constexpr bool malloc_may_fail = true;
#endif

// A lower hard limit already in force is kept, and the message gives it.
TEST(HeapLimitDeathTest, ALowerHardLimitIsKept) {
  if (!malloc_may_fail) GTEST_SKIP() << "the address sanitizer ends the process when the system refuses memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct rlimit lower;
        lower.rlim_cur = lower.rlim_max = 64 << 20;
        if (setrlimit(RLIMIT_DATA, &lower) != 0) std::exit(3);
        marlib::limit_heap(marlib::server_heap_bytes);
        exhaust_the_heap();
      },
      testing::ExitedWithCode(1),
      "^\\*\\*\\*\\*\\* SERVER Out of memory: the heap limit of 67108864 bytes was reached while starting\n$");
}

// The bytes of private data the process has mapped (VmData).
std::size_t data_mapped() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmData:", 7) == 0) kb = std::strtoul(line + 7, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

// Memory the system refuses to the collector's own lists, while it looks
// at a cycle of a few million pairs, ends the process with the heap's
// message as any other allocation does, not with an exception the
// collector cannot let through.
TEST(HeapLimitDeathTest, TheCollectorsListsReachTheHandler) {
  if (!malloc_may_fail) GTEST_SKIP() << "the address sanitizer ends the process when the system refuses memory";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        marlib::limit_heap(marlib::server_heap_bytes);
        caldrakit::Value cycle = caldrakit::cons(caldrakit::Value(0), caldrakit::Value());
        caldrakit::Value last = cycle;
        for (int n = 1; n < 3000000; ++n) cycle = caldrakit::cons(caldrakit::Value(n % 1000), cycle);
        caldrakit::set_cdr(last, cycle);
        last = caldrakit::Value();
        cycle = caldrakit::Value();
        // The lists for three million pairs take more than this.
        struct rlimit lower;
        lower.rlim_cur = lower.rlim_max = rlim_t(data_mapped() + (std::size_t(16) << 20));
        if (setrlimit(RLIMIT_DATA, &lower) != 0) std::exit(3);
        caldrakit::collect_cycles();
        std::exit(4);
      },
      testing::ExitedWithCode(1),
      "^\\*\\*\\*\\*\\* SERVER Out of memory: the heap limit of [0-9]+ bytes was reached while starting\n$");
}

}  // namespace
