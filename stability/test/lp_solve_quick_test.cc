// The quick scaling against lp_solve's own routine: the same numbers, bit
// for bit, on the problems the stability test makes and on edge cases; and
// whole solves alike with it and without.
#include "stability/lp_solve/quick.h"

#include <gtest/gtest.h>

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_matrix.h>
#include <lpsolve/lp_scale.h>
#include <lpsolve/lp_utils.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "stability/lp.h"
#include "stability/lp_stored.h"
#include "stability/rows.h"
#include "stability/test/random_scenes.h"

// lp_solve's handle of its external BLAS library (myblas.c).
extern "C" void* hBLAS;

// lp_solve's header declares this one outside its C-linkage block.
extern "C" void lp_solve_varmap_lock(lprec* lp) __asm__("varmap_lock");

namespace marlib::test {
namespace {

struct Deleter {
  void operator()(lprec* lp) const { delete_lp_solve_problem(lp); }
};
using Problem = std::unique_ptr<lprec, Deleter>;

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Bit for bit, NaNs included.
void expect_same_doubles(const double* a, const double* b, int count, const char* what) {
  if (count <= 0) return;
  ASSERT_TRUE(a && b) << what;
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(bits(a[i]), bits(b[i])) << what << "[" << i << "]: " << std::hexfloat << a[i] << " vs " << b[i];
}

// What the scaling leaves in a problem.
void expect_scaled_alike(lprec* a, lprec* b) {
  ASSERT_EQ(a->scaling_used, b->scaling_used);
  ASSERT_EQ(a->columns_scaled, b->columns_scaled);
  ASSERT_EQ(a->scalemode, b->scalemode);
  ASSERT_EQ(a->spx_action, b->spx_action);
  ASSERT_EQ(a->scalars == nullptr, b->scalars == nullptr);
  if (a->scalars) expect_same_doubles(a->scalars, b->scalars, a->sum + 1, "scalars");
  expect_same_doubles(a->orig_obj, b->orig_obj, a->columns + 1, "objective");
  expect_same_doubles(a->orig_rhs, b->orig_rhs, a->rows + 1, "rhs");
  expect_same_doubles(a->orig_upbo, b->orig_upbo, a->sum + 1, "upper bounds");
  expect_same_doubles(a->orig_lowbo, b->orig_lowbo, a->sum + 1, "lower bounds");
  const int nz = a->matA->col_end[a->columns];
  ASSERT_EQ(nz, b->matA->col_end[b->columns]);
  expect_same_doubles(a->matA->col_mat_value, b->matA->col_mat_value, nz, "matrix");
  ASSERT_EQ(bits(a->matA->infnorm), bits(b->matA->infnorm));
  ASSERT_EQ(bits(a->matA->dynrange), bits(b->matA->dynrange));
  expect_same_doubles(a->matA->colmax, b->matA->colmax, a->columns + 1, "column maxima");
  expect_same_doubles(a->matA->rowmax, b->matA->rowmax, a->rows + 1, "row maxima");
}

// A problem as presolve has it when it scales it: its map of variables
// fixed and its matrix indexed by row.
Problem ready_to_scale(const Presolved& p, const StabilityOptions& options = StabilityOptions{}) {
  Problem lp(lp_solve_problem(p, options));
  if (!lp->varmap_locked) lp_solve_varmap_lock(lp.get());
  mat_validate(lp->matA);
  return lp;
}

// A problem of these columns as they are (not split into v+ and v-).
Problem ready_to_scale(const std::vector<std::vector<double>>& rows, const std::vector<double>& c) {
  const int n = int(c.size());
  Problem lp(make_lp(0, n));
  set_verbose(lp.get(), NEUTRAL);
  std::vector<int> columns;
  for (int j = 1; j <= n; ++j) columns.push_back(j);
  std::vector<double> v = c;
  EXPECT_TRUE(set_obj_fnex(lp.get(), n, v.data(), columns.data()));
  set_add_rowmode(lp.get(), TRUE);
  for (const auto& row : rows) {
    v = row;
    EXPECT_TRUE(add_constraintex(lp.get(), n, v.data(), columns.data(), LE, 0.0));
  }
  set_add_rowmode(lp.get(), FALSE);
  set_maxim(lp.get());
  lp_solve_varmap_lock(lp.get());
  mat_validate(lp->matA);
  return lp;
}

// Two problems made alike; one scaled by lp_solve, the other by the quick
// routine, which must take it (not hand it on).
template <typename Make>
void expect_scaling_as_lp_solve_scales(Make make) {
  Problem own = make(), quick = make();
  const long taken = lp_quick_scalings();
  const double own_metric = auto_scale(own.get());
  const double quick_metric = lp_quick_auto_scale(quick.get());
  ASSERT_EQ(lp_quick_scalings(), taken + 1) << "the quick scaling handed the problem on";
  ASSERT_EQ(bits(own_metric), bits(quick_metric)) << own_metric << " vs " << quick_metric;
  expect_scaled_alike(own.get(), quick.get());
}

void expect_scaling_as_lp_solve_scales(const Presolved& p) {
  expect_scaling_as_lp_solve_scales([&] { return ready_to_scale(p); });
}

Presolved program(const std::vector<std::vector<double>>& rows, std::vector<double> c) {
  Presolved p;
  p.a = LpMatrix::from_rows(rows, int(c.size()));
  p.c = std::move(c);
  return p;
}

TEST(LpSolveQuick, ScalesTheEdgeCasesAsLpSolveDoes) {
  const double third = 1.0 / 3.0;
  struct Case {
    const char* name;
    Presolved p;
  } cases[] = {
      // Every entry of magnitude 1: no pass moves the scale, which lp_solve
      // then drops altogether.
      {"unit entries", program({{1, -1}, {-1, 1}, {1, 1}}, {1, -1})},
      {"one row, one column", program({{2.5}}, {-4})},
      {"an objective of zeros", program({{1, 2}, {3, -4}}, {0, 0})},
      // Factors beyond [1e-10, 1e10] are bounded.
      {"a range of 1e30", program({{1e15, 1e-15}, {-1e-15, 1e15}}, {1e-15, 1})},
      {"residues of a cancellation", program({{1, 3e-13, -2}, {1e-11, -1, 0.5}}, {third, 0, 2e-12})},
      {"an empty row", program({{0, 0}, {1, -2}}, {1, 1})},
      {"thirds and sevenths", program({{third, 1.0 / 7, -2 * third}, {-1.0 / 7, 5, third}}, {1, third, 0.25})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_scaling_as_lp_solve_scales(c.p);
  }
  // Problems whose second half of columns is not minus the first: an odd
  // number of columns, halves that differ in one entry by one unit in the
  // last place, in one objective entry, or in where an entry is.
  const double a = 1.0 / 3.0, b = 7.5, ulp = std::nextafter(b, 9.0);
  struct Made {
    const char* name;
    std::vector<std::vector<double>> rows;
    std::vector<double> c;
  } made[] = {
      {"three columns", {{1, 2, 3}, {-4, 0.5, 6}}, {1, 0, -1}},
      {"a twin's entry one unit off", {{a, b, -a, -ulp}, {2, 0, -2, 0}}, {1, 1, -1, -1}},
      {"a twin's entry of another size", {{a, b, -a, -30 * b}, {2, 0, -2, 0}}, {1, 1, -1, -1}},
      {"a twin's objective entry", {{a, b, -a, -b}, {2, 0, -2, 0}}, {1, 1, -1, -2}},
      {"a twin's entry in another row", {{a, b, -a, 0}, {2, 0, -2, -b}}, {1, 1, -1, -1}},
      {"mirrored by hand", {{a, b, -a, -b}, {2, 0, -2, 0}, {0, 1e-3, 0, -1e-3}}, {1, 1e4, -1, -1e4}},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    expect_scaling_as_lp_solve_scales([&] { return ready_to_scale(m.rows, m.c); });
  }
}

// The programs of random piles, near-parallel joints among them.
std::vector<Presolved> pile_programs(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Presolved> out;
  while (int(out.size()) < count) {
    RandomScene s = random_pile(rng, 2 + int(out.size()) % 7, 1.5);
    StabilityProgram sp = polygon_stability_program(s.frame, s.contacts, random_model(rng, s, 0.3), StabilityOptions{});
    Presolved p = presolve(sp.a, sp.b, sp.c);
    if (p.a.rows > 0 && p.a.cols > 0) out.push_back(std::move(p));
  }
  return out;
}

TEST(LpSolveQuick, ScalesTheStabilityProgramsAsLpSolveDoes) {
  for (const Presolved& p : pile_programs(600, 7)) {
    SCOPED_TRACE(testing::Message() << "rows " << p.a.rows << ", columns " << p.a.cols);
    expect_scaling_as_lp_solve_scales(p);
    if (testing::Test::HasFatalFailure()) return;
  }
  // Random dense programs over ten orders of magnitude, both signs.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> exponent(-5, 5), unit(0, 1);
  for (int k = 0; k < 300; ++k) {
    const int rows = 1 + k % 9, cols = 1 + k % 6;
    std::vector<std::vector<double>> a(std::size_t(rows), std::vector<double>(std::size_t(cols), 0.0));
    std::vector<double> c(std::size_t(cols), 0.0);
    auto entry = [&] { return unit(rng) < 0.2 ? 0.0 : (unit(rng) < 0.5 ? -1 : 1) * std::pow(10.0, exponent(rng)); };
    for (auto& row : a)
      for (double& x : row) x = entry();
    for (double& x : c) x = entry();
    SCOPED_TRACE(k);
    expect_scaling_as_lp_solve_scales(program(a, c));
    // The same numbers as columns of their own.
    expect_scaling_as_lp_solve_scales([&] { return ready_to_scale(a, c); });
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The problems lp_solve_problem makes say that their columns come in
// mirrored twins, and as lp_solve stores them they are: the second half of
// the columns minus the first, entry for entry (bit for bit, the matrix
// holding no zeros), objective included.  A
// problem made otherwise says nothing of the kind.
TEST(LpSolveQuick, TheProblemsThatSayTheyAreMirroredAre) {
  for (const Presolved& p : pile_programs(300, 9)) {
    Problem lp(lp_solve_problem(p, StabilityOptions{}));
    ASSERT_TRUE(lp_quick_mirrored_p(lp.get()));
    const int half = lp->columns / 2;
    ASSERT_EQ(lp->columns, 2 * half);
    const MATrec* mat = lp->matA;
    const int* end = mat->col_end;
    for (int k = 1; k <= half; ++k) {
      // A zero and its twin may differ in sign, which the scaling never reads.
      ASSERT_TRUE(lp->orig_obj[half + k] == -lp->orig_obj[k]) << "objective of column " << k;
      const int at = end[k - 1], length = end[k] - at, twin = end[half + k - 1];
      ASSERT_EQ(end[half + k] - twin, length) << "column " << k;
      for (int i = 0; i < length; ++i) {
        ASSERT_EQ(mat->col_mat_rownr[twin + i], mat->col_mat_rownr[at + i]) << "column " << k;
        ASSERT_EQ(bits(mat->col_mat_value[twin + i]), bits(-mat->col_mat_value[at + i])) << "column " << k;
      }
    }
  }
  EXPECT_FALSE(lp_quick_mirrored_p(ready_to_scale({{1, 2, -1, -2}}, {1, 1, -1, -1}).get()));
}

// The mark is the problem's alone: a problem deleted with lp_solve's
// delete_lp, without the driver, leaves none on the next made where it
// was (on lp_solve's own heap, at the same address), nor does one deleted
// by the driver; a problem that said nothing is not mirrored.
TEST(LpSolveQuick, AMirroredMarkGoesWithItsProblem) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  lprec* first = make_lp(0, 4);
  ASSERT_NE(first, nullptr);
  lp_quick_say_mirrored(first);
  ASSERT_TRUE(lp_quick_mirrored_p(first));
  delete_lp(first);
  lprec* again = make_lp(0, 4);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again, first) << "made elsewhere: the test shows nothing";
  EXPECT_FALSE(lp_quick_mirrored_p(again));
  lp_quick_say_mirrored(again);
  delete_lp_solve_problem(again);
  lprec* third = make_lp(0, 4);
  EXPECT_FALSE(lp_quick_mirrored_p(third));
  delete_lp(third);
}

// The quick rounding gives lp_solve's roundToPrecision's result, bit for
// bit: on the edges of each of its cases (zeros, subnormals, integers and
// near-integers, 2^52 and beyond, the largest doubles, infinities and
// NaNs), on random bit patterns, on values a few units from an integer or
// from a multiple of the precision, and on values of every magnitude with
// many digits, at lp_solve's epsilon and at other precisions (odd ones
// included: zero, negative, subnormal, infinite, NaN).
TEST(LpSolveQuick, RoundsAsLpSolveRounds) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN(),
               tiny = std::numeric_limits<double>::denorm_min(), least = std::numeric_limits<double>::min(),
               most = std::numeric_limits<double>::max();
  const double precisions[] = {lp_solve_epsilon(), 1e-12, 1e-11, 5e-13, 1e-9, 1e-6, 0.1, 0.5, 1, 3, 1e10,
                               1e-300, tiny, least, 0.0, -0.0, -1e-12, inf, -inf, nan, most};
  long compared = 0;
  auto expect_same = [&](double value, double precision) {
    const double own = roundToPrecision(value, precision), quick = lp_quick_round_to_precision(value, precision);
    ++compared;
    if (bits(own) != bits(quick))
      ADD_FAILURE() << std::hexfloat << "roundToPrecision(" << value << ", " << precision << ") is " << own
                    << ", the quick rounding gives " << quick;
    return bits(own) == bits(quick);
  };
  std::vector<double> edges = {0.0, tiny, 2 * tiny, least, std::nextafter(least, 0.0), most, std::nextafter(most, 0.0),
                               inf, nan, 0x1p52, std::nextafter(0x1p52, 0.0), 0x1p52 + 1, 0x1p52 - 0.5, 0x1p53,
                               0x1p63, std::nextafter(0x1p63, 0.0), 0x1p64, 0.5, std::nextafter(0.5, 0.0),
                               std::nextafter(0.5, 1.0), 1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0), 2.0,
                               1.0 / 3, 2.0 / 3, 0.1, 1e-12, std::nextafter(1e-12, 0.0), std::nextafter(1e-12, 1.0),
                               1e-13, 1e-11, 1 - 1e-12, 1 - 1e-13, 1 + 1e-12, 1 + 1e-13, 7 - 5e-13, 7 + 5e-13,
                               123456.5, 4503599627370495.5, 1e15 + 0.25, 1e300, 1e-300};
  for (double precision : precisions)
    for (double e : edges)
      for (double v : {e, -e}) expect_same(v, precision);
  if (HasFailure()) return;

  std::mt19937_64 rng(20261217);
  std::uniform_int_distribution<std::uint64_t> pattern;
  std::uniform_real_distribution<double> unit(0, 1), magnitude(-16, 20);
  auto random_bits = [&] {
    const std::uint64_t b = pattern(rng);
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  };
  auto sign = [&](double v) { return unit(rng) < 0.5 ? -v : v; };
  for (double precision : precisions) {
    for (int k = 0; k < 200000; ++k) {
      // Any double; an integer, or a multiple of the precision, give or
      // take a few units in the last place or a fraction of the precision;
      // any magnitude.
      const double whole = std::floor(std::pow(10.0, unit(rng) * 16)), multiple = std::floor(unit(rng) * 2e12) * 1e-12;
      const double nearby[] = {
          random_bits(),
          sign(whole),
          sign(std::nextafter(whole, inf)),
          sign(std::nextafter(whole, 0.0)),
          sign(whole + (unit(rng) - 0.5) * 4e-12),
          sign(whole + (unit(rng) - 0.5) * std::fabs(precision)),
          sign(multiple),
          sign(std::nextafter(multiple, inf)),
          sign(multiple + (unit(rng) - 0.5) * 1e-12),
          sign(std::pow(10.0, magnitude(rng))),
          sign(std::pow(2.0, std::floor(unit(rng) * 2200 - 1100)) * (1 + unit(rng))),
      };
      for (double v : nearby)
        if (!expect_same(v, precision)) return;
    }
  }
  EXPECT_GT(compared, 40000000);
}

// Problems of another kind go to lp_solve's routine, and come out as it
// makes them.
TEST(LpSolveQuick, HandsOtherScalingModesAndIntegerColumnsToLpSolve) {
  const Presolved p = program({{1, 2}, {-3, 0.5}}, {1, 1});
  struct Case {
    const char* name;
    void (*change)(lprec*);
  } cases[] = {
      {"geometric with dynamic update", [](lprec* lp) { set_scaling(lp, SCALE_GEOMETRIC + SCALE_DYNUPDATE); }},
      {"logarithmic mean", [](lprec* lp) { set_scaling(lp, SCALE_MEAN + SCALE_LOGARITHMIC); }},
      {"Curtis-Reid", [](lprec* lp) { set_scaling(lp, SCALE_CURTISREID); }},
      {"an integer column", [](lprec* lp) { set_int(lp, 1, TRUE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem own = ready_to_scale(p), quick = ready_to_scale(p);
    c.change(own.get());
    c.change(quick.get());
    const long declined = lp_quick_scalings_declined();
    const double own_metric = auto_scale(own.get());
    const double quick_metric = lp_quick_auto_scale(quick.get());
    EXPECT_EQ(lp_quick_scalings_declined(), declined + 1);
    EXPECT_EQ(bits(own_metric), bits(quick_metric));
    expect_scaled_alike(own.get(), quick.get());
  }
}

struct Solved {
  int status;
  double objective;
  long long iterations;
  std::vector<double> variables;
  std::string printed;
  bool operator==(const Solved& o) const {
    return status == o.status && bits(objective) == bits(o.objective) && iterations == o.iterations &&
           printed == o.printed && variables.size() == o.variables.size() &&
           (variables.empty() ||
            std::memcmp(variables.data(), o.variables.data(), variables.size() * sizeof(double)) == 0);
  }
};

// Past the stability test's iteration bound the solve stops, as there (a
// few of these programs make lp_solve cycle).
int __WINAPI stop_past_the_bound(lprec* lp, void* handle) {
  return get_total_iter(lp) > *static_cast<long*>(handle) ? TRUE : FALSE;
}

Solved solve_whole(const Presolved& p, bool quick) {
  StabilityOptions options;
  options.quick_scaling = quick;
  Problem lp(lp_solve_problem(p, options));
  long bound = lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()), StabilityOptions{});
  put_abortfunc(lp.get(), stop_past_the_bound, &bound);
  testing::internal::CaptureStdout();
  Solved s;
  s.status = solve(lp.get());
  std::fflush(stdout);
  s.printed = testing::internal::GetCapturedStdout();
  s.objective = get_objective(lp.get());
  s.iterations = get_total_iter(lp.get());
  // What lp_solve reports of the variables after any other ending is left
  // over from before.
  if (s.status == OPTIMAL) {
    s.variables.resize(std::size_t(get_Ncolumns(lp.get())));
    get_variables(lp.get(), s.variables.data());
  }
  return s;
}

// What lp_solve's mat_computemax leaves, bit for bit.
void expect_same_maxima(const lprec* a, const lprec* b) {
  ASSERT_EQ(bits(a->matA->infnorm), bits(b->matA->infnorm));
  ASSERT_EQ(bits(a->matA->dynrange), bits(b->matA->dynrange));
  expect_same_doubles(a->matA->colmax, b->matA->colmax, a->columns + 1, "column maxima");
  expect_same_doubles(a->matA->rowmax, b->matA->rowmax, a->rows + 1, "row maxima");
}

// Presolve's checks of the matrix: lp_quick_mat_computemax leaves the
// maxima lp_solve's leaves, on the mirrored problems it takes, on those it
// hands on (columns of their own, scaled already) and with the quick
// routines off; lp_quick_mat_checkcounts returns what lp_solve's returns,
// when presolve asks it to count for nothing and when it counts for its
// reports.
TEST(LpSolveQuick, ChecksTheMatrixAsLpSolveDoes) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  bool on = true;
  // The problem checked made with the quick routines on or off, and, made
  // by hand, checked with them so in hand.
  auto expect_maxima_as_lp_solve_leaves = [&on](auto make) {
    StabilityOptions options = StabilityOptions{};
    options.quick_scaling = on;
    Problem own = make(StabilityOptions{}), quick = make(options);
    ASSERT_TRUE(mat_computemax(own->matA));
    {
      const LpSolveInHand in_hand(lp_solve_switches(options));
      ASSERT_TRUE(lp_quick_mat_computemax(quick->matA));
    }
    expect_same_maxima(own.get(), quick.get());
  };
  std::vector<Presolved> programs = pile_programs(600, 31);
  // Entries of ten orders of magnitude, tiny ones among them.
  std::mt19937 rng(32);
  std::uniform_real_distribution<double> exponent(-14, 8), unit(0, 1);
  for (int k = 0; k < 200; ++k) {
    const int rows = 1 + k % 11, cols = 1 + k % 7;
    std::vector<std::vector<double>> a(std::size_t(rows), std::vector<double>(std::size_t(cols), 0.0));
    std::vector<double> c(std::size_t(cols), 1.0);
    for (auto& row : a)
      for (double& x : row) x = unit(rng) < 0.3 ? 0.0 : (unit(rng) < 0.5 ? -1 : 1) * std::pow(10.0, exponent(rng));
    programs.push_back(program(a, c));
  }
  for (bool quick : {true, false})
    for (const Presolved& p : programs) {
      on = quick;
      SCOPED_TRACE(testing::Message() << "rows " << p.a.rows << ", columns " << p.a.cols << (on ? "" : ", off"));
      expect_maxima_as_lp_solve_leaves([&](const StabilityOptions& options) { return ready_to_scale(p, options); });
      // Scaled by lp_solve first.
      expect_maxima_as_lp_solve_leaves([&](const StabilityOptions& options) {
        Problem lp = ready_to_scale(p, options);
        auto_scale(lp.get());
        return lp;
      });
      if (testing::Test::HasFatalFailure()) return;
    }
  expect_maxima_as_lp_solve_leaves(
      [](const StabilityOptions&) { return ready_to_scale({{1, 2, -1, -2}, {0, 3, 0, -3}}, {1, 1, -1, -1}); });

  for (const Presolved& p : pile_programs(20, 33)) {
    Problem lp = ready_to_scale(p);
    EXPECT_EQ(lp_quick_mat_checkcounts(lp->matA, nullptr, nullptr, TRUE),
              mat_checkcounts(lp->matA, nullptr, nullptr, TRUE));
  }
  // A presolve that is on, reporting in full, counts the empty rows and
  // unused columns: lp_solve's routine does.
  Problem lp = ready_to_scale({{1, 0, 0}, {0, 0, 0}, {2, 3, 0}}, {1, 1, 0});
  set_presolve(lp.get(), PRESOLVE_ROWS, get_presolveloops(lp.get()));
  set_verbose(lp.get(), FULL);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int own = mat_checkcounts(lp->matA, nullptr, nullptr, TRUE);
  const int quick = lp_quick_mat_checkcounts(lp->matA, nullptr, nullptr, TRUE);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_GT(own, 0);
  EXPECT_EQ(quick, own);
}

// lp_solve with the quick scaling gives the same status, objective,
// iteration count and solution, bit for bit, as without them, and gives up
// on the same programs.
TEST(LpSolveQuick, LpSolveSolvesAndGivesUpAlikeWithThemAndWithout) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  const long taken = lp_quick_scalings();
  long gave_up = 0;
  for (const Presolved& p : pile_programs(1500, 5)) {
    Solved with = solve_whole(p, true), without = solve_whole(p, false);
    ASSERT_TRUE(with == without) << "rows " << p.a.rows << ", columns " << p.a.cols << ": status " << with.status
                                 << " vs " << without.status << ", iterations " << with.iterations << " vs "
                                 << without.iterations << ", objective " << with.objective << " vs " << without.objective
                                 << ", printed [" << with.printed << "] vs [" << without.printed << "]";
    gave_up += with.status == NUMFAILURE;
  }
  EXPECT_GT(lp_quick_scalings(), taken);
  EXPECT_GT(gave_up, 0);
}

// The check mode solves every program it puts to lp_solve again with
// lp_solve's own routines, and the routed solves end as those do.
std::vector<std::string> routing_disagreements;

TEST(LpSolveQuick, TheCheckModeFindsTheRoutedSolvesAsLpSolvesOwn) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  StabilityOptions options;
  options.check_shortcuts = true;
  options.check_failed = [](const std::string& what) { routing_disagreements.push_back(what); };
  routing_disagreements.clear();
  const long checked = lp_checked_routed_solves(), solved = lp_solve_calls();
  testing::internal::CaptureStdout();
  for (const Presolved& p : pile_programs(800, 13)) presolved_lp_answer(p, options);
  testing::internal::GetCapturedStdout();
  const long solves = lp_solve_calls() - solved;
  EXPECT_GT(solves, 700);
  EXPECT_EQ(lp_checked_routed_solves() - checked, solves);
  EXPECT_TRUE(routing_disagreements.empty()) << routing_disagreements.front();
  // Nothing is routed to check with both routings off.
  options.own_heap = options.quick_scaling = false;
  const long before = lp_checked_routed_solves();
  testing::internal::CaptureStdout();
  for (const Presolved& p : pile_programs(20, 14)) presolved_lp_answer(p, options);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lp_checked_routed_solves(), before);
}

// With the quick routines on, lp_solve's clock reads 0, its powers are the
// C library's, and the program's
// own handle stays in hBLAS from one problem to the next (so no problem
// opens it again or looks for a library); with them off, lp_solve's clock
// runs and its delete_lp clears the handle, as without the routing; and the
// solves end alike either way (above).
TEST(LpSolveQuick, TheClockThePowersAndTheBlasHandleAreLpSolves) {
  if (!lp_solve_quick_routines_linked_p()) GTEST_SKIP() << "lp_solve calls its own routines in this build";
  EXPECT_EQ(lp_quick_time_now(), 0.0);
  {
    const LpSolveInHand off(LpSolveSwitches{.quick_routines = false});
    const double t0 = lp_quick_time_now();
    EXPECT_GT(t0, 0.0);
    EXPECT_GE(lp_quick_time_now(), t0);
  }
  EXPECT_EQ(lp_quick_time_now(), 0.0);
  // The remembered powers are the C library's, met again or not, whatever
  // shares their place.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::pair<double, double>> arguments;
  for (int k = 0; k < 3000; ++k) arguments.push_back({k % 3 ? 1.5 : 10.0 * unit(rng), unit(rng) * (k % 5 ? 1 : 40)});
  for (int round = 0; round < 2; ++round)
    for (auto [x, y] : arguments)
      for (int again = 0; again < 2; ++again)
        ASSERT_EQ(bits(lp_quick_pow(x, y)), bits(std::pow(x, y))) << x << "^" << y;

  StabilityOptions options;
  const std::vector<Presolved> programs = pile_programs(40, 21);
  auto solve_all = [&] {
    testing::internal::CaptureStdout();
    for (const Presolved& p : programs) {
      std::unique_ptr<lprec, Deleter> lp(lp_solve_problem(p, options));
      solve(lp.get());
    }
    testing::internal::GetCapturedStdout();
  };
  solve_all();
  void* const own = hBLAS;
  ASSERT_NE(own, nullptr);
  solve_all();
  EXPECT_EQ(hBLAS, own);
  options.quick_scaling = false;
  solve_all();
  EXPECT_EQ(hBLAS, nullptr);
  options.quick_scaling = true;
  solve_all();
  EXPECT_EQ(hBLAS, own);
}

}  // namespace
}  // namespace marlib::test
