#include "stability/lp.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <dlfcn.h>
#include <lpsolve/lp_lib.h>
#include <lpsolve/lp_utils.h>

// lp_solve's handle of its external BLAS library, null while it runs on its
// built-in routines (see cut_blas_search).
extern "C" void* hBLAS;

#include "core/error.h"
#include "core/hash.h"
#include "core/kept_blocks.h"
#include "core/printer.h"
#include "stability/cone_certificate.h"
#include "stability/lp_solve_heap.h"
#include "stability/lp_solve_quick.h"
#include "stability/tableau.h"

namespace marlib {

using caldrakit::kept_blocks;
using caldrakit::Value;

bool lp_solve_cut_fixed_cost = true;
bool lp_solve_own_heap_p = true;
bool lp_solve_blas_search_cut_p = true;
long lp_solve_iteration_limit = 0;

namespace {
double solve_seconds = 0.0;
long solve_calls = 0;
long failed_inversions = 0;
long bounded_solves = 0;
long certificate_answers = 0;
long stored_alike_answers = 0;
}  // namespace

long lp_solve_failed_inversions() { return failed_inversions; }
long lp_solve_bounded_solves() { return bounded_solves; }
long lp_certificate_answers() { return certificate_answers; }
long lp_solve_stored_alike_answers() { return stored_alike_answers; }

long lp_solve_iteration_bound(int rows, int columns) {
  if (lp_solve_iteration_limit > 0) return lp_solve_iteration_limit;
  return 2000 + 20 * (long(rows) + long(columns));
}

double lp_solve_seconds() { return solve_seconds; }
long lp_solve_calls() { return solve_calls; }

LpMatrix LpMatrix::from_rows(const std::vector<std::vector<double>>& rows, int cols) {
  LpMatrix m(0, cols);
  for (const auto& r : rows) {
    if (int(r.size()) != cols) caldrakit::panic("Rows of a linear program must all have ~a columns", cols);
    double* out = m.add_row();
    for (int j = 0; j < cols; ++j) out[j] = r[std::size_t(j)];
  }
  return m;
}

Presolved presolve(const LpMatrix& a0, const LpMatrix& b0, const std::vector<double>& c0) {
  return presolve(a0, b0, c0, nullptr);
}

void eliminate_row(const EliminationSteps& steps, const double* in, double* out) {
  eliminate_row(steps.columns, int(steps.swap_with.size()), steps.swap_with.data(), steps.pivots.data(),
                steps.nonzero_end.data(), steps.nonzero.data(), plain_entries(in, steps.columns), in, out);
}

bool plain_entries(const double* x, int n) {
  constexpr std::uint64_t negative_zero = std::uint64_t(1) << 63, infinity = 0x7ff0000000000000ULL;
  for (int j = 0; j < n; ++j) {
    std::uint64_t bits;
    std::memcpy(&bits, x + j, sizeof bits);
    if (bits == negative_zero || (bits & ~negative_zero) > infinity) return false;
  }
  return true;
}

void eliminate_row_part(int columns, int from, int to, const int* swap_with, const double* pivots,
                        const int* nonzero_end, const int* nonzero, bool& plain, double* x) {
  const int n = columns;
  int begin = from > 0 ? nonzero_end[from - 1] : 0;
  for (int i = from; i < to; ++i) {
    const int end = nonzero_end[i];
    int pc = swap_with[i];
    if (pc != i) std::swap(x[pc], x[i]);
    const double* bi = pivots + std::size_t(i) * std::size_t(n);
    const double f = x[i];
    if (f != 0.0) {
      // Column i is not read again: the later exchanges are of columns
      // after it, and it is eliminated.
      if (plain && std::isfinite(f)) {
        for (int t = begin; t < end; ++t) {
          const int j = nonzero[t];
          x[j] = x[j] - f * bi[j];
        }
      } else {
        for (int j = i; j < n; ++j) x[j] = x[j] - f * bi[j];
        plain = false;
      }
    }
    begin = end;
  }
}

void eliminate_row(int columns, int steps, const int* swap_with, const double* pivots, const int* nonzero_end,
                   const int* nonzero, bool plain, const double* in, double* out) {
  const int n = columns, k = steps;
  constexpr int on_stack = 256;
  double local[on_stack];
  thread_local std::vector<double> wide;
  double* x = local;
  if (n > on_stack) {
    wide.assign(in, in + n);
    x = wide.data();
  } else if (n > 0) {
    std::memcpy(x, in, std::size_t(n) * sizeof(double));
  }
  eliminate_row_part(n, 0, k, swap_with, pivots, nonzero_end, nonzero, plain, x);
  for (int j = k; j < n; ++j) out[j - k] = x[j];
}

namespace {

// Row `row` loses f times pivot row bi of step i, f its entry in column i
// (`listed`: the `count` columns after i where bi is not zero).  Returns
// whether the row is still plain; `odd` is set when column i of the row is
// not left 0.
inline bool eliminate_in_row(double* row, bool plain, bool& odd, int i, const double* bi, const int* listed, int count,
                             int n, bool finite_p) {
  double f = row[i];
  if (f == 0.0) return plain;
  const bool finite_f = std::isfinite(f);
  odd = odd || !finite_f || !finite_p;
  if (plain && finite_f) {
    row[i] = row[i] - f * bi[i];
    for (int t = 0; t < count; ++t) {
      const int j = listed[t];
      row[j] = row[j] - f * bi[j];
    }
    return true;
  }
  for (int j = i; j < n; ++j) row[j] = row[j] - f * bi[j];
  return false;
}

// What the elimination carries from step to step.
struct EqualityState {
  LpMatrix& a;
  LpMatrix& b;
  std::vector<double>& c;
  EliminationSteps* steps;
  int n;
  char* plain_a;
  char* plain_b;
  int* listed;
  bool plain_c = true;
  bool odd_a = false, odd_b = false, odd_c = false;
  bool served_exact = false;  // the rows that have served as pivots kept up to date
  double served_bound = 0.0;  // else a bound on their entries as they would be
  int k = 0;
};

// The steps from `from` on, each row of b from `from` on taken as pivot
// in turn until no row has an entry left to pivot on.
void run_steps(EqualityState& s, int from) {
  LpMatrix& a = s.a;
  LpMatrix& b = s.b;
  std::vector<double>& c = s.c;
  EliminationSteps* const steps = s.steps;
  const int n = s.n;
  char* const plain_a = s.plain_a;
  char* const plain_b = s.plain_b;
  int* const listed = s.listed;
  for (int i = from; i < b.rows && i < n; ++i) {
    int pr = -1, pc = -1;
    for (int r = i; r < b.rows && pr < 0; ++r)
      for (int col = i; col < n; ++col)
        if (!(std::fabs(b.at(r, col)) < 1e-6)) {
          pr = r, pc = col;
          break;
        }
    if (pr < 0) break;
    if (pr != i) {
      for (int j = 0; j < n; ++j) std::swap(b.at(pr, j), b.at(i, j));
      std::swap(plain_b[pr], plain_b[i]);
    }
    if (pc != i) {
      for (int r = 0; r < a.rows; ++r) std::swap(a.at(r, pc), a.at(r, i));
      for (int r = 0; r < b.rows; ++r) std::swap(b.at(r, pc), b.at(r, i));
      std::swap(c[std::size_t(pc)], c[std::size_t(i)]);
    }
    s.k = i + 1;
    // Columns before i of the pivot row are exact zeros by now, and a row
    // whose entry in column i is zero does not change (but for the sign of
    // a zero, which nothing below can see), so both are skipped.  The
    // columns after i where the pivot row is not zero are listed; +0
    // divided by a finite p is a zero of p's sign, so a plain pivot row over
    // a finite p has only those entries divided.
    double* bi = b.row(i);
    double p = bi[i];
    int count = 0;
    if (plain_b[i] && std::isfinite(p)) {
      for (int j = i + 1; j < n; ++j) {
        listed[count] = j;
        count += bi[j] != 0.0;
      }
      bi[i] = bi[i] / p;
      if (p < 0.0) {
        // Every zero of the row is +0, and +0 / p is -0; -x / -p is x / p.
        for (int j = i + 1; j < n; ++j) bi[j] = -bi[j];
        const double q = -p;
        for (int t = 0; t < count; ++t) bi[listed[t]] = bi[listed[t]] / q;
      } else {
        for (int t = 0; t < count; ++t) bi[listed[t]] = bi[listed[t]] / p;
      }
    } else {
      bi[i] = bi[i] / p;
      for (int j = i + 1; j < n; ++j) {
        bi[j] = bi[j] / p;
        listed[count] = j;
        count += bi[j] != 0.0;
      }
    }
    if (steps) {
      steps->swap_with.push_back(pc);
      steps->pivots.insert(steps->pivots.end(), bi, bi + n);
      steps->nonzero.insert(steps->nonzero.end(), listed, listed + count);
      steps->nonzero_end.push_back(int(steps->nonzero.size()));
    }
    // p / p is exactly 1 for a finite p, and f - f * 1 exactly 0 for a
    // finite f: the column is then left 0 in every row but the pivot row,
    // and 1 there, and no later step touches it.  Otherwise it holds a NaN.
    const bool finite_p = std::isfinite(p);
    s.odd_b = s.odd_b || !finite_p;
    for (int r = 0; r < a.rows; ++r)
      plain_a[r] = eliminate_in_row(a.row(r), plain_a[r], s.odd_a, i, bi, listed, count, n, finite_p);
    // The rows that have served as pivots matter only for the checks: as
    // long as a bound on what their entries would be keeps them far from
    // overflow, every factor they would give is finite and they are left
    // as they were when they served.  Past the bound they are brought up
    // to date (the steps since, column by column as above; the column
    // exchanges have been made in them all along) and kept so.
    if (!s.served_exact && !s.odd_b) {
      double largest = 1.0;  // of the pivot row's entries (NaN if one is)
      for (int t = 0; t < count; ++t) {
        const double v = std::fabs(bi[listed[t]]);
        if (!(v <= largest)) largest = v;
      }
      const double grown = s.served_bound * (1.0 + largest) * (1.0 + 1e-12);
      if (grown < 1e300) {
        s.served_bound = grown;
      } else {
        for (int r = 0; r < i; ++r) {
          double* row = b.row(r);
          for (int t = r + 1; t < i && !s.odd_b; ++t) {
            const double f = row[t];
            if (f == 0.0) continue;
            s.odd_b = !std::isfinite(f);
            const double* bt = b.row(t);
            for (int j = t; j < n; ++j) row[j] = row[j] - f * bt[j];
          }
        }
        s.served_exact = true;
      }
      // The pivot row joins them.
      if (s.served_bound < largest) s.served_bound = largest;
    }
    if (s.served_exact)
      for (int r = 0; r < i; ++r) eliminate_in_row(b.row(r), true, s.odd_b, i, bi, listed, count, n, finite_p);
    for (int r = i + 1; r < b.rows; ++r)
      plain_b[r] = eliminate_in_row(b.row(r), plain_b[r], s.odd_b, i, bi, listed, count, n, finite_p);
    s.plain_c = eliminate_in_row(c.data(), s.plain_c, s.odd_c, i, bi, listed, count, n, finite_p);
  }
}

// The eliminated columns as presolve checks them (see above).
void check_eliminated(const EqualityState& s) {
  if (s.odd_a) caldrakit::panic("Some A entry is nonzero after presolve");
  if (s.odd_b) caldrakit::panic("Some B entry is non-zero/one after presolve");
  if (s.odd_c) caldrakit::panic("Some C entry is nonzero after presolve");
}

// The start of an elimination: the sizes checked, the plain rows found.
struct EqualityScratch {
  std::vector<char> plain_a_rows, plain_b_rows;
  std::vector<int> cols;
};

EqualityState begin_elimination(LpMatrix& a, LpMatrix& b, std::vector<double>& c, EliminationSteps* steps,
                                bool b_plain, EqualityScratch& scratch) {
  int n = int(c.size());
  if (steps) {
    steps->columns = n;
    steps->swap_with.clear();
    steps->pivots.clear();
    steps->nonzero_end.clear();
    steps->nonzero.clear();
  }
  if ((a.rows > 0 && a.cols != n) || (b.rows > 0 && b.cols != n))
    caldrakit::panic("The number of columns in A, the number of columns of B, and the length of C must all be equal");
  a.cols = n;
  b.cols = n;
  if (a.rows == 0) a.a.clear();
  if (b.rows == 0) b.a.clear();
  // The rows that lose the pivot row in its listed columns only (see
  // EliminationSteps): the plain rows of A, of C, and of B as long as they
  // may still serve as pivots.  A row of B that has served is kept only
  // for its values, not for the sign of its zeros, so it loses the listed
  // columns only whenever f is finite.
  scratch.plain_a_rows.resize(std::size_t(a.rows));
  scratch.plain_b_rows.resize(std::size_t(b.rows));
  scratch.cols.resize(std::size_t(n));
  EqualityState s{a, b, c, steps, n, scratch.plain_a_rows.data(), scratch.plain_b_rows.data(), scratch.cols.data()};
  for (int r = 0; r < a.rows; ++r) s.plain_a[r] = plain_entries(a.row(r), n);
  for (int r = 0; r < b.rows; ++r) s.plain_b[r] = b_plain || plain_entries(b.row(r), n);
  s.plain_c = plain_entries(c.data(), n);
  return s;
}

}  // namespace

int eliminate_equalities(LpMatrix& a, LpMatrix& b, std::vector<double>& c, EliminationSteps* steps,
                         bool b_plain) {
  thread_local EqualityScratch scratch;
  EqualityState s = begin_elimination(a, b, c, steps, b_plain, scratch);
  run_steps(s, 0);
  check_eliminated(s);
  return s.k;
}

bool eliminate_prefix(const LpMatrix& b0, const std::vector<double>& c0, bool b_plain, EliminationPrefix& out) {
  thread_local EqualityScratch scratch;
  thread_local LpMatrix none;
  none.rows = 0;
  none.cols = int(c0.size());
  none.a.clear();
  out.b = b0;
  out.c = c0;
  // Room for every step at once.
  const std::size_t rows = std::size_t(b0.rows), n = c0.size();
  out.steps.swap_with.reserve(rows);
  out.steps.nonzero_end.reserve(rows);
  out.steps.pivots.reserve(rows * n);
  out.steps.nonzero.reserve(rows * n);
  EqualityState s = begin_elimination(none, out.b, out.c, &out.steps, b_plain, scratch);
  run_steps(s, 0);
  out.k = s.k;
  out.served_bound = s.served_bound;
  out.plain_c = s.plain_c;
  // Every row a pivot, by its own turn or after rows below it; nothing
  // that the checks would stop; the rows that served left as they served.
  out.clean = s.k == b0.rows && !s.odd_a && !s.odd_b && !s.odd_c && !s.served_exact;
  return out.clean;
}

int eliminate_after_prefix(const EliminationPrefix& prefix, const LpMatrix& more, bool more_plain,
                           std::vector<double>& c, EliminationSteps* steps, LpMatrix& b) {
  const int n = int(prefix.c.size()), j = prefix.k;
  if (!prefix.clean || (more.rows > 0 && more.cols != n) || prefix.b.rows != j) caldrakit::fuck_up();
  thread_local EqualityScratch scratch;
  thread_local LpMatrix none;
  none.rows = 0;
  none.cols = n;
  none.a.clear();
  // The rows so far as the prefix left them, then the new rows as the
  // prefix's steps leave them (each step exchanges two columns of every
  // row, then takes the pivot row from each row below it).
  b.rows = j + more.rows;
  b.cols = n;
  b.a.resize(std::size_t(b.rows) * std::size_t(n));
  if (j > 0) std::memcpy(b.a.data(), prefix.b.a.data(), std::size_t(j) * std::size_t(n) * sizeof(double));
  if (more.rows > 0)
    std::memcpy(b.a.data() + std::size_t(j) * std::size_t(n), more.a.data(),
                std::size_t(more.rows) * std::size_t(n) * sizeof(double));
  c = prefix.c;
  if (steps) *steps = prefix.steps;
  scratch.plain_b_rows.resize(std::size_t(b.rows));
  scratch.cols.resize(std::size_t(n));
  EqualityState s{none, b, c, steps, n, nullptr, scratch.plain_b_rows.data(), scratch.cols.data()};
  s.plain_c = prefix.plain_c;
  s.served_bound = prefix.served_bound;
  s.k = j;
  for (int r = j; r < b.rows; ++r) {
    double* row = b.row(r);
    bool plain = more_plain || plain_entries(row, n);
    int begin = 0;
    for (int i = 0; i < j; ++i) {
      const int pc = prefix.steps.swap_with[std::size_t(i)];
      if (pc != i) std::swap(row[pc], row[i]);
      const int end = prefix.steps.nonzero_end[std::size_t(i)];
      plain = eliminate_in_row(row, plain, s.odd_b, i, prefix.steps.pivots.data() + std::size_t(i) * std::size_t(n),
                               prefix.steps.nonzero.data() + begin, end - begin, n, true);
      begin = end;
    }
    s.plain_b[r] = plain;
  }
  // Rows the prefix's steps leave with a column they cannot clear: the
  // elimination of all the rows at once says so (as the steps between
  // would have gone otherwise).
  if (s.odd_b) return -1;
  run_steps(s, j);
  check_eliminated(s);
  return s.k;
}

Presolved presolve(const LpMatrix& a0, const LpMatrix& b0, const std::vector<double>& c0, EliminationSteps* steps) {
  LpMatrix a = a0, b = b0;
  std::vector<double> c = c0;
  const int n = int(c.size());
  const int k = eliminate_equalities(a, b, c, steps);
  Presolved out;
  out.eliminated = k;
  out.a = LpMatrix(a.rows, n - k);
  for (int r = 0; r < a.rows; ++r)
    for (int j = k; j < n; ++j) out.a.at(r, j - k) = a.at(r, j);
  out.c.assign(c.begin() + k, c.end());
  return out;
}

Value presolved_to_value(const Presolved& p) {
  std::vector<Value> rows;
  for (int r = 0; r < p.a.rows; ++r) {
    std::vector<Value> row;
    for (int j = 0; j < p.a.cols; ++j) row.push_back(Value(p.a.at(r, j)));
    rows.push_back(caldrakit::make_vector(std::move(row)));
  }
  std::vector<Value> c;
  for (double x : p.c) c.push_back(Value(x));
  return caldrakit::list({caldrakit::make_vector(std::move(rows)), caldrakit::make_vector(std::vector<Value>{}),
                          caldrakit::make_vector(std::move(c))});
}

namespace {

struct LpDeleter {
  void operator()(lprec* lp) const { delete_lp(lp); }
};

struct Outcome {
  int status;
  double objective;
  bool stopped;  // by the iteration bound; the status then means nothing
};

// lp_solve calls its abort function every iteration or so; past the bound
// the solve stops.
struct IterationBound {
  long limit;
  bool hit = false;
};

int __WINAPI stop_past_the_bound(lprec* lp, void* handle) {
  auto* bound = static_cast<IterationBound*>(handle);
  if (get_total_iter(lp) <= bound->limit) return FALSE;
  bound->hit = true;
  return TRUE;
}

Outcome timed_solve(lprec* lp) {
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp), get_Ncolumns(lp))};
  put_abortfunc(lp, stop_past_the_bound, &bound);
  auto t0 = std::chrono::steady_clock::now();
  int status = solve(lp);
  solve_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++solve_calls;
  return Outcome{status, status == OPTIMAL && !bound.hit ? get_objective(lp) : 0.0, bound.hit};
}

void no_problem() { caldrakit::panic("lp_solve could not make a problem"); }

// make_lp looks for an external BLAS library ("libmyBLAS.so", through the
// dynamic loader's whole search) every time it finds lp_solve running on
// its built-in routines, which it tells by its handle of the library,
// hBLAS, being null; the search fails and costs more than making and
// solving one of these problems.  Once the first problem has installed the
// built-in routines, hBLAS is set to the program's own handle (which
// lp_solve only ever closes again, when it loads a library itself): make_lp
// then takes a BLAS to be loaded, and the routines stay the built-in ones,
// so no answer changes.  hBLAS is lp_solve's global (myblas.c), which its
// headers do not declare.  With the cut off, hBLAS is null again.
void cut_blas_search(bool first) {
  static void* own = nullptr;
  const bool on = lp_solve_cut_fixed_cost && lp_solve_blas_search_cut_p;
  if (on && !first && hBLAS == nullptr) hBLAS = own = dlopen(nullptr, RTLD_LAZY);
  if (!on && own && hBLAS == own) hBLAS = nullptr;
}

lprec* make_problem(int rows, int columns) {
  static bool first = true;
  use_lp_solve_heap(lp_solve_cut_fixed_cost && lp_solve_own_heap_p);
  cut_blas_search(first);
  first = false;
  lprec* lp = make_lp(rows, columns);
  if (!lp) no_problem();
  return lp;
}

}  // namespace

// The rows go in through lp_solve's row-entry mode, one call a row, which
// builds the column-ordered matrix once at the end instead of inserting
// every element into it.
lprec* lp_solve_problem(const Presolved& p) {
  int m = p.a.rows, n = p.a.cols;
  std::unique_ptr<lprec, LpDeleter> lp(make_problem(0, 2 * n));
  set_verbose(lp.get(), NEUTRAL);
  lp_quick_say_mirrored(lp.get());
  thread_local std::vector<double> values;
  thread_local std::vector<int> columns;
  values.resize(std::size_t(2 * n));
  columns.resize(std::size_t(2 * n));
  auto fill = [&](const double* row) {
    int count = 0;
    for (int j = 0; j < n; ++j) {
      if (row[j] == 0.0) continue;
      values[std::size_t(count)] = row[j];
      columns[std::size_t(count++)] = j + 1;
    }
    int positive = count;
    for (int k = 0; k < positive; ++k) {
      values[std::size_t(count)] = -values[std::size_t(k)];
      columns[std::size_t(count++)] = n + columns[std::size_t(k)];
    }
    return count;
  };
  int count = fill(p.c.data());
  if (!set_obj_fnex(lp.get(), count, values.data(), columns.data())) no_problem();
  set_add_rowmode(lp.get(), TRUE);
  for (int r = 0; r < m; ++r) {
    count = fill(p.a.row(r));
    if (!add_constraintex(lp.get(), count, values.data(), columns.data(), LE, 0.0)) no_problem();
  }
  set_add_rowmode(lp.get(), FALSE);
  set_maxim(lp.get());
  return lp.release();
}

namespace {

// One problem made, filled, solved and deleted.
Outcome solve_once(const Presolved& p) {
  std::unique_ptr<lprec, LpDeleter> lp(lp_solve_problem(p));
  return timed_solve(lp.get());
}

}  // namespace

std::optional<bool> presolved_answer(const Presolved& p) {
  if (p.a.rows == 0) {
    for (double x : p.c)
      if (x != 0.0) return true;
    return false;
  }
  if (p.a.cols == 0) return false;
  return std::nullopt;
}

bool lp_solve_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  return presolved_consistent_p(presolve(a, b, c));
}

namespace {

// lp_solve's epsilon for the entries it is given, read from a problem.
double lp_solve_epsilon() {
  static const double epsilon = [] {
    std::unique_ptr<lprec, LpDeleter> lp(make_problem(0, 1));
    return lp->epsvalue;
  }();
  return epsilon;
}

}  // namespace

double lp_solve_stored_entry(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) <= e ? 0.0 : roundToPrecision(v, e);
}

double lp_solve_stored_objective(double v) {
  const double e = lp_solve_epsilon();
  return std::fabs(v) < e ? 0.0 : roundToPrecision(v, e);
}

// The programs kept grow to a megabyte or so a frame: the store of a frame
// gone is kept for the next (a store made afresh is mapped anew and zeroed
// page by page by the kernel).
struct AnswerStores;

LpSolveAnswers::LpSolveAnswers() {
  auto* kept = kept_blocks<AnswerStores, double>();
  if (!kept || kept->empty()) return;
  kept_values_ = std::move(kept->back());
  kept->pop_back();
  kept_values_.clear();
}

LpSolveAnswers::~LpSolveAnswers() {
  auto* kept = kept_blocks<AnswerStores, double>();
  if (kept && kept->size() < 8 && kept_values_.capacity() > 0) kept->push_back(std::move(kept_values_));
}

std::uint64_t LpSolveAnswers::coarse_key(const Presolved& p) {
  // Each entry to some eight significant digits, rounded to the nearest
  // (so that an integer and the values just below and above it, which
  // lp_solve stores as the integer, fall together); what lp_solve drops,
  // and a little more, as 0.
  const double small = 2 * lp_solve_epsilon();
  std::uint64_t h = std::uint64_t(p.a.rows) << 32 ^ std::uint64_t(p.a.cols) ^ 0x9e3779b97f4a7c15ULL;
  auto add = [&](double v) {
    std::uint64_t word = 0;
    if (!(std::fabs(v) <= small)) {
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
      word = ((bits & 0x7fffffffffffffffULL) + (std::uint64_t(1) << 25)) >> 26 | (bits >> 63) << 63;
    }
    h = caldrakit::mix_hash(h, word);
  };
  for (double v : p.c) add(v);
  for (double v : p.a.a) add(v);
  return h;
}

bool LpSolveAnswers::stored_alike(const Kept& k, const Presolved& p) const {
  if (k.rows != p.a.rows || k.cols != p.a.cols) return false;
  const double* s = kept_values_.data() + k.at;
  for (double v : p.c) {
    const double w = *s++;
    if (w != v && lp_solve_stored_objective(w) != lp_solve_stored_objective(v)) return false;
  }
  for (double v : p.a.a) {
    const double w = *s++;
    if (w != v && lp_solve_stored_entry(w) != lp_solve_stored_entry(v)) return false;
  }
  return true;
}

std::optional<bool> LpSolveAnswers::find(const Presolved& p, std::uint64_t& key) {
  key = coarse_key(p);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  for (std::size_t k : it->second)
    if (stored_alike(kept_[k], p)) return kept_[k].consistent;
  return std::nullopt;
}

void LpSolveAnswers::keep(const Presolved& p, std::uint64_t key, bool consistent) {
  Kept k{p.a.rows, p.a.cols, kept_values_.size(), consistent};
  kept_values_.insert(kept_values_.end(), p.c.begin(), p.c.end());
  kept_values_.insert(kept_values_.end(), p.a.a.begin(), p.a.a.end());
  index_[key].push_back(kept_.size());
  kept_.push_back(k);
}

bool lp_check_shortcuts = false;

namespace {
long checked_shortcuts = 0;

void stop_at_disagreement(const std::string& what) {
  caldrakit::flush_stdout();
  std::fputs(what.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(255);
}
}  // namespace

void (*lp_check_failed)(const std::string& what) = stop_at_disagreement;

long lp_checked_shortcuts() { return checked_shortcuts; }

bool lp_solve_answer(const Presolved& p) {
  if (std::optional<bool> answer = presolved_answer(p)) return *answer;
  std::unique_ptr<lprec, LpDeleter> lp(lp_solve_problem(p));
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()))};
  put_abortfunc(lp.get(), stop_past_the_bound, &bound);
  const int status = solve(lp.get());
  if (bound.hit) return numrec_consistent_p(p);
  if (status != OPTIMAL && status != UNBOUNDED && status != NUMFAILURE) caldrakit::fuck_up();
  return status == UNBOUNDED || (status == OPTIMAL && get_objective(lp.get()) > 0.0);
}

void lp_check_shortcut(const char* shortcut, const Presolved& p, bool consistent) {
  if (!lp_check_shortcuts) return;
  ++checked_shortcuts;
  const bool asked = lp_solve_answer(p);
  if (asked == consistent) return;
  auto verdict = [](bool c) { return c ? "unstable" : "stable"; };
  lp_check_failed(std::string("The stability test's ") + shortcut + " answered " + verdict(consistent) +
                  " where lp_solve answers " + verdict(asked) + ", for the program\n" +
                  caldrakit::write_to_string(presolved_to_value(p)));
}

bool presolved_consistent_p(const Presolved& p, LpSolveAnswers* answers) {
  return presolved_lp_answer(p, answers).consistent;
}

LpAnswer presolved_lp_answer(const Presolved& p, LpSolveAnswers* answers) {
  if (std::optional<bool> answer = presolved_answer(p)) return {*answer, false};
  if (lp_certificates_p) {
    ConeAnswer quick = cone_certificate(p);
    if (quick != ConeAnswer::undecided) {
      ++certificate_answers;
      lp_check_shortcut("certificate", p, quick == ConeAnswer::unbounded);
      return {quick == ConeAnswer::unbounded, false};
    }
  }
  std::uint64_t key = 0;
  if (answers) {
    if (std::optional<bool> known = answers->find(p, key)) {
      ++stored_alike_answers;
      lp_check_shortcut("answer of a program stored alike", p, *known);
      return {*known, false};
    }
  }
  Outcome outcome = solve_once(p);
  if (outcome.stopped) {
    ++bounded_solves;
    return {numrec_consistent_p(p), false};
  }
  int status = outcome.status;
  if (status == NUMFAILURE) {
    ++failed_inversions;
    caldrakit::OStream& out = caldrakit::standard_output();
    out.put("Inverting failed\n");
    caldrakit::write(presolved_to_value(p), out);
    out.put('\n');
  } else if (status != OPTIMAL && status != UNBOUNDED) {
    caldrakit::fuck_up();
  }
  // Over a cone the maximum is 0 or unbounded.  lp_solve 5.5 reports a
  // column that no row bounds (and that the objective favours) as optimal
  // at its infinite upper bound, with an objective near 1e30: that is an
  // unbounded program too.
  const bool consistent = status == UNBOUNDED || (status == OPTIMAL && outcome.objective > 0.0);
  if (answers && status != NUMFAILURE) answers->keep(p, key, consistent);
  return {consistent, status == NUMFAILURE};
}

}  // namespace marlib
