// The linear programs of the stability test: inequality rows A (A.x <= 0),
// equality rows B (B.x = 0) and an objective C over n velocity variables.
// The question is whether some admissible x makes C.x positive; since every
// right-hand side is 0 the admissible x form a cone, so that is exactly when
// C.x is unbounded above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"
#include "stability/lp_solve/images.h"
#include "stability/options.h"
#include "stability/presolve.h"

// lp_solve's problem (lpsolve/lp_lib.h).
struct _lprec;

namespace marlib {

class ProgramVerdicts;

// True when some x has A.x <= 0, B.x = 0 and C.x > 0, decided by lp_solve.
//
// Every right-hand side is 0, so every basis of these programs is
// degenerate, and now and then lp_solve's simplex cycles and its solve never
// returns (on jittered piles, when joints of nearly parallel edges are
// allowed).  Each solve is therefore stopped by its abort function once it
// has made more than lp_solve_iteration_bound iterations, far more than a
// solve that ends makes, even one that ends in lp_solve's failed
// inversion; a stopped solve is costly, so the bound is kept no higher
// than that.  A stopped solve decides nothing: the program is then put to the tableau
// simplex of numrec_consistent_p (tableau.h), which answers these cones in
// a few pivots and has a pivot bound of its own, so the verdict is never a
// default.
bool lp_solve_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c,
                           const StabilityOptions& options);
// The same for a program already presolved: p is presolve (a, b, c), bit
// for bit.  With verdicts (and options.reuse), a program that lp_solve
// would store as it stored one it answered before gets that answer without
// a solve, and a new answer is kept there.
bool presolved_consistent_p(const Presolved& p, const StabilityOptions& options, ProgramVerdicts* verdicts = nullptr);
// The answer of presolved_consistent_p, whether lp_solve gave up on the
// program on the way (a failed basis inversion, reported on standard output
// and answered as inconsistent; such an answer is never kept), and where
// the answer came from.
struct LpAnswer {
  enum Source : unsigned char { solved, equal_program, stored_alike, without_solver };
  bool consistent = false;
  bool gave_up = false;
  Source source = solved;
};
LpAnswer presolved_lp_answer(const Presolved& p, const StabilityOptions& options, ProgramVerdicts* verdicts = nullptr);

// The lp_solve problem that presolved_consistent_p solves for p, made and
// filled but not solved: columns v+ and v- for each free column (v = v+ -
// v-), a row A_r.v <= 0 for each row, C.v maximised; it says that its
// columns come in mirrored twins (lp_quick_say_mirrored).  The caller deletes
// it with delete_lp_solve_problem (delete_lp alone leaves this thread's
// lp_solve heap, lp_solve/heap.h, to be reused only above what lp_solve
// loses), on the thread that made it: the problem's blocks and records are
// that thread's, and deleting it on another stops with an error.
//
// The problem keeps the switches of `options` (own_heap, quick_scaling,
// blas_search_cut) for as long as it lives, whatever else is made on the
// thread meanwhile (lp_solve/quick.h); a caller that solves it with
// lp_solve's solve while a problem made after it is alive holds an
// LpSolveInHand of it meanwhile, for the routines lp_solve calls without it.
//
// Where lp_quick_fills_p (lp_solve/quick.h) says so for the options'
// quick_scaling, the rows go straight into lp_solve's column matrix
// (lp_quick_fill_mirrored_rows), which leaves the problem as the rows
// handed to lp_solve one by one leave it; otherwise they are handed so
// (lp_solve_problem_by_rows).
_lprec* lp_solve_problem(const Presolved& p, const StabilityOptions& options);
// The same problem made with lp_solve's own calls alone: make_lp (0, 2 n),
// the objective, then a row at a time in lp_solve's row-entry mode.
_lprec* lp_solve_problem_by_rows(const Presolved& p, const StabilityOptions& options);
void delete_lp_solve_problem(_lprec* lp);

// lp_solve's own answer to a presolved program, with nothing kept, counted
// or written: consistent when unbounded, not when optimal at 0 or when the
// basis cannot be inverted (counted as stable); a solve stopped by the
// iteration bound is decided as presolved_consistent_p decides it.
// presolved_answer's answers where it has one.
bool lp_solve_answer(const Presolved& p, const StabilityOptions& options);
// In check mode (options.check_shortcuts), that `consistent` is lp_solve's
// answer to p, given by the shortcut named.
void lp_check_shortcut(const StabilityOptions& options, const char* shortcut, const Presolved& p, bool consistent);
// Shortcut answers checked so far.
long lp_checked_shortcuts();
// In check mode, every program presolved_lp_answer puts to lp_solve is also
// solved with lp_solve's own routines in place of those the build routes to
// (lp_solve/heap.h, lp_solve/quick.h), and the first solve that does not end
// alike (status, objective bit for bit, iteration count) goes to
// options.check_failed as a shortcut's disagreement does.  Solves so
// checked so far.
long lp_checked_routed_solves();

// 2000 + 20 (rows + columns) iterations for a problem of that size, or
// options.iteration_limit when that is positive (for tests).
long lp_solve_iteration_bound(int rows, int columns, const StabilityOptions& options);

// The text form (A' B' C') written after a failed basis inversion.
caldrakit::Value presolved_to_value(const Presolved& p);

// What the driver counts, one record per thread (a search runs on one
// thread): its solves and their seconds, the failed inversions, the
// solves stopped by the bound, the answers of programs stored alike, and
// in check mode the shortcuts and routed solves checked.  A search's own
// counts are the record after it less the record before; a caller that
// runs searches on several threads or workers adds their records up.
struct LpStatistics {
  double solve_seconds = 0.0;
  long solve_calls = 0;
  long failed_inversions = 0;
  long bounded_solves = 0;
  long stored_alike_answers = 0;
  long checked_shortcuts = 0;
  long checked_routed_solves = 0;
  LpStatistics& operator+=(const LpStatistics& other);
  LpStatistics operator-(const LpStatistics& before) const;
};
// This thread's record since it started.
LpStatistics& lp_statistics();

// This thread's counts, as above.
// Seconds spent inside lp_solve's solve() (for benchmarks).
double lp_solve_seconds();
long lp_solve_calls();
// How many programs were answered by an earlier solve of one lp_solve
// stores alike (ProgramVerdicts).
long lp_solve_stored_alike_answers();
// The problems made from images of make_lp's: stability/lp_solve/images.h.
// How many solves ended in a failed basis inversion (counted as stable).
long lp_solve_failed_inversions();
// How many solves were stopped by the iteration bound (and decided by the
// tableau simplex).
long lp_solve_bounded_solves();

}  // namespace marlib
