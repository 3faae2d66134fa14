// A quick answer to the stability question before lp_solve is asked.
//
// The question is whether some v has A.v <= 0 and C.v > 0 (after the
// equality rows are eliminated): whether the cone {A.v <= 0} holds a
// direction the objective favours.  A small dense simplex over the split
// variables (v = v+ - v-, every pivot degenerate, Bland's rule) ends either
// with a ray or at the optimum 0 with its dual multipliers.  Each is then
// checked against the data itself, and only a certificate that holds
// answers:
//
// - a ray v with C.v > 1e-6 |C|_1 |v|_inf and every A_r.v <= 0 exactly,
//   computed in the original numbers: the program is unbounded (a ray the
//   simplex ends with lies on the faces of some rows, where rounding may
//   leave a product of 1e-16 above zero; a short step inside those faces,
//   where one step frees them all, gives the ray that is checked);
// - multipliers y >= 0 with A^T.y = C to within 1e-9 of the magnitudes
//   summed: the optimum is 0.
//
// Anything else (a ray that some row only nearly keeps, a residual above
// the tolerance, the pivot bound) is left undecided.  So are programs with
// an entry that is not zero but below 1e-9 of the largest of the matrix or
// of the objective: left over from cancellation, such an entry is one
// lp_solve may count or not by its own tolerances (it calls some of those
// programs unbounded whose multipliers are exact).
//
// What a certificate proves is the answer of the program's numbers, not
// lp_solve's status: lp_solve gives up on some programs that a ray stepped
// inside its faces certifies (a failed inversion, which counts as stable).
// So the stability test does not ask it unless told to (lp_certificates_p).
#pragma once

#include "stability/lp.h"

namespace marlib {

enum class ConeAnswer { unbounded, bounded, undecided };

ConeAnswer cone_certificate(const Presolved& p);

// Whether presolved_consistent_p asks cone_certificate before lp_solve.
// Off by default: the stability test's answer is lp_solve's status, and a
// certificate proves the answer of the program's own numbers, which is not
// always lp_solve's (it gives up on some programs that have a ray keeping
// every row, and counts them stable; its tolerances may call a program
// bounded whose ray a certificate finds, or the other way).  On, for
// comparison, the certificate answers what it can.
extern bool lp_certificates_p;

}  // namespace marlib
