// Two of lp_solve's own routines, its scaling and its rounding of the
// entries it is given, done with fewer instructions and the same numbers,
// bit for bit.
//
// Every stability question makes and solves a fresh problem, and lp_solve
// spends a large part of such a solve scaling it (auto_scale: up to five
// geometric passes over the matrix, then one to equilibrate it).  That is
// plain arithmetic on the problem's numbers, done in lp_solve with a few
// function calls per matrix entry and three blocks allocated per pass.  The
// routine below does the same operations in the same order on the same
// numbers, so every scale factor and every scaled entry is the one lp_solve
// computes: a pass of the scaling takes each entry times the product of its
// row and column scale factors, keeps the smallest and the largest
// magnitude of each row (then, with the rows' new factors, of each column),
// and makes 1 / sqrt(smallest * largest) of them a factor (1 / largest in
// the equilibrating pass), bounded to [1e-10, 1e10]; smallest and largest
// do not depend on the order the entries come in.  lp_solve's own routines
// do everything else: updating the factors, the matrix maxima, scaling the
// rows and columns at the end; a problem in another scaling mode, scaled
// already, or with integer columns (the stability test makes none of
// those) goes to lp_solve's auto_scale as it is.  The routine reads
// lp_solve's own structures as version 5.5.2.5 lays them out, which the
// build checks.
//
// The build links a copy of lp_solve's archive (see lp_solve/heap.h) in
// which presolve's call of auto_scale and the matrix's and the problem's
// calls of roundToPrecision are renamed to these; lp_solve's own routines
// keep their names, which the tests compare these with.  A build
// without CALDRA_LP_SOLVE_ROUTED (the sanitizer build) links the archive
// as it is.
#pragma once

#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_matrix.h>
#include <lpsolve/lp_report.h>

#include "stability/options.h"

extern "C" {
REAL lp_quick_auto_scale(lprec* lp);
// lp_solve's roundToPrecision (lp_utils.h), which it applies to every entry
// it is given, with the same result on every input, bit for bit.  Past its
// shortcuts for zeros and near-integers, lp_solve's routine takes the
// mantissa m of |value| (frexp, in [0.5, 1)) and multiplies the precision by
// pow (10, (int) log10 (m)); log10 (m) lies in (-1, 0], so that power is
// always 10^0 = 1 and the precision stays as it is.  The routine below
// skips the two calls and otherwise does lp_solve's operations in its
// order, with its modf, frexp and ldexp done on the bits (each exact, or
// rounded once as ldexp rounds): lp_rounded_magnitude (lp_stored.h), which
// the keys of the programs kept (program_verdicts.h) round with too.  A
// value that is not finite or is subnormal, or a precision that is not
// finite and positive, goes to lp_solve's routine.  The copy of the
// archive calls it where lp_solve's matrix and problem code call
// roundToPrecision.
REAL lp_quick_round_to_precision(REAL value, REAL precision);

// lp_solve's clock (timeNow, commonlib.h), which it reads some ten times a
// solve (a system call or more apiece) and uses only to stamp the phases of
// a solve for its reports and for time_elapsed, to stop a solve past a
// timeout (set_timeout, which the stability test never sets), and to
// refactorize by time (which this version's LUSOL driver has off).  None of
// that bears on a solve's course or answer.  The copy of the archive calls
// this where lp_solve's problem, simplex, presolve and LUSOL driver call
// timeNow: 0 with the quick routines on in the problem in hand (below),
// lp_solve's clock otherwise.
double lp_quick_time_now(void);
// lp_solve's unload_BLAS, which its delete_lp and LUSOL's free call when
// its handle of an external BLAS library, hBLAS, is set: it closes the
// handle and clears it, and leaves the routines as they are (the built-in
// ones, when no library was loaded).  When the handle is the program's own
// (lp_quick_keep_blas_handle), with the quick routines on in the problem in
// hand, it stays open and set instead, so that the next problem neither looks for a
// library nor opens the handle again; otherwise this is lp_solve's
// routine.  The copy of the archive calls it where those two call
// unload_BLAS.
MYBOOL lp_quick_unload_BLAS(void);
// lp_solve's REPORT_modelinfo, which presolve calls at every solve: it only
// reports, at lp_solve's level NORMAL, but works out the problem's row
// name (written into a buffer of the problem's) and its counts first.  In a
// problem with the quick routines on, one whose verbosity is below
// NORMAL, where lp_solve's report would print nothing, is not reported;
// any other goes to lp_solve's routine.  The copy of the archive calls it
// where presolve calls REPORT_modelinfo.
void lp_quick_report_modelinfo(lprec* lp, MYBOOL doName, char* datainfo);
// pow (x, y) of the C library, as lp_solve's matrix and problem code call
// it to grow their arrays (DELTA_SIZE, commonlib.h: pow (1.5, new / (old +
// new + 1)) at every row or column added), on arguments that come back
// problem after problem: with the quick routines on in the problem in
// hand, the last results are remembered by the bits of both arguments and given again,
// the C library's own result; otherwise the C library's pow.  The copy of
// the archive calls it where lp_solve's matrix and problem code call pow.
double lp_quick_pow(double x, double y);

// lp_solve's matrix set-up, which every problem goes through three times
// (make_lp's matrix and the two undo ladders of its branch and bound, made
// at every solve), with the same blocks of the same sizes and the same
// contents.  lp_solve's inc_matcol_space sets each new column's end to the
// one before, one entry at a time, over at least a hundred columns; here
// they are set in one fill, to the same value.  lp_quick_mat_create and
// lp_quick_create_undo_ladder otherwise make the calls lp_solve's
// mat_create and createUndoLadder make, in their order (lp_solve's own
// inc_matrow_space and inc_mat_space, its allocations through the same
// heap).  In a problem with the quick routines off, each is lp_solve's
// routine.  The copy of the archive calls them where lp_solve's problem
// code calls mat_create and inc_matcol_space, and its branch and bound and
// presolve call createUndoLadder.
MATrec* lp_quick_mat_create(lprec* lp, int rows, int columns, REAL epsvalue);
MYBOOL lp_quick_inc_matcol_space(MATrec* mat, int deltacols);
DeltaVrec* lp_quick_create_undo_ladder(lprec* lp, int levelitems, int maxlevels);
// lp_solve's mat_computemax, which presolve and the scaling call on the
// unscaled matrix: the largest magnitude of each column and row, the
// largest of all and the matrix's range.  In a problem that says it is
// mirrored (lp_quick_mirrored_p) and is not scaled yet, a twin's entries
// are its column's negated, in the same rows: the row maxima and the
// smallest magnitude come from the first half alone, a twin's maximum is
// its column's.  A matrix with an entry below lp_solve's machine epsilon,
// zeros or NaNs (where lp_solve reports) goes to lp_solve's routine, as
// does any other problem and every call with the quick routines off.  The
// copy of the archive calls it where presolve calls mat_computemax.
MYBOOL lp_quick_mat_computemax(MATrec* mat);
// lp_solve's mat_checkcounts, which presolve calls without count arrays,
// to be freed on return, when it presolves nothing: then lp_solve's routine
// counts each row's and column's entries into blocks it frees again, reads
// the counts only for reports of a presolve that is on, and returns 0.
// With the quick routines on, that call returns 0 without the counting;
// any other goes to lp_solve's routine.  The copy of the archive calls it
// where presolve calls mat_checkcounts.
int lp_quick_mat_checkcounts(MATrec* mat, int* rownum, int* colnum, MYBOOL freeonexit);
}

namespace marlib {

// The switches an lp_solve problem runs with, kept with the problem: its
// blocks from lp_solve's own heap (heap.h) or the C library's, the routines
// above doing their own work or handing their calls to lp_solve's own (and
// the C library's pow), and make_lp kept from searching for a BLAS library
// (images.h).  The defaults are those of StabilityOptions{}.
struct LpSolveSwitches {
  bool own_heap = true;
  bool quick_routines = true;
  bool blas_search_cut = true;
  bool operator==(const LpSolveSwitches&) const = default;
};
LpSolveSwitches lp_solve_switches(const VerdictOptions& options);

// Each problem the driver (lp.h) makes on this thread has a record beside
// lp_solve's, in a table of this thread's: lp_quick_problem_made puts it
// there with the switches of the options it was made with, once make_lp
// (or an image of it) has given the problem, and lp_quick_problem_deleted
// takes it off as the problem is deleted (delete_lp_solve_problem).  A
// routine above that lp_solve calls with its problem (lp, or mat->lp)
// reads that problem's record.
//
// The routines lp_solve calls without its problem -- its malloc, calloc
// and realloc as they take a block (free and realloc hand a block back
// where its address says it came from), pow, roundToPrecision, timeNow and
// unload_BLAS -- follow the problem in hand on this thread: the switches
// of the innermost LpSolveInHand alive, and with none, those of the
// problem the driver made last on this thread of those not yet deleted;
// with no such problem, the defaults.  The driver holds one while make_lp
// runs (the switches of the problem being made, whose record does not
// exist yet) and while it fills, solves and deletes a problem (that
// problem's).  A problem the driver did not make (make_lp called directly)
// has no record, and runs with the switches in hand: a test that makes one
// by hand holds an LpSolveInHand of the switches it is to run with.  The switches in hand are worked out again only when one of those
// changes, so that each routine reads a flag of this thread's.
//
// A problem the driver made is made, solved and deleted on that thread:
// its blocks are in that thread's heap (heap.h) and its record in that
// thread's table.  lp_quick_problem_deleted, which delete_lp_solve_problem
// calls before lp_solve sees the deletion, looks for a problem without a
// record here in the other threads' tables (and among the problems of
// threads that ended with them alive), and where another thread made it,
// fails with an error (status 255), so that the deletion never reaches
// lp_solve or the heaps.
void lp_quick_problem_made(lprec* lp, const LpSolveSwitches& switches);
void lp_quick_problem_deleted(const lprec* lp);
// lp's switches: its record's, or for a problem without one those in hand.
LpSolveSwitches lp_quick_switches_of(const lprec* lp);
LpSolveSwitches lp_quick_switches_in_hand();

class LpSolveInHand {
 public:
  explicit LpSolveInHand(const LpSolveSwitches& switches);
  // lp's switches (lp_quick_switches_of).
  explicit LpSolveInHand(const lprec* lp);
  ~LpSolveInHand();
  LpSolveInHand(const LpSolveInHand&) = delete;
  LpSolveInHand& operator=(const LpSolveInHand&) = delete;
  const LpSolveSwitches& switches() const { return switches_; }

 private:
  const LpSolveInHand* outer_;
  LpSolveSwitches switches_;
};

// The program's own handle (dlopen (null)), which the driver puts in
// lp_solve's hBLAS so that make_lp takes a BLAS library as loaded and does
// not look for one (lp.cc); lp_quick_unload_BLAS keeps it there.
void lp_quick_keep_blas_handle(void* handle);

// Whether this build's lp_solve calls it.
bool lp_solve_quick_routines_linked_p();

// A problem whose second half of columns is minus the first, column for
// column, objective entries included (the stability test's v+ and v-), says
// so, in its record (a problem without one is given a record that holds
// that alone); the quick scaling then takes the rows' extremes from the
// first half alone and gives each twin its column's factor.
// lp_solve_problem (lp.h) says so of its problems.  The mark goes with the
// record: lp_quick_problem_deleted takes it off, and so does making a new
// problem at the same address (lp_quick_mat_create, for make_lp's matrix),
// so that no problem deleted with lp_solve's delete_lp alone leaves its
// mark or its switches on the next one made where it was.
void lp_quick_say_mirrored(lprec* lp);
bool lp_quick_mirrored_p(const lprec* lp);

// The rows of a mirrored problem put straight into lp_solve's column
// matrix, in one pass, leaving the problem as lp_solve's own calls leave it.
//
// The stability test's problems (lp.h) have 2 n columns, v+ and v- for each
// of n free columns, and rows A_r.v+ - A_r.v- <= 0.  Made with make_lp (0,
// 2 n) and filled a row at a time in lp_solve's row-entry mode, lp_solve
// appends each row to a transposed matrix (every entry rounded by
// roundToPrecision, entries of magnitude at most the matrix's epsilon
// dropped), moves the columns' bounds along, and at the end transposes
// the matrix back, once more checking it: several passes over the matrix
// and its bounds per row, for a result that is known beforehand.  Here the
// problem is made with make_lp (rows, 2 n), which allocates what the other
// way allocates for a problem of up to lp_quick_filled_rows rows and
// lp_quick_filled_columns free columns, and each column's entries are
// written in ascending rows, dropped and rounded as lp_solve's row entry
// drops and rounds them (with the routine lp_solve calls for it,
// lp_quick_round_to_precision; v-'s are v+'s negated, which is what that
// rounding gives for the negated entries), each row given lp_solve's type
// LE and right-hand side 0, the matrix marked as lp_solve's check marks
// it, and the problem's original size set as the last added row sets it.
// Tests compare the two ways field by field and solve for solve, and the
// check mode solves every program made so again made by rows (lp.h).
//
// Whether this build fills the problems so, for a problem that runs with
// the quick routines as `quick_routines` says (they are linked and on),
// and a problem of `rows` rows over n free columns is in the sizes that
// allocate alike.
bool lp_quick_fills_p(bool quick_routines, int rows, int n);
constexpr int lp_quick_filled_rows = 72;
constexpr int lp_quick_filled_columns = 36;
// a: rows x n, row-major; lp: make_lp (rows, 2 n), its objective set (or
// not) and nothing else.  A zero entry is skipped as the row entry of lp.h
// skips it.  False where the problem lacks what make_lp was to allocate for
// it, or its original size cannot be set: memory ran out in lp_solve, and
// the problem is only to be deleted.
[[nodiscard]] bool lp_quick_fill_mirrored_rows(lprec* lp, const double* a, int rows, int n);

// Problems scaled by the quick routine so far, and those it handed to
// lp_solve's auto_scale.
long lp_quick_scalings();
long lp_quick_scalings_declined();

}  // namespace marlib
