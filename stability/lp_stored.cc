#include "stability/lp_stored.h"

#include <lpsolve/lp_lib.h>

#include <cmath>

#include "core/error.h"
#include "stability/lp_solve_quick.h"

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

double lp_solve_stored_entry(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) <= e ? 0.0 : lp_quick_round_to_precision(v, e);
}

double lp_solve_stored_objective(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) < e ? 0.0 : lp_quick_round_to_precision(v, e);
}

}  // namespace marlib
