/*
 * Checks and closes relations held as boolean matrices, m[a][b] meaning that a is related to b.
 * The closures and the transitivity check panic unless the matrix is square; the two shape checks
 * only answer. Both closures work on a copy, through one loop.
 */
#include "stability/relations.h"

#include "core/error.h"

namespace marlib {

namespace {
std::size_t columns(const BoolMatrix& m) { return m.empty() ? 0 : m[0].size(); }
bool entry(const BoolMatrix& m, std::size_t a, std::size_t b) { return b < m[a].size() && m[a][b]; }

void require_square(const BoolMatrix& m) {
  if (!square_matrix_p(m)) caldrakit::panic("Matrix must be square");
}

BoolMatrix close(const BoolMatrix& m) {
  require_square(m);
  BoolMatrix c = m;
  std::size_t n = c.size();
  for (auto& row : c) row.resize(n, 0);  // a short row reads as false entries
  // Entries only turn from 0 to 1, so the passes end. With 0-1, 1-2 and 2-3 set, row 0 gains 2 at
  // b = 1, then 3 at b = 2 of the same pass.
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = 0; b < n; ++b)
        if (c[a][b])
          for (std::size_t k = 0; k < n; ++k)
            if (c[b][k] && !c[a][k]) {
              c[a][k] = 1;
              changed = true;
            }
  }
  return c;
}
}  // namespace

bool square_matrix_p(const BoolMatrix& m) {
  if (m.empty()) return true;
  for (const BoolVector& row : m)
    if (row.size() != m.size()) return false;
  return true;
}

bool boolean_upper_triangular_p(const BoolMatrix& m) {
  std::size_t n = columns(m);
  for (std::size_t a = 0; a < m.size(); ++a)
    for (std::size_t b = 0; b < n && b <= a; ++b)
      if (entry(m, a, b)) return false;
  return true;
}

bool upper_triangular_transitive_p(const BoolMatrix& m) {
  require_square(m);
  std::size_t n = m.size();
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t b = 0; b < c; ++b)
      for (std::size_t a = 0; a < b; ++a) {
        // Exactly two of the three pairs set is a failure: 0-1 and 1-2 without 0-2 is refused, 0-1
        // alone passes.
        bool ab = m[a][b], ac = m[a][c], bc = m[b][c];
        if ((ab && bc && !ac) || (ab && ac && !bc) || (ac && bc && !ab)) return false;
      }
  return true;
}

BoolMatrix transitive_closure(const BoolMatrix& m) { return close(m); }

BoolMatrix reflexive_transitive_closure(const BoolMatrix& m) {
  // The diagonal can wait until after the closure, as self-pairs lead to no new pairs.
  BoolMatrix c = close(m);
  for (std::size_t a = 0; a < c.size(); ++a) c[a][a] = 1;
  return c;
}

}  // namespace marlib
