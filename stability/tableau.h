// The tableau simplex in the stability code's two variants, and the
// stability question put to it.  Tableau conventions (geometry's simplex):
// row 0 the objective (constant in column 0, coefficients in 1..n,
// maximised), then the less-or-equal, greater-or-equal and equality rows
// (right-hand side in column 0, the coefficients negated in 1..n), then the
// work row.
#pragma once

#include <vector>

#include "geometry/simplex.h"
#include "stability/presolve.h"

namespace marlib {

using caldrakit::SimplexResult;
using caldrakit::Tableau;

// Geometry's two-phase simplex, stopping at *epsilon* in phase 2 and at the
// end of phase 1; a negative constant panics with the stability code's
// message.  The tableau is changed in place.
SimplexResult patched_simplex(Tableau& tableau, int m1, int m2, int m3);
// One phase over less-or-equal rows only, on a tableau without a work row;
// never infeasible.  The same method: without greater-or-equal or equality
// rows there is no phase 1 and the work row is never read or written.
SimplexResult specialized_simplex(Tableau& tableau);
// True when some v has A.v <= 0, B.v = 0 and C.v > 0, by patched_simplex.
bool numrec_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);
// The same question after presolve.
bool numrec_consistent_p(const Presolved& p);

}  // namespace marlib
