#include "stability/lp_stored.h"

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_utils.h>

#include <cmath>

#include "core/error.h"

namespace marlib {

// Read from a problem, once.
double lp_solve_epsilon() {
  static const double epsilon = [] {
    lprec* lp = make_lp(0, 1);
    if (!lp) caldrakit::panic("lp_solve could not make a problem");
    const double e = lp->epsvalue;
    delete_lp(lp);
    return e;
  }();
  return epsilon;
}

// With lp_solve's own rounding (the reference for the quick one).
double lp_solve_stored_entry(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) <= e ? 0.0 : roundToPrecision(v, e);
}

double lp_solve_stored_objective(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) < e ? 0.0 : roundToPrecision(v, e);
}

}  // namespace marlib
