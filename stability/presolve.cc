#include "stability/presolve.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/error.h"

namespace marlib {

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

namespace {
// Steps from `from` to `to` on x, the arrays given from step `from` on and
// the columns of step `from` beginning at nonzero[begin].
inline void steps_on_row(int n, int from, int to, const int* swap_with, const double* pivots, const int* nonzero_end,
                         const int* nonzero, int begin, bool& plain, double* x) {
  for (int i = from; i < to; ++i) {
    const int s = i - from;
    const int end = nonzero_end[s];
    int pc = swap_with[s];
    if (pc != i) std::swap(x[pc], x[i]);
    const double* bi = pivots + std::size_t(s) * std::size_t(n);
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
}  // namespace

void eliminate_row_part(int columns, int from, int to, const int* swap_with, const double* pivots,
                        const int* nonzero_end, const int* nonzero, bool& plain, double* x) {
  steps_on_row(columns, from, to, swap_with + from, pivots + std::size_t(from) * std::size_t(columns),
               nonzero_end + from, nonzero, from > 0 ? nonzero_end[from - 1] : 0, plain, x);
}

void eliminate_row_steps(int columns, int from, int to, const int* swap_with, const double* pivots,
                         const int* nonzero_end, const int* nonzero, bool& plain, double* x) {
  steps_on_row(columns, from, to, swap_with, pivots, nonzero_end, nonzero, 0, plain, x);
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
  // The rows of a clean prefix the steps began with (its first
  // unbuilt->k rows of b), not yet written: only the checks read them,
  // once the bound above is passed.  Till then the column exchanges of the
  // steps after the prefix's are listed in exchanges, not made in them.
  const EliminationPrefix* unbuilt = nullptr;
  std::vector<int>* exchanges = nullptr;
};

// The unbuilt rows written: each its pivot row with the column exchanges
// of the steps after it made in it, the prefix's and the listed ones.
void build_prefix_rows(EqualityState& s) {
  const EliminationPrefix& prefix = *s.unbuilt;
  LpMatrix& b = s.b;
  const int j = prefix.k, n = s.n;
  if (j > 0) std::memcpy(b.a.data(), prefix.steps.pivots.data(), std::size_t(j) * std::size_t(n) * sizeof(double));
  for (int i = 1; i < j; ++i) {
    const int pc = prefix.steps.swap_with[std::size_t(i)];
    if (pc != i)
      for (int r = 0; r < i; ++r) std::swap(b.at(r, pc), b.at(r, i));
  }
  for (std::size_t t = 0; t < s.exchanges->size(); ++t) {
    const int i = j + int(t), pc = (*s.exchanges)[t];
    if (pc != i)
      for (int r = 0; r < j; ++r) std::swap(b.at(r, pc), b.at(r, i));
  }
  s.unbuilt = nullptr;
}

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
      for (int r = s.unbuilt ? s.unbuilt->k : 0; r < b.rows; ++r) std::swap(b.at(r, pc), b.at(r, i));
      std::swap(c[std::size_t(pc)], c[std::size_t(i)]);
    }
    if (s.unbuilt) s.exchanges->push_back(pc);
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
        if (s.unbuilt) build_prefix_rows(s);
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
  thread_local LpMatrix none, b;
  thread_local std::vector<int> nonzero;
  none.rows = 0;
  none.cols = int(c0.size());
  none.a.clear();
  b = b0;
  out.c = c0;
  // Room for every step at once (a step a row, as in a clean prefix); the
  // columns of the steps, far fewer than the room they could need, go to
  // the prefix once they are all listed.
  const std::size_t rows = std::size_t(b0.rows), n = c0.size();
  out.steps.swap_with.reserve(rows);
  out.steps.nonzero_end.reserve(rows);
  out.steps.pivots.reserve(rows * n);
  std::swap(out.steps.nonzero, nonzero);
  out.steps.nonzero.reserve(rows * n);
  EqualityState s = begin_elimination(none, b, out.c, &out.steps, b_plain, scratch);
  run_steps(s, 0);
  std::swap(out.steps.nonzero, nonzero);
  out.steps.nonzero.assign(nonzero.begin(), nonzero.end());
  out.k = s.k;
  out.served_bound = s.served_bound;
  out.plain_c = s.plain_c;
  // Every row a pivot, by its own turn or after rows below it; nothing
  // that the checks would stop; the rows that served left as they served.
  out.clean = s.k == b0.rows && !s.odd_a && !s.odd_b && !s.odd_c && !s.served_exact;
  return out.clean;
}

int eliminate_after_prefix(const EliminationPrefix& prefix, const LpMatrix& more, bool more_plain,
                           std::vector<double>& c, EliminationSteps* steps, LpMatrix& b, bool own_steps_only) {
  const int n = int(prefix.c.size()), j = prefix.k;
  if (!prefix.clean || (more.rows > 0 && more.cols != n) || int(prefix.steps.swap_with.size()) != j)
    caldrakit::fuck_up();
  thread_local EqualityScratch scratch;
  thread_local LpMatrix none;
  none.rows = 0;
  none.cols = n;
  none.a.clear();
  // Room for the rows so far (see below), then the new rows as the
  // prefix's steps leave them (each step exchanges two columns of every
  // row, then takes the pivot row from each row below it).
  b.rows = j + more.rows;
  b.cols = n;
  b.a.resize(std::size_t(b.rows) * std::size_t(n));
  if (more.rows > 0)
    std::memcpy(b.a.data() + std::size_t(j) * std::size_t(n), more.a.data(),
                std::size_t(more.rows) * std::size_t(n) * sizeof(double));
  c = prefix.c;
  if (steps && own_steps_only) {
    steps->columns = n;
    steps->swap_with.clear();
    steps->pivots.clear();
    steps->nonzero_end.clear();
    steps->nonzero.clear();
  } else if (steps) {
    *steps = prefix.steps;
  }
  scratch.plain_b_rows.resize(std::size_t(b.rows));
  scratch.cols.resize(std::size_t(n));
  EqualityState s{none, b, c, steps, n, nullptr, scratch.plain_b_rows.data(), scratch.cols.data()};
  s.plain_c = prefix.plain_c;
  s.served_bound = prefix.served_bound;
  s.k = j;
  // The prefix's rows are left as they served (a clean prefix brought none
  // up to date), but for the column exchanges of the steps after its own:
  // written only if the checks need them.
  thread_local std::vector<int> exchanges;
  exchanges.clear();
  s.unbuilt = &prefix;
  s.exchanges = &exchanges;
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

std::optional<bool> presolved_answer(const Presolved& p) {
  if (p.a.rows == 0) {
    for (double x : p.c)
      if (x != 0.0) return true;
    return false;
  }
  if (p.a.cols == 0) return false;
  return std::nullopt;
}

}  // namespace marlib
