// A frozen copy of the model search as it stood before the search was made
// faster: the same relations, scene, memo and searches, in their own
// namespace.  Only the differential test and the benchmark use it, to hold
// the search to the very models, order and output it had.  Leave it as it
// is when the search changes.
//
// The two walks every relation search of the model module follows.
#pragma once

#include <vector>

#include "models/test/reference/relations.h"

namespace marlib::reference::detail {

// A generator of vectors derived from one vector (the moves of a lattice).
using Moves = FunctionRef<Flow(const BoolVector&, VectorCont)>;

// Delivers each value of a generator to p, stopping at the first that p
// accepts; true when there was one.  The closed test of the searches: it
// never fails and leaves no choice open.
inline bool some(FunctionRef<Flow(VectorCont)> generator, VectorPredicate p) {
  return generator([&](const BoolVector& v) { return p(v) ? Flow::Stop : Flow::Fail; }) ==
         Flow::Stop;
}

// Top-down: from x every lexicographic daughter is tested before one is
// chosen; the passing ones are chosen in turn, depth first.  Where none
// passes, x is yielded unless `not_minimal` finds an any-position daughter
// that passes.
inline Flow descend(const BoolVector& x, Moves lexicographic_daughters, VectorPredicate passes,
                    VectorPredicate not_minimal, VectorCont k) {
  std::vector<BoolVector> passing;
  lexicographic_daughters(x, [&](const BoolVector& d) {
    if (passes(d)) passing.push_back(d);
    return Flow::Fail;
  });
  if (passing.empty()) {
    if (not_minimal(x)) return Flow::Fail;
    return k(x);
  }
  for (const BoolVector& d : passing)
    if (descend(d, lexicographic_daughters, passes, not_minimal, k) == Flow::Stop)
      return Flow::Stop;
  return Flow::Fail;
}

// Bottom-up: climb by lexicographic mothers to the first vector that
// passes; yield it unless an any-position daughter passes too.
inline Flow climb(const BoolVector& x, Moves lexicographic_mothers, VectorPredicate passes,
                  VectorPredicate not_minimal, VectorCont k) {
  if (passes(x)) {
    if (not_minimal(x)) return Flow::Fail;
    return k(x);
  }
  return lexicographic_mothers(x, [&](const BoolVector& m) {
    return climb(m, lexicographic_mothers, passes, not_minimal, k);
  });
}

}  // namespace marlib::reference::detail
