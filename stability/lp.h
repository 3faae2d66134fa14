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
#include <unordered_map>
#include <vector>

#include "core/value.h"

// lp_solve's problem (lpsolve/lp_lib.h).
struct _lprec;

namespace marlib {

// A dense matrix of rows of equal length, row-major.  A matrix without rows
// may still carry a column count.
struct LpMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> a;

  LpMatrix() = default;
  LpMatrix(int r, int c) : rows(r), cols(c), a(std::size_t(r) * std::size_t(c), 0.0) {}
  double* row(int r) { return a.data() + std::size_t(r) * std::size_t(cols); }
  const double* row(int r) const { return a.data() + std::size_t(r) * std::size_t(cols); }
  double& at(int r, int c) { return row(r)[c]; }
  double at(int r, int c) const { return row(r)[c]; }
  // Appends a row of zeros and returns it.
  double* add_row() {
    a.resize(a.size() + std::size_t(cols), 0.0);
    return row(rows++);
  }
  static LpMatrix from_rows(const std::vector<std::vector<double>>& rows, int cols);
};

// The equality rows eliminated: A' over the n' = n - eliminated free
// columns (after the column exchanges of the elimination), no equality rows
// left, C' the objective over the free columns.
struct Presolved {
  LpMatrix a;
  std::vector<double> c;
  int eliminated = 0;
};

// Gauss-Jordan elimination of the equality rows; the first entry (in row-
// major order from the diagonal) of magnitude at least 1e-6 is the pivot,
// rows without one are dropped as dependent.  Works on copies.
Presolved presolve(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);

// What the elimination does to an inequality row, step by step: at step i
// the columns swap_with[i] and i are exchanged, then the row loses f times
// pivot row i (f its entry in column i; nothing when f is 0).  It depends
// on the equality rows alone, so any row can be put through it later.
//
// Most entries of the pivot rows are exact zeros.  Subtracting f times a
// zero leaves an entry as it is unless f is not finite or the entry is a
// negative zero (which becomes +0), so a row with neither is changed only
// in the columns listed for each step: those after i where the pivot row
// is not zero (and column i, which the row then no longer needs).
struct EliminationSteps {
  int columns = 0;
  std::vector<int> swap_with;
  std::vector<double> pivots;  // step i's pivot row, all columns, row-major
  std::vector<int> nonzero_end;  // step i's columns end at nonzero_end[i] (begin: the end of i - 1)
  std::vector<int> nonzero;      // the columns of each step, one step after another
};
// presolve, keeping its steps.
Presolved presolve(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c, EliminationSteps* steps);
// presolve's elimination in place: a and c as presolve leaves them before
// it drops the eliminated columns (their number is returned), b's rows
// that did not serve as pivots too; those that did may be left as they
// were when they served (nothing reads them).  The same checks and panics as presolve.  b_plain: every
// row of b is known to be plain (plain_entries below); otherwise each is
// looked at.
int eliminate_equalities(LpMatrix& a, LpMatrix& b, std::vector<double>& c, EliminationSteps* steps,
                         bool b_plain = false);
// The elimination of equality rows (no inequality rows) taken in two
// parts: the first rows, then the rest below them, so that lists of rows
// that begin alike share the steps of their first rows.
struct EliminationPrefix {
  LpMatrix b;              // the first rows as their steps leave them
  std::vector<double> c;   // the objective after those steps
  EliminationSteps steps;  // one per row
  int k = 0;
  double served_bound = 0.0;
  bool plain_c = true;
  // Every row served as a pivot and nothing the checks stop at came up:
  // then the steps are the first steps of any longer list of rows that
  // begins with these rows.
  bool clean = false;
};
// The steps of b's rows; whether the prefix is clean.
bool eliminate_prefix(const LpMatrix& b, const std::vector<double>& c, bool b_plain, EliminationPrefix& out);
// eliminate_equalities (no rows, b, c, steps, b_plain) of b = the rows of
// a clean prefix followed by `more`: the same c, steps and number of
// eliminated columns, bit for bit, and the same panics; b_plain is
// more_plain with every prefix row plain.  -1 when a row of `more` meets
// a step of the prefix that leaves a column it cannot clear (a factor
// that is not finite): then only the elimination of the whole list says
// what happens.
int eliminate_after_prefix(const EliminationPrefix& prefix, const LpMatrix& more, bool more_plain,
                           std::vector<double>& c, EliminationSteps* steps, LpMatrix& b);
// Row `in` (all columns) as presolve makes it: its free columns into `out`.
void eliminate_row(const EliminationSteps& steps, const double* in, double* out);
// No entry of x[0, n) is a negative zero or a NaN.  Then f times a zero
// (f finite) taken from an entry leaves it as it is, and the row stays so:
// a difference is -0 only when the entry is, and a NaN the arithmetic makes
// is a quiet one, which passes such a subtraction unchanged.
bool plain_entries(const double* x, int n);
// The same for steps kept elsewhere: `steps` exchanges, pivot rows of
// `columns` entries each, and the lists of columns of the steps; `plain`
// is plain_entries (in, columns).
void eliminate_row(int columns, int steps, const int* swap_with, const double* pivots, const int* nonzero_end,
                   const int* nonzero, bool plain, const double* in, double* out);
// Steps `from` to `to` (not included) of the same in place on a row of all
// `columns` entries: eliminate_row is this from 0 to `steps` on a copy of
// `in`, then the free columns copied out; `plain` as it goes.
void eliminate_row_part(int columns, int from, int to, const int* swap_with, const double* pivots,
                        const int* nonzero_end, const int* nonzero, bool& plain, double* x);

// The answers a presolved question has without a solver: with no rows left,
// consistent when some objective entry is non-zero; with rows but no free
// column, only the zero motion is left, so inconsistent (lp_solve 5.5 refuses
// a problem without columns, and the outside texts would have no objective).
// nullopt when a solver must decide.
std::optional<bool> presolved_answer(const Presolved& p);

class LpSolveAnswers;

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
bool lp_solve_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c);
// The same for a program already presolved: p is presolve (a, b, c), bit
// for bit.  With answers, a program that lp_solve would store as it stored
// one it answered before gets that answer without a solve, and a new
// answer is kept there.
bool presolved_consistent_p(const Presolved& p, LpSolveAnswers* answers = nullptr);
// The answer of presolved_consistent_p, and whether lp_solve gave up on the
// program on the way (a failed basis inversion, reported on standard output
// and answered as inconsistent).  Such an answer is not kept in answers.
struct LpAnswer {
  bool consistent = false;
  bool gave_up = false;
};
LpAnswer presolved_lp_answer(const Presolved& p, LpSolveAnswers* answers = nullptr);

// The lp_solve problem that presolved_consistent_p solves for p, made and
// filled but not solved: columns v+ and v- for each free column (v = v+ -
// v-), a row A_r.v <= 0 for each row, C.v maximised; it says that its
// columns come in mirrored twins (lp_quick_say_mirrored).  The caller deletes
// it (delete_lp).
_lprec* lp_solve_problem(const Presolved& p);

// The entries of a program as lp_solve stores them when it is given them:
// lp_solve drops a constraint entry of magnitude at most its epsilon
// (1e-12) and an objective entry below it, and rounds every other entry to
// some twelve significant digits (an entry within 1e-12 of an integer
// becomes that integer).  Its arithmetic then sees only what it stored.
double lp_solve_stored_entry(double v);
double lp_solve_stored_objective(double v);

// lp_solve's answers to the programs of one frame, found again for any
// program of the same shape whose entries it stores alike: to lp_solve
// that is the same program, and a solve depends on nothing else, so the
// status is the same.  Only optimal and unbounded answers are kept: a
// failed inversion is reported again at every meeting, and a solve stopped
// by the iteration bound is decided from the program's own numbers.
class LpSolveAnswers {
 public:
  LpSolveAnswers();
  ~LpSolveAnswers();
  LpSolveAnswers(const LpSolveAnswers&) = delete;
  LpSolveAnswers& operator=(const LpSolveAnswers&) = delete;
  // The answer kept for a program stored as p would be, or nullopt; key is
  // set to p's key, for keep to file p's answer under.
  std::optional<bool> find(const Presolved& p, std::uint64_t& key);
  void keep(const Presolved& p, std::uint64_t key, bool consistent);
  std::size_t size() const { return kept_.size(); }

 private:
  struct Kept {
    int rows, cols;
    std::size_t at;  // into kept_values_: the objective, then the rows, as given
    bool consistent;
  };
  // A hash of the entries rounded far more coarsely than lp_solve rounds
  // them, so that entries it stores alike almost always fall together; a
  // match is then compared entry by entry as lp_solve stores them.
  static std::uint64_t coarse_key(const Presolved& p);
  bool stored_alike(const Kept& k, const Presolved& p) const;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> index_;
  std::vector<Kept> kept_;
  std::vector<double> kept_values_;
};

// The check mode of the stability test's shortcuts, a hook for tests:
// while lp_check_shortcuts is on, every program answered without a solve
// of its own -- by a certificate, by the answer of an equal program or of
// one lp_solve stores alike, or from a verdict a search kept -- is put to
// lp_solve as well (lp_solve_answer), and the first answer that is not
// lp_solve's is handed to lp_check_failed with the shortcut's name and the
// program in its text form.  The default handler writes that on standard
// error and ends the run (exit status 255).
extern bool lp_check_shortcuts;
extern void (*lp_check_failed)(const std::string& what);
// lp_solve's own answer to a presolved program, with nothing kept, counted
// or written: consistent when unbounded, not when optimal at 0 or when the
// basis cannot be inverted (counted as stable); a solve stopped by the
// iteration bound is decided as presolved_consistent_p decides it.
// presolved_answer's answers where it has one.
bool lp_solve_answer(const Presolved& p);
// In check mode, that `consistent` is lp_solve's answer to p, given by the
// shortcut named.
void lp_check_shortcut(const char* shortcut, const Presolved& p, bool consistent);
// Shortcut answers checked so far.
long lp_checked_shortcuts();

// 2000 + 20 (rows + columns) iterations for a problem of that size, or
// lp_solve_iteration_limit when that is positive (for tests).
long lp_solve_iteration_bound(int rows, int columns);
extern long lp_solve_iteration_limit;

// Every test makes, fills, solves and deletes one lp_solve problem, and two
// fixed costs of that are cut, each without changing an answer: lp_solve's
// blocks come from its own heap (lp_solve_heap.h; where the build links
// it, lp_solve_own_heap_p), and make_lp is kept from searching for an
// external BLAS library at every problem (lp_solve_blas_search_cut_p).
// lp_solve_cut_fixed_cost false leaves both as lp_solve has them, for
// comparison; each is decided at every problem.
extern bool lp_solve_cut_fixed_cost;
extern bool lp_solve_own_heap_p;
extern bool lp_solve_blas_search_cut_p;

// The text form (A' B' C') written after a failed basis inversion.
caldrakit::Value presolved_to_value(const Presolved& p);

// Seconds spent inside lp_solve's solve() since the start (for benchmarks).
double lp_solve_seconds();
long lp_solve_calls();
// How many programs were answered by an earlier solve of one lp_solve
// stores alike (LpSolveAnswers).
long lp_solve_stored_alike_answers();
// How many programs presolved_consistent_p answered by a certificate
// (cone_certificate.h) without lp_solve.
long lp_certificate_answers();
// How many solves ended in a failed basis inversion (counted as stable).
long lp_solve_failed_inversions();
// How many solves were stopped by the iteration bound (and decided by the
// tableau simplex).
long lp_solve_bounded_solves();

}  // namespace marlib
