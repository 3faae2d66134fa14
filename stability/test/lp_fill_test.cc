// The stability test's problems filled straight into lp_solve's column
// matrix (lp_quick_fill_mirrored_rows) against the same problems handed to
// lp_solve a row at a time (lp_solve_problem_by_rows): lp_solve's records
// word for word, its arrays entry for entry and bit for bit, and whole
// solves alike, over the programs of random piles, of the benchmark's
// towers and rows, and of random programs of every size around the
// bounds of the filled sizes, with edge-case entries.
#include <gtest/gtest.h>

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_matrix.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/kept_blocks.h"
#include "stability/lp.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/quick.h"
#include "stability/rows.h"
#include "stability/test/bench_scenes.h"
#include "stability/test/random_scenes.h"

namespace marlib::test {
namespace {

struct Deleter {
  void operator()(lprec* lp) const { delete_lp_solve_problem(lp); }
};
using Problem = std::unique_ptr<lprec, Deleter>;

// The free part of this thread's lp_solve heap written over with `byte`,
// so that what either way leaves unwritten differs between the two.
void poison_heap(unsigned char byte) {
  if (!lp_solve_heap_linked_p()) return;
  const std::size_t size = std::size_t(4) << 20;
  void* block = lp_heap_malloc(size);
  if (!block) return;
  std::memset(block, byte, size);
  lp_heap_free(block);
}

// Problems of p's sizes (filled, and as made by rows) made on an empty heap
// until the next of each comes from an image of make_lp's (lp.cc).
void imaged(const Presolved& p) {
  for (int k = 0; k < lp_solve_makes_before_image; ++k) {
    Problem(lp_solve_problem(p, StabilityOptions{}));
    Problem(lp_solve_problem_by_rows(p, StabilityOptions{}));
  }
}

template <typename T>
std::string entry_text(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    char text[64];
    std::snprintf(text, sizeof text, "%La", static_cast<long double>(x));
    return text;
  } else {
    return std::to_string(static_cast<long long>(x));
  }
}

// Entries from..to of two arrays, byte for byte.
template <typename T>
void expect_same_entries(const T* a, const T* b, int from, int to, const char* what) {
  if (to < from) return;
  ASSERT_TRUE(a && b) << what << " missing";
  for (int i = from; i <= to; ++i)
    ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(T)), 0)
        << what << "[" << i << "]: " << entry_text(a[i]) << " filled, " << entry_text(b[i]) << " by rows";
}

// The words of a record that hold a block's address: those that differ
// between two records made alike and alive at once, and hold two aligned
// addresses near each other (in one heap); a word that differs otherwise
// is compared as it is.
std::vector<bool> address_words(const void* a, const void* b, std::size_t size) {
  std::vector<bool> address(size / 8);
  for (std::size_t w = 0; w < address.size(); ++w) {
    std::uint64_t x, y;
    std::memcpy(&x, static_cast<const char*>(a) + 8 * w, 8);
    std::memcpy(&y, static_cast<const char*>(b) + 8 * w, 8);
    const std::uint64_t apart = x > y ? x - y : y - x;
    address[w] = x != y && x >= (std::uint64_t(1) << 22) && y >= (std::uint64_t(1) << 22) && x % 8 == 0 &&
                 y % 8 == 0 && apart < (std::uint64_t(1) << 30);
  }
  return address;
}

// Two records word for word, the addresses of blocks only for being there.
void expect_same_record(const void* a, const void* b, std::size_t size, const std::vector<bool>& address,
                        const char* what) {
  ASSERT_EQ(size % 8, 0u);
  for (std::size_t w = 0; w < size / 8; ++w) {
    std::uint64_t x, y;
    std::memcpy(&x, static_cast<const char*>(a) + 8 * w, 8);
    std::memcpy(&y, static_cast<const char*>(b) + 8 * w, 8);
    if (address[w])
      ASSERT_EQ(x == 0, y == 0) << what << ": the block at byte " << 8 * w << " is there one way only";
    else
      ASSERT_EQ(x, y) << what << ": the word at byte " << 8 * w << " differs (" << std::hex << x << " filled, " << y
                      << " by rows)";
  }
}

// The arrays of the matrix, its row index made the way lp_solve's check
// makes it.
void expect_same_matrix(MATrec* a, MATrec* b) {
  ASSERT_EQ(a->columns, b->columns);
  ASSERT_EQ(a->rows, b->rows);
  // Up to its allocated size: lp_solve sets the ends of the columns to come.
  ASSERT_EQ(a->columns_alloc, b->columns_alloc);
  expect_same_entries(a->col_end, b->col_end, 0, a->columns_alloc, "col_end");
  const int nz = a->col_end[a->columns];
  expect_same_entries(a->col_mat_rownr, b->col_mat_rownr, 0, nz - 1, "col_mat_rownr");
  expect_same_entries(a->col_mat_value, b->col_mat_value, 0, nz - 1, "col_mat_value");
  ASSERT_TRUE(mat_validate(a) && mat_validate(b));
  expect_same_entries(a->col_mat_colnr, b->col_mat_colnr, 0, nz - 1, "col_mat_colnr");
  expect_same_entries(a->row_end, b->row_end, 0, a->rows, "row_end");
  expect_same_entries(a->row_mat, b->row_mat, 0, nz - 1, "row_mat");
}

// What lp_solve's solve starts from: every field of the problem's record,
// its matrix's and its presolve record's, and every array lp_solve
// initializes, up to its allocated size.
void expect_same_problem(lprec* a, lprec* b, lprec* other_by_rows) {
  const auto lp_words = address_words(b, other_by_rows, sizeof(lprec));
  const auto mat_words = address_words(b->matA, other_by_rows->matA, sizeof(MATrec));
  const auto undo_words = address_words(b->presolve_undo, other_by_rows->presolve_undo, sizeof(presolveundorec));
  expect_same_record(a, b, sizeof(lprec), lp_words, "the problem");
  expect_same_record(a->matA, b->matA, sizeof(MATrec), mat_words, "the matrix");
  expect_same_record(a->presolve_undo, b->presolve_undo, sizeof(presolveundorec), undo_words, "presolve's record");
  if (testing::Test::HasFatalFailure()) return;

  const int sum = a->sum_alloc, rows = a->rows_alloc, columns = a->columns_alloc;
  // Entry 0 of the bounds and the basis flags is written by neither way.
  expect_same_entries(a->orig_upbo, b->orig_upbo, 1, sum, "orig_upbo");
  expect_same_entries(a->orig_lowbo, b->orig_lowbo, 0, sum, "orig_lowbo");
  expect_same_entries(a->upbo, b->upbo, 1, sum, "upbo");
  expect_same_entries(a->lowbo, b->lowbo, 1, sum, "lowbo");
  expect_same_entries(a->is_basic, b->is_basic, 1, sum, "is_basic");
  expect_same_entries(a->is_lower, b->is_lower, 1, sum, "is_lower");
  expect_same_entries(a->orig_rhs, b->orig_rhs, 0, rows, "orig_rhs");
  expect_same_entries(a->rhs, b->rhs, 1, rows, "rhs");
  expect_same_entries(a->row_type, b->row_type, 0, rows, "row_type");
  expect_same_entries(a->var_basic, b->var_basic, 0, rows, "var_basic");
  expect_same_entries(a->orig_obj, b->orig_obj, 0, columns, "orig_obj");
  expect_same_entries(a->var_type, b->var_type, 1, columns, "var_type");
  expect_same_entries(a->sc_lobound, b->sc_lobound, 1, columns, "sc_lobound");
  expect_same_entries(a->rejectpivot, b->rejectpivot, 0, DEF_MAXPIVOTRETRY, "rejectpivot");
  const presolveundorec *ua = a->presolve_undo, *ub = b->presolve_undo;
  expect_same_entries(ua->var_to_orig, ub->var_to_orig, 1, sum, "var_to_orig");
  expect_same_entries(ua->orig_to_var, ub->orig_to_var, 1, sum, "orig_to_var");
  expect_same_entries(ua->fixed_rhs, ub->fixed_rhs, 1, rows, "fixed_rhs");
  expect_same_entries(ua->fixed_obj, ub->fixed_obj, 1, columns, "fixed_obj");
  if (testing::Test::HasFatalFailure()) return;
  expect_same_matrix(a->matA, b->matA);
}

int __WINAPI stop_past_the_bound(lprec* lp, void* handle) {
  return get_total_iter(lp) > *static_cast<long*>(handle) ? TRUE : FALSE;
}

struct Solved {
  int status = 0;
  long long iterations = 0;
  double objective = 0;
  std::vector<double> solution;  // lp_solve's best solution, rows and columns
  std::string printed;
};

Solved solve_problem(lprec* lp) {
  // With lp's own switches, whatever else is alive.
  const LpSolveInHand in_hand(lp);
  long bound = lp_solve_iteration_bound(get_Nrows(lp), get_Ncolumns(lp), StabilityOptions{});
  put_abortfunc(lp, stop_past_the_bound, &bound);
  testing::internal::CaptureStdout();
  Solved s;
  s.status = solve(lp);
  std::fflush(stdout);
  s.printed = testing::internal::GetCapturedStdout();
  s.iterations = get_total_iter(lp);
  s.objective = get_objective(lp);
  // The solution after any other ending is left over from before.
  if (s.status == OPTIMAL) s.solution.assign(lp->best_solution, lp->best_solution + lp->sum + 1);
  return s;
}

void expect_same_solve(const Solved& a, const Solved& b) {
  ASSERT_EQ(a.status, b.status);
  ASSERT_EQ(a.iterations, b.iterations);
  ASSERT_EQ(std::memcmp(&a.objective, &b.objective, sizeof(double)), 0) << a.objective << " vs " << b.objective;
  ASSERT_EQ(a.printed, b.printed);
  ASSERT_EQ(a.solution.size(), b.solution.size());
  expect_same_entries(a.solution.data(), b.solution.data(), 0, int(a.solution.size()) - 1, "best_solution");
}

struct Tally {
  long filled = 0, by_rows = 0, solved = 0, optimal = 0, unbounded = 0, gave_up = 0;
  long from_images = 0;  // problems the quick way made from an image of make_lp's (lp.cc)
};

// p made both ways on heaps written over differently, compared, and (when
// `solve_too`) solved both ways.
void expect_filled_as_by_rows(const Presolved& p, Tally& tally, bool solve_too = true) {
  SCOPED_TRACE(testing::Message() << "rows " << p.a.rows << ", free columns " << p.a.cols);
  const bool fills = lp_quick_fills_p(StabilityOptions{}.quick_scaling, p.a.rows, p.a.cols);
  poison_heap(0x5a);
  const long images = lp_solve_problems_from_images();
  Problem filled(lp_solve_problem(p, StabilityOptions{}));
  tally.from_images += lp_solve_problems_from_images() - images;
  poison_heap(0xa5);
  Problem by_rows(lp_solve_problem_by_rows(p, StabilityOptions{}));
  poison_heap(0x3c);
  Problem by_rows_again(lp_solve_problem_by_rows(p, StabilityOptions{}));
  ASSERT_TRUE(filled && by_rows && by_rows_again);
  ASSERT_TRUE(lp_quick_mirrored_p(filled.get()));
  (fills ? tally.filled : tally.by_rows)++;
  expect_same_problem(filled.get(), by_rows.get(), by_rows_again.get());
  if (testing::Test::HasFatalFailure() || !solve_too) return;
  // Solved as made (the comparison above made the matrices' row index).
  filled.reset();
  by_rows.reset();
  by_rows_again.reset();
  poison_heap(0x5a);
  filled.reset(lp_solve_problem(p, StabilityOptions{}));
  poison_heap(0xa5);
  by_rows.reset(lp_solve_problem_by_rows(p, StabilityOptions{}));
  const Solved a = solve_problem(filled.get()), b = solve_problem(by_rows.get());
  expect_same_solve(a, b);
  ++tally.solved;
  tally.optimal += a.status == OPTIMAL;
  tally.unbounded += a.status == UNBOUNDED;
  tally.gave_up += a.status == NUMFAILURE;
}

Presolved program_of(const RandomScene& s, const KinematicModel& m) {
  StabilityProgram sp = polygon_stability_program(s.frame, s.contacts, m, StabilityOptions{});
  return presolve(sp.a, sp.b, sp.c);
}

// `count` programs of random piles of four objects under random models,
// each with more than `more_than` rows and columns.
std::vector<Presolved> random_programs(std::mt19937& rng, std::size_t count, int more_than) {
  std::vector<Presolved> programs;
  while (programs.size() < count) {
    const RandomScene s = random_pile(rng, 4, 1.5);
    Presolved p = program_of(s, random_model(rng, s, 0.2));
    if (p.a.rows > more_than && p.a.cols > more_than) programs.push_back(std::move(p));
  }
  return programs;
}

// The programs of `piles` random piles, then `per_scene` of each of
// `scenes`, under random models, each handed to `check` until one fails.
template <typename Check>
void over_programs(std::mt19937& rng, int piles, const std::vector<RandomScene>& scenes, int per_scene, Check check) {
  for (int k = 0; k < piles; ++k) {
    const RandomScene s = random_pile(rng, 2 + k % 7, k % 3 == 0 ? 0.0 : 1.5);
    const Presolved p = program_of(s, random_model(rng, s, 0.1 + 0.1 * (k % 4)));
    if (p.a.cols == 0) continue;
    check(p);
    if (testing::Test::HasFatalFailure()) return;
  }
  for (const RandomScene& s : scenes)
    for (int k = 0; k < per_scene; ++k) {
      const Presolved p = program_of(s, random_model(rng, s, 0.05 + 0.1 * (k % 5)));
      if (p.a.cols == 0) continue;
      check(p);
      if (testing::Test::HasFatalFailure()) return;
    }
}

// The benchmark's scenes (bench_scenes.h), of 5 and 6 objects.
RandomScene scene_of(PolygonFrame frame) {
  RandomScene s;
  s.frame = std::move(frame);
  s.contacts = all_contacts(s.frame, epsilon2, marlib::fast_p);
  return s;
}

TEST(LpFill, FillsThePilesProgramsAsLpSolvesRowEntryDoes) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  std::mt19937 rng(20261217);
  forget_lp_solve_problem_images();  // those of the tests before
  Tally tally;
  over_programs(rng, 1200, {}, 0, [&](const Presolved& p) { expect_filled_as_by_rows(p, tally); });
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_GT(tally.filled, 1000);
  EXPECT_GT(tally.from_images, 400);
  EXPECT_GT(tally.optimal, 0);
  EXPECT_GT(tally.unbounded, 0);
  std::printf("%ld filled, %ld by rows; %ld solved: %ld optimal, %ld unbounded, %ld gave up\n", tally.filled,
              tally.by_rows, tally.solved, tally.optimal, tally.unbounded, tally.gave_up);
}

// The benchmark's scenes under random models.
TEST(LpFill, FillsTheBenchmarkScenesProgramsAsLpSolvesRowEntryDoes) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  std::mt19937 rng(5150);
  forget_lp_solve_problem_images();  // those of the tests before
  Tally tally;
  over_programs(rng, 0,
                {scene_of(bench_tower(5)), scene_of(bench_tower(6)), scene_of(bench_row(5)), scene_of(bench_row(6))},
                250, [&](const Presolved& p) { expect_filled_as_by_rows(p, tally); });
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_GT(tally.filled, 900);
  EXPECT_GT(tally.optimal, 0);
  EXPECT_GT(tally.unbounded, 0);
}

// Random programs of every size up to past the bounds of the filled sizes
// (those past them are made by rows, and must be made alike too), with
// entries lp_solve drops (exact zeros of both signs, magnitudes up to its
// epsilon of 1e-12), just keeps, rounds to whole numbers, and that its
// rounding hands to its own routine (subnormal, huge, infinite, NaN).
TEST(LpFill, FillsProgramsOfEverySizeAndEdgeEntriesAsLpSolvesRowEntryDoes) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  const double edge[] = {0.0,
                         -0.0,
                         1e-13,
                         -1e-12,
                         1e-12,
                         std::nextafter(1e-12, 1.0),
                         -std::nextafter(1e-12, 1.0),
                         2e-12,
                         std::numeric_limits<double>::denorm_min(),
                         1e-310,
                         3.0,
                         -7.0,
                         2.9999999999999,
                         1.0000000000001,
                         0.1,
                         -1.5e15,
                         4.5e15,
                         1e300,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};
  const int edges = int(std::size(edge));
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> unit(0, 1), exponent(-6, 6);
  Tally tally;
  auto program = [&](int rows, int n, double zeros, bool edges_too) {
    Presolved p;
    p.a = LpMatrix(rows, n);
    p.c.assign(std::size_t(n), 0.0);
    auto entry = [&]() -> double {
      if (unit(rng) < zeros) return 0.0;
      if (edges_too && unit(rng) < 0.3) return edge[std::uniform_int_distribution<int>(0, edges - 1)(rng)];
      return (unit(rng) < 0.5 ? -1 : 1) * std::pow(10.0, exponent(rng));
    };
    for (double& x : p.a.a) x = entry();
    for (double& x : p.c) x = entry();
    return p;
  };
  // Every size around the bounds, the edge entries among them; these are
  // compared, not solved (lp_solve is not asked to solve over infinities).
  // Each size twice, the second time from an image of make_lp's (lp.cc),
  // of which a thread keeps a few hundred.
  forget_lp_solve_problem_images();
  long sizes = 0;
  auto both_ways = [&](int rows, int n, double zeros) {
    ++sizes;
    for (int again = 0; again < 2; ++again) {
      const Presolved p = program(rows, n, zeros, true);
      if (again) imaged(p);
      expect_filled_as_by_rows(p, tally, false);
      if (testing::Test::HasFatalFailure()) return;
    }
  };
  for (int rows = 0; rows <= lp_quick_filled_rows + 4; rows += rows < 8 || rows > lp_quick_filled_rows - 4 ? 1 : 7)
    for (int n = 1; n <= lp_quick_filled_columns + 3; n += n < 4 || n > lp_quick_filled_columns - 3 ? 1 : 5) {
      both_ways(rows, n, 0.5);
      if (testing::Test::HasFatalFailure()) return;
    }
  // Far past them, a few.
  for (auto [rows, n] : {std::pair{99, 10}, {100, 12}, {101, 3}, {130, 20}, {40, 60}, {10, 200}, {300, 400}}) {
    both_ways(rows, n, 0.7);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GE(tally.from_images, sizes);
  // Solved: finite entries, tiny ones among them.
  for (int k = 0; k < 400; ++k) {
    const int rows = 1 + k % 30, n = 1 + k % 13;
    Presolved p = program(rows, n, 0.4, false);
    if (k % 3 == 0)
      for (double& x : p.a.a)
        if (unit(rng) < 0.1) x = edge[std::uniform_int_distribution<int>(0, 15)(rng)];
    expect_filled_as_by_rows(p, tally);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(tally.filled, 0);
  EXPECT_GT(tally.by_rows, 0);
  EXPECT_GT(tally.unbounded, 0);
}

// Past the bounds, and with the quick routines off, the rows are handed to
// lp_solve one by one: the problem is lp_solve_problem_by_rows's.
TEST(LpFill, TheFilledSizesAndTheSwitch) {
  if (!lp_solve_quick_routines_linked_p()) {
    EXPECT_FALSE(lp_quick_fills_p(true, 1, 1));
    return;
  }
  EXPECT_TRUE(lp_quick_fills_p(true, 0, 0));
  EXPECT_TRUE(lp_quick_fills_p(true, lp_quick_filled_rows, lp_quick_filled_columns));
  EXPECT_FALSE(lp_quick_fills_p(true, lp_quick_filled_rows + 1, 1));
  EXPECT_FALSE(lp_quick_fills_p(true, 1, lp_quick_filled_columns + 1));
  EXPECT_FALSE(lp_quick_fills_p(false, 1, 1));
  EXPECT_FALSE(lp_quick_fills_p(false, 0, 0));
}

// lp_solve's clock, which the quick routines leave at 0 (lp_quick_time_now),
// and which nothing but reports reads.
void stop_the_clock(lprec* lp) {
  lp->timecreate = lp->timestart = lp->timeheuristic = lp->timepresolved = lp->timeend = 0;
}

// p made and filled with the quick routines on, and made by rows with
// lp_solve's own routines alone (its own set-up of the matrix among them),
// compared as above, then solved each with its routines.
void expect_made_as_lp_solve_makes(const Presolved& p, Tally& tally) {
  SCOPED_TRACE(testing::Message() << "rows " << p.a.rows << ", free columns " << p.a.cols);
  StabilityOptions quick, own;
  quick.quick_scaling = true;
  own.quick_scaling = false;
  auto made = [&](const StabilityOptions& options, unsigned char byte) {
    poison_heap(byte);
    Problem lp(options.quick_scaling ? lp_solve_problem(p, options) : lp_solve_problem_by_rows(p, options));
    stop_the_clock(lp.get());
    return lp;
  };
  {
    (lp_quick_fills_p(quick.quick_scaling, p.a.rows, p.a.cols) ? tally.filled : tally.by_rows)++;
    const long images = lp_solve_problems_from_images();
    Problem a = made(quick, 0x5a);
    tally.from_images += lp_solve_problems_from_images() - images;
    Problem b = made(own, 0xa5), c = made(own, 0x3c);
    ASSERT_TRUE(a && b && c);
    expect_same_problem(a.get(), b.get(), c.get());
    if (testing::Test::HasFatalFailure()) return;
  }
  Problem a = made(quick, 0x5a), b = made(own, 0xa5);
  const Solved sa = solve_problem(a.get());
  const Solved sb = solve_problem(b.get());
  expect_same_solve(sa, sb);
  ++tally.solved;
  tally.optimal += sa.status == OPTIMAL;
  tally.unbounded += sa.status == UNBOUNDED;
}

TEST(LpFill, MakesTheProblemsAsLpSolvesOwnRoutinesMakeThem) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  std::mt19937 rng(424242);
  forget_lp_solve_problem_images();  // those of the tests before
  Tally tally;
  over_programs(rng, 400, {scene_of(bench_tower(6)), scene_of(bench_row(6))}, 100,
                [&](const Presolved& p) { expect_made_as_lp_solve_makes(p, tally); });
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_GT(tally.filled, 400);
  EXPECT_GT(tally.from_images, 150);
  EXPECT_GT(tally.optimal, 0);
  EXPECT_GT(tally.unbounded, 0);
}

// A matrix's record word for word (block addresses for being there, told
// by a third made alike) and the column ends up to their allocated size.
void expect_same_matrix_made(MATrec* a, MATrec* b, MATrec* other) {
  expect_same_record(a, b, sizeof(MATrec), address_words(b, other, sizeof(MATrec)), "the matrix");
  if (testing::Test::HasFatalFailure()) return;
  expect_same_entries(a->col_end, b->col_end, 0, a->columns_alloc, "col_end");
}

// lp_quick_mat_create, lp_quick_inc_matcol_space and
// lp_quick_create_undo_ladder against lp_solve's mat_create,
// inc_matcol_space and createUndoLadder, on sizes around lp_solve's
// least allocation (100 rows and columns) and its growth, matrices grown
// after columns were added among them; and handing on with the quick
// routines off.
TEST(LpFill, MakesMatricesAndUndoLaddersAsLpSolveMakesThem) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  // Each case frees every block it takes, the problem's too, so that the
  // heap is all free again for the next.
  const int sizes[] = {0, 1, 2, 36, 72, 98, 99, 100, 101, 150, 400};
  for (int rows : sizes)
    for (int columns : sizes) {
      SCOPED_TRACE(testing::Message() << rows << " rows, " << columns << " columns");
      Problem lp(make_lp(0, 0));
      ASSERT_TRUE(lp);
      poison_heap(0x5a);
      MATrec* own = mat_create(lp.get(), rows, columns, 1e-12);
      poison_heap(0xa5);
      MATrec* quick = lp_quick_mat_create(lp.get(), rows, columns, 1e-12);
      MATrec* other = mat_create(lp.get(), rows, columns, 1e-12);
      expect_same_matrix_made(quick, own, other);
      // Grown as lp_solve's row entry and undo ladders grow them: columns
      // added, their ends set, then room asked for more.
      for (int added : {1, 3, 60, 250}) {
        for (MATrec* m : {own, quick, other}) {
          const int to = std::min(m->columns + added, m->columns_alloc);
          for (int j = m->columns + 1; j <= to; ++j) m->col_end[j] = m->col_end[j - 1] + j % 3;
          m->columns = to;
        }
        ASSERT_EQ(inc_matcol_space(own, added), lp_quick_inc_matcol_space(quick, added));
        inc_matcol_space(other, added);
        expect_same_matrix_made(quick, own, other);
      }
      mat_free(&own);
      mat_free(&quick);
      mat_free(&other);
      if (testing::Test::HasFatalFailure()) return;
    }
  for (int items : {1, 37, 145, 300})
    for (int levels : {0, 1, 99, 100, 250}) {
      SCOPED_TRACE(testing::Message() << items << " items, " << levels << " levels");
      Problem lp(make_lp(0, 0));
      DeltaVrec* own = createUndoLadder(lp.get(), items, levels);
      DeltaVrec* quick = lp_quick_create_undo_ladder(lp.get(), items, levels);
      DeltaVrec* other = createUndoLadder(lp.get(), items, levels);
      EXPECT_EQ(quick->lp, own->lp);
      EXPECT_EQ(quick->activelevel, own->activelevel);
      ASSERT_TRUE(quick->tracker && own->tracker);
      expect_same_matrix_made(quick->tracker, own->tracker, other->tracker);
      for (DeltaVrec* d : {own, quick, other}) freeUndoLadder(&d);
      if (testing::Test::HasFatalFailure()) return;
    }
  // Off, they are lp_solve's routines.
  Problem lp(make_lp(0, 0));
  MATrec *own, *handed, *other;
  {
    const LpSolveInHand off(LpSolveSwitches{.quick_routines = false});
    own = mat_create(lp.get(), 5, 7, 0.0);
    handed = lp_quick_mat_create(lp.get(), 5, 7, 0.0);
    other = mat_create(lp.get(), 5, 7, 0.0);
  }
  expect_same_matrix_made(handed, own, other);
  for (MATrec* m : {own, handed, other}) mat_free(&m);
}

// A problem is written back from an image only where make_lp would make it
// alike: on an empty heap of lp_solve's own, with the quick routines on and
// the BLAS handle set.  Anywhere else it is make_lp's, and a problem made
// while another is alive leaves that one as it was.
TEST(LpImages, AreUsedOnlyOnAnEmptyHeapWithTheQuickRoutines) {
  if (!lp_solve_quick_routines_linked_p() || !lp_solve_heap_linked_p())
    GTEST_SKIP() << "lp_solve calls its own routines in this build";
  Presolved p;
  p.a = LpMatrix(3, 2);
  p.a.a = {1, -2, -1, 0.5, 0, 1};
  p.c = {1, 1};
  const StabilityOptions on;
  struct Case {
    const char* what;
    bool own_heap, quick, blas_cut, another_alive, from_image;
  };
  const Case cases[] = {
      {"the defaults", true, true, true, false, true},
      {"another problem alive", true, true, true, true, false},
      {"the C library's heap", false, true, true, false, false},
      {"lp_solve's own routines", true, false, true, false, false},
      {"no BLAS handle set", true, true, false, false, false},
  };
  forget_lp_solve_problem_images();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sizes made before, under the defaults, on an empty heap (once
    // more than it takes, as the program's first problem sets the BLAS
    // handle): the filled
    // problem's, and the size a problem made by rows starts at, as it is
    // with lp_solve's own routines.
    for (int k = 0; k <= lp_solve_makes_before_image; ++k) {
      Problem(lp_solve_problem(p, on));
      Problem(lp_solve_problem_by_rows(p, on));
    }
    StabilityOptions options = on;
    options.own_heap = c.own_heap;
    options.quick_scaling = c.quick;
    options.blas_search_cut = c.blas_cut;
    Problem alive;
    if (c.another_alive) alive.reset(lp_solve_problem(p, on));
    std::vector<unsigned char> before;
    if (alive) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(alive.get());
      before.assign(bytes, bytes + sizeof(lprec));
    }
    const long images = lp_solve_problems_from_images();
    Problem made(lp_solve_problem(p, options));
    EXPECT_EQ(lp_solve_problems_from_images() - images, c.from_image ? 1 : 0);
    if (alive) {
      EXPECT_EQ(std::memcmp(before.data(), alive.get(), sizeof(lprec)), 0) << "the problem alive was written over";
    }
    // Made either way, it is lp_solve's problem: the same solve as one
    // made by rows with lp_solve's own routines.
    StabilityOptions own = on;
    own.quick_scaling = false;
    Problem by_rows(lp_solve_problem_by_rows(p, own));
    const Solved a = solve_problem(made.get());
    const Solved b = solve_problem(by_rows.get());
    expect_same_solve(a, b);
    if (testing::Test::HasFatalFailure()) return;
  }
  // Made again with the defaults, the BLAS handle is set again.
  Problem(lp_solve_problem(p, on));
}

// What make_lp leaves in this thread's empty region when it makes a
// problem of a size the way the driver does (lp.cc), from an image of it
// or by make_lp, over the region's first `poisoned` bytes written over with
// `poison` beforehand: its bytes up to the top it leaves, that top and its
// count of blocks.  The problem is deleted again.
struct LeftInRegion {
  std::size_t top = 0;
  long blocks = 0;
  bool from_image = false;
  std::vector<unsigned char> bytes;
};
LeftInRegion left_in_region(int rows, int columns, bool imaged, std::size_t poisoned, unsigned char poison) {
  LeftInRegion left;
  const StabilityOptions options;
  const LpSolveInHand in_hand(lp_solve_switches(options));
  // (The region mapped, as before each problem the driver makes.)
  if (!lp_solve_heap_take_reserve() || !lp_solve_heap_empty_p()) {
    ADD_FAILURE() << "the region is not to be had, or not empty";
    return left;
  }
  std::memset(lp_solve_heap_base(), poison, poisoned);
  lp_solve_heap_problem_made();
  const long images = lp_solve_problems_from_images();
  lprec* lp = imaged ? lp_image_made_lp(rows, columns, options) : make_lp(rows, columns);
  left.from_image = lp_solve_problems_from_images() > images;
  left.top = lp_solve_heap_top();
  left.blocks = lp_solve_heap_blocks();
  const auto* base = reinterpret_cast<const unsigned char*>(lp_solve_heap_base());
  left.bytes.assign(base, base + left.top);
  if (lp) delete_lp(lp);
  lp_solve_heap_problem_deleted();
  if (!lp) ADD_FAILURE() << "make_lp gave no problem";
  return left;
}

// For each size the driver makes, the problem written back from its image
// over a region written over beforehand leaves what make_lp leaves: the
// same top and count of blocks, and every byte that make_lp writes (one it
// leaves alike over two different poisons) as make_lp writes it.  A span of
// the image not written back, or written elsewhere, leaves the poison.
TEST(LpImageSizes, EachSizeIsWrittenBackAsMakeLpLeavesIt) {
  if (!lp_solve_quick_routines_linked_p() || !lp_solve_heap_linked_p())
    GTEST_SKIP() << "lp_solve calls its own routines in this build";
  if (lp_solve_heap_watched_p()) GTEST_SKIP() << "the region is read whole, unwritten bytes included";
  // The first problem installs lp_solve's built-in BLAS routines, and the
  // next sets the handle that images need.
  for (int k = 0; k < 2; ++k) left_in_region(0, 0, true, 0, 0);
  // The filled sizes, and those a problem made by rows starts at, past them.
  std::vector<std::pair<int, int>> sizes;
  for (int rows = 0; rows <= lp_quick_filled_rows; ++rows)
    for (int columns = 0; columns <= 2 * lp_quick_filled_columns; columns += 2) sizes.push_back({rows, columns});
  for (int columns = 2 * lp_quick_filled_columns + 2; columns <= 256; columns += 2) sizes.push_back({0, columns});
  for (const auto& [rows, columns] : sizes) {
    SCOPED_TRACE(testing::Message() << "make_lp (" << rows << ", " << columns << ")");
    forget_lp_solve_problem_images();
    LeftInRegion fresh = left_in_region(rows, columns, false, 0, 0);
    const std::size_t top = fresh.top;
    int makes = 0;
    while (makes++ <= lp_solve_makes_before_image && !left_in_region(rows, columns, true, top, 0x5a).from_image) {
    }
    fresh = left_in_region(rows, columns, false, top, 0x5a);
    const LeftInRegion other = left_in_region(rows, columns, false, top, 0xa5);
    const LeftInRegion image = left_in_region(rows, columns, true, top, 0x5a);
    ASSERT_TRUE(image.from_image) << "the size was not imaged";
    ASSERT_EQ(fresh.top, top);
    ASSERT_EQ(other.top, top);
    ASSERT_EQ(image.top, top) << "the image leaves another top";
    ASSERT_EQ(image.blocks, fresh.blocks) << "the image leaves another count of blocks";
    for (std::size_t b = 0; b < top; ++b)
      if (fresh.bytes[b] == other.bytes[b] && image.bytes[b] != fresh.bytes[b])
        FAIL() << "byte " << b << " of the region is " << int(image.bytes[b]) << ", make_lp writes "
               << int(fresh.bytes[b]);
  }
  forget_lp_solve_problem_images();
}

// The images are among what a thread keeps for speed: counted with its
// kept blocks, and let go with them (as a server does before each
// request), after which a size is made by make_lp until it is imaged again.
TEST(LpImages, AreLetGoWithTheKeptBlocks) {
  if (!lp_solve_quick_routines_linked_p() || !lp_solve_heap_linked_p())
    GTEST_SKIP() << "lp_solve calls its own routines in this build";
  Presolved p;
  p.a = LpMatrix(2, 3);
  p.a.a = {1, -1, 2, -3, 0.25, 1};
  p.c = {1, 0, -1};
  caldrakit::release_kept_blocks();
  const std::size_t none = caldrakit::kept_block_bytes();
  for (int k = 0; k <= lp_solve_makes_before_image; ++k) Problem(lp_solve_problem(p, StabilityOptions{}));
  EXPECT_GT(caldrakit::kept_block_bytes(), none);
  long images = lp_solve_problems_from_images();
  Problem(lp_solve_problem(p, StabilityOptions{}));
  EXPECT_EQ(lp_solve_problems_from_images(), images + 1);
  caldrakit::release_kept_blocks();
  EXPECT_EQ(caldrakit::kept_block_bytes(), none);
  images = lp_solve_problems_from_images();
  for (int k = 0; k < lp_solve_makes_before_image; ++k) Problem(lp_solve_problem(p, StabilityOptions{}));
  EXPECT_EQ(lp_solve_problems_from_images(), images);
  Problem(lp_solve_problem(p, StabilityOptions{}));
  EXPECT_EQ(lp_solve_problems_from_images(), images + 1);
}

// A problem the driver made is deleted on the thread that made it: handed
// to delete_lp_solve_problem on another, while its maker is alive or
// after it has ended, from lp_solve's heap or the C library's, it is
// refused with an error before anything of it is touched (its blocks
// belong to its maker's heap, its record to its maker's table).
TEST(LpThreads, AProblemIsDeletedOnTheThreadThatMadeItOrRefused) {
  Presolved p;
  p.a = LpMatrix(3, 2);
  p.a.a = {1, -2, -1, 0.5, 0, 1};
  p.c = {1, 1};
  struct Case {
    const char* what;
    bool own_heap, maker_ends;
  };
  const Case cases[] = {
      {"its maker alive, lp_solve's heap", true, false},
      {"its maker alive, the C library's heap", false, false},
      {"its maker ended, lp_solve's heap", true, true},
      {"its maker ended, the C library's heap", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto delete_elsewhere = [&] {
      StabilityOptions options;
      options.own_heap = c.own_heap;
      std::promise<lprec*> made;
      std::promise<void> deleted;
      std::thread maker([&] {
        made.set_value(lp_solve_problem(p, options));
        if (!c.maker_ends) deleted.get_future().wait();
      });
      lprec* lp = made.get_future().get();
      if (c.maker_ends) maker.join();
      delete_lp_solve_problem(lp);
      deleted.set_value();
      if (maker.joinable()) maker.join();
    };
    EXPECT_EXIT(delete_elsewhere(), testing::ExitedWithCode(255), "deleted on another thread than the one that made it");
  }
  // On its own thread, beside problems made and deleted on another.
  Problem mine(lp_solve_problem(p, StabilityOptions{}));
  std::thread other([&] {
    for (int k = 0; k < 3; ++k) Problem(lp_solve_problem(p, StabilityOptions{}));
  });
  other.join();
  EXPECT_EQ(solve(mine.get()), OPTIMAL);
  mine.reset();
}

// A problem the thread that made it deletes as it ends, from a static of
// the thread's that outlives lp_solve's records of it, is its own.
TEST(LpThreads, AProblemDeletedAsItsThreadEndsIsItsThreads) {
  Presolved p;
  p.a = LpMatrix(2, 2);
  p.a.a = {1, -1, 0.5, 2};
  p.c = {1, 0};
  std::thread maker([&] {
    thread_local Problem held;  // (made first, so gone last)
    held.reset(lp_solve_problem(p, StabilityOptions{}));
  });
  maker.join();
  Problem mine(lp_solve_problem(p, StabilityOptions{}));
  EXPECT_EQ(solve(mine.get()), OPTIMAL);
}

// Threads whose options differ in the BLAS cut (one setting lp_solve's
// handle, one clearing it) and in the other switches, solving side by side,
// each answer as lp_solve's own on one thread.
TEST(LpThreads, ThreadsWhoseSwitchesDifferAnswerAsLpSolveDoes) {
  std::mt19937 rng(71);
  const std::vector<Presolved> programs = random_programs(rng, 40, 0);
  StabilityOptions stock;
  stock.own_heap = stock.quick_scaling = stock.blas_search_cut = false;
  std::vector<LpAnswer> expected;
  for (const Presolved& p : programs) expected.push_back(presolved_lp_answer(p, stock));
  StabilityOptions uncut;
  uncut.blas_search_cut = false;
  const StabilityOptions options[] = {StabilityOptions{}, uncut, StabilityOptions{}, stock};
  constexpr int kThreads = 4, kRounds = 20;
  std::vector<std::vector<LpAnswer>> answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (const Presolved& p : programs) answers[std::size_t(t)].push_back(presolved_lp_answer(p, options[t]));
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t k = 0; k < answers[std::size_t(t)].size(); ++k) {
      const LpAnswer& a = answers[std::size_t(t)][k];
      const LpAnswer& e = expected[k % programs.size()];
      ASSERT_EQ(a.consistent, e.consistent) << "thread " << t << ", program " << k % programs.size();
      ASSERT_EQ(a.gave_up, e.gave_up) << "thread " << t << ", program " << k % programs.size();
    }
}

// Two problems alive on one thread, made with different switches, each run
// with its own however their solves and deletions interleave: its blocks
// from lp_solve's heap or the C library's, its scaling the quick one or
// lp_solve's, lp_solve's clock stopped or running; and each solve ends as
// a stock solve of its program does.  Between solves, and once one is
// deleted, what lp_solve is handed without a problem follows the one
// alive; with none, the defaults.
TEST(LpSwitches, GoWithTheirProblems) {
  if (!lp_solve_quick_routines_linked_p() || !lp_solve_heap_linked_p())
    GTEST_SKIP() << "lp_solve calls its own routines in this build";
  std::mt19937 rng(67);
  const std::vector<Presolved> programs = random_programs(rng, 2, 2);
  StabilityOptions stock = StabilityOptions{};
  stock.own_heap = stock.quick_scaling = stock.blas_search_cut = false;
  // A problem solved again starts from where its last solve ended: each
  // program's first three solves.
  std::vector<std::vector<Solved>> expected;
  for (const Presolved& p : programs) {
    Problem lp(lp_solve_problem_by_rows(p, stock));
    expected.emplace_back();
    for (int k = 0; k < 3; ++k) expected.back().push_back(solve_problem(lp.get()));
  }
  // Of the problem made first and the one made second.
  struct Case {
    bool heap[2], quick[2];
    int deleted_first;
  };
  const Case cases[] = {
      {{true, false}, {true, false}, 0}, {{true, false}, {true, false}, 1},
      {{false, true}, {false, true}, 0}, {{false, true}, {false, true}, 1},
      {{true, false}, {false, true}, 0}, {{true, false}, {false, true}, 1},
      {{false, true}, {true, false}, 0}, {{false, true}, {true, false}, 1},
  };
  // A block asked for with no solve going on: from the region or not.
  auto block_from_region = [] {
    const long blocks = lp_solve_heap_blocks();
    void* block = lp_heap_malloc(64);
    const bool there = lp_solve_heap_blocks() == blocks + 1;
    lp_heap_free(block);
    return there;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "heap " << c.heap[0] << c.heap[1] << ", quick " << c.quick[0] << c.quick[1]
                                    << ", deleted first " << c.deleted_first);
    StabilityOptions options[2] = {StabilityOptions{}, StabilityOptions{}};
    Problem lp[2];
    for (int k = 0; k < 2; ++k) {
      options[k].own_heap = c.heap[k];
      options[k].quick_scaling = c.quick[k];
      lp[k].reset(lp_solve_problem(programs[std::size_t(k)], options[k]));
      ASSERT_TRUE(lp[k]);
    }
    int solves[2] = {0, 0};
    auto solved_as_made = [&](int k) {
      const bool first = solves[k] == 0;
      SCOPED_TRACE(testing::Message() << "problem " << k << ", solve " << solves[k]);
      const long blocks = lp_solve_heap_blocks();
      const std::size_t top = lp_solve_heap_top();
      const long quick = lp_quick_scalings(), declined = lp_quick_scalings_declined();
      const Solved s = solve_problem(lp[k].get());
      expect_same_solve(s, expected[std::size_t(k)][std::size_t(solves[k]++)]);
      if (c.heap[k]) {
        EXPECT_GT(lp_solve_heap_top(), top);
      } else {
        EXPECT_EQ(lp_solve_heap_blocks(), blocks);
        EXPECT_EQ(lp_solve_heap_top(), top);
      }
      EXPECT_EQ(lp[k]->timeend == 0, c.quick[k]);
      if (first) {
        EXPECT_EQ(lp_quick_scalings() - quick, c.quick[k] ? 1 : 0);
        EXPECT_EQ(lp_quick_scalings_declined() - declined, c.quick[k] ? 0 : 1);
      }
    };
    for (int round = 0; round < 2; ++round)
      for (int k = 0; k < 2; ++k) {
        solved_as_made(k);
        if (testing::Test::HasFatalFailure()) return;
      }
    // Between solves, the last made.
    EXPECT_EQ(block_from_region(), c.heap[1]);
    lp[c.deleted_first].reset();
    const int left = 1 - c.deleted_first;
    EXPECT_EQ(block_from_region(), c.heap[left]);
    solved_as_made(left);
    if (testing::Test::HasFatalFailure()) return;
    lp[left].reset();
    EXPECT_TRUE(block_from_region());
    EXPECT_EQ(lp_quick_switches_in_hand(), LpSolveSwitches{});
  }
}

// A routine lp_solve calls with its problem reads that problem's switches,
// in hand or not: a problem solved with lp_solve's solve alone, while one
// made after it with the other switch is alive (and in hand), is scaled
// as its own options say.
TEST(LpSwitches, ARoutineCalledWithItsProblemReadsTheProblemsOwn) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  Presolved p;
  p.a = LpMatrix(3, 2);
  p.a.a = {1, -2, -1, 0.5, 0, 1};
  p.c = {1, 1};
  for (bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick, then not" : "not quick, then quick");
    StabilityOptions first = StabilityOptions{}, second = first;
    first.quick_scaling = quick;
    second.quick_scaling = !quick;
    Problem a(lp_solve_problem(p, first)), b(lp_solve_problem(p, second));
    EXPECT_EQ(lp_quick_switches_of(a.get()), lp_solve_switches(first));
    EXPECT_EQ(lp_quick_switches_of(b.get()), lp_solve_switches(second));
    EXPECT_EQ(lp_quick_switches_in_hand(), lp_solve_switches(second));
    const long scaled = lp_quick_scalings(), declined = lp_quick_scalings_declined();
    solve(a.get());
    EXPECT_EQ(lp_quick_scalings() - scaled, quick ? 1 : 0);
    EXPECT_EQ(lp_quick_scalings_declined() - declined, quick ? 0 : 1);
  }
}

}  // namespace
}  // namespace marlib::test
