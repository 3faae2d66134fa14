#include "stability/lp.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <lpsolve/lp_lib.h>

#include "core/error.h"
#include "core/hash.h"
#include "core/printer.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/images.h"
#include "stability/lp_solve/quick.h"
#include "stability/program_verdicts.h"
#include "stability/tableau.h"

namespace marlib {

using caldrakit::Value;

namespace {
thread_local LpStatistics statistics;
}  // namespace

LpStatistics& lp_statistics() { return statistics; }

LpStatistics& LpStatistics::operator+=(const LpStatistics& o) {
  solve_seconds += o.solve_seconds;
  solve_calls += o.solve_calls;
  failed_inversions += o.failed_inversions;
  bounded_solves += o.bounded_solves;
  stored_alike_answers += o.stored_alike_answers;
  checked_shortcuts += o.checked_shortcuts;
  checked_routed_solves += o.checked_routed_solves;
  return *this;
}

LpStatistics LpStatistics::operator-(const LpStatistics& o) const {
  LpStatistics d = *this;
  d.solve_seconds -= o.solve_seconds;
  d.solve_calls -= o.solve_calls;
  d.failed_inversions -= o.failed_inversions;
  d.bounded_solves -= o.bounded_solves;
  d.stored_alike_answers -= o.stored_alike_answers;
  d.checked_shortcuts -= o.checked_shortcuts;
  d.checked_routed_solves -= o.checked_routed_solves;
  return d;
}

long lp_solve_failed_inversions() { return statistics.failed_inversions; }
long lp_solve_bounded_solves() { return statistics.bounded_solves; }
long lp_solve_stored_alike_answers() { return statistics.stored_alike_answers; }

long lp_solve_iteration_bound(int rows, int columns, const StabilityOptions& options) {
  if (options.iteration_limit > 0) return options.iteration_limit;
  return 2000 + 20 * (long(rows) + long(columns));
}

double lp_solve_seconds() { return statistics.solve_seconds; }
long lp_solve_calls() { return statistics.solve_calls; }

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
  void operator()(lprec* lp) const { delete_lp_solve_problem(lp); }
};

struct Outcome {
  int status;
  double objective;
  bool stopped;  // by the iteration bound; the status then means nothing
  long long iterations;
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

int checked_solve(lprec* lp);

Outcome timed_solve(lprec* lp, const StabilityOptions& options) {
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp), get_Ncolumns(lp), options)};
  put_abortfunc(lp, stop_past_the_bound, &bound);
  auto t0 = std::chrono::steady_clock::now();
  int status = checked_solve(lp);
  statistics.solve_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++statistics.solve_calls;
  return Outcome{status, status == OPTIMAL && !bound.hit ? get_objective(lp) : 0.0, bound.hit, get_total_iter(lp)};
}

// Memory ran out in lp_solve: a call of it gave up (make_lp's null, a
// FALSE of a call that allocates, a solve's NOMEMORY), or the C library
// refused one of its blocks during the call, after which what the call
// left is not to be trusted (lp_solve/heap.h).  Thrown from here, never
// through lp_solve's frames, and caught by `retried`.
struct LpSolveRanOut {};

// The C library's refusals from here on, for the calls of lp_solve until
// `check`.
struct RefusalWatch {
  long at = lp_solve_heap_refusals();
  void check(bool done = true) const {
    if (!done || lp_solve_heap_refusals() != at) throw LpSolveRanOut{};
  }
};

// f () done as operator new does an allocation: while memory runs out in
// lp_solve, the new-handler, which gives back what is kept for speed or
// ends the program with its refusal (a server's heap limit), and f ()
// again from the start; without a handler, std::bad_alloc, as any
// allocation of the program's that memory runs out for.  What f made of a
// problem is deleted as the exception leaves it.
template <class F>
auto retried(F f) -> decltype(f()) {
  for (;;) {
    try {
      return f();
    } catch (const LpSolveRanOut&) {
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

// The problem's switches are those of `options`: in hand while it is made,
// and kept in its record once it is (lp_solve/quick.h).
lprec* make_problem(int rows, int columns, const StabilityOptions& options) {
  const LpSolveSwitches switches = lp_solve_switches(options);
  const LpSolveInHand making(switches);
  if (!lp_solve_heap_take_reserve()) throw LpSolveRanOut{};
  const RefusalWatch watch;
  lp_solve_heap_problem_made();
  lprec* lp;
  try {
    lp = lp_image_made_lp(rows, columns, options);
  } catch (...) {
    lp_solve_heap_problem_deleted();
    throw;
  }
  if (!lp) {
    lp_solve_heap_problem_deleted();
    throw LpSolveRanOut{};
  }
  try {
    lp_quick_problem_made(lp, switches);
  } catch (...) {
    delete_lp(lp);
    lp_solve_heap_problem_deleted();
    throw;
  }
  if (lp_solve_heap_refusals() != watch.at) {
    delete_lp_solve_problem(lp);
    throw LpSolveRanOut{};
  }
  return lp;
}

// lp_solve's solve, in which memory may run out too.
int checked_solve(lprec* lp) {
  const LpSolveInHand in_hand(lp);
  const RefusalWatch watch;
  const int status = solve(lp);
  watch.check(status != NOMEMORY);
  return status;
}

}  // namespace

void delete_lp_solve_problem(lprec* lp) {
  const LpSolveInHand in_hand(lp);
  lp_quick_problem_deleted(lp);
  delete_lp(lp);
  lp_solve_heap_problem_deleted();
}

namespace {

// The objective C.v+ - C.v-, and a row the same way: the nonzero entries
// of the n given, then their negations, into `values` and `columns`.
int mirrored_entries(const double* row, int n, std::vector<double>& values, std::vector<int>& columns) {
  values.resize(std::size_t(2 * n));
  columns.resize(std::size_t(2 * n));
  int count = 0;
  for (int j = 0; j < n; ++j) {
    if (row[j] == 0.0) continue;
    values[std::size_t(count)] = row[j];
    columns[std::size_t(count++)] = j + 1;
  }
  const int positive = count;
  for (int k = 0; k < positive; ++k) {
    values[std::size_t(count)] = -values[std::size_t(k)];
    columns[std::size_t(count++)] = n + columns[std::size_t(k)];
  }
  return count;
}

// The problem made for m rows, named, its objective set.
std::unique_ptr<lprec, LpDeleter> started_problem(const Presolved& p, int m, const StabilityOptions& options) {
  const int n = p.a.cols;
  std::unique_ptr<lprec, LpDeleter> lp(make_problem(m, 2 * n, options));
  const LpSolveInHand in_hand(lp.get());
  const RefusalWatch watch;
  set_verbose(lp.get(), NEUTRAL);
  lp_quick_say_mirrored(lp.get());
  thread_local std::vector<double> values;
  thread_local std::vector<int> columns;
  const int count = mirrored_entries(p.c.data(), n, values, columns);
  watch.check(set_obj_fnex(lp.get(), count, values.data(), columns.data()));
  return lp;
}

std::unique_ptr<lprec, LpDeleter> problem_by_rows(const Presolved& p, const StabilityOptions& options) {
  const int m = p.a.rows, n = p.a.cols;
  std::unique_ptr<lprec, LpDeleter> lp = started_problem(p, 0, options);
  const LpSolveInHand in_hand(lp.get());
  const RefusalWatch watch;
  thread_local std::vector<double> values;
  thread_local std::vector<int> columns;
  watch.check(set_add_rowmode(lp.get(), TRUE));
  for (int r = 0; r < m; ++r) {
    const int count = mirrored_entries(p.a.row(r), n, values, columns);
    watch.check(add_constraintex(lp.get(), count, values.data(), columns.data(), LE, 0.0));
  }
  watch.check(set_add_rowmode(lp.get(), FALSE));
  set_maxim(lp.get());
  watch.check();
  return lp;
}

std::unique_ptr<lprec, LpDeleter> problem(const Presolved& p, const StabilityOptions& options) {
  if (!lp_quick_fills_p(options.quick_scaling, p.a.rows, p.a.cols)) return problem_by_rows(p, options);
  std::unique_ptr<lprec, LpDeleter> lp = started_problem(p, p.a.rows, options);
  const LpSolveInHand in_hand(lp.get());
  const RefusalWatch watch;
  watch.check(lp_quick_fill_mirrored_rows(lp.get(), p.a.a.data(), p.a.rows, p.a.cols));
  set_maxim(lp.get());
  watch.check();
  return lp;
}

}  // namespace

lprec* lp_solve_problem(const Presolved& p, const StabilityOptions& options) {
  return retried([&] { return problem(p, options); }).release();
}

// The rows go in through lp_solve's row-entry mode, one call a row, which
// builds the column-ordered matrix once at the end instead of inserting
// every element into it.
lprec* lp_solve_problem_by_rows(const Presolved& p, const StabilityOptions& options) {
  return retried([&] { return problem_by_rows(p, options); }).release();
}

namespace {

// One problem made, filled, solved and deleted.
Outcome solve_once(const Presolved& p, const StabilityOptions& options) {
  return retried([&] {
    std::unique_ptr<lprec, LpDeleter> lp = problem(p, options);
    return timed_solve(lp.get(), options);
  });
}

}  // namespace


bool lp_solve_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c,
                           const StabilityOptions& options) {
  return presolved_consistent_p(presolve(a, b, c), options);
}

namespace {

void stop_at_disagreement(const std::string& what) {
  caldrakit::flush_stdout();
  std::fputs(what.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(255);
}
}  // namespace

long lp_checked_shortcuts() { return statistics.checked_shortcuts; }

namespace {

std::string outcome_text(const Outcome& o) {
  std::string text = o.stopped ? std::string("stopped by the iteration bound")
                               : "status " + std::to_string(o.status);
  char objective[40];
  std::snprintf(objective, sizeof objective, "%a", o.objective);
  return text + ", objective " + objective + ", " + std::to_string(o.iterations) + " iterations";
}

// In check mode, a program solved with what the build routes inside
// lp_solve (its own heap, the quick scaling and rounding) is solved again
// with lp_solve's own routines, which must end alike: the same status,
// objective bit for bit and iteration count.
void check_routed_solve(const StabilityOptions& options, const Presolved& p, const Outcome& routed) {
  if (!options.check_shortcuts || !lp_solve_quick_routines_linked_p() ||
      !(options.own_heap || options.quick_scaling))
    return;
  StabilityOptions own = options;
  own.own_heap = false;
  own.quick_scaling = false;
  const Outcome asked = retried([&] {
    std::unique_ptr<lprec, LpDeleter> lp = problem(p, own);
    IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()), own)};
    put_abortfunc(lp.get(), stop_past_the_bound, &bound);
    const int status = checked_solve(lp.get());
    return Outcome{status, status == OPTIMAL && !bound.hit ? get_objective(lp.get()) : 0.0, bound.hit,
                   get_total_iter(lp.get())};
  });
  ++statistics.checked_routed_solves;
  if (asked.stopped == routed.stopped && asked.iterations == routed.iterations &&
      (asked.stopped || (asked.status == routed.status &&
                         std::bit_cast<std::uint64_t>(asked.objective) == std::bit_cast<std::uint64_t>(routed.objective))))
    return;
  (options.check_failed ? options.check_failed : stop_at_disagreement)(
      "lp_solve with its routed routines ended with " + outcome_text(routed) + " where its own routines end with " +
      outcome_text(asked) + ", for the program\n" + caldrakit::write_to_string(presolved_to_value(p)));
}
}  // namespace

long lp_checked_routed_solves() { return statistics.checked_routed_solves; }

bool lp_solve_answer(const Presolved& p, const StabilityOptions& options) {
  if (std::optional<bool> answer = presolved_answer(p)) return *answer;
  struct Solved {
    bool stopped;
    int status;
    double objective;
  };
  const Solved solved = retried([&] {
    std::unique_ptr<lprec, LpDeleter> lp = problem(p, options);
    IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()), options)};
    put_abortfunc(lp.get(), stop_past_the_bound, &bound);
    const int status = checked_solve(lp.get());
    return Solved{bound.hit, status, status == OPTIMAL ? get_objective(lp.get()) : 0.0};
  });
  if (solved.stopped) return numrec_consistent_p(p);
  const int status = solved.status;
  if (status != OPTIMAL && status != UNBOUNDED && status != NUMFAILURE) caldrakit::fuck_up();
  return status == UNBOUNDED || (status == OPTIMAL && solved.objective > 0.0);
}

void lp_check_shortcut(const StabilityOptions& options, const char* shortcut, const Presolved& p, bool consistent) {
  if (!options.check_shortcuts) return;
  ++statistics.checked_shortcuts;
  const bool asked = lp_solve_answer(p, options);
  if (asked == consistent) return;
  auto verdict = [](bool c) { return c ? "unstable" : "stable"; };
  (options.check_failed ? options.check_failed : stop_at_disagreement)(std::string("The stability test's ") + shortcut + " answered " + verdict(consistent) +
                  " where lp_solve answers " + verdict(asked) + ", for the program\n" +
                  caldrakit::write_to_string(presolved_to_value(p)));
}

bool presolved_consistent_p(const Presolved& p, const StabilityOptions& options, ProgramVerdicts* verdicts) {
  return presolved_lp_answer(p, options, verdicts).consistent;
}

LpAnswer presolved_lp_answer(const Presolved& p, const StabilityOptions& options, ProgramVerdicts* verdicts) {
  if (std::optional<bool> answer = presolved_answer(p)) return {*answer, false, LpAnswer::without_solver};
  if (!options.reuse) verdicts = nullptr;
  if (verdicts) {
    if (std::optional<ProgramVerdicts::Found> known = verdicts->find(p)) {
      // The same program gets the same answer: in check mode it is put to
      // lp_solve at its first reuse, and one stored alike at every reuse.
      if (known->equal) {
        if (known->first_equal) lp_check_shortcut(options, "answer of an equal program", p, known->consistent);
        return {known->consistent, false, LpAnswer::equal_program};
      }
      ++statistics.stored_alike_answers;
      lp_check_shortcut(options, "answer of a program stored alike", p, known->consistent);
      return {known->consistent, false, LpAnswer::stored_alike};
    }
  }
  Outcome outcome = solve_once(p, options);
  check_routed_solve(options, p, outcome);
  if (outcome.stopped) {
    ++statistics.bounded_solves;
    // Decided from p's own numbers, so given again only to p itself.
    const bool consistent = numrec_consistent_p(p);
    if (verdicts) verdicts->keep(p, consistent, true);
    return {consistent, false};
  }
  int status = outcome.status;
  if (status == NUMFAILURE) {
    ++statistics.failed_inversions;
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
  if (verdicts && status != NUMFAILURE) verdicts->keep(p, consistent);
  return {consistent, status == NUMFAILURE};
}

}  // namespace marlib
