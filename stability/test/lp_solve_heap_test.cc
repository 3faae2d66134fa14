#include "stability/lp_solve/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "stability/lp.h"
#include "stability/lp_solve/quick.h"
#include "stability/rows.h"
#include "stability/test/random_scenes.h"

namespace marlib {
namespace {

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(LpSolveHeap, BlocksAreAlignedAndApartAndTheRegionIsReusedOnceAllAreFreed) {
  ASSERT_EQ(lp_solve_heap_blocks(), 0);
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 1000, 40000};
  std::vector<unsigned char*> blocks;
  for (std::size_t size : sizes) {
    auto* p = static_cast<unsigned char*>(lp_heap_malloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p)) << size;
    blocks.push_back(p);
  }
  EXPECT_EQ(lp_solve_heap_blocks(), long(std::size(sizes)));
  // Each block filled with its own byte: none overwrites another.
  for (std::size_t k = 0; k < blocks.size(); ++k) std::memset(blocks[k], int(k + 1), sizes[k]);
  for (std::size_t k = 0; k < blocks.size(); ++k)
    for (std::size_t i = 0; i < sizes[k]; ++i) ASSERT_EQ(blocks[k][i], k + 1) << "block " << k << " byte " << i;
  // Freed out of order: the region is free again only after the last one.
  unsigned char* first = blocks[0];
  for (std::size_t k : {3, 0, 6, 1, 5, 2}) lp_heap_free(blocks[k]);
  EXPECT_EQ(lp_solve_heap_blocks(), 1);
  EXPECT_GT(lp_solve_heap_top(), 0u);
  lp_heap_free(blocks[4]);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
  void* again = lp_heap_malloc(8);
  EXPECT_EQ(again, first);
  lp_heap_free(again);
  lp_heap_free(nullptr);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
}

TEST(LpSolveHeap, ReallocKeepsTheContentsWhereverTheBlockEndsUp) {
  auto* low = static_cast<char*>(lp_heap_malloc(100));
  auto* top = static_cast<char*>(lp_heap_malloc(100));
  std::memset(low, 'l', 100);
  std::memset(top, 't', 100);
  // The top block grows and shrinks where it is.
  EXPECT_EQ(lp_heap_realloc(top, 5000), top);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(top[i], 't');
  EXPECT_EQ(lp_heap_realloc(top, 50), top);
  std::size_t after_shrink = lp_solve_heap_top();
  // A block below it is moved, its contents with it; made smaller it stays.
  EXPECT_EQ(lp_heap_realloc(low, 60), low);
  auto* moved = static_cast<char*>(lp_heap_realloc(low, 3000));
  ASSERT_NE(moved, low);
  EXPECT_GT(lp_solve_heap_top(), after_shrink);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(moved[i], 'l');
  EXPECT_EQ(lp_solve_heap_blocks(), 2);
  // Size 0 frees the block, as the C library's realloc does; a null block
  // is a new one.
  EXPECT_EQ(lp_heap_realloc(top, 0), nullptr);
  EXPECT_EQ(lp_solve_heap_blocks(), 1);
  void* fresh = lp_heap_realloc(nullptr, 10);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(lp_solve_heap_blocks(), 2);
  lp_heap_free(fresh);
  lp_heap_free(moved);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
}

TEST(LpSolveHeap, CallocZeroesReusedMemoryAndRefusesAnOverflowingSize) {
  void* dirty = lp_heap_malloc(256);
  std::memset(dirty, 0xa5, 256);
  lp_heap_free(dirty);
  auto* zeroed = static_cast<unsigned char*>(lp_heap_calloc(32, 8));
  ASSERT_EQ(static_cast<void*>(zeroed), dirty);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  EXPECT_EQ(lp_heap_calloc(std::size_t(1) << 40, std::size_t(1) << 40), nullptr);
  lp_heap_free(zeroed);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
}

// Blocks the region cannot hold, blocks taken with the heap off, and blocks
// of the C library (strdup's copies, which lp_solve frees) all go to and
// come back from the C library; the region's count never sees them.
TEST(LpSolveHeap, BlocksOutsideTheRegionBelongToTheCLibrary) {
  void* huge = lp_heap_malloc(lp_solve_heap_capacity + 1);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
  lp_heap_free(huge);

  void* most = lp_heap_malloc(lp_solve_heap_capacity - 64);
  ASSERT_NE(most, nullptr);
  void* beyond = lp_heap_malloc(100);
  ASSERT_NE(beyond, nullptr);
  EXPECT_EQ(lp_solve_heap_blocks(), 1);
  std::memset(beyond, 'b', 100);
  // Moved into the C library when the region is full.
  auto* grown = static_cast<char*>(lp_heap_realloc(beyond, 200));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], 'b');
  lp_heap_free(grown);
  lp_heap_free(most);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);

  void* off;
  {
    const LpSolveInHand heap_off(LpSolveSwitches{.own_heap = false});
    off = lp_heap_calloc(10, 10);
  }
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
  lp_heap_free(off);

  char* copy = strdup("lp_solve");
  auto* longer = static_cast<char*>(lp_heap_realloc(copy, 100));
  ASSERT_NE(longer, nullptr);
  EXPECT_STREQ(longer, "lp_solve");
  lp_heap_free(longer);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
}

// A block lp_solve never frees (as LUSOL's list of singular columns) is
// lost with the problem: once the last problem made is deleted the region
// is free again, its first block given out anew.  A block held before the
// first of them was made is no problem's, and the region is left alone.
TEST(LpSolveHeap, ABlockLostWithItsProblemDoesNotHoldTheRegion) {
  ASSERT_EQ(lp_solve_heap_blocks(), 0);
  lp_solve_heap_problem_made();
  void* first = lp_heap_malloc(64);
  lp_solve_heap_problem_made();
  void* lost = lp_heap_malloc(80);
  void* freed = lp_heap_malloc(4000);
  lp_heap_free(freed);
  lp_solve_heap_problem_deleted();
  // The first problem is not yet deleted.
  EXPECT_EQ(lp_solve_heap_blocks(), 2);
  lp_heap_free(first);
  EXPECT_GT(lp_solve_heap_top(), 0u);
  lp_solve_heap_problem_deleted();
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
  void* again = lp_heap_malloc(16);
  EXPECT_EQ(again, first);
  (void)lost;

  // `again` is held before the next problem is made.
  lp_solve_heap_problem_made();
  void* inside = lp_heap_malloc(32);
  lp_solve_heap_problem_deleted();
  EXPECT_EQ(lp_solve_heap_blocks(), 2);
  void* above = lp_heap_malloc(16);
  EXPECT_GT(static_cast<char*>(above), static_cast<char*>(inside));
  for (void* b : {again, inside, above}) lp_heap_free(b);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
  // A deletion the count did not see made changes nothing.
  lp_solve_heap_problem_deleted();
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
}

// Each thread has a region of its own, given back when the thread ends.
TEST(LpSolveHeap, EachThreadHasItsOwnRegion) {
  void* mine = lp_heap_malloc(100);
  long blocks_there = -1, blocks_after = -1;
  void* theirs = nullptr;
  std::thread other([&] {
    theirs = lp_heap_malloc(100);
    blocks_there = lp_solve_heap_blocks();
    lp_heap_free(theirs);
    blocks_after = lp_solve_heap_blocks();
  });
  other.join();
  EXPECT_EQ(blocks_there, 1);
  EXPECT_EQ(blocks_after, 0);
  EXPECT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(lp_solve_heap_blocks(), 1);
  lp_heap_free(mine);
  EXPECT_EQ(lp_solve_heap_blocks(), 0);
}

// lp_solve's blocks of a problem come from the heap and are all back in it
// once the problem is deleted: a block held across the solve keeps the
// region from emptying, so the top shows where lp_solve's blocks went.
TEST(LpSolveHeap, AProblemTakesItsBlocksFromTheHeapAndGivesThemAllBack) {
  if (!lp_solve_heap_linked_p()) GTEST_SKIP() << "lp_solve is linked with the C library's allocator in this build";
  void* held = lp_heap_malloc(16);
  const std::size_t before = lp_solve_heap_top();
  Presolved p;
  p.a = LpMatrix::from_rows({{1.0, 2.0}, {-3.0, 1.0}, {0.5, -1.0}}, 2);
  p.c = {1.0, 1.0};
  EXPECT_FALSE(presolved_consistent_p(p, StabilityOptions{}));
  EXPECT_EQ(lp_solve_heap_blocks(), 1);
  EXPECT_GT(lp_solve_heap_top(), before + 10000);
  lp_heap_free(held);
  EXPECT_EQ(lp_solve_heap_top(), 0u);
}

}  // namespace
}  // namespace marlib

namespace marlib::test {
namespace {

// Joints of nearly parallel edges make lp_solve give up now and then, the
// programs where its numbers are at their most fragile: it gives up on the
// same programs, and decides the others the same way, whether its blocks
// come from its own heap or from the C library.
TEST(LpSolveHeap, LpSolveGivesUpAndDecidesAlikeWithOrWithoutIt) {
  std::mt19937 rng(1);
  long gave_up = 0;
  for (int k = 0; k < 400; ++k) {
    RandomScene s = random_pile(rng, 2 + k % 7, 1.5);
    for (int m = 0; m < 3; ++m) {
      StabilityProgram program =
          polygon_stability_program(s.frame, s.contacts, random_model(rng, s, 0.3), StabilityOptions{});
      Presolved p = presolve(program.a, program.b, program.c);
      auto solve = [&](bool own_heap, std::string& out) {
        StabilityOptions options;
        options.own_heap = options.blas_search_cut = own_heap;
        long failures = lp_solve_failed_inversions();
        testing::internal::CaptureStdout();
        bool consistent = presolved_consistent_p(p, options);
        caldrakit::flush_stdout();
        out = testing::internal::GetCapturedStdout();
        return std::pair(consistent, lp_solve_failed_inversions() - failures);
      };
      std::string with, without;
      auto own = solve(true, with);
      auto library = solve(false, without);
      EXPECT_EQ(own, library) << "objects " << s.frame.size() << ", rows " << p.a.rows;
      EXPECT_EQ(with, without);
      gave_up += own.second;
    }
  }
  EXPECT_GT(gave_up, 0);
}

}  // namespace
}  // namespace marlib::test
