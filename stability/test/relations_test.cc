// Boolean relation matrices.
#include <gtest/gtest.h>

#include "stability/relations.h"
#include "stability/test/scenes.h"

namespace marlib::test {
namespace {

// Builds small square relation matrices from lists of pairs and uses them to check transitivity,
// closures, shape tests and appending. Despite its name this helper sets whatever pair it is
// given, including ones on or below the diagonal, which the cycle and shape tests rely on. Both
// indices must be below n, as nothing checks them.
BoolMatrix upper(std::size_t n, std::initializer_list<std::pair<int, int>> entries) {
  BoolMatrix m(n, BoolVector(n, 0));
  for (auto [a, b] : entries) m[std::size_t(a)][std::size_t(b)] = 1;
  return m;
}

// Each pair counts in both directions, so of the three pairs among 0, 1 and 2 exactly two may
// never hold: (0,1) with (0,2) also demands (1,2).
TEST(Relations, TransitivityOfUpperTriangles) {
  EXPECT_FALSE(upper_triangular_transitive_p(upper(3, {{0, 1}, {1, 2}})));
  EXPECT_FALSE(upper_triangular_transitive_p(upper(3, {{0, 1}, {0, 2}})));
  EXPECT_FALSE(upper_triangular_transitive_p(upper(3, {{0, 2}, {1, 2}})));
  EXPECT_TRUE(upper_triangular_transitive_p(upper(3, {{0, 1}, {1, 2}, {0, 2}})));
  EXPECT_TRUE(upper_triangular_transitive_p(upper(3, {{0, 1}})));
  EXPECT_TRUE(upper_triangular_transitive_p({}));
}

// Closures follow direction: 0 to 1 to 2 adds (0,2) but no way back.
TEST(Relations, Closures) {
  EXPECT_EQ(transitive_closure(upper(3, {{0, 1}, {1, 2}})), upper(3, {{0, 1}, {1, 2}, {0, 2}}));
  EXPECT_EQ(reflexive_transitive_closure(upper(3, {{0, 1}, {1, 2}})),
            upper(3, {{0, 1}, {1, 2}, {0, 2}, {0, 0}, {1, 1}, {2, 2}}));
  // The cycle leads each element back to itself, so even the plain closure sets the diagonal here.
  EXPECT_EQ(transitive_closure(upper(2, {{0, 1}, {1, 0}})), upper(2, {{0, 1}, {1, 0}, {0, 0}, {1, 1}}));
  BoolMatrix m = upper(3, {{0, 1}, {1, 2}});
  transitive_closure(m);
  EXPECT_EQ(m, upper(3, {{0, 1}, {1, 2}})) << "the argument is not changed";
  EXPECT_TRUE(transitive_closure({}).empty());
}

// Upper triangular is meant strictly, so an entry on the diagonal already fails. Transitivity is
// no part of it: (0,1) with (1,2) passes.
TEST(Relations, ShapeChecks) {
  EXPECT_TRUE(square_matrix_p({}));
  EXPECT_TRUE(boolean_upper_triangular_p({}));
  EXPECT_FALSE(boolean_upper_triangular_p(upper(2, {{1, 1}})));
  EXPECT_FALSE(boolean_upper_triangular_p(upper(2, {{1, 0}})));
  EXPECT_TRUE(boolean_upper_triangular_p(upper(3, {{0, 1}, {1, 2}})));
  EXPECT_FALSE(square_matrix_p({{0, 0}}));
  EXPECT_FALSE(square_matrix_p({{0, 0}, {0}})) << "a short row makes the matrix ragged, not square";
  EXPECT_EXIT({ as_program(); transitive_closure({{0, 0}}); }, ::testing::ExitedWithCode(255),
              exactly("test: Matrix must be square"));
  EXPECT_EXIT({ as_program(); upper_triangular_transitive_p({{0, 0, 0}, {0, 0, 0}}); }, ::testing::ExitedWithCode(255),
              exactly("test: Matrix must be square"));
}

TEST(Relations, Appending) {
  EXPECT_EQ(vector_append<int>({{1, 2}, {}, {3}}), (std::vector<int>{1, 2, 3}));
  std::vector<std::vector<int>> a{{1, 2}, {3, 4}}, b{{5}, {6}};
  // Matrices are joined side by side, row by row: (1 2) takes (5) and (3 4) takes (6).
  EXPECT_EQ(matrix_append<int>({a, b}), (std::vector<std::vector<int>>{{1, 2, 5}, {3, 4, 6}}));
}

}  // namespace
}  // namespace marlib::test
