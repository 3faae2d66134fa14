#include "stability/lp_solve/quick.h"

#include <lpsolve/lp_matrix.h>
#include <lpsolve/lp_presolve.h>
#include <lpsolve/lp_scale.h>
#include <lpsolve/lp_utils.h>
#include <lpsolve/commonlib.h>
#include <lpsolve/myblas.h>


#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error.h"
#include "stability/lp_solve/contract.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/in_hand.h"
#include "stability/lp_stored.h"

namespace marlib {

namespace lp_in_hand {
thread_local constinit bool own_heap = true;
thread_local constinit bool quick_routines = true;
}  // namespace lp_in_hand

LpSolveSwitches lp_solve_switches(const VerdictOptions& options) {
  return {options.own_heap, options.quick_scaling, options.blas_search_cut};
}

namespace {

// The problems alive on this thread that the driver made, each with its
// switches, and those that said they are mirrored (lp_quick_say_mirrored),
// in the order they were put here: the last the driver made is the last
// with `made` set.  A problem is made, solved and deleted on one thread.
struct ProblemRecord {
  const lprec* lp;
  LpSolveSwitches switches;
  bool made;  // by the driver (lp_quick_problem_made); otherwise a mark alone
  bool mirrored;
};
// The records as the lookups read them, set again at every change of the
// table (so that the routines lp_solve calls read them without the checks
// of a thread_local that has a destructor), and cleared with it as the
// thread ends.
thread_local constinit ProblemRecord* records_start = nullptr;
thread_local constinit std::size_t records_count = 0;
// Each thread's table is seen by the others, which look there for a problem
// they are handed to delete that this thread made: the thread changes its
// table holding `changing`, which another holds as it reads the table, and
// the tables of the threads alive are listed in `tables` (under
// tables_lock).  The thread reads its own table without the lock.  The
// problems a thread made and left alive as it ended are listed in
// `outlived` (under tables_lock): their blocks stay in that thread's heap,
// which no other thread's takes back.
struct Records;
std::mutex tables_lock;
std::vector<Records*>& tables() {
  static auto* const listed = new std::vector<Records*>;  // alive while any thread may end
  return *listed;
}
struct Outlived {
  const lprec* lp;
  std::thread::id maker;
};
std::vector<Outlived>& outlived() {
  static auto* const listed = new std::vector<Outlived>;
  return *listed;
}
// Set as the thread's table goes (a problem deleted later on, from the
// thread's other statics, is looked up among those outlived).
thread_local constinit bool records_ended = false;
struct Records : std::vector<ProblemRecord> {
  std::mutex changing;
  Records() {
    const std::lock_guard listing(tables_lock);
    tables().push_back(this);
  }
  ~Records() {
    {
      const std::lock_guard listing(tables_lock);
      std::erase(tables(), this);
      for (const ProblemRecord& r : *this)
        if (r.made) outlived().push_back({r.lp, std::this_thread::get_id()});
    }
    records_start = nullptr;
    records_count = 0;
    records_ended = true;
  }
};
thread_local Records records;
thread_local constinit const LpSolveInHand* innermost_in_hand = nullptr;

void records_changed() {
  records_start = records.data();
  records_count = records.size();
}

ProblemRecord* record_of(const lprec* lp) {
  for (std::size_t k = records_count; k-- > 0;)
    if (records_start[k].lp == lp) return records_start + k;
  return nullptr;
}

LpSolveSwitches switches_in_hand() {
  if (innermost_in_hand) return innermost_in_hand->switches();
  for (std::size_t k = records_count; k-- > 0;)
    if (records_start[k].made) return records_start[k].switches;
  return LpSolveSwitches{};
}

// The flags the routines read, worked out again as what they follow changes.
void follow_in_hand() {
  const LpSolveSwitches s = switches_in_hand();
  lp_in_hand::own_heap = s.own_heap;
  lp_in_hand::quick_routines = s.quick_routines;
}

// Whether a routine called with lp does its own work.
bool quick_for(const lprec* lp) {
  if (!lp || records_count == 0) return lp_in_hand::quick_routines;
  const ProblemRecord* r = record_of(lp);
  return r && r->made ? r->switches.quick_routines : lp_in_hand::quick_routines;
}

}  // namespace

void lp_quick_problem_made(lprec* lp, const LpSolveSwitches& switches) {
  {
    const std::lock_guard changing(records.changing);
    // What a problem deleted without the driver left at lp's address goes.
    ProblemRecord* left = record_of(lp);
    if (left) {
      *left = {lp, switches, true, false};
      std::rotate(left, left + 1, records.data() + records.size());
    } else {
      records.push_back({lp, switches, true, false});
      records_changed();
    }
  }
  follow_in_hand();
}

namespace {

// lp's record, if any, taken off this thread's table.
void forget_record(const lprec* lp) {
  if (!record_of(lp)) return;
  {
    const std::lock_guard changing(records.changing);
    std::erase_if(records, [lp](const ProblemRecord& r) { return r.lp == lp; });
    records_changed();
  }
  follow_in_hand();
}

// Whether the driver made lp on another thread, alive or ended, and has not
// deleted it.
// (One this thread made and outlived its table is taken off that list.)
bool made_elsewhere_p(const lprec* lp) {
  const Records* const own = records_ended ? nullptr : &records;  // (made, and listed, first)
  const std::lock_guard listing(tables_lock);
  std::vector<Outlived>& ended = outlived();
  const auto left = std::find_if(ended.begin(), ended.end(), [lp](const Outlived& o) { return o.lp == lp; });
  if (left != ended.end()) {
    if (left->maker != std::this_thread::get_id()) return true;
    ended.erase(left);
    return false;
  }
  for (Records* table : tables()) {
    if (table == own) continue;
    const std::lock_guard reading(table->changing);
    for (const ProblemRecord& r : *table)
      if (r.lp == lp && r.made) return true;
  }
  return false;
}

}  // namespace

void lp_quick_problem_deleted(const lprec* lp) {
  const ProblemRecord* r = record_of(lp);
  // lp_solve's heap and the records of a problem are its thread's: deleted
  // on another, lp_solve would give its blocks to the wrong heap or to the
  // C library, and the thread that made it would keep it counted.
  if ((!r || !r->made) && made_elsewhere_p(lp))
    caldrakit::panic(
        "an lp_solve problem is deleted on another thread than the one that made it: each is made, solved and "
        "deleted on one thread");
  forget_record(lp);
}

LpSolveSwitches lp_quick_switches_of(const lprec* lp) {
  const ProblemRecord* r = record_of(lp);
  return r && r->made ? r->switches : switches_in_hand();
}

LpSolveSwitches lp_quick_switches_in_hand() { return switches_in_hand(); }

LpSolveInHand::LpSolveInHand(const LpSolveSwitches& switches) : outer_(innermost_in_hand), switches_(switches) {
  innermost_in_hand = this;
  follow_in_hand();
}

LpSolveInHand::LpSolveInHand(const lprec* lp) : LpSolveInHand(lp_quick_switches_of(lp)) {}

LpSolveInHand::~LpSolveInHand() {
  innermost_in_hand = outer_;
  follow_in_hand();
}

namespace {
std::atomic<void*> own_blas_handle{nullptr};
}  // namespace

void lp_quick_keep_blas_handle(void* handle) { own_blas_handle.store(handle, std::memory_order_relaxed); }

// One copy of lp_solve's archive carries the heap's renamings and this one.
bool lp_solve_quick_routines_linked_p() { return lp_solve_heap_linked_p(); }

namespace {

std::atomic<long> quick_scalings{0}, declined_scalings{0};

// The scaling mode a problem is made with: geometric passes, then one to
// equilibrate, integer columns included.
constexpr int kDefaultScaling = SCALE_INTEGERS | SCALE_GEOMETRIC | SCALE_EQUILIBRATE;

// A magnitude into the smallest and largest so far (SETMIN and SETMAX).
inline void take(double a, double& smallest, double& largest) {
  largest = largest < a ? a : largest;
  smallest = smallest > a ? a : smallest;
}

// The smallest and largest magnitude of a row, side by side.
struct Extremes {
  double smallest, largest;
};

// The factor of a row or column of `count` entries: 1 / sqrt(smallest *
// largest) (geometric) or 1 / largest (extreme), 1 for none, bounded.
inline double factor(double smallest, double largest, int count, bool extreme) {
  if (count <= 0) return 1.0;
  double scale = extreme ? largest : std::sqrt(smallest * largest);
  scale = scale == 0 ? 1.0 : 1.0 / scale;
  if (scale < MIN_SCALAR) scale = MIN_SCALAR;
  if (scale > MAX_SCALAR) scale = MAX_SCALAR;
  return scale;
}

// The C library's log of x, remembered by x's bits: the factors of rows and
// columns come back pass after pass and problem after problem.
double remembered_log(double x) {
  struct Remembered {
    std::uint64_t x;
    double result;
  };
  // No factor is 0, whose bits the empty places hold.
  thread_local Remembered remembered[1024] = {};
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  Remembered& r = remembered[(bits * 0x9e3779b97f4a7c15ULL) >> 54];
  if (r.x != bits || bits == 0) r = {bits, std::log(x)};
  return r.result;
}

// One pass of the scaling: row factors from the matrix as scaled so far,
// the rows' scale updated, column factors from that, the columns' scale
// updated; returns the pass's measure of how far it moved the scale (not
// worked out for the equilibrating pass, whose measure nobody reads).
//
// In a mirrored problem (lp_quick_say_mirrored) whose twin columns have
// the same scale (which the passes keep: twins get the same factor), a
// twin's entries have the magnitudes of its column's, in the same rows: the
// rows' smallest and largest come from the first half alone, and a twin's
// factor is its column's.  `mirror` says the problem is mirrored, and is cleared if the
// scale of twins ever differs.
double scaling_pass(lprec* lp, bool extreme, bool& mirror) {
  thread_local std::vector<double> change, logs;
  thread_local std::vector<Extremes> row;
  const int rows = lp->rows, columns = lp->columns;
  if (!lp->scaling_used) {
    allocREAL(lp, &lp->scalars, lp->sum_alloc + 1, FALSE);
    for (int i = 0; i <= lp->sum; ++i) lp->scalars[i] = 1;
    lp->scaling_used = TRUE;
  }
  double* s = lp->scalars;
  const int half = columns / 2;
  for (int k = 1; mirror && k <= half; ++k) mirror = s[rows + k] == s[rows + half + k];
  const int swept = mirror ? half : columns;

  // Every factor is set below.
  change.resize(std::size_t(lp->sum) + 1);
  row.assign(std::size_t(rows) + 1, Extremes{lp->infinite, 0.0});
  Extremes* extremes = row.data();

  MATrec* mat = lp->matA;
  const int* end = mat->col_end;
  const int* row_of = mat->col_mat_rownr;
  const double* value = mat->col_mat_value;
  const double* obj = lp->orig_obj;

  int objective_entries = 0;
  for (int j = 1; j <= swept; ++j) {
    const double sc = s[rows + j];
    if (obj[j] != 0) {
      take(std::fabs(obj[j] * (s[0] * sc)), extremes[0].smallest, extremes[0].largest);
      ++objective_entries;
    }
    for (int i = end[j - 1]; i < end[j]; ++i) {
      Extremes& e = extremes[row_of[i]];
      take(std::fabs(value[i] * (s[row_of[i]] * sc)), e.smallest, e.largest);
    }
  }
  if (mirror) objective_entries *= 2;
  // A row's length as mat_rowlength gives it, the row index made (or found
  // made) once for the pass.
  const bool indexed = mat_validate(mat);
  for (int i = 0; i <= rows; ++i) {
    const int count = i == 0 ? objective_entries : indexed ? mat->row_end[i] - mat->row_end[i - 1] : 0;
    double f = factor(extremes[i].smallest, extremes[i].largest, count, extreme);
    if (f == 0) f = 1;
    change[std::size_t(i)] = f;
  }
  const bool rows_scaled = scale_updaterows(lp, change.data(), TRUE);

  for (int j = 1; j <= swept; ++j) {
    double smallest = lp->infinite, largest = 0;
    const double sc = s[rows + j];
    if (obj[j] != 0) take(std::fabs(obj[j] * (s[0] * sc)), smallest, largest);
    for (int i = end[j - 1]; i < end[j]; ++i) take(std::fabs(value[i] * (s[row_of[i]] * sc)), smallest, largest);
    int count = end[j] - end[j - 1];
    if (std::fabs(obj[j]) > 0) ++count;
    change[std::size_t(rows + j)] = factor(smallest, largest, count, extreme);
  }
  if (mirror)
    for (int k = 1; k <= half; ++k) change[std::size_t(rows + half + k)] = change[std::size_t(rows + k)];
  const bool columns_scaled = scale_updatecolumns(lp, change.data() + rows, TRUE);

  if (extreme || !(rows_scaled || columns_scaled)) return 0.0;
  // The logs summed in lp_solve's order, each column's once; log 1 is +0,
  // which leaves a sum that is never -0 as it is.
  logs.assign(std::size_t(swept) + 1, 0.0);
  for (int j = 1; j <= swept; ++j)
    if (change[std::size_t(rows + j)] != 1.0) logs[std::size_t(j)] = remembered_log(change[std::size_t(rows + j)]);
  double column_mean = 0, row_mean = 0;
  for (int j = 1; j <= columns; ++j) {
    const double l = logs[std::size_t(j <= swept ? j : j - half)];
    if (l != 0.0) column_mean += l;
  }
  column_mean = std::exp(column_mean / columns);
  for (int i = 0; i <= rows; ++i)
    if (change[std::size_t(i)] != 1.0) row_mean += remembered_log(change[std::size_t(i)]);
  row_mean = std::exp(row_mean / rows);
  return 1 - std::sqrt(column_mean * row_mean);
}

// lp_solve's mat_computemax on a mirrored problem's unscaled matrix whose
// row index is made (so that each entry's column is the one its place
// says), from the first half of the columns; false, having changed
// nothing but the two arrays' allocation, where lp_solve's routine would
// report (an entry below the machine epsilon, a range of 0).
bool mirrored_computemax(MATrec* mat) {
  lprec* lp = mat->lp;
  if (!allocREAL(lp, &mat->colmax, mat->columns_alloc + 1, AUTOMATIC) ||
      !allocREAL(lp, &mat->rowmax, mat->rows_alloc + 1, AUTOMATIC))
    return false;
  double* colmax = mat->colmax;
  double* rowmax = mat->rowmax;
  std::memset(colmax, 0, sizeof(double) * std::size_t(mat->columns + 1));
  std::memset(rowmax, 0, sizeof(double) * std::size_t(mat->rows + 1));
  const int half = mat->columns / 2;
  const int* row_of = mat->col_mat_rownr;
  const int* column_of = mat->col_mat_colnr;
  const double* value = mat->col_mat_value;
  const double epsmachine = lp->epsmachine;
  double least = lp->infinite;
  int below = 0;
  for (int i = 0, ie = mat->col_end[half]; i < ie; ++i) {
    const double a = std::fabs(value[i]);
    SETMAX(colmax[column_of[i]], a);
    SETMAX(rowmax[row_of[i]], a);
    SETMIN(least, a);
    if (a < epsmachine) ++below;
  }
  if (below > 0 || least == 0) return false;
  for (int k = 1; k <= half; ++k) colmax[half + k] = colmax[k];
  for (int i = 1; i <= mat->rows; ++i) SETMAX(rowmax[0], rowmax[i]);
  mat->infnorm = colmax[0] = rowmax[0];
  mat->dynrange = mat->infnorm / least;
  return true;
}

// Whether the matrix of lp is one mirrored_computemax takes, scaled or not.
bool mirrored_matrix_p(const lprec* lp, const MATrec* mat) {
  return mat == lp->matA && !mat->is_roworder && mat->row_end_valid && lp_quick_mirrored_p(lp) &&
         mat->columns == lp->columns;
}

}  // namespace

void lp_quick_say_mirrored(lprec* lp) {
  if (ProblemRecord* r = record_of(lp))
    r->mirrored = true;
  else {
    const std::lock_guard changing(records.changing);
    records.push_back({lp, switches_in_hand(), false, true});
    records_changed();
  }
}

bool lp_quick_mirrored_p(const lprec* lp) {
  if (lp->columns % 2 != 0) return false;
  const ProblemRecord* r = record_of(lp);
  return r && r->mirrored;
}

bool lp_quick_fills_p(bool quick_routines, int rows, int n) {
  return quick_routines && lp_solve_quick_routines_linked_p() && rows >= 0 && rows <= lp_quick_filled_rows &&
         n >= 0 && n <= lp_quick_filled_columns;
}

bool lp_quick_fill_mirrored_rows(lprec* lp, const double* a, int rows, int n) {
  MATrec* mat = lp->matA;
  const int columns = 2 * n;
  // What make_lp could not allocate (memory ran out in it) it leaves null.
  if (!mat || !mat->col_mat_rownr || !mat->col_mat_colnr || !mat->col_mat_value || !mat->col_end ||
      (rows > 0 && !lp->row_type))
    return false;
  if (lp->rows != rows || lp->columns != columns || mat->is_roworder || mat->rows != rows ||
      mat->columns != columns || mat_nonzeros(mat) != 0 || std::size_t(rows) * std::size_t(columns) >= std::size_t(mat->mat_alloc))
    caldrakit::panic("lp_solve's problem is not one to fill with rows");
  for (int r = 1; r <= rows; ++r) lp->row_type[r] = ROWTYPE_LE;
  const double epsilon = mat->epsvalue;
  // An entry kept is finite or infinite, of magnitude past an epsilon that
  // is a normal number: lp_quick_round_to_precision takes a finite one to
  // lp_rounded_magnitude, signed, and hands an infinite one to lp_solve.
  const bool rounded_here = quick_for(lp) && std::isnormal(epsilon) && epsilon > 0;
  auto round = [&](double entry) {
    if (!rounded_here || !std::isfinite(entry)) return lp_quick_round_to_precision(entry, epsilon);
    const double r = lp_rounded_magnitude(std::fabs(entry), epsilon);
    return entry < 0 ? -r : r;
  };
  int* row_of = mat->col_mat_rownr;
  int* column_of = mat->col_mat_colnr;
  double* value = mat->col_mat_value;
  int* end = mat->col_end;
  int k = 0;
  for (int j = 0; j < n; ++j) {
    for (int r = 0; r < rows; ++r) {
      const double entry = a[std::size_t(r) * std::size_t(n) + std::size_t(j)];
      if (entry == 0.0 || !(std::fabs(entry) > epsilon)) continue;
      row_of[k] = r + 1;
      column_of[k] = j + 1;
      value[k] = round(entry);
      ++k;
    }
    end[j + 1] = k;
  }
  // v- has the entries of v+ negated, in the same rows, its columns after
  // all of v+'s.  lp_solve's rounding of an entry it keeps (a number of
  // magnitude past the epsilon, infinities included) is the rounding of its
  // magnitude, signed, in lp_quick_round_to_precision and in lp_solve's
  // roundToPrecision alike: the rounding of -v is minus v's.
  const int kept = k;
  for (int i = 0; i < kept; ++i) {
    row_of[kept + i] = row_of[i];
    column_of[kept + i] = column_of[i] + n;
    value[kept + i] = -value[i];
  }
  for (int j = 0; j < n; ++j) end[n + j + 1] = kept + end[j + 1];
  // lp_solve's check of the matrix, which its row entry runs, leaves the
  // problem marked valid and the row index to be made.
  mat->row_end_valid = FALSE;
  lp->model_is_valid = TRUE;
  // The last row added sets the problem's original size.
  if (rows > 0 && !presolve_setOrig(lp, rows, columns)) return false;
  return true;
}

long lp_quick_scalings() { return quick_scalings.load(std::memory_order_relaxed); }
long lp_quick_scalings_declined() { return declined_scalings.load(std::memory_order_relaxed); }

}  // namespace marlib

extern "C" {

REAL lp_quick_round_to_precision(REAL value, REAL precision) {
  if (!marlib::lp_in_hand::quick_routines || !(precision > 0) || !std::isfinite(precision) || !std::isfinite(value))
    return roundToPrecision(value, precision);
  const double a = std::fabs(value);
  if (precision > a) return 0.0;
  if (a < std::numeric_limits<double>::min()) return roundToPrecision(value, precision);
  const double r = marlib::lp_rounded_magnitude(a, precision);
  // -0 counts as not negative.
  return value < 0 ? -r : r;
}

double lp_quick_time_now(void) { return marlib::lp_in_hand::quick_routines ? 0.0 : timeNow(); }

MYBOOL lp_quick_unload_BLAS(void) {
  // lp_solve's routine closes and clears the handle and, the built-in
  // routines being in place, returns FALSE.
  if (marlib::lp_in_hand::quick_routines && hBLAS != nullptr && hBLAS == marlib::own_blas_handle.load(std::memory_order_relaxed))
    return FALSE;
  return unload_BLAS();
}

double lp_quick_pow(double x, double y) {
  if (!marlib::lp_in_hand::quick_routines) return std::pow(x, y);
  struct Remembered {
    std::uint64_t x, y;
    double result;
    bool set;
  };
  thread_local Remembered remembered[256] = {};
  const std::uint64_t bx = std::bit_cast<std::uint64_t>(x), by = std::bit_cast<std::uint64_t>(y);
  Remembered& r = remembered[((bx ^ (by * 0x9e3779b97f4a7c15ULL)) * 0xc2b2ae3d27d4eb4fULL) >> 56];
  if (!r.set || r.x != bx || r.y != by) r = {bx, by, std::pow(x, y), true};
  return r.result;
}

void lp_quick_report_modelinfo(lprec* lp, MYBOOL doName, char* datainfo) {
  if (marlib::quick_for(lp) && lp->verbose < NORMAL) return;
  REPORT_modelinfo(lp, doName, datainfo);
}

REAL lp_quick_auto_scale(lprec* lp) {
  if (!marlib::quick_for(lp) || lp->scaling_used || lp->scalemode != marlib::kDefaultScaling ||
      lp->int_vars != 0 || lp->rows < 1 || lp->columns < 1) {
    marlib::declined_scalings.fetch_add(1, std::memory_order_relaxed);
    return auto_scale(lp);
  }
  marlib::quick_scalings.fetch_add(1, std::memory_order_relaxed);

  // The integer part of the limit is the number of passes, the rest the
  // change below which they stop.
  int count = int(std::floor(lp->scalelimit));
  double limit = lp->scalelimit;
  if (count == 0 || limit == 0)
    count = limit > 0 ? DEF_SCALINGLIMIT : 1;
  else
    limit -= count;
  int n = 0;
  double delta = 1.0, metric = 1.0;
  bool mirror = marlib::lp_quick_mirrored_p(lp);
  const bool unscaled_mirror = marlib::mirrored_matrix_p(lp, lp->matA);
  while (n < count && std::fabs(delta) > limit) {
    ++n;
    delta = marlib::scaling_pass(lp, false, mirror);
    metric = metric * (1 + delta);
  }
  metric -= 1;

  // Nothing has scaled the matrix yet: the passes scale only the factors.
  if (!(unscaled_mirror && marlib::mirrored_computemax(lp->matA))) mat_computemax(lp->matA);
  if (lp->scaling_used && std::fabs(metric) >= lp->epsprimal) {
    // Equilibrated (each factor 1 / the largest scaled magnitude), then
    // put into the problem's numbers by lp_solve.
    const int mode = lp->scalemode;
    lp->scalemode = SCALE_LINEAR + SCALE_EXTREME;
    marlib::scaling_pass(lp, true, mirror);
    lp->scalemode = mode;
    if (scale_rows(lp, nullptr)) scale_columns(lp, nullptr);
  } else {
    if (lp->scalars) {
      // Its own heap's free hands a block of the C library back there.
      lp_heap_free(lp->scalars);
      lp->scalars = nullptr;
    }
    lp->scaling_used = FALSE;
    lp->columns_scaled = FALSE;
  }
  return metric;
}

}  // extern "C"

extern "C" {

MYBOOL lp_quick_inc_matcol_space(MATrec* mat, int deltacols) {
  if (!marlib::quick_for(mat->lp)) return inc_matcol_space(mat, deltacols);
  MYBOOL status = TRUE;
  if (mat->columns + deltacols >= mat->columns_alloc) {
    const int oldcolsalloc = mat->columns_alloc;
    // DELTA_SIZE (deltacols, columns), its pow the remembered one.
    deltacols = int(deltacols * MIN(1.33, lp_quick_pow(1.5, std::fabs(double(deltacols)) /
                                                               ((mat->columns + deltacols) + 1))));
    SETMAX(deltacols, DELTACOLALLOC);
    mat->columns_alloc += deltacols;
    const int colsum = mat->columns_alloc + 1;
    status = allocINT(mat->lp, &mat->col_end, colsum, AUTOMATIC);
    // Refused: lp_solve's allocINT has reported it and left no array.
    if (!status || !mat->col_end) return FALSE;
    if (oldcolsalloc == 0) mat->col_end[0] = 0;
    // lp_solve sets each end to the one before it, from here on.
    const int from = MIN(oldcolsalloc, mat->columns) + 1;
    if (from < colsum) std::fill(mat->col_end + from, mat->col_end + colsum, mat->col_end[from - 1]);
    mat->row_end_valid = FALSE;
  }
  return status;
}

MATrec* lp_quick_mat_create(lprec* lp, int rows, int columns, REAL epsvalue) {
  // make_lp's matrix, of a new problem (the undo ladders' come later).
  if (lp && !lp->matA) marlib::forget_record(lp);
  if (!marlib::quick_for(lp)) return mat_create(lp, rows, columns, epsvalue);
  MATrec* newmat = static_cast<MATrec*>(lp_heap_calloc(1, sizeof(MATrec)));
  if (!newmat) caldrakit::panic("lp_solve could not make a matrix");
  newmat->lp = lp;
  newmat->rows_alloc = 0;
  newmat->columns_alloc = 0;
  newmat->mat_alloc = 0;
  inc_matrow_space(newmat, rows);
  newmat->rows = rows;
  lp_quick_inc_matcol_space(newmat, columns);
  newmat->columns = columns;
  inc_mat_space(newmat, 0);
  newmat->epsvalue = epsvalue;
  return newmat;
}

DeltaVrec* lp_quick_create_undo_ladder(lprec* lp, int levelitems, int maxlevels) {
  if (!marlib::quick_for(lp)) return createUndoLadder(lp, levelitems, maxlevels);
  DeltaVrec* hold = static_cast<DeltaVrec*>(lp_heap_malloc(sizeof(DeltaVrec)));
  if (!hold) caldrakit::panic("lp_solve could not make an undo ladder");
  hold->lp = lp;
  hold->activelevel = 0;
  hold->tracker = lp_quick_mat_create(lp, levelitems, 0, 0.0);
  lp_quick_inc_matcol_space(hold->tracker, maxlevels);
  return hold;
}

MYBOOL lp_quick_mat_computemax(MATrec* mat) {
  lprec* lp = mat->lp;
  if (marlib::quick_for(lp) && !lp->scaling_used && marlib::mirrored_matrix_p(lp, mat) &&
      marlib::mirrored_computemax(mat))
    return TRUE;
  return mat_computemax(mat);
}

int lp_quick_mat_checkcounts(MATrec* mat, int* rownum, int* colnum, MYBOOL freeonexit) {
  const lprec* lp = mat->lp;
  const bool reports = lp->do_presolve != PRESOLVE_NONE && (lp->spx_trace || lp->verbose > NORMAL);
  if (marlib::quick_for(lp) && rownum == nullptr && colnum == nullptr && freeonexit && !reports) return 0;
  return mat_checkcounts(mat, rownum, colnum, freeonexit);
}

}  // extern "C"
