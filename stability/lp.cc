#include "stability/lp.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <dlfcn.h>
#include <lpsolve/lp_lib.h>

// lp_solve's handle of its external BLAS library, null while it runs on its
// built-in routines (see cut_blas_search).
extern "C" void* hBLAS;

#include "core/error.h"
#include "core/hash.h"
#include "core/kept_blocks.h"
#include "core/printer.h"
#include "stability/lp_solve_heap.h"
#include "stability/lp_solve_quick.h"
#include "stability/program_verdicts.h"
#include "stability/tableau.h"

namespace marlib {

using caldrakit::Value;

namespace {
double solve_seconds = 0.0;
long solve_calls = 0;
long failed_inversions = 0;
long bounded_solves = 0;
long stored_alike_answers = 0;
}  // namespace

long lp_solve_failed_inversions() { return failed_inversions; }
long lp_solve_bounded_solves() { return bounded_solves; }
long lp_solve_stored_alike_answers() { return stored_alike_answers; }

long lp_solve_iteration_bound(int rows, int columns, const StabilityOptions& options) {
  if (options.iteration_limit > 0) return options.iteration_limit;
  return 2000 + 20 * (long(rows) + long(columns));
}

double lp_solve_seconds() { return solve_seconds; }
long lp_solve_calls() { return solve_calls; }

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

Outcome timed_solve(lprec* lp, const StabilityOptions& options) {
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp), get_Ncolumns(lp), options)};
  put_abortfunc(lp, stop_past_the_bound, &bound);
  auto t0 = std::chrono::steady_clock::now();
  int status = solve(lp);
  solve_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++solve_calls;
  return Outcome{status, status == OPTIMAL && !bound.hit ? get_objective(lp) : 0.0, bound.hit, get_total_iter(lp)};
}

void no_problem() { caldrakit::panic("lp_solve could not make a problem"); }

// make_lp looks for an external BLAS library ("libmyBLAS.so", through the
// dynamic loader's whole search) every time it finds lp_solve running on
// its built-in routines, which it tells by its handle of the library,
// hBLAS, being null; the search fails and costs more than making and
// solving one of these problems.  Once the first problem has installed the
// built-in routines, hBLAS is set to the program's own handle: make_lp
// then takes a BLAS to be loaded, and the routines stay the built-in ones,
// so no answer changes.  lp_solve closes and clears the handle again as it
// deletes the problem (unload_BLAS), except where the routed archive keeps
// it (lp_quick_unload_BLAS).  hBLAS is lp_solve's global (myblas.c), which its
// headers do not declare.  With the cut off, hBLAS is null again.
void cut_blas_search(bool first, bool on) {
  static void* own = nullptr;
  if (on && !first && hBLAS == nullptr) {
    hBLAS = own = dlopen(nullptr, RTLD_LAZY);
    lp_quick_keep_blas_handle(own);
  }
  if (!on && own && hBLAS == own) hBLAS = nullptr;
}

// What make_lp leaves in lp_solve's heap, given again.
//
// make_lp (rows, columns) makes the same blocks, at the same places of an
// empty region, with the same contents, every time: it allocates a hundred
// rows and columns and ten thousand entries whatever the size, and sets up
// a few thousand words of them one by one, some nineteen thousand
// instructions a problem.  Its only other effects are on lp_solve's BLAS
// state, which it leaves alone once the handle is set, and its clock
// stamp, which the quick routines keep at 0.  So on an empty region with
// those two so, the first problem of a size is made twice, the region
// written over between the two makes with every bit of what the first
// left turned over: a byte that both leave alike is one make_lp wrote (one
// it leaves unwritten comes out as it went in, which differs).  Those
// bytes are kept by words (a word written in part whole: what its other
// bytes hold is as good as what make_lp would leave there, since lp_solve
// reads nothing of a block it has not written), long runs of zeros by
// their length alone, with the region's top and its count of blocks.  A
// later problem of that size, on the empty region under the same
// conditions, is those words written back where they were: every block
// where make_lp would put it, holding what make_lp would write.  Anything
// else -- a block from the C library, a second make that ends otherwise
// than the first, images past their bound -- and the size is made by
// make_lp from then on.
struct ProblemImage {
  int made = 0;  // by make_lp so far
  lprec* lp = nullptr;  // what make_lp gives, once the image is kept
  std::size_t top = 0;
  long blocks = 0;
  void* blas = nullptr;
  // The written bytes as runs of words: offset and length in words of each,
  // a length's top bit set where the run is all zeros; the words of the
  // other runs, run after run.
  std::vector<std::uint32_t> spans;
  std::vector<std::uint64_t> words;
};

constexpr std::uint32_t kZeros = std::uint32_t(1) << 31;

// The images of this thread's region by size, at most this many bytes of
// them (a few hundred sizes), among what the thread keeps for speed
// (core/kept_blocks.h): release_kept_blocks lets them go, as a server does
// before each request.
constexpr std::size_t kImageBytes = std::size_t(4) << 20;
struct ProblemImages : caldrakit::KeptByThread {
  std::unordered_map<std::uint64_t, ProblemImage> by_size;
  std::size_t image_bytes = 0;
  std::size_t bytes() const override { return image_bytes + by_size.size() * (sizeof(ProblemImage) + 32); }
  void release() override {
    by_size.clear();
    image_bytes = 0;
  }
};
ProblemImages& problem_images() {
  thread_local ProblemImages images;
  return images;
}
thread_local long problems_from_images = 0;


std::uint64_t size_key(int rows, int columns) { return std::uint64_t(std::uint32_t(rows)) << 32 | std::uint32_t(columns); }

bool imaged_p(const StabilityOptions& options) {
  return options.own_heap && options.quick_scaling && lp_solve_heap_linked_p() &&
         lp_solve_quick_routines_linked_p() && hBLAS != nullptr && lp_solve_heap_empty_p();
}

void write_image(const ProblemImage& image) {
  auto* base = reinterpret_cast<std::uint64_t*>(lp_solve_heap_base());
  const std::uint64_t* from = image.words.data();
  for (std::size_t k = 0; k < image.spans.size(); k += 2) {
    const std::uint32_t at = image.spans[k], length = image.spans[k + 1] & ~kZeros;
    if (image.spans[k + 1] & kZeros) {
      std::memset(base + at, 0, 8 * std::size_t(length));
    } else {
      std::memcpy(base + at, from, 8 * std::size_t(length));
      from += length;
    }
  }
}

// Under memcheck the image is written twice: once so that the heap finds
// the blocks it leaves held and tells memcheck of them (which takes their
// bytes as unwritten), and once more into those blocks, so that memcheck
// takes the bytes make_lp wrote as written and the others as not, as it
// took them when the image was recorded.
lprec* from_image(const ProblemImage& image) {
  const bool watched = lp_solve_heap_watched_p();
  if (watched) lp_solve_heap_unchecked(true);
  write_image(image);
  lp_solve_heap_restore(image.top, image.blocks);
  if (watched) {
    write_image(image);
    lp_solve_heap_unchecked(false);
  }
  ++problems_from_images;
  return image.lp;
}

// A run of zeros this long or longer is kept as its length alone.
constexpr std::size_t kZeroRun = 8;

// The runs of words from..end of `made`, into `image`.
void keep_runs(ProblemImage& image, const std::uint64_t* made, std::size_t from, std::size_t end) {
  for (std::size_t k = from; k < end;) {
    std::size_t zeros = k;
    while (zeros < end && made[zeros] == 0) ++zeros;
    if (zeros - k >= kZeroRun) {
      image.spans.push_back(std::uint32_t(k));
      image.spans.push_back(std::uint32_t(zeros - k) | kZeros);
      k = zeros;
      continue;
    }
    // Words up to the next long run of zeros.
    std::size_t stop = k;
    for (std::size_t run = 0; stop < end; ++stop) {
      run = made[stop] == 0 ? run + 1 : 0;
      if (run == kZeroRun) {
        stop -= kZeroRun - 1;
        break;
      }
    }
    image.spans.push_back(std::uint32_t(k));
    image.spans.push_back(std::uint32_t(stop - k));
    image.words.insert(image.words.end(), made + k, made + stop);
    k = stop;
  }
}

// Each of n words of `to` the bits of `from`'s turned over.
void turned_over(std::uint64_t* __restrict to, const std::uint64_t* __restrict from, std::size_t n) {
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    to[k] = ~from[k];
    to[k + 1] = ~from[k + 1];
    to[k + 2] = ~from[k + 2];
    to[k + 3] = ~from[k + 3];
  }
  for (; k < n; ++k) to[k] = ~from[k];
}

// The words of the first make (`first`) that the second (`again`, n
// words) wrote alike, into `image`: a byte alike in both is one whose word
// differs in all 0xff bytes elsewhere.
void keep_written(ProblemImage& image, const std::uint64_t* again, const std::uint64_t* first, std::size_t n) {
  auto unwritten = [&](std::size_t k) { return (again[k] ^ first[k]) == ~std::uint64_t(0); };
  for (std::size_t k = 0; k < n;) {
    if (k + 4 <= n && ((again[k] ^ first[k]) & (again[k + 1] ^ first[k + 1]) & (again[k + 2] ^ first[k + 2]) &
                       (again[k + 3] ^ first[k + 3])) == ~std::uint64_t(0)) {
      k += 4;
    } else if (unwritten(k)) {
      ++k;
    } else {
      std::size_t end = k;
      while (end < n && !unwritten(end)) ++end;
      keep_runs(image, first, k, end);
      k = end;
    }
  }
}

// make_lp, twice as above, the image kept under `key` when it can be (the
// caller has marked the size as one not to image again, which the image
// replaces).
//
// Recording the image allocates, and an allocation past a server's heap
// limit first lets go of what the thread keeps for speed, these images
// among them (release_kept_blocks): no reference into the images is held
// across an allocation.  The size's entry is looked up again once the
// image is made; when it has been let go meanwhile, the image is dropped
// and the size starts afresh, as after any release.  When letting go frees
// too little, the allocation ends in the heap limit's refusal.
lprec* made_and_imaged(std::uint64_t key, int rows, int columns) {
  void* const blas = hBLAS;
  const long elsewhere = lp_solve_heap_blocks_elsewhere();
  lprec* lp = make_lp(rows, columns);
  if (!lp) return lp;
  const std::size_t top = lp_solve_heap_top();
  const long blocks = lp_solve_heap_blocks();
  if (lp_solve_heap_blocks_elsewhere() != elsewhere || top % 8 != 0 || top / 8 >= kZeros) return lp;
  // The region's start is a page's and its top a multiple of 16 bytes:
  // the bytes go by words, a word written in part kept whole (what it
  // holds unwritten is as good as what make_lp would leave there).
  // The region is read and written whole, headers and freed blocks too,
  // with memcheck's reports held back (lp_solve_heap.h); what the image
  // keeps carries memcheck's view of each byte, written or not.
  auto* words = reinterpret_cast<std::uint64_t*>(lp_solve_heap_base());
  const std::size_t n = top / 8;
  struct Unchecked {
    const bool watched = lp_solve_heap_watched_p();
    Unchecked() {
      if (watched) lp_solve_heap_unchecked(true);
    }
    ~Unchecked() {
      if (watched) lp_solve_heap_unchecked(false);
    }
  };
  std::vector<std::uint64_t> first;
  {
    Unchecked unchecked;
    first.assign(words, words + n);
  }
  delete_lp(lp);
  if (!lp_solve_heap_empty_p()) return make_lp(rows, columns);
  {
    Unchecked unchecked;
    turned_over(words, first.data(), n);
  }
  lprec* again = make_lp(rows, columns);
  if (!again || again != lp || lp_solve_heap_top() != top || lp_solve_heap_blocks() != blocks ||
      lp_solve_heap_blocks_elsewhere() != elsewhere || hBLAS != blas)
    return again;
  ProblemImage made;
  {
    Unchecked unchecked;
    keep_written(made, words, first.data(), n);
  }
  const std::size_t size = made.words.size() * sizeof(std::uint64_t) + made.spans.size() * sizeof(std::uint32_t);
  ProblemImages& images = problem_images();
  const auto entry = images.by_size.find(key);
  if (entry == images.by_size.end() || images.image_bytes + size > kImageBytes) return again;
  images.image_bytes += size;
  made.lp = lp;
  made.top = top;
  made.blocks = blocks;
  made.blas = blas;
  entry->second = std::move(made);
  return again;
}

lprec* made_lp(int rows, int columns, const StabilityOptions& options) {
  if (!imaged_p(options)) return make_lp(rows, columns);
  // The entry is used before anything else allocates (make_lp takes its
  // blocks from lp_solve's heap or the C library, not from operator new).
  const std::uint64_t key = size_key(rows, columns);
  ProblemImage& image = problem_images().by_size[key];
  if (image.lp) return image.blas == hBLAS ? from_image(image) : make_lp(rows, columns);
  if (image.made < 0 || ++image.made < lp_solve_makes_before_image) return make_lp(rows, columns);
  // Tried once: a size that cannot be imaged is made by make_lp from then on.
  image.made = -1;
  return made_and_imaged(key, rows, columns);
}

lprec* make_problem(int rows, int columns, const StabilityOptions& options) {
  static bool first = true;
  use_lp_solve_heap(options.own_heap);
  use_lp_quick_scaling(options.quick_scaling);
  cut_blas_search(first, options.blas_search_cut);
  first = false;
  lp_solve_heap_problem_made();
  lprec* lp = made_lp(rows, columns, options);
  if (!lp) {
    lp_solve_heap_problem_deleted();
    no_problem();
  }
  return lp;
}

}  // namespace

// Making an image costs about what making a problem from it saves twenty
// to forty times over; a size is imaged once it has been made this many
// times since the images were let go, so that a size made only now and
// then costs nothing.
const int lp_solve_makes_before_image = 8;

long lp_solve_problems_from_images() { return problems_from_images; }

void forget_lp_solve_problem_images() { problem_images().release(); }

void delete_lp_solve_problem(lprec* lp) {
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
  set_verbose(lp.get(), NEUTRAL);
  lp_quick_say_mirrored(lp.get());
  thread_local std::vector<double> values;
  thread_local std::vector<int> columns;
  const int count = mirrored_entries(p.c.data(), n, values, columns);
  if (!set_obj_fnex(lp.get(), count, values.data(), columns.data())) no_problem();
  return lp;
}

}  // namespace

lprec* lp_solve_problem(const Presolved& p, const StabilityOptions& options) {
  use_lp_quick_scaling(options.quick_scaling);
  if (!lp_quick_fills_p(p.a.rows, p.a.cols)) return lp_solve_problem_by_rows(p, options);
  std::unique_ptr<lprec, LpDeleter> lp = started_problem(p, p.a.rows, options);
  lp_quick_fill_mirrored_rows(lp.get(), p.a.a.data(), p.a.rows, p.a.cols);
  set_maxim(lp.get());
  return lp.release();
}

// The rows go in through lp_solve's row-entry mode, one call a row, which
// builds the column-ordered matrix once at the end instead of inserting
// every element into it.
lprec* lp_solve_problem_by_rows(const Presolved& p, const StabilityOptions& options) {
  const int m = p.a.rows, n = p.a.cols;
  std::unique_ptr<lprec, LpDeleter> lp = started_problem(p, 0, options);
  thread_local std::vector<double> values;
  thread_local std::vector<int> columns;
  set_add_rowmode(lp.get(), TRUE);
  for (int r = 0; r < m; ++r) {
    const int count = mirrored_entries(p.a.row(r), n, values, columns);
    if (!add_constraintex(lp.get(), count, values.data(), columns.data(), LE, 0.0)) no_problem();
  }
  set_add_rowmode(lp.get(), FALSE);
  set_maxim(lp.get());
  return lp.release();
}

namespace {

// One problem made, filled, solved and deleted.
Outcome solve_once(const Presolved& p, const StabilityOptions& options) {
  std::unique_ptr<lprec, LpDeleter> lp(lp_solve_problem(p, options));
  return timed_solve(lp.get(), options);
}

}  // namespace


bool lp_solve_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c,
                           const StabilityOptions& options) {
  return presolved_consistent_p(presolve(a, b, c), options);
}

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

long lp_checked_shortcuts() { return checked_shortcuts; }

namespace {
long checked_routed_solves = 0;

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
  std::unique_ptr<lprec, LpDeleter> lp(lp_solve_problem(p, own));
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()), own)};
  put_abortfunc(lp.get(), stop_past_the_bound, &bound);
  const int status = solve(lp.get());
  const Outcome asked{status, status == OPTIMAL && !bound.hit ? get_objective(lp.get()) : 0.0, bound.hit,
                      get_total_iter(lp.get())};
  ++checked_routed_solves;
  if (asked.stopped == routed.stopped && asked.iterations == routed.iterations &&
      (asked.stopped || (asked.status == routed.status &&
                         std::bit_cast<std::uint64_t>(asked.objective) == std::bit_cast<std::uint64_t>(routed.objective))))
    return;
  (options.check_failed ? options.check_failed : stop_at_disagreement)(
      "lp_solve with its routed routines ended with " + outcome_text(routed) + " where its own routines end with " +
      outcome_text(asked) + ", for the program\n" + caldrakit::write_to_string(presolved_to_value(p)));
}
}  // namespace

long lp_checked_routed_solves() { return checked_routed_solves; }

bool lp_solve_answer(const Presolved& p, const StabilityOptions& options) {
  if (std::optional<bool> answer = presolved_answer(p)) return *answer;
  std::unique_ptr<lprec, LpDeleter> lp(lp_solve_problem(p, options));
  IterationBound bound{lp_solve_iteration_bound(get_Nrows(lp.get()), get_Ncolumns(lp.get()), options)};
  put_abortfunc(lp.get(), stop_past_the_bound, &bound);
  const int status = solve(lp.get());
  if (bound.hit) return numrec_consistent_p(p);
  if (status != OPTIMAL && status != UNBOUNDED && status != NUMFAILURE) caldrakit::fuck_up();
  return status == UNBOUNDED || (status == OPTIMAL && get_objective(lp.get()) > 0.0);
}

void lp_check_shortcut(const StabilityOptions& options, const char* shortcut, const Presolved& p, bool consistent) {
  if (!options.check_shortcuts) return;
  ++checked_shortcuts;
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
      ++stored_alike_answers;
      lp_check_shortcut(options, "answer of a program stored alike", p, known->consistent);
      return {known->consistent, false, LpAnswer::stored_alike};
    }
  }
  Outcome outcome = solve_once(p, options);
  check_routed_solve(options, p, outcome);
  if (outcome.stopped) {
    ++bounded_solves;
    // Decided from p's own numbers, so given again only to p itself.
    const bool consistent = numrec_consistent_p(p);
    if (verdicts) verdicts->keep(p, consistent, true);
    return {consistent, false};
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
  if (verdicts && status != NUMFAILURE) verdicts->keep(p, consistent);
  return {consistent, status == NUMFAILURE};
}

}  // namespace marlib
