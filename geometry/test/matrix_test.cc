/*
 * Checks the matrix routines on generic vectors of vectors and, for several of them, on the typed
 * Matrix. Most comparisons use printed text, which also pins down exactness and the sign of zero.
 * Elimination results are inexact even for whole input, while sums and products of exact numbers
 * stay exact. Other tests fix which operations share rows with their arguments, which copy them,
 * and how shape errors end the program.
 */
#include "geometry/matrix.h"

#include "core/error.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

struct MatrixCase {
  const char* m;
  const char* expected;
};

TEST(Matrix, Determinant) {
  // The first row has a zero in the pivot place, so the rows are exchanged and the sign flips to
  // -1. In the third, adding the upper row leaves (0 4) and the product is 2 * 4 = 8. A zero
  // column gives 0.
  const MatrixCase cases[] = {
      {"#(#(0 1) #(1 0))", "-1."},
      {"#(#(5))", "5."},
      {"#(#(2 1) #(-2 3))", "8."},  // equal magnitudes: the upper row stays
      {"#(#(1 0 2) #(3 0 4) #(5 0 6))", "0."},
      {"#(#(1 2) #(3 4))", "-2."},
      {"#(#(2 0 0) #(0 3 0) #(0 0 4))", "24."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(determinant(rd(c.m))), c.expected) << c.m;
    EXPECT_EQ(w(num_to_value(determinant(matrix_from_value(rd(c.m))))), c.expected) << c.m;
  }
}

TEST(Matrix, Invert) {
  // A singular matrix is a normal result, not an error: (2 4) minus twice (1 2) leaves no pivot,
  // so the generic form returns #F and the typed form an empty optional.
  const MatrixCase cases[] = {
      {"#(#(0 1) #(1 0))", "#(#(0. 1.) #(1. 0.))"},
      {"#(#(1 2) #(2 4))", "#F"},
      {"#(#(2 0) #(0 4))", "#(#(0.5 0.) #(0. 0.25))"},
      {"#(#(1 0) #(0 -1))", "#(#(1. 0.) #(-0. -1.))"},  // s = -1 times 0.0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(invert_matrix(rd(c.m))), c.expected) << c.m;
    auto typed = invert_matrix(matrix_from_value(rd(c.m)));
    EXPECT_EQ(typed ? w(matrix_to_value(*typed)) : "#F", c.expected) << c.m;
  }
  // A tiny but non-zero pivot is used as it is (an exchange would give -1
  // here; elimination on the tiny pivot loses the entry to cancellation).
  Value tiny = rd("#(#(1e-20 1) #(1 1))");
  Value inv = invert_matrix(tiny);
  ASSERT_TRUE(vector_p(inv));
  // In the second row 1 - 1e20 rounds to -1e20, so the entry ends as a difference of equal
  // numbers, 0, where the true value is close to -1.
  EXPECT_EQ(number_value(matrix_ref(inv, 0, 0)), 0.0);
}

TEST(Matrix, ArgumentsAreLeftAloneAndRowsShared) {
  Value m = rd("#(#(0 1) #(1 0))");
  determinant(m);
  invert_matrix(m);
  EXPECT_EQ(w(m), "#(#(0 1) #(1 0))");
  // The row reference is the matrix's own row, so writing through it changes m.
  vector_set(matrix_row_ref(m, 0), 0, Value(7));
  EXPECT_EQ(w(matrix_ref(m, 0, 0)), "7");
  Value v = rd("#(1 2)");
  Value row = vector_to_row_matrix(v);
  // The row matrix wraps v itself, so a later change to v shows through it.
  vector_set(v, 0, Value(9));
  EXPECT_EQ(w(row), "#(#(9 2))");
  Value copy = matrix_copy(m);
  // The copy has its own rows: m keeps its 0 at (1, 1).
  matrix_set(copy, 1, 1, Value(5));
  EXPECT_EQ(w(m), "#(#(7 1) #(1 0))");
}

TEST(Matrix, Construction) {
  Value m = make_matrix(2, 3);
  EXPECT_EQ(w(m), "#(#(() () ()) #(() () ()))");
  // Setting an entry in row 0 must leave row 1 alone, so the rows cannot be one shared vector.
  matrix_set(m, 0, 0, Value(1));
  EXPECT_EQ(w(matrix_ref(m, 1, 0)), "()");
  EXPECT_EQ(w(make_matrix(2, 3, make_flonum(0.0))), "#(#(0. 0. 0.) #(0. 0. 0.))");
  EXPECT_EQ(w(vector_to_column_matrix(rd("#(1 2)"))), "#(#(1) #(2))");
  EXPECT_EQ(w(matrix_column_ref(rd("#(#(1 2) #(3 4))"), 1)), "#(2 4)");
  EXPECT_EQ(matrix_columns(rd("#(#(1 2 3))")), 3);
  EXPECT_EQ(w(identity_matrix_value(2)), "#(#(1. 0.) #(0. 1.))");
  EXPECT_EQ(w(matrix_to_value(identity_matrix(2))), "#(#(1. 0.) #(0. 1.))");
}

TEST(Matrix, Arithmetic) {
  EXPECT_EQ(w(m_times(rd("#(#(1 2) #(3 4))"), rd("#(#(5 6) #(7 8))"))), "#(#(19 22) #(43 50))");
  EXPECT_EQ(w(v_times_m(rd("#(1 2)"), rd("#(#(1 2 3) #(4 5 6))"))), "#(#(9 12 15))");
  // The first argument sets the shape: the extra row and column of the 3x3 matrix are ignored. The
  // opposite order runs out of bounds, as the death test shows.
  EXPECT_EQ(w(m_plus(rd("#(#(1 2) #(3 4))"), rd("#(#(1 1 1) #(1 1 1) #(1 1 1))"))), "#(#(2 3) #(4 5))");
  EXPECT_EQ(w(m_(rd("#(#(1 2))"), rd("#(#(0.5 2))"))), "#(#(0.5 0))");
  EXPECT_EQ(w(k_times_m(make_flonum(2.0), rd("#(#(1 2))"))), "#(#(2. 4.))");
  EXPECT_EQ(w(m_times_v(rd("#(#(1 2) #(3 4))"), rd("#(1 1)"))), "#(3 7)");
  EXPECT_EQ(w(transpose(rd("#(#(1 2 3) #(4 5 6))"))), "#(#(1 4) #(2 5) #(3 6))");
  // The first vector runs down the rows and is the left operand: 1 - 10 = -9, 2 - 10 = -8.
  EXPECT_EQ(w(outer_product([](const Value& a, const Value& b) { return sub(a, b); }, rd("#(1 2)"), rd("#(10 20 30)"))),
            "#(#(-9 -19 -29) #(-8 -18 -28))");
  Matrix a{{Num(1), Num(2)}, {Num(3), Num(4)}};
  EXPECT_EQ(w(matrix_to_value(m_times(a, a))), "#(#(7 10) #(15 22))");
}

TEST(MatrixDeathTest, Errors) {
  as_program();
  EXPECT_EXIT(determinant(rd("#(#(1 2))")), testing::ExitedWithCode(255),
              exact_text("geomtest: Can only find determinant of a square matrix\n"));
  EXPECT_EXIT(invert_matrix(rd("#(#(1 2))")), testing::ExitedWithCode(255),
              exact_text("geomtest: Can only invert a square matrix\n"));
  EXPECT_EXIT(determinant(Matrix{{Num(1), Num(2)}}), testing::ExitedWithCode(255),
              exact_text("geomtest: Can only find determinant of a square matrix\n"));
  Value two[] = {Value(0), Value(1)};
  EXPECT_EXIT(make_matrix(2, 2, std::span<const Value>(two)), testing::ExitedWithCode(255),
              exact_text("geomtest: Too many arguments to MAKE-MATRIX\n"));
  EXPECT_EXIT(m_plus(rd("#(#(1 1 1) #(1 1 1) #(1 1 1))"), rd("#(#(1 2) #(3 4))")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 2\n"));
  // The column count is taken from row 0, so an empty matrix fails with an index error instead of
  // giving 0.
  EXPECT_EXIT(matrix_columns(rd("#()")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 0\n"));
  EXPECT_EXIT(matrix_columns(Matrix{}), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 0\n"));
}

}  // namespace
}  // namespace geomtest
