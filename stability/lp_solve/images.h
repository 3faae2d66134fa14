// lp_solve's make_lp for the driver (lp.cc), made faster two ways with the
// same problems (contract.h): a size made often is made from an image of
// what make_lp left in lp_solve's heap (images.cc), and make_lp's search
// for an external BLAS library is cut once lp_solve runs on its built-in
// routines.
#pragma once

#include "stability/options.h"

struct _lprec;

namespace marlib {

// make_lp (rows, columns), or the same problem from an image where the
// options, this thread's heap and the build allow it.  The caller holds
// the switches of the options in hand (quick.h, LpSolveInHand) while it
// runs.  With options.blas_search_cut, lp_solve's BLAS handle is set to the
// program's own first, once lp_solve has installed its built-in routines;
// without, it is cleared of that handle, and make_lp searches as it does.
_lprec* lp_image_made_lp(int rows, int columns, const StabilityOptions& options);

// The problems this thread made from an image of what make_lp made before,
// and letting go of its images, so that the next problem of each size is
// made by make_lp again (for tests).
long lp_solve_problems_from_images();
void forget_lp_solve_problem_images();
// A size is imaged at the problem of that size this thread makes after
// this many since its images were let go.
extern const int lp_solve_makes_before_image;

}  // namespace marlib
