#include "stability/pairs.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace marlib {
namespace {

// Transitive by the definition: of (a,b), (b,c), (a,c) never exactly two.
bool by_triples(const BoolVector& pairs, int n) {
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c) {
        const int held = (pairs[pair_position(a, b, n)] != 0) + (pairs[pair_position(b, c, n)] != 0) +
                         (pairs[pair_position(a, c, n)] != 0);
        if (held == 2) return false;
      }
  return true;
}

TEST(Pairs, PositionsRunInRowOrder) {
  for (int n = 0; n <= 9; ++n) {
    std::size_t k = 0;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) EXPECT_EQ(pair_position(a, b, n), k++) << a << " " << b << " of " << n;
    EXPECT_EQ(pair_count(n), k) << n;
  }
  EXPECT_EQ(pair_count(-1), 0u);
}

// Every mask of up to six objects, as a mask and as a vector.
TEST(Pairs, TransitiveAsTheDefinitionSays) {
  for (int n = 0; n <= 6; ++n) {
    const std::size_t pairs = pair_count(n);
    for (std::uint64_t m = 0; m < (std::uint64_t(1) << pairs); ++m) {
      BoolVector v(pairs);
      for (std::size_t k = 0; k < pairs; ++k) v[k] = char(m >> k & 1);
      const bool expected = by_triples(v, n);
      ASSERT_EQ(transitive_pairs(m, n), expected) << "mask " << m << " of " << n;
      ASSERT_EQ(transitive_pairs(v, n), expected) << "mask " << m << " of " << n;
    }
  }
}

// More objects than a word has bits: the groups of x mod 3 are transitive;
// one pair taken out of a group, across the words, is not.
TEST(Pairs, TransitiveBeyondAWordOfObjects) {
  const int n = 70;
  BoolVector v(pair_count(n));
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) v[pair_position(a, b, n)] = char(a % 3 == b % 3);
  EXPECT_TRUE(transitive_pairs(v, n));
  EXPECT_TRUE(by_triples(v, n));
  v[pair_position(3, 66, n)] = 0;
  EXPECT_FALSE(transitive_pairs(v, n));
  EXPECT_FALSE(by_triples(v, n));
}

}  // namespace
}  // namespace marlib
