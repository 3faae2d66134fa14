// The equality rows of a stability program eliminated before lp_solve sees
// it: inequality rows A (A.x <= 0), equality rows B (B.x = 0) and an
// objective C over n velocity variables become A' and C' over the columns
// the equalities leave free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
// that begin alike share the steps of their first rows.  The first rows as
// their steps leave them are not kept: each is its pivot row with the
// column exchanges of the later steps made in it.
struct EliminationPrefix {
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
// own_steps_only: `steps` gets only the steps after the prefix's (the ends
// of their column lists counted from the first of them), for a caller that
// keeps the prefix's steps already.  b: room for the rows; what is left in
// it means nothing.
int eliminate_after_prefix(const EliminationPrefix& prefix, const LpMatrix& more, bool more_plain,
                           std::vector<double>& c, EliminationSteps* steps, LpMatrix& b,
                           bool own_steps_only = false);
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
// The same with the steps kept from step `from` on: swap_with, pivots and
// nonzero_end begin at step `from`, and the ends count from the first
// column listed for it.
void eliminate_row_steps(int columns, int from, int to, const int* swap_with, const double* pivots,
                         const int* nonzero_end, const int* nonzero, bool& plain, double* x);

// The answers a presolved question has without a solver: with no rows left,
// consistent when some objective entry is non-zero; with rows but no free
// column, only the zero motion is left, so inconsistent (lp_solve 5.5 refuses
// a problem without columns, and the outside texts would have no objective).
// nullopt when a solver must decide.
std::optional<bool> presolved_answer(const Presolved& p);

}  // namespace marlib
