/*
 * Checks lookups in a linked sparse matrix, and the creation, reading and writing of arrays made
 * of nested vectors. The matrix is linked by hand, record by record, so that its chains can take
 * shapes chosen to test the lookup, such as a repeated row header. Results are largely compared in
 * written form, which tells 0 from (). Bad calls run as death tests: exit status 255 goes with the
 * whole expected text, status 1 with only its beginning.
 */
#include "geometry/array.h"
#include "geometry/sparse.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

// Row 0 holds (0, 1) = 5 and (0, 3) = 0; a second header of index 0 later
// in the chain holds (0, 2) = 9, which the lookup never reaches.
Value sample_matrix() {
  Value m = create_sparse_matrix(Value(0));
  Value e01 = make_sparse_matrix_element(Value(5), Value(0), kFalse, kFalse, Value(1), kFalse, kFalse);
  Value e03 = make_sparse_matrix_element(Value(0), Value(0), kFalse, kFalse, Value(3), e01, kFalse);
  // e03 was built with a reference to e01, so the link in the other direction can only be set once
  // both exist.
  set_sparse_matrix_element_right(e01, e03);
  Value row0 = make_sparse_matrix_row(e01, Value(0), kFalse, kFalse);
  // The column is the float 2.0, so finding it with the integer 2 needs numeric comparison.
  Value e22 = make_sparse_matrix_element(Value(7), Value(2), kFalse, kFalse, Value(2.0), kFalse, kFalse);
  Value row2 = make_sparse_matrix_row(e22, Value(2), row0, kFalse);
  Value e02 = make_sparse_matrix_element(Value(9), Value(0), kFalse, kFalse, Value(2), kFalse, kFalse);
  Value again = make_sparse_matrix_row(e02, Value(0), row2, kFalse);
  // Without these links only the first header could be reached going down from m.
  set_sparse_matrix_row_down(row0, row2);
  set_sparse_matrix_row_down(row2, again);
  set_sparse_matrix_row(m, row0);
  return m;
}

TEST(Sparse, Lookup) {
  Value empty = create_sparse_matrix(Value(0));
  EXPECT_EQ(w(empty), "#(SPARSE-MATRIX #F #F 0)");
  EXPECT_EQ(w(sparse_matrix_ref(empty, Value(3), Value(4))), "0");
  Value m = sample_matrix();
  // The zeros differ in origin: (0, 3) is stored, (2, 1) is absent from an existing row, and (5,
  // 5) has no row at all.
  struct Case {
    int i, j;
    const char* expected;
  } cases[] = {{0, 1, "5"}, {0, 3, "0"}, {0, 2, "0"}, {2, 2, "7"}, {2, 1, "0"}, {5, 5, "0"}};
  for (const auto& c : cases)
    EXPECT_EQ(w(sparse_matrix_ref(m, Value(c.i), Value(c.j))), c.expected) << c.i << " " << c.j;
  EXPECT_EQ(w(sparse_matrix_ref(m, Value(2.0), Value(2))), "7");  // numeric equality
}

TEST(SparseDeathTest, AccessorsCheckTheirRecord) {
  as_program();
  EXPECT_EXIT(sparse_matrix_ref(rd("#(1 2 3)"), Value(0), Value(0)), testing::ExitedWithCode(255),
              exact_text("geomtest: SPARSE-MATRIX-ROW error\n"));
}

TEST(Array, MakeRefSet) {
  Value a = make_array(rd("(2 3)"));
  EXPECT_EQ(w(a), "#(#(() () ()) #(() () ()))");
  // The rows must be separate objects, or a write into one would show in the other.
  EXPECT_FALSE(eq_p(vector_ref(a, 0), vector_ref(a, 1)));
  EXPECT_EQ(w(make_array(rd("(2 3)"), Value(0))), "#(#(0 0 0) #(0 0 0))");
  EXPECT_EQ(w(make_array(rd("(4)"))), "#(() () () ())");
  EXPECT_EQ(w(make_array(rd("(2 1 2)"), Value(1))), "#(#(#(1 1)) #(#(1 1)))");
  Value b = make_array(rd("(2 2)"), Value(0));
  EXPECT_EQ(w(array_set(b, Value(7), {0, 1})), "7");
  EXPECT_EQ(w(b), "#(#(0 7) #(0 0))");
  EXPECT_EQ(w(array_ref(b, {0, 1})), "7");
  // With fewer indices than dimensions the result is the inner row itself, not a copy; setting
  // through one index replaces that whole row.
  EXPECT_TRUE(eq_p(array_ref(b, {1}), vector_ref(b, 1)));
  array_set(b, rd("#(5 5)"), {1});
  EXPECT_EQ(w(b), "#(#(0 7) #(5 5))");
}

TEST(ArrayDeathTest, Errors) {
  as_program();
  const std::string first = exact_text("geomtest: First argument to MAKE-ARRAY must be non-empty list\n");
  EXPECT_EXIT(make_array(Value(3)), testing::ExitedWithCode(255), first);
  EXPECT_EXIT(make_array(kNil), testing::ExitedWithCode(255), first);
  // One fill value is accepted, so two are the smallest excess.
  Value two[] = {Value(0), Value(1)};
  EXPECT_EXIT(make_array(rd("(2)"), std::span<const Value>(two)), testing::ExitedWithCode(255),
              exact_text("geomtest: Too many arguments to MAKE-ARRAY\n"));
  // The outer length 2 is valid; the inner length -1 causes the error.
  EXPECT_EXIT(make_array(rd("(2 -1)")), testing::ExitedWithCode(1),
              leading_text("***** MAKE-VECTOR Argument is out of range: -1\n"));
  Value a = make_array(rd("(2 3)"));
  EXPECT_EXIT(array_ref(a, std::span<const Value>()), testing::ExitedWithCode(255),
              exact_text("geomtest: Too few arguments to ARRAY-REF\n"));
  EXPECT_EXIT(array_set(a, Value(1), std::span<const Value>()), testing::ExitedWithCode(255),
              exact_text("geomtest: Too few arguments to ARRAY-SET!\n"));
  EXPECT_EXIT(array_ref(a, {0, 3}), testing::ExitedWithCode(1), leading_text("***** VECTOR-REF Index is not in bounds: 3\n"));
  // The third index is applied to the element () found at (0, 1), which is no vector.
  EXPECT_EXIT(array_ref(a, {0, 1, 0}), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Argument is not a VECTOR: ()\n"));
}

}  // namespace
}  // namespace geomtest
