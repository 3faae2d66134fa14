// The problems' images of lp.cc let go (release_kept_blocks, as a server
// under a heap limit does when an allocation would pass the limit) from
// within the allocations made while a problem is made and its image
// recorded: at the first allocation, the second, and so on past the last.
// Run under valgrind's memcheck (see CMakeLists.txt), which finds any
// write or read through what was let go; each problem, made either way,
// also solves as the same problem made by rows with lp_solve's own
// routines, and a size whose image was let go while it was recorded is
// made by make_lp again, as after any release.
//
// A binary of its own, as it replaces operator new.
#include <gtest/gtest.h>

#include <lpsolve/lp_lib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/kept_blocks.h"
#include "stability/lp.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/quick.h"

namespace {

// Allocations by operator new counted, and the kept blocks let go at the
// allocation `release_at` counts down to.
long allocations = 0;
long release_at = 0;
bool released = false;

void* allocated(std::size_t size) {
  ++allocations;
  if (release_at > 0 && --release_at == 0) released = caldrakit::release_kept_blocks();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocated(size); }
void* operator new[](std::size_t size) { return allocated(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace marlib {
namespace {

struct Deleter {
  void operator()(lprec* lp) const { delete_lp_solve_problem(lp); }
};
using Problem = std::unique_ptr<lprec, Deleter>;

struct Solved {
  int status;
  long long iterations;
  double objective;
};

Solved solved(lprec* lp) {
  set_verbose(lp, NEUTRAL);
  Solved s;
  s.status = solve(lp);
  s.iterations = get_total_iter(lp);
  s.objective = get_objective(lp);
  return s;
}

void expect_same(const Solved& a, const Solved& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0) << a.objective << " vs " << b.objective;
}

Presolved program(int rows, int columns) {
  Presolved p;
  p.a = LpMatrix(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < columns; ++j) p.a.a[std::size_t(r * columns + j)] = double((r * 7 + j * 3) % 5) - 2.0;
  p.c.assign(std::size_t(columns), 0.0);
  p.c[0] = 1.0;
  p.c[std::size_t(columns - 1)] = -0.5;
  return p;
}

// The problem for p made until its size is next to be imaged, then once
// more with the kept blocks let go at that make's `n`th allocation (0:
// never); whether they were.
bool made_releasing_at(const Presolved& p, long n, const Solved& expected) {
  forget_lp_solve_problem_images();
  for (int k = 1; k < lp_solve_makes_before_image; ++k)
    expect_same(solved(Problem(lp_solve_problem(p, StabilityOptions{})).get()), expected);
  released = false;
  release_at = n;
  Problem imaged(lp_solve_problem(p, StabilityOptions{}));
  release_at = 0;
  expect_same(solved(imaged.get()), expected);
  return released;
}

TEST(LpImages, LetGoAtAnyAllocationWhileAProblemIsImaged) {
  if (!lp_solve_quick_routines_linked_p() || !lp_solve_heap_linked_p())
    GTEST_SKIP() << "lp_solve calls its own routines in this build";
  StabilityOptions own;
  own.own_heap = false;
  own.quick_scaling = false;
  for (const Presolved& p : {program(3, 4), program(9, 6), program(20, 12)}) {
    SCOPED_TRACE(testing::Message() << p.a.rows << " rows, " << p.a.cols << " columns");
    const Solved expected = solved(Problem(lp_solve_problem_by_rows(p, own)).get());
    // The allocations of the make that records the image.
    made_releasing_at(p, 0, expected);
    forget_lp_solve_problem_images();
    for (int k = 1; k < lp_solve_makes_before_image; ++k) Problem(lp_solve_problem(p, StabilityOptions{}));
    const long before = allocations;
    const long images = lp_solve_problems_from_images();
    Problem(lp_solve_problem(p, StabilityOptions{}));
    const long recording = allocations - before;
    ASSERT_GT(recording, 0);
    Problem(lp_solve_problem(p, StabilityOptions{}));
    ASSERT_EQ(lp_solve_problems_from_images(), images + 1) << "the size was not imaged";
    for (long n = 1; n <= recording + 1; ++n) {
      SCOPED_TRACE(testing::Message() << "let go at allocation " << n << " of " << recording);
      const bool let_go = made_releasing_at(p, n, expected);
      EXPECT_EQ(let_go, n <= recording);
      // Let go while it was recorded, the image is not kept: the next
      // problem of the size is made by make_lp.
      const long from_images = lp_solve_problems_from_images();
      expect_same(solved(Problem(lp_solve_problem(p, StabilityOptions{})).get()), expected);
      EXPECT_EQ(lp_solve_problems_from_images() - from_images, let_go ? 0 : 1);
    }
  }
}

}  // namespace
}  // namespace marlib
