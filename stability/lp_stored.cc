#include "stability/lp_stored.h"

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_utils.h>  // roundToPrecision, the reference for the quick rounding

#include <cmath>
#include <new>

#include "core/error.h"
#include "stability/lp_solve/heap.h"

namespace marlib {

// Read from a problem, once, by lp_solve's own get_epsel.
double lp_solve_epsilon() {
  static const double epsilon = [] {
    // Made where memory is to be had for it (lp_solve/heap.h); otherwise
    // memory has run out, as for any allocation, and the epsilon is asked
    // for again at the next call.
    if (!lp_solve_heap_take_reserve()) throw std::bad_alloc();
    const long refusals = lp_solve_heap_refusals();
    lprec* lp = make_lp(0, 1);
    if (!lp || lp_solve_heap_refusals() != refusals) {
      if (lp) delete_lp(lp);
      throw std::bad_alloc();
    }
    const double e = get_epsel(lp);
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
