// The tableau simplex in the stability code's two variants, and the
// stability question put to it.  Tableau conventions: row 0 the objective
// (constant in column 0, coefficients in 1..n, maximised), then the
// less-or-equal, greater-or-equal and equality rows (right-hand side in
// column 0, the coefficients negated in 1..n), then the work row.
#pragma once

#include <vector>

#include "stability/lp.h"

namespace marlib {

using Tableau = std::vector<std::vector<double>>;

struct SimplexResult {
  enum class Kind { basis, unbounded, infeasible };
  Kind kind = Kind::basis;
  std::vector<int> row_variables, column_variables;  // with Kind::basis
};

// The two-phase simplex, stopping at *epsilon* in phase 2 and at the end
// of phase 1; a negative constant panics.  The tableau is changed in place.
SimplexResult patched_simplex(Tableau& tableau, int m1, int m2, int m3);
// One phase over less-or-equal rows only (no work row); never infeasible.
SimplexResult specialized_simplex(Tableau& tableau);
// True when some v has A.v <= 0, B.v = 0 and C.v > 0, by patched_simplex.
bool numrec_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);

}  // namespace marlib
