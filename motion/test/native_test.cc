// The native support routines: exits, warnings and trace, allocation, the
// arrays, and the numeric routines.
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "motion/arrays.h"
#include "motion/native.h"
#include "motion/native_math.h"
#include "motion/test/test_util.h"

namespace motiontest {
namespace {

using namespace marlib::native;

// Calls the native support routines directly, without handles or library values. Routines that
// stop the process are run as death tests, which check both the exit status and the text on
// standard error. Trace channels and version printing are state of the whole process, so a test
// that turns one on in the main process turns it off again before it ends. Many numeric checks ask
// for exact equality, because the order of operations and the special cases are part of what is
// being held fixed.
constexpr double kPi = 3.141592653589793;
// Its negative is the logarithm of probability 0 in the tests of logarithmic values.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs f with standard error captured; returns what it wrote.
template <class F>
std::string stderr_of(F f) {
  // Google Test allows one capture of standard error at a time, so calls of stderr_of must not be
  // nested.
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// Exits, warnings and trace.

TEST(NativePanicDeathTest, FormatsIntoOneLineWithStatusOne) {
  EXPECT_EXIT(panic("no such %s: %d", "state", 12), testing::ExitedWithCode(1),
              exact_text("panic: no such state: 12\n"));
  // A format that ends in a newline leaves an empty line after the message.
  EXPECT_EXIT(panic("factor = %g\n", 2.0), testing::ExitedWithCode(1), exact_text("panic: factor = 2\n\n"));
  // Messages are cut at 1023 characters.
  std::string long_text(2000, 'x');
  EXPECT_EXIT(panic("%s", long_text.c_str()), testing::ExitedWithCode(1),
              exact_text("panic: " + std::string(1023, 'x') + "\n"));
}

TEST(NativeWarnings, WarningLineAndTraceChannels) {
  // reportWarn adds the prefix and a newline of its own, which is why a message that already ends
  // in one is followed by an empty line.
  EXPECT_EQ(stderr_of([] { reportWarn("B sum %s: %d", "off", 3); }), "WARNING: B sum off: 3\n");
  EXPECT_EQ(stderr_of([] { reportWarn("ends in a newline\n"); }), "WARNING: ends in a newline\n\n");

  // The channel starts off, and a trace on it then writes nothing at all.
  EXPECT_FALSE(trace_on(7));
  EXPECT_EQ(stderr_of([] { trace(7, "seen %d\n", 1); }), "");
  set_trace(7, 1);
  // Trace text goes out exactly as formatted, with no prefix and no added newline.
  EXPECT_EQ(stderr_of([] { trace(7, "seen %d", 2); }), "seen 2");
  set_trace(7, 0);
  EXPECT_EQ(stderr_of([] { trace(7, "seen %d", 3); }), "");

  set_trace(24, 1);  // the last channel
  EXPECT_TRUE(trace_on(24));
  set_trace(24, 0);

  // The version line stays silent until version printing has been switched on.
  EXPECT_EQ(stderr_of([] { print_version("1.2", "today", "hmm"); }), "");
  set_version_printing(1);
  EXPECT_EQ(stderr_of([] { print_version("1.2", "today", "hmm"); }), "hmm: Version 1.2  Last Edit Date today\n");
  set_version_printing(0);
}

TEST(NativeWarningsDeathTest, TraceChannelOutOfRange) {
  // The nearest values on either side of the valid channels 0 to 24.
  for (int channel : {25, -1})
    EXPECT_EXIT(set_trace(channel, 1), testing::ExitedWithCode(1), exact_text("panic: set_trace: Index out of range\n"));
}

// ---------------------------------------------------------------------------
// Allocation.

TEST(NativeAllocation, MyMallocCountsAndTraces) {
  // The total counts bytes handed out and is not lowered by std::free: the block is released
  // inside the lambda, yet the total is still 16 higher afterwards.
  long long before = allocation_total();
  set_trace(1, 1);
  std::string log = stderr_of([] { std::free(my_malloc(16)); });
  set_trace(1, 0);
  EXPECT_EQ(allocation_total(), before + 16);
  // The text is searched, not compared whole, because the log line begins with the place of the
  // call. The next check looks for this file's name there.
  EXPECT_NE(log.find(") Allocating 16 bytes, " + std::to_string(before + 16) + " total\n"), std::string::npos) << log;
  EXPECT_NE(log.find("native_test.cc("), std::string::npos) << log;
}

TEST(NativeAllocationDeathTest, FailuresNameTheCaller) {
  // my_malloc 0 stops before anything is counted (or logged).
  EXPECT_EXIT(
      {
        set_trace(1, 1);
        (void)my_malloc(0);
      },
      testing::ExitedWithCode(1), "^panic: [^\n]*native_test\\.cc\\([0-9]+\\) Call to malloc with 0 arg\n$");
  // 2^62 bytes is more than a 64-bit machine can address, so the allocation fails whatever memory
  // is installed.
  EXPECT_EXIT((void)_safe_malloc(std::size_t(1) << 62), testing::ExitedWithCode(1),
              "native_test\\.cc\\([0-9]+\\): memory allocation failure\\. 4611686018427387904 bytes\n$");
  // The bounds are inclusive, so this asks for 2^31 rows of 2^31 columns. At 8 bytes an element
  // that is 2^65 bytes, which does not fit a 64-bit size.
  EXPECT_EXIT((void)offset_matrix(0, INT_MAX, 0, INT_MAX), testing::ExitedWithCode(1),
              "^panic: .*native_test\\.cc\\([0-9]+\\): allocation failure 1 in matrix\\(\\)\n$");
  // With 2^28 columns the elements come to 2^62 bytes. That fits a 64-bit size but cannot be
  // supplied, and it gives the second message.
  EXPECT_EXIT((void)offset_matrix(0, INT_MAX, 0, (1 << 28) - 1), testing::ExitedWithCode(1),
              "^panic: .*native_test\\.cc\\([0-9]+\\): allocation failure 2 in matrix\\(\\)\n$");
  EXPECT_EXIT((void)matrix2d(INT_MAX, INT_MAX), testing::ExitedWithCode(1),
              "^panic: matrix2d: out of memory, line = [0-9]+, file = .*native_test\\.cc\n$");
  // The message names one dimension and an element type. Here it is the innermost length, 7, while
  // the four-dimensional case below reports the outermost count, 5.
  EXPECT_EXIT((void)matrix3d(INT_MAX, INT_MAX, 7), testing::ExitedWithCode(1),
              "^panic: .*native_test\\.cc\\([0-9]+\\) Matrix allocation failure 7\\*\\(Real\\)\n$");
  EXPECT_EXIT((void)matrix4d(5, INT_MAX, INT_MAX, 2), testing::ExitedWithCode(1),
              "^panic: .*native_test\\.cc\\([0-9]+\\) Matrix allocation failure 5\\*\\(Real \\*\\*\\*\\)\n$");
}

// ---------------------------------------------------------------------------
// Arrays.

TEST(NativeArrays, StorageStartsUnsetAndAccessIsChecked) {
  // Rows come first, then columns. Fresh entries are NaN, so a value that was never set shows up
  // in later results instead of passing as 0.
  auto m = allocRMat(3, 4);
  EXPECT_EQ(m->y, 3);
  EXPECT_EQ(m->x, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isnan(rmat_get(*m, i, j)));
  rmat_set(*m, 2, 3, 7.5);
  EXPECT_EQ(rmat_get(*m, 2, 3), 7.5);
  // A row can be read as a run of consecutive elements, and sees what was written through the
  // checked setter.
  EXPECT_EQ(m->row(2)[3], 7.5);

  auto v = allocRVec(2);
  EXPECT_TRUE(std::isnan((*v)[0]) && std::isnan((*v)[1]));
  auto cube = allocRMat3d(2, 3, 4);
  cube->at(1, 2, 3) = 1.0;
  // run fixes the first two indices and leaves the last one to walk along.
  EXPECT_EQ(cube->run(1, 2)[3], 1.0);
  EXPECT_TRUE(std::isnan(cube->at(0, 0, 0)));

  // A table only refers to its matrices.
  auto table = allocate_rmat_vector(2);
  // Slots start out null. Setting one stores the plain pointer, while m goes on owning the matrix.
  EXPECT_EQ(table->slots[0], nullptr);
  rmat_vector_set(*table, 1, m.get());
  EXPECT_EQ(table->slots[1], m.get());
  // Two tables of the same size are told apart by their serial numbers.
  EXPECT_NE(allocate_rmat_vector(2)->serial, table->serial);
}

TEST(NativeArraysDeathTest, BoundsMessages) {
  // The upper bound printed in these messages is itself outside the range: with 3 rows the valid i
  // are 0 to 2.
  auto m = allocRMat(3, 4);
  EXPECT_EXIT(rmat_get(*m, -1, 0), testing::ExitedWithCode(1), exact_text("panic: i=-1 out of bounds (0,3)\n"));
  // Both indices are out of range here and only i is reported, so the row is checked before the
  // column.
  EXPECT_EXIT(rmat_set(*m, 3, 9, 1.0), testing::ExitedWithCode(1), exact_text("panic: i=3 out of bounds (0,3)\n"));
  EXPECT_EXIT(rmat_get(*m, 0, 4), testing::ExitedWithCode(1), exact_text("panic: j=4 out of bounds (0,4)\n"));
  EXPECT_EXIT(rmat_set(*m, 2, -2, 1.0), testing::ExitedWithCode(1), exact_text("panic: j=-2 out of bounds (0,4)\n"));
}

TEST(NativeArrays, IndexOffsetArraysUseTheirOwnBounds) {
  // Both bounds are included: -2 to 3 makes six elements.
  OffsetVector v = offset_vector(-2, 3);
  for (int i = -2; i <= 3; ++i) v[i] = i * 10.0;
  EXPECT_EQ(v[-2], -20.0);
  EXPECT_EQ(v[3], 30.0);
  OffsetMatrix m = offset_matrix(1, 2, 5, 7);
  // Every entry encodes its own position, so a mistake in the offset would return a recognisably
  // wrong number: row 2, column 5 holds 205.
  for (int i = 1; i <= 2; ++i)
    for (int j = 5; j <= 7; ++j) m(i, j) = i * 100 + j;
  EXPECT_EQ(m(1, 5), 105.0);
  EXPECT_EQ(m(2, 7), 207.0);
  EXPECT_EQ(m(2, 5), 205.0);
  // The lower bounds given at allocation must be repeated when freeing. A different base stops the
  // program, as the preconditions below show.
  free_vector(v, -2);
  free_matrix(m, 1, 2, 5);

  Matrix3d c = matrix3d(2, 3, 4);
  c(1, 2, 3) = 5.0;
  c(0, 0, 0) = 1.0;
  EXPECT_EQ(c(1, 2, 3), 5.0);
  // Three-dimensional arrays count from 0, and entries nobody has written are NaN even when others
  // are set.
  EXPECT_TRUE(std::isnan(c(1, 0, 0)));
  free_matrix3d(c, 2, 3);
}

// A call that breaks a precondition, with the routine and the condition that the message must
// quote. The condition is matched as text, so rewording a check in the library means changing it
// here too.
struct PreconditionCase {
  const char* name;
  void (*run)();
  const char* routine;
  const char* condition;
};

TEST(NativeArraysDeathTest, Preconditions) {
  // A freed vector fails the ordinary bounds check even for an index that was valid before, so
  // freeing must leave bounds that no index meets. Empty input is refused by max_int, and a count
  // longer than the run is refused by sumRVec.
  const PreconditionCase cases[] = {
      {"vector below", [] { OffsetVector v = offset_vector(1, 3); v[0] = 1; }, "OffsetVector[]", "i>=nl&&i<=nh"},
      {"vector above", [] { OffsetVector v = offset_vector(1, 3); (void)v[4]; }, "OffsetVector[]", "i>=nl&&i<=nh"},
      {"matrix column", [] { OffsetMatrix m = offset_matrix(1, 2, 1, 2); m(1, 3) = 0; }, "OffsetMatrix()",
       "i>=nrl&&i<=nrh&&j>=ncl&&j<=nch"},
      {"freed vector", [] { OffsetVector v = offset_vector(1, 3); free_vector(v, 1); (void)v[1]; }, "OffsetVector[]",
       "i>=nl&&i<=nh"},
      {"free with another base", [] { OffsetVector v = offset_vector(1, 3); free_vector(v, 0); }, "free_vector()",
       "nl==v->nl"},
      {"nested index", [] { Matrix2d m = matrix2d(2, 2); m(0, 2) = 0; }, "NestedArray()", "0<=i&&i<n"},
      {"nested free", [] { Matrix2d m = matrix2d(2, 2); free_matrix2d(m, 3); }, "free_matrix2d()", "n==buf->n"},
      {"negative vector", [] { (void)allocRVec(-1); }, "allocRVec()", "n>=0"},
      {"negative matrix", [] { (void)allocRMat(2, -1); }, "allocRMat()", "rows>=0&&cols>=0"},
      {"table slot", [] { rmat_vector_set(*allocate_rmat_vector(2), 2, nullptr); }, "rmat_vector_set()",
       "i>=0&&i<v->n"},
      {"max of none", [] { (void)max_int(std::vector<int>{1}, 0); }, "max_int()", "n>=1"},
      {"run too long", [] { std::vector<double> p(2); (void)sumRVec(p, 3); }, "sumRVec()", "n<=length"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), precondition_text(c.routine, c.condition)) << c.name;
}

TEST(NativeArrays, RunsOfDoubles) {
  std::vector<double> p = {1, -4, 2}, q = {10, 20, 30};
  // The count limits the work to the first two elements: 1 + 10 and -4 + 20 change, and the third
  // stays 2.
  addRVec(p, q, 2);
  EXPECT_EQ(p, (std::vector<double>{11, 16, 2}));
  copyRVec(p, q, 3);
  EXPECT_EQ(p, q);
  scaleRVec(p, 0.5, 3);
  EXPECT_EQ(p, (std::vector<double>{5, 10, 15}));
  EXPECT_EQ(sumRVec(p, 3), 30.0);
  EXPECT_EQ(sum_real(p, 2), 15.0);
  // p is now half of q: 5 * 10 + 10 * 20 + 15 * 30.
  EXPECT_EQ(dotProdRVec(p, q, 3), 50.0 + 200.0 + 450.0);
  EXPECT_EQ(dot_product(p, q, 1), 50.0);

  // The two directions of summation round differently.
  std::vector<double> s = {1.0, 1e16, -1e16};
  // Doubles near 1e16 are 2 apart, so adding 1 to 1e16 is lost in rounding. Starting from the end
  // cancels the two large numbers first and keeps the 1.
  EXPECT_EQ(sumRVec(s, 3), 1.0);   // (-1e16 + 1e16) + 1
  EXPECT_EQ(sum_real(s, 3), 0.0);  // (1 + 1e16) - 1e16

  std::vector<double> n = {2, -8, 4};
  // The divisor is the largest absolute value, which is also returned: -8 gives 8, and the element
  // itself becomes -1 with its sign kept.
  EXPECT_EQ(normaliseRVec(n, 3), 8.0);
  EXPECT_EQ(n, (std::vector<double>{0.25, -1, 0.5}));
  std::vector<double> zeros = {0, 0};
  // With nothing but zeros there is no division, the run is left as it was and 0 is returned. An
  // empty run gives 0 as well.
  EXPECT_EQ(normaliseRVec(zeros, 2), 0.0);
  EXPECT_EQ(zeros, (std::vector<double>{0, 0}));
  EXPECT_EQ(normaliseRVec(zeros, 0), 0.0);

  EXPECT_EQ(max_int(std::vector<int>{3, 9, -1, 9}, 4), 9);
  // The 12 lies beyond the count of 3 and must not be seen.
  EXPECT_EQ(max_int(std::vector<int>{3, 9, -1, 12}, 3), 9);
  std::vector<double> out(3);
  map_real([](double x) { return x * x; }, q, out, 3);
  EXPECT_EQ(out, (std::vector<double>{100, 400, 900}));
  EXPECT_EQ(sqr_real(-3.0), 9.0);
  EXPECT_TRUE(is_nan(std::nan("")));
  EXPECT_FALSE(is_nan(kInf));
  // A gap of 1e-8 next to 1 counts as equal and one of 1e-6 as distinct, so the tolerance lies
  // between them.
  EXPECT_EQ(distinct_reals(1.0, 1.0 + 1e-8), 0);
  EXPECT_EQ(distinct_reals(1.0, 1.0 + 1e-6), 1);
  EXPECT_EQ(distinct_reals(0.0, 0.0), 1);  // 0 < 0 fails: only the strict test counts
}

// ---------------------------------------------------------------------------
// Values held as logarithms.

TEST(NativeLogSpace, AddExp) {
  // add_exp returns log(e^a + e^b). Negative infinity stands for 0, so adding it gives back the
  // other operand unchanged.
  EXPECT_EQ(add_exp(-kInf, -kInf), -kInf);
  EXPECT_EQ(add_exp(-3.25, -kInf), -3.25);
  EXPECT_EQ(add_exp(-kInf, -3.25), -3.25);
  // The larger alone once they differ by more than 35.
  EXPECT_EQ(add_exp(0.0, -36.0), 0.0);
  EXPECT_EQ(add_exp(-36.0, 0.0), 0.0);
  // At exactly 35 the formula itself, not log1p (which gives 6.305e-16).
  EXPECT_EQ(add_exp(0.0, -35.0), 6.661338147750937e-16);
  // Adding a value to itself doubles it, which in logarithms adds log 2.
  EXPECT_EQ(add_exp(0.0, 0.0), std::log(2.0));
  EXPECT_NEAR(add_exp(std::log(0.25), std::log(0.5)), std::log(0.75), 1e-15);
  // NaN must come through even when the other operand is negative infinity. A shortcut for zero
  // that did not look for NaN would hide it.
  EXPECT_TRUE(std::isnan(add_exp(std::nan(""), -kInf)));
  EXPECT_TRUE(std::isnan(add_exp(-kInf, std::nan(""))));
  EXPECT_TRUE(std::isnan(add_exp(1.0, std::nan(""))));

  std::vector<double> none;
  // An empty sum is 0, hence negative infinity as a logarithm.
  EXPECT_EQ(sumOfLogs(none, 0), -kInf);
  std::vector<double> one = {-2.5};
  EXPECT_EQ(sumOfLogs(one, 1), -2.5);
  std::vector<double> three = {0.1, -7.0, 3.0};
  // The sum runs from the last element to the first. The comparison is exact, so another order
  // could fail through rounding alone.
  EXPECT_EQ(sumOfLogs(three, 3), add_exp(add_exp(add_exp(-kInf, 3.0), -7.0), 0.1));
  EXPECT_EQ(sumOfLogs(three, 2), add_exp(add_exp(-kInf, -7.0), 0.1));

  // e^-35 is about 6.305e-16, and doubles just above 1 are about 2.22e-16 apart. The sum 1 + e^-35
  // therefore rounds to three such steps, and its logarithm is 6.661e-16.
  EXPECT_EQ(my_add_exp(0.0, -35.0), 6.661338147750937e-16);
}

TEST(NativeLogSpaceDeathTest, MyAddExpStopsOnNaN) {
  // With this channel on, the operands and the place of the call are written before the panic. The
  // pattern has no start anchor because a directory may precede the file name.
  set_trace(2, 1);
  EXPECT_EXIT(my_add_exp(std::nan(""), 1.5), testing::ExitedWithCode(1),
              "native_test\\.cc\\([0-9]+\\) add_exp: Nan found e1=nan e2=1\\.5 e_max=1\\.5 e_min=nan\n"
              "panic: factor = nan, rv = nan\n\n$");
  set_trace(2, 0);
}

TEST(NativeLogSpace, ElementaryFunctions) {
  EXPECT_EQ(my_exp(-kInf), 0.0);
  EXPECT_EQ(my_exp(0.0), 1.0);
  // Zero of either sign is an ordinary input with logarithm negative infinity. Below zero the
  // result is NaN.
  EXPECT_EQ(my_log(0.0), -kInf);
  EXPECT_EQ(my_log(-0.0), -kInf);
  EXPECT_EQ(my_log(1.0), 0.0);
  EXPECT_TRUE(std::isnan(my_log(-1.0)));
  EXPECT_EQ(my_sqrt(4.0), 2.0);
  // Values a little below 0 are taken as rounding error and give 0. The tolerance ends before
  // -1e-7, which gives NaN.
  EXPECT_EQ(my_sqrt(-5e-8), 0.0);
  EXPECT_TRUE(std::isnan(my_sqrt(-1e-7)));
  EXPECT_EQ(stderr_of([] { (void)my_sqrt_at(-5e-8); }), "");  // traced only when channel 2 is on
  set_trace(2, 1);
  std::string log = stderr_of([] { EXPECT_EQ(my_sqrt_at(-5e-8), 0.0); });
  set_trace(2, 0);
  EXPECT_NE(log.find(") sqrt: arg1 = -5e-08\n"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Angles, roots and 2×2 symmetric matrices.

TEST(NativeAngles, ArcTangentAndRotations) {
  // For y = +0 and negative x the result is pi at x = -2 and x = -0.5, but -pi at x = -1 exactly.
  // The standard atan2 gives pi for all three, so the two functions cannot be swapped.
  struct Case {
    double y, x, expected;
  } cases[] = {
      {0.0, 0.0, 0.0},   {0.0, -1.0, -kPi}, {0.0, -2.0, kPi},       {-0.0, -2.0, -kPi},
      {1.0, 0.0, kPi / 2}, {-1.0, 1.0, -kPi / 4}, {0.0, -0.5, kPi}, {-0.0, -1.0, -kPi},
  };
  for (const auto& c : cases) EXPECT_EQ(my_atan2(c.y, c.x), c.expected) << c.y << " " << c.x;
  EXPECT_EQ(caldrakit::my_atan2(0.0, -1.0), -kPi);  // one definition, shared with the image code

  EXPECT_EQ(normalise_rotation(kPi), kPi);
  // The range is open at -pi and closed at pi, so the two ends of the circle share one value.
  EXPECT_EQ(normalise_rotation(-kPi), kPi);
  EXPECT_EQ(normalise_rotation(6.283185307179586), 0.0);
  EXPECT_NEAR(normalise_rotation(1.0 + 4 * 6.283185307179586), 1.0, 1e-14);
  double far = normalise_rotation(1e20);
  // Only the range is checked, because doubles near 1e20 are 16384 apart, far more than a full
  // turn, and the angle itself means nothing.
  EXPECT_TRUE(far > -kPi && far <= kPi);
  // 159 full turns are about 999.027, which leaves roughly 1.473. The library's remainder serves
  // as an independent answer.
  EXPECT_NEAR(normalise_rotation(1000.5), std::remainder(1000.5, 2 * kPi), 1e-9);
  EXPECT_TRUE(std::isnan(normalise_rotation(kInf)));
  EXPECT_TRUE(std::isnan(normalise_rotation(std::nan(""))));
  EXPECT_EQ(radial_distance(0.5, 0.5 + kPi), normalise_rotation(kPi));
  // The two angles are 6 apart when measured through 0, but only 2 pi - 6, about 0.283, across the
  // seam at pi.
  EXPECT_NEAR(radial_distance(3.0, -3.0), 2 * kPi - 6.0, 1e-15);
}

TEST(NativeRoots, QuadraticsAndEigenvalues) {
  // x^2 - 3x + 2 has the roots 2 and 1, and quadratic1 gives the larger.
  EXPECT_EQ(quadratic1(1, -3, 2), 2.0);
  EXPECT_EQ(quadratic2(1, -3, 2), 1.0);
  // A discriminant a little below 0 counts as 0; further below, no number.
  EXPECT_NEAR(quadratic1(1, 1, 0.25 + 1e-8), -0.5, 1e-12);
  // The discriminant is -4 here, against about -4e-8 in the check above, which is small enough to
  // count as 0.
  EXPECT_TRUE(std::isnan(quadratic1(1, 0, 1)));

  // The larger eigenvalue comes first wherever it stands on the diagonal. The first angle follows
  // it: pi / 2 when it is the lower right entry, 0 when it is the upper left.
  EXPECT_EQ(eigenvalue1(4, 0, 0, 9), 9.0);
  EXPECT_EQ(eigenvalue2(4, 0, 0, 9), 4.0);
  EXPECT_EQ(eigenvector_angle1(4, 0, 0, 9), kPi / 2);
  EXPECT_EQ(eigenvector_angle2(4, 0, 0, 9), 0.0);
  EXPECT_EQ(eigenvector_angle1(9, 0, 0, 4), 0.0);
  EXPECT_EQ(eigenvector_angle2(9, 0, 0, 4), kPi / 2);
  // The diagonal rule: off-diagonal entries inside (−1e-7, 1e-7).
  EXPECT_EQ(eigenvector_angle1(1, 5e-8, 5e-8, 1), 0.0);
  // With equal diagonal entries any direction would do, so the pair is fixed at 0 and pi / 2 to
  // stay perpendicular.
  EXPECT_EQ(eigenvector_angle2(1, 0, 0, 1), kPi / 2);
  EXPECT_EQ(eigenvalue1(3, 0, 0, 3), eigenvalue2(3, 0, 0, 3));
  // Equal eigenvalues where rounding leaves the discriminant just below 0.
  double a = 0.1 + 0.2, d = 0.3;
  EXPECT_FALSE(std::isnan(eigenvalue1(a, 0, 0, d)));
  EXPECT_NEAR(eigenvalue1(a, 0, 0, d), eigenvalue2(a, 0, 0, d), 1e-7);
  // c is not read by the eigenvalues.
  EXPECT_EQ(eigenvalue1(2, 1, 100, 3), eigenvalue1(2, 1, 1, 3));
}

TEST(NativeRoots, EigenvectorsOfAGeneralMatrix) {
  const double m[][3] = {{2, 1, 3}, {5, -2, 1}, {1, 0.5, 1}, {10, 3, 2}};
  for (const auto& c : m) {
    double a = c[0], b = c[1], dd = c[2];
    double l1 = eigenvalue1(a, b, b, dd), l2 = eigenvalue2(a, b, b, dd);
    EXPECT_GT(l1, l2);
    // The eigenvalues must add up to the trace and multiply to the determinant. For the first row,
    // 2 1 3, they are about 3.618 and 1.382: the sum is 5 and so is the product.
    EXPECT_NEAR(l1 + l2, a + dd, 1e-12);
    EXPECT_NEAR(l1 * l2, a * dd - b * b, 1e-9);
    double x1, y1, x2, y2;
    eigenvectors(a, b, b, dd, x1, y1, x2, y2);
    EXPECT_NEAR(x1 * x1 + y1 * y1, 1.0, 1e-12);
    // These four checks multiply the matrix by each vector and expect the vector back, scaled by
    // its eigenvalue.
    EXPECT_NEAR(a * x1 + b * y1, l1 * x1, 1e-9);
    EXPECT_NEAR(b * x1 + dd * y1, l1 * y1, 1e-9);
    EXPECT_NEAR(a * x2 + b * y2, l2 * x2, 1e-9);
    EXPECT_NEAR(b * x2 + dd * y2, l2 * y2, 1e-9);
    // The second row of the matrix equation, b x + d y = l y, gives y / x = b / (l - d), which is
    // the angle asked for.
    EXPECT_EQ(eigenvector_angle1(a, b, b, dd), my_atan2(b, l1 - dd));
    EXPECT_EQ(eigenvector_angle2(a, b, b, dd), my_atan2(b, l2 - dd));
  }
  double x1, y1, x2, y2;
  // The larger eigenvalue, 2, belongs to the second axis, so that axis is returned first.
  eigenvectors(1, 0, 0, 2, x1, y1, x2, y2);
  EXPECT_EQ((std::vector<double>{x1, y1, x2, y2}), (std::vector<double>{0, 1, 1, 0}));
  eigenvectors(2, 0, 0, 2, x1, y1, x2, y2);
  EXPECT_EQ((std::vector<double>{x1, y1, x2, y2}), (std::vector<double>{1, 0, 0, 1}));
}

TEST(NativeRoots, ClipSymmetricMatrix) {
  struct Case {
    double a, b, d, floor, ea, eb, ed;
  } cases[] = {
      {1, 0, 1, 400, 400, 0, 400},
      {500, 0, 100, 400, 500, 0, 400},
      {100, 0, 500, 400, 400, 0, 500},
  };
  for (const auto& c : cases) {
    // The clipping overwrites its arguments, so it works on copies of the constant case.
    double a = c.a, b = c.b, d = c.d;
    clip_symmatrix(a, b, d, c.floor);
    EXPECT_EQ(a, c.ea);
    EXPECT_EQ(b, c.eb);
    EXPECT_EQ(d, c.ed);
  }
  // Eigenvalues above the floor: the same matrix, up to rounding.
  double a = 900, b = 120, d = 700;
  // The eigenvalues are 800 plus and minus about 156.2, that is 956.2 and 643.8, both above 400.
  clip_symmatrix(a, b, d, 400);
  EXPECT_NEAR(a, 900, 1e-9);
  EXPECT_NEAR(b, 120, 1e-9);
  EXPECT_NEAR(d, 700, 1e-9);
  // One eigenvalue below: it rises to the floor, its eigenvector kept.
  a = 500, b = 100, d = 300;
  // Taken before the call, which overwrites a, b and d. The eigenvalues are about 541.4 and 258.6,
  // so only the second has to rise.
  double l1 = eigenvalue1(a, b, b, d);
  clip_symmatrix(a, b, d, 400);
  EXPECT_NEAR(eigenvalue1(a, b, b, d), l1, 1e-9);
  EXPECT_NEAR(eigenvalue2(a, b, b, d), 400, 1e-9);
}

// ---------------------------------------------------------------------------
// Normal densities.

TEST(NativeDensities, NormalDensities) {
  // The distance is 1 and the spread 2, so the exponent is -1 / (2 * 4) = -1/8. The rest is the
  // logarithm of the normalising factor.
  EXPECT_NEAR(log_normal_1d(1.0, 0.0, 2.0), -1.0 / 8 - std::log(2.0 * std::sqrt(2 * kPi)), 1e-15);
  EXPECT_NEAR(normal_1d(1.0, 0.0, 2.0), std::exp(log_normal_1d(1.0, 0.0, 2.0)), 1e-16);
  // A spread below 0.01 is raised to 0.01, so both calls do the same arithmetic and agree exactly.
  EXPECT_EQ(log_normal_1d(0.02, 0.0, 0.001), log_normal_1d(0.02, 0.0, 0.01));
  EXPECT_EQ(normal_1d(0.02, 0.0, 0.001), normal_1d(0.02, 0.0, 0.01));
  // Channel 0 reports each replacement, and the message names the function that made it.
  set_trace(0, 1);
  std::string log = stderr_of([] { (void)log_normal_1d(0, 0, 0.001); (void)normal_1d(0, 0, 0.005); });
  set_trace(0, 0);
  EXPECT_EQ(log,
            "log_normal_1d: Sigma(0.001) too small, replacing with minimum(0.01)\n"
            "normal_1d: Sigma(0.005) too small, replacing with minimum(0.01)\n");

  // Two dimensions, indexed from 1: d = (x − mu)ᵀ inv (x − mu).
  OffsetVector x = offset_vector(1, 2), mu = offset_vector(1, 2);
  OffsetMatrix inv = offset_matrix(1, 2, 1, 2);
  // The arrays cover 1 to 2 because the density functions read them from index 1. Arrays that
  // start at 0 would stop at the bounds check.
  x[1] = 1, x[2] = 2, mu[1] = 0, mu[2] = 0;
  inv(1, 1) = 2, inv(1, 2) = 0.5, inv(2, 1) = 0.5, inv(2, 2) = 1;
  double d = 1 * 2 * 1 + 1 * 0.5 * 2 + 2 * 0.5 * 1 + 2 * 1 * 2;  // 8
  // With d = 8 this is -4 - log 3 - log(2 pi), about -6.937.
  EXPECT_NEAR(log_normal(2, x, mu, 3.0, inv), -0.5 * d - std::log(3.0) - std::log(2 * kPi), 1e-14);
  // The fourth argument divides one and multiplies the other.
  EXPECT_NEAR(normal(2, x, mu, 3.0, inv), 3.0 * std::exp(-0.5 * d) / (2 * kPi), 1e-16);
}

}  // namespace
}  // namespace motiontest
