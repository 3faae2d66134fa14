// What make_lp leaves in lp_solve's heap, given again, and lp_solve's
// BLAS handle (stability/lp_solve/images.h).
#include "stability/lp_solve/images.h"

#include <dlfcn.h>
#include <lpsolve/lp_lib.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/kept_blocks.h"
#include "stability/lp_solve/contract.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/quick.h"

namespace marlib {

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
// headers do not declare.  A problem made with the cut off is made with
// hBLAS null again, as without it.
//
// Whether the built-in routines are installed is lp_solve's own word:
// mustinitBLAS (myblas.c), set until its init_BLAS, which make_lp calls,
// has loaded them.  Before that the handle is left alone.
//
// hBLAS is the process's, and threads whose options differ in the cut set
// and clear it: each looks and writes under blas_lock (the program's
// handle opened again each time it is set, as lp_solve's delete_lp closes
// it when it clears it), and the images read it so too.  lp_solve's own
// make_lp and delete_lp read it and clear it unlocked; the cut only puts
// that handle there or takes it away, with the built-in routines in place
// either way, so a make_lp that finds it cleared by another thread
// searches as lp_solve does unrouted, and one that finds it set takes the
// routines as loaded, with the same answers.
namespace {
std::mutex blas_lock;
void* blas_handle() {
  const std::lock_guard reading(blas_lock);
  return hBLAS;
}
// The handle as the cut leaves it.
void* cut_blas_search(bool on) {
  const std::lock_guard cutting(blas_lock);
  static void* own = nullptr;
  if (on && !mustinitBLAS && hBLAS == nullptr) {
    hBLAS = own = dlopen(nullptr, RTLD_LAZY);
    lp_quick_keep_blas_handle(own);
  }
  if (!on && own && hBLAS == own) hBLAS = nullptr;
  return hBLAS;
}
}  // namespace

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
namespace {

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

bool imaged_p(const StabilityOptions& options, const void* blas) {
  return options.own_heap && options.quick_scaling && lp_solve_heap_linked_p() &&
         lp_solve_quick_routines_linked_p() && blas != nullptr && lp_solve_heap_empty_p();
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
// `held` is the problem made and not yet deleted, for the caller to delete
// when memory runs out for the image meanwhile.
lprec* made_and_imaged(std::uint64_t key, int rows, int columns, void* const blas, lprec*& held) {
  const long elsewhere = lp_solve_heap_blocks_elsewhere();
  lprec* lp = held = make_lp(rows, columns);
  if (!lp) return lp;
  const std::size_t top = lp_solve_heap_top();
  const long blocks = lp_solve_heap_blocks();
  if (lp_solve_heap_blocks_elsewhere() != elsewhere || top % 8 != 0 || top / 8 >= kZeros) return lp;
  // The region's start is a page's and its top a multiple of 16 bytes:
  // the bytes go by words, a word written in part kept whole (what it
  // holds unwritten is as good as what make_lp would leave there).
  // The region is read and written whole, headers and freed blocks too,
  // with memcheck's reports held back (lp_solve/heap.h); what the image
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
  held = nullptr;
  if (!lp_solve_heap_empty_p()) return make_lp(rows, columns);
  {
    Unchecked unchecked;
    turned_over(words, first.data(), n);
  }
  lprec* again = held = make_lp(rows, columns);
  if (!again || again != lp || lp_solve_heap_top() != top || lp_solve_heap_blocks() != blocks ||
      lp_solve_heap_blocks_elsewhere() != elsewhere || blas_handle() != blas)
    return again;
  ProblemImage made;
  {
    Unchecked unchecked;
    keep_written(made, words, first.data(), n);
    // Which words are kept is found from bytes make_lp may have left
    // unwritten, by design: the runs are the image's own, written, while
    // the words keep memcheck's view of each byte.
    lp_solve_heap_written(&made, sizeof made);
    lp_solve_heap_written(made.spans.data(), made.spans.size() * sizeof(std::uint32_t));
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

}  // namespace

lprec* lp_image_made_lp(int rows, int columns, const StabilityOptions& options) {
  void* const blas = cut_blas_search(options.blas_search_cut);
  if (!imaged_p(options, blas)) return make_lp(rows, columns);
  // The entry is used before anything else allocates (make_lp takes its
  // blocks from lp_solve's heap or the C library, not from operator new).
  const std::uint64_t key = size_key(rows, columns);
  ProblemImage& image = problem_images().by_size[key];
  if (image.lp) return image.blas == blas ? from_image(image) : make_lp(rows, columns);
  if (image.made < 0 || ++image.made < lp_solve_makes_before_image) return make_lp(rows, columns);
  // Tried once: a size that cannot be imaged is made by make_lp from then on.
  image.made = -1;
  lprec* held = nullptr;
  try {
    return made_and_imaged(key, rows, columns, blas, held);
  } catch (...) {
    if (held) delete_lp(held);
    throw;
  }
}


// Making an image costs about what making a problem from it saves twenty
// to forty times over; a size is imaged once it has been made this many
// times since the images were let go, so that a size made only now and
// then costs nothing.
const int lp_solve_makes_before_image = 8;

long lp_solve_problems_from_images() { return problems_from_images; }

void forget_lp_solve_problem_images() { problem_images().release(); }

}  // namespace marlib
