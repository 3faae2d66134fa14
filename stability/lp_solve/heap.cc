#include "stability/lp_solve/heap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "stability/lp_solve/in_hand.h"

// Under valgrind's memcheck the region's blocks are handed to the checker
// as an allocator's blocks (its client requests, which do nothing outside
// valgrind): each block addressable from its start to the size asked for
// while it is held, and nothing else of the region, so that memcheck sees
// lp_solve's reads and writes past a block, into one freed, or of bytes it
// never wrote, as it would with the C library's blocks.
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define CALDRA_LP_HEAP_WATCHED 1
#endif

namespace marlib {

const std::size_t lp_solve_heap_capacity = std::size_t(32) << 20;
const std::size_t lp_solve_heap_reserve = std::size_t(1) << 20;

namespace {

// Each block is preceded by a header of two words, which keeps blocks
// 16-byte aligned, as the C library's are: its size (rounded up to 16
// bytes), and, under the checker alone, the size it was asked for, or
// kFreed once it is freed (the checker needs both, and walks the region's
// blocks by them).  Outside the checker the second word is never written
// nor read, so that a block costs the heap one store.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kFreed = ~std::size_t(0);

struct Region {
  char* base = nullptr;
  std::size_t capacity = 0;  // its bytes, once mapped: lp_solve_heap_capacity, or less where that was not to be had
  bool tried = false;  // to map it
  bool unavailable = false;  // the thread ending: every block from the C library
  std::size_t top = 0;
  long blocks = 0;
  long problems = 0;  // made by the driver and not yet deleted
  bool free_at_first = false;  // no block held when the first of them was made
  long elsewhere = 0;  // blocks asked of it and given by the C library
  Region() = default;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  // At the thread's end: the region is given back if it is empty, and any
  // block asked for after this comes from the C library.
  ~Region() {
    if (base && blocks == 0) {
      munmap(base, capacity);
      base = nullptr;
      capacity = 0;
    }
    unavailable = true;
  }
};

thread_local Region region;

// The reserve (heap.h) and the C library's refusals on this
// thread.  The reserve is a block of the C library's, kept till the thread
// ends.
struct Reserve {
  void* block = nullptr;
  long refusals = 0;
  Reserve() = default;
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;
  ~Reserve() { std::free(block); }
};
thread_local Reserve reserve;

// A block of the C library's: malloc (size), or realloc (block, size) when
// `grown` is set.  When the C library refuses, the refusal is counted and
// the reserve, if held, let go for the block to be asked for once more.
void* from_c_library(void* block, std::size_t size, bool grown) {
  for (;;) {
    void* p = grown ? std::realloc(block, size) : std::malloc(size);
    if (p || size == 0) return p;
    ++reserve.refusals;
    if (!reserve.block) return nullptr;
    std::free(reserve.block);
    reserve.block = nullptr;
  }
}
void* from_c_library(std::size_t size) { return from_c_library(nullptr, size, false); }

// (A region not mapped, or given up, has no capacity: no block is inside.)
inline bool inside(const Region& r, const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(r.base) < r.capacity;
}

std::size_t* header_of(void* block) { return reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader); }

// Whether the checker runs: memcheck, asked once as the program starts (a
// request of its own, which answers 1 under memcheck alone, and nothing
// outside valgrind or under its other tools, which take no part in
// memcheck's requests anyway).  Its requests below are made only then, so
// that a block's bookkeeping costs nothing for them elsewhere.  No block is
// made before the program's statics are (lp_solve is not called from one).
#ifdef CALDRA_LP_HEAP_WATCHED
bool memcheck_runs() {
  if (RUNNING_ON_VALGRIND == 0) return false;
  char probe = 0, bits = 0;
  return VALGRIND_GET_VBITS(&probe, &bits, 1) == 1;
}
const bool memcheck_on = memcheck_runs();
#endif
inline bool watched_p() {
#ifdef CALDRA_LP_HEAP_WATCHED
  return memcheck_on;
#else
  return false;
#endif
}

// A header read and written by the heap alone: addressable to the checker
// only while the heap reads or writes it.
inline void open_header(void* block) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_MAKE_MEM_DEFINED(header_of(block), kHeader);
#else
  (void)block;
#endif
}
inline void close_header(void* block) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_MAKE_MEM_NOACCESS(header_of(block), kHeader);
#else
  (void)block;
#endif
}
inline std::size_t size_of(void* block) {
  open_header(block);
  const std::size_t size = header_of(block)[0];
  close_header(block);
  return size;
}
inline void set_header(void* block, std::size_t size, std::size_t asked) {
  if (!watched_p()) {
    header_of(block)[0] = size;
    return;
  }
  open_header(block);
  header_of(block)[0] = size;
  header_of(block)[1] = asked;
  close_header(block);
}
// The second word, under the checker (outside it, nothing).
inline void set_asked(void* block, std::size_t asked) {
  if (!watched_p()) return;
  open_header(block);
  header_of(block)[1] = asked;
  close_header(block);
}
// Under the checker alone.
std::size_t asked_of(void* block) {
  open_header(block);
  const std::size_t asked = header_of(block)[1];
  close_header(block);
  return asked;
}

// What the checker is told of blocks made, freed and grown in place.
void watch_made(void* block, std::size_t asked) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_MALLOCLIKE_BLOCK(block, asked, 0, 0);
#else
  (void)block, (void)asked;
#endif
}
void watch_freed(void* block) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_FREELIKE_BLOCK(block, 0);
#else
  (void)block;
#endif
}
void watch_resized(void* block, std::size_t old_asked, std::size_t asked) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_RESIZEINPLACE_BLOCK(block, old_asked, asked, 0);
#else
  (void)block, (void)old_asked, (void)asked;
#endif
}

// A block of at least `size` bytes (and at least 16, so that a block's
// address is always inside the region, never at its end).
std::size_t rounded(std::size_t size) { return size <= 16 ? 16 : (size + 15) & ~std::size_t(15); }

// The region mapped: address space only, pages given as the blocks first
// touch them.  Where the whole of it is not to be had, as little as a
// thirty-second of it, in which the problems of the stability test are
// made and solved all the same (a block that does not fit comes from the C
// library); none at all, and every block comes from the C library until a
// later problem maps it (lp_solve_heap_take_reserve).
constexpr std::size_t kLeastCapacity = lp_solve_heap_capacity / 32;
void map_region(Region& r) {
  r.tried = true;
  for (std::size_t capacity = lp_solve_heap_capacity; capacity >= kLeastCapacity; capacity /= 2) {
    void* m = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) continue;
    r.base = static_cast<char*>(m);
    r.capacity = capacity;
#ifdef CALDRA_LP_HEAP_WATCHED
    if (watched_p()) VALGRIND_MAKE_MEM_NOACCESS(r.base, capacity);
#endif
    return;
  }
}

void* take(std::size_t size) {
  if (!lp_in_hand::own_heap) return from_c_library(size);
  Region& r = region;
  if (r.unavailable) {
    ++r.elsewhere;
    return from_c_library(size);
  }
  if (!r.base && !r.tried) map_region(r);
  if (!r.base) {
    ++r.elsewhere;
    return from_c_library(size);
  }
  if (size > r.capacity || rounded(size) + kHeader > r.capacity - r.top) {
    ++r.elsewhere;
    return from_c_library(size);
  }
  char* block = r.base + r.top + kHeader;
  r.top += kHeader + rounded(size);
  set_header(block, rounded(size), size);
  ++r.blocks;
  watch_made(block, size);
  return block;
}

}  // namespace

long lp_solve_heap_refusals() { return reserve.refusals; }

bool lp_solve_heap_take_reserve() {
  // lp_solve's own calls of the C library, as it is linked without the
  // renaming, are not seen here.
  if (!lp_solve_heap_linked_p()) return true;
  if (!reserve.block) reserve.block = std::malloc(lp_solve_heap_reserve);
  Region& r = region;
  if (!lp_in_hand::own_heap || r.unavailable) return true;
  if (!r.base) map_region(r);
  return r.base != nullptr && reserve.block != nullptr;
}

bool lp_solve_heap_linked_p() {
#ifdef CALDRA_LP_SOLVE_OWN_HEAP
  return true;
#else
  return false;
#endif
}

void lp_solve_heap_problem_made() {
  Region& r = region;
  if (r.problems++ == 0) r.free_at_first = r.blocks == 0;
}

namespace {
// Each block of the region below its top, held or freed: f (block, held).
template <class F>
void each_block(const Region& r, F f) {
  for (std::size_t at = 0; at < r.top;) {
    char* block = r.base + at + kHeader;
    const std::size_t size = size_of(block);
    f(block, asked_of(block) != kFreed);
    at += kHeader + size;
  }
}
}  // namespace

void lp_solve_heap_problem_deleted() {
  Region& r = region;
  if (r.problems == 0 || --r.problems > 0 || !r.free_at_first) return;
  // The blocks lp_solve lost are freed as the region is.
  if (r.blocks > 0 && watched_p())
    each_block(r, [](char* block, bool held) {
      if (held) watch_freed(block);
    });
  r.top = 0;
  r.blocks = 0;
}

std::size_t lp_solve_heap_top() { return region.top; }
char* lp_solve_heap_base() { return region.base; }
bool lp_solve_heap_empty_p() {
  const Region& r = region;
  return lp_in_hand::own_heap && r.base && !r.unavailable && r.top == 0 && r.blocks == 0;
}
long lp_solve_heap_blocks_elsewhere() { return region.elsewhere; }
void lp_solve_heap_restore(std::size_t top, long blocks) {
  Region& r = region;
  if (!lp_solve_heap_empty_p() || top > r.capacity || blocks < 0) caldrakit::fuck_up();
  r.top = top;
  r.blocks = blocks;
  if (watched_p())
    each_block(r, [](char* block, bool held) {
      if (held) watch_made(block, asked_of(block));
    });
}

bool lp_solve_heap_watched_p() { return watched_p(); }

void lp_solve_heap_written(const void* p, std::size_t n) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (watched_p()) VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
  (void)p, (void)n;
#endif
}

void lp_solve_heap_unchecked(bool on) {
#ifdef CALDRA_LP_HEAP_WATCHED
  if (on)
    VALGRIND_DISABLE_ERROR_REPORTING;
  else
    VALGRIND_ENABLE_ERROR_REPORTING;
#else
  (void)on;
#endif
}
long lp_solve_heap_blocks() { return region.blocks; }

}  // namespace marlib

using marlib::region;

extern "C" {

void* lp_heap_malloc(std::size_t size) { return marlib::take(size); }

void* lp_heap_calloc(std::size_t count, std::size_t size) {
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    ++marlib::reserve.refusals;
    return nullptr;
  }
  void* block = marlib::take(total);
  if (block) std::memset(block, 0, total);
  return block;
}

void lp_heap_free(void* block) {
  if (!block) return;
  marlib::Region& r = region;
  if (!marlib::inside(r, block)) {
    std::free(block);
    return;
  }
  char* at = static_cast<char*>(block);
  marlib::set_asked(block, marlib::kFreed);
  marlib::watch_freed(block);
  if (at + marlib::size_of(block) == r.base + r.top) r.top = std::size_t(at - marlib::kHeader - r.base);
  if (--r.blocks == 0) r.top = 0;
}

void* lp_heap_realloc(void* block, std::size_t size) {
  if (!block) return marlib::take(size);
  marlib::Region& r = region;
  if (!marlib::inside(r, block)) return marlib::from_c_library(block, size, true);
  // As the C library does: a size of 0 frees the block.
  if (size == 0) {
    lp_heap_free(block);
    return nullptr;
  }
  char* at = static_cast<char*>(block);
  const std::size_t old = marlib::size_of(block), offset = std::size_t(at - r.base);
  const bool watched = marlib::watched_p();
  if (size <= r.capacity) {
    const std::size_t wanted = marlib::rounded(size);
    // The top block grows or shrinks where it is.
    if (at + old == r.base + r.top && wanted <= r.capacity - offset) {
      r.top = offset + wanted;
      if (watched) marlib::watch_resized(block, marlib::asked_of(block), size);
      marlib::set_header(block, wanted, size);
      return block;
    }
    if (wanted <= old) {
      if (watched) marlib::watch_resized(block, marlib::asked_of(block), size);
      marlib::set_asked(block, size);
      return block;
    }
  }
  void* moved = marlib::take(size);
  if (!moved) return nullptr;
  // Outside the checker the block's bytes past what was asked are copied
  // too: lp_solve never reads them.
  const std::size_t kept = watched ? marlib::asked_of(block) : old;
  std::memcpy(moved, block, kept < size ? kept : size);
  lp_heap_free(block);
  return moved;
}

}  // extern "C"
