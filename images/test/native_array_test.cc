/*
 * Checks C arrays of 32-bit integers, floats and doubles, and their exchange with the runtime's
 * vectors and matrices. A typical test reads a value from text, copies it into a native array,
 * looks at cells through accessors or plain indexing, then copies the array back and compares the
 * printed text. The caller owns the arrays it gets and must free them, and freeing a matrix also
 * needs its row count, since the pointer carries no size. Bad sizes and bad values end the process
 * with status 1, so those cases run in child processes.
 */
#include "images/native_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "core/test/expected_text.h"
#include "geometry/matrix.h"

namespace {

using namespace caldrakit;

using caldratest::exact_text;
using caldratest::leading_text;
using caldratest::rd;
using caldratest::w;

TEST(NativeArray, VectorsHoldTheirElementType) {
  std::int32_t* iv = make_c_int_vector(3);
  c_int_vector_set(iv, 0, -7);
  c_int_vector_set(iv, 2, 2147483647);
  EXPECT_EQ(c_int_vector_ref(iv, 0), -7);
  EXPECT_EQ(c_int_vector_ref(iv, 2), 2147483647);
  free_c_int_vector(iv);

  float* fv = make_c_float_vector(2);
  c_float_vector_set(fv, 1, 0.1);
  // 0.1 is rounded to the nearest float when stored and widened back when read, so the result
  // equals 0.1f as a double and not 0.1 itself.
  EXPECT_EQ(c_float_vector_ref(fv, 1), static_cast<double>(0.1f));
  EXPECT_NE(c_float_vector_ref(fv, 1), 0.1);
  free_c_vector(fv);  // the generic free takes any element type

  double* rv = make_c_real_vector(1);
  c_real_vector_set(rv, 0, 0.1);
  EXPECT_EQ(c_real_vector_ref(rv, 0), 0.1);
  free_c_real_vector(rv);

  // An empty vector is still an array that can be freed.
  std::int32_t* empty = make_c_int_vector(0);
  EXPECT_NE(empty, nullptr);
  free_c_vector(empty);
}

TEST(NativeArray, SizesOverThirtyTwoBitsOfBytes) {
  // 300,000,000 doubles are 2.4e9 bytes, more than a 32-bit byte count
  // holds; only the pages touched are ever backed.
  const int n = 300000000;
  double* v = make_c_real_vector(n);
  // Had the byte count wrapped, this write to the last element would fall outside the block. The
  // first element is written afterwards, and both are read back to show that the two ends are
  // separate memory.
  c_real_vector_set(v, n - 1, 2.5);
  c_real_vector_set(v, 0, -1.0);
  EXPECT_EQ(c_real_vector_ref(v, n - 1), 2.5);
  EXPECT_EQ(c_real_vector_ref(v, 0), -1.0);
  free_c_real_vector(v);
}

TEST(NativeArray, MatricesAreRowTables) {
  // Each value is ten times the row plus the column, so 21 can only come from row 2, column 1.
  double** m = make_c_real_matrix(3, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) c_real_matrix_set(m, i, j, 10 * i + j);
  // Native code indexes the table directly.
  EXPECT_EQ(m[2][1], 21.0);
  EXPECT_EQ(c_real_matrix_ref(m, 1, 0), 10.0);
  EXPECT_NE(m[0], m[1]);
  // The 3 is the number of rows, as given to the maker, and not the number of columns.
  free_c_real_matrix(m, 3);

  std::int32_t** im = make_c_int_matrix(2, 2);
  c_int_matrix_set(im, 1, 1, -4);
  EXPECT_EQ(c_int_matrix_ref(im, 1, 1), -4);
  free_c_matrix(im, 2);

  float** fm = make_c_float_matrix(1, 1);
  c_float_matrix_set(fm, 0, 0, 1.5);
  EXPECT_EQ(c_float_matrix_ref(fm, 0, 0), 1.5);
  free_c_float_matrix(fm, 1);
}

TEST(NativeArrayDeathTest, NegativeSizesPanicWithTheMakersText) {
  // Lambdas without captures convert to plain function pointers, so one table can hold calls that
  // return different array types.
  struct Case {
    void (*make)();
    const char* text;
  } cases[] = {
      {[] { make_c_int_vector(-1); }, "panic: make_c_int_vector: out of memory.  size = -1\n"},
      {[] { make_c_float_vector(-2); }, "panic: make_c_float_vector: out of memory.  size = -2\n"},
      {[] { make_c_real_vector(-3); }, "panic: make_c_real_vector: out of memory.  size = -3\n"},
      {[] { make_c_int_matrix(-1, 4); }, "panic: make_c_int_matrix: out of memory.  size = -1 4\n"},
      {[] { make_c_float_matrix(2, -5); }, "panic: make_c_float_matrix: out of memory.  size = 2 -5\n"},
      {[] { make_c_real_matrix(0, -1); }, "panic: make_c_real_matrix: out of memory.  size = 0 -1\n"},
  };
  // A matrix maker reports both sizes. The last case has no rows to allocate, yet its negative
  // column count is still refused.
  for (const auto& c : cases) EXPECT_EXIT(c.make(), testing::ExitedWithCode(1), exact_text(c.text)) << c.text;
}

TEST(NativeBridge, IntegerAndBooleanVectors) {
  // #F and the empty list become 0, and anything else becomes exactly 1, so the 7 is not copied as
  // a number.
  std::int32_t* b = boolean_vector_to_c_int_vector(rd("#(#T #F () 7)"));
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 1);
  free_c_vector(b);

  // In the other direction any nonzero integer is true, including -3.
  std::int32_t raw[] = {0, -3, 1};
  EXPECT_EQ(w(c_int_vector_to_boolean_vector(raw, 3)), "#(#F #T #T)");
  EXPECT_EQ(w(c_int_vector_to_vector(raw, 3)), "#(0 -3 1)");
  EXPECT_EQ(w(c_int_vector_to_vector(raw, 0)), "#()");

  // Reals are cut towards zero, not rounded or floored: 2.9 gives 2, -2.9 gives -2 and -0.5 gives
  // 0.
  std::int32_t* t = vector_to_c_int_vector(rd("#(2.9 -2.9 5 -0.5)"));
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1], -2);
  EXPECT_EQ(t[2], 5);
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ(w(c_int_vector_to_vector(t, 4)), "#(2 -2 5 0)");
  free_c_int_vector(t);

  // A native integer beyond the value range of integers comes back as the
  // runtime writes such a number.
  std::int32_t big[] = {2147483647};
  EXPECT_EQ(w(c_int_vector_to_vector(big, 1)), "#(2147483647.)");
}

TEST(NativeBridge, FloatAndRealVectors) {
  float* f = vector_to_c_float_vector(rd("#(0.1 3)"));
  Value back = c_float_vector_to_vector(f, 2);
  // The array is freed before the vector is examined, so the vector must hold its own copies of
  // the samples.
  free_c_vector(f);
  EXPECT_EQ(flonum_value(vector_ref(back, 0)), static_cast<double>(0.1f));
  EXPECT_EQ(w(vector_ref(back, 0)), w(Value(static_cast<double>(0.1f))));
  // The integer 3 passed through a float array and returns as a real, so the form it had before is
  // lost.
  EXPECT_EQ(w(vector_ref(back, 1)), "3.");

  double* r = vector_to_c_real_vector(rd("#(0.1 3)"));
  EXPECT_EQ(w(c_real_vector_to_vector(r, 2)), "#(0.1 3.)");
  free_c_real_vector(r);
}

TEST(NativeBridge, Matrices) {
  // The rows after row 0 give only as many columns as row 0 has.
  Value m = rd("#(#(1 2.5) #(-3 4 99))");
  // The 99 is past the two columns of row 0 and is dropped, and 2.5 is cut to 2.
  std::int32_t** im = matrix_to_c_int_matrix(m);
  EXPECT_EQ(w(c_int_matrix_to_matrix(im, 2, 2)), "#(#(1 2) #(-3 4))");
  free_c_int_matrix(im, 2);

  double** rm = matrix_to_c_real_matrix(m);
  EXPECT_EQ(w(c_real_matrix_to_matrix(rm, 2, 2)), "#(#(1. 2.5) #(-3. 4.))");
  free_c_real_matrix(rm, 2);

  float** fm = matrix_to_c_float_matrix(rd("#(#(0.1) #(0.5))"));
  Value fback = c_float_matrix_to_matrix(fm, 2, 1);
  free_c_float_matrix(fm, 2);
  EXPECT_EQ(flonum_value(matrix_ref(fback, 0, 0)), static_cast<double>(0.1f));
  EXPECT_EQ(w(matrix_ref(fback, 1, 0)), "0.5");

  // The number 0 counts as true in the runtime, so it becomes 1, and the way back gives #T and not
  // 0.
  std::int32_t** bm = boolean_matrix_to_c_int_matrix(rd("#(#(#T ()) #(#F 0))"));
  EXPECT_EQ(bm[0][0], 1);
  EXPECT_EQ(bm[0][1], 0);
  EXPECT_EQ(bm[1][0], 0);
  EXPECT_EQ(bm[1][1], 1);
  EXPECT_EQ(w(c_int_matrix_to_boolean_matrix(bm, 2, 2)), "#(#(#T #F) #(#F #T))");
  free_c_matrix(bm, 2);

  // Reading out takes just the rows and columns asked for and leaves the
  // array with its owner, who can still use it.
  std::int32_t** wide = make_c_int_matrix(3, 4);
  // Cells are numbered along the rows, 0 to 11. Reading 2 rows of 3 columns must skip the 3 at the
  // end of row 0 and go on with 4.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) wide[i][j] = i * 4 + j;
  EXPECT_EQ(w(c_int_matrix_to_matrix(wide, 2, 3)), "#(#(0 1 2) #(4 5 6))");
  EXPECT_EQ(wide[2][3], 11);
  free_c_int_matrix(wide, 3);
}

TEST(NativeBridgeDeathTest, BadValuesAreRunTimeErrors) {
  EXPECT_EXIT(vector_to_c_int_vector(rd("(1 2)")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-LENGTH Argument is not a VECTOR: (1 2)\n"));
  EXPECT_EXIT(vector_to_c_real_vector(rd("#(1 A)")), testing::ExitedWithCode(1),
              leading_text("***** NUMBER Argument is not a NUMBER: A\n"));
  EXPECT_EXIT(matrix_to_c_int_matrix(rd("#(#(1 \"x\"))")), testing::ExitedWithCode(1),
              leading_text("***** NUMBER Argument is not a NUMBER: \"x\"\n"));
  // Row 0 sets the width at 2, so the second row is asked for an element 1 it does not have. A
  // longer row is cut, but a shorter one is an error.
  EXPECT_EXIT(matrix_to_c_float_matrix(rd("#(#(1 2) #(3))")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 1\n"));
}

}  // namespace
