/*
 * Tells whether held pairs among n objects form a transitive relation, so that partners of one
 * object are partners of each other. Pairs are numbered (0, 1), (0, 2), ... (1, 2), ..., and both
 * loops must count k in that order.
 */
#include "stability/pairs.h"

#include <algorithm>
#include <vector>

namespace marlib {

namespace {

// held(k): whether the pair at position k is held.  Each object's partners
// are a set of n bits.
template <class Held>
bool transitive(int n, const Held& held) {
  if (n < 3) return true;
  const std::size_t words = (std::size_t(n) + 63) / 64, cells = std::size_t(n) * words;
  // Enough for 64 objects at one word each; 65 need two words each, 130 in all, and go to the
  // vector.
  std::uint64_t local[64];
  std::vector<std::uint64_t> wide;
  std::uint64_t* partners = local;
  if (cells > std::size(local)) {
    wide.assign(cells, 0);
    partners = wide.data();
  } else {
    std::fill_n(local, cells, 0);
  }
  auto set = [&](int a, int b) { partners[std::size_t(a) * words + std::size_t(b) / 64] |= std::uint64_t(1) << (b % 64); };
  std::size_t k = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b, ++k)
      if (held(k)) {
        set(a, b);
        set(b, a);
      }
  k = 0;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b, ++k) {
      if (!held(k)) continue;
      // a's partners but b against b's but a.
      const std::uint64_t* pa = partners + std::size_t(a) * words;
      const std::uint64_t* pb = partners + std::size_t(b) * words;
      for (std::size_t w = 0; w < words; ++w) {
        // With (0, 1) and (1, 2) held but not (0, 2), 0 has no partner besides 1 while 1 still has
        // 2: not transitive.
        std::uint64_t x = pa[w], y = pb[w];
        if (w == std::size_t(b) / 64) x &= ~(std::uint64_t(1) << (b % 64));
        if (w == std::size_t(a) / 64) y &= ~(std::uint64_t(1) << (a % 64));
        if (x != y) return false;
      }
    }
  return true;
}

}  // namespace

bool transitive_pairs(const BoolVector& pairs, int n) {
  return transitive(n, [&](std::size_t k) { return pairs[k] != 0; });
}

// The shift needs k below 64, so n may be at most 11 (55 pairs); 12 objects make 66.
bool transitive_pairs(std::uint64_t pairs, int n) {
  return transitive(n, [&](std::size_t k) { return (pairs >> k & 1) != 0; });
}

}  // namespace marlib
