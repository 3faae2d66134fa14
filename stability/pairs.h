// The pairs (a, b), a < b, of n objects in row order: (0,1), (0,2), ...,
// (0,n-1), (1,2), ..., (n-2,n-1), the order of the same-layer values; a set
// of them as a vector of flags or, up to 64 pairs, a mask of bits by
// position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stability/kinematic.h"

namespace marlib {

// n (n - 1) / 2, 0 for n < 2.
inline std::size_t pair_count(int n) { return n > 0 ? std::size_t(n) * std::size_t(n - 1) / 2 : 0; }

// The position of the pair (a, b), a < b, among the pairs of n objects.
inline std::size_t pair_position(int a, int b, int n) {
  return std::size_t(a) * std::size_t(n) - std::size_t(a) * std::size_t(a + 1) / 2 + std::size_t(b - a - 1);
}

// Whether the pairs held make a transitive relation: of (a,b), (b,c) and
// (a,c) never exactly two.  That is when the two objects of every pair held
// have the same other partners.  The vector has pair_count(n) flags; the
// mask pair_count(n) <= 64 bits.
bool transitive_pairs(const BoolVector& pairs, int n);
bool transitive_pairs(std::uint64_t pairs, int n);

}  // namespace marlib
