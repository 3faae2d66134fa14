// The heap limit of the compute server: allocations within it succeed, and
// the first one past it ends the process with a message that says so.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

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
        marlib::limit_heap(marlib::server_heap_bytes);
        struct rlimit limit;
        if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur != marlib::server_heap_bytes) std::exit(3);
        // Half the heap in one piece, touched, and given back.
        { std::vector<char> half(marlib::server_heap_bytes / 2, 'x'); }
        exhaust_the_heap();
      },
      testing::ExitedWithCode(1),
      "^\\*\\*\\*\\*\\* SERVER Out of memory: the heap limit of 104857600 bytes was reached while starting\n$");
}

// A lower hard limit already in force is kept, and the message gives it.
TEST(HeapLimitDeathTest, ALowerHardLimitIsKept) {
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

}  // namespace
