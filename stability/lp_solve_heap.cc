#include "stability/lp_solve_heap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"

namespace marlib {

const std::size_t lp_solve_heap_capacity = std::size_t(32) << 20;

namespace {

// Each block is preceded by its size (rounded up to 16 bytes), which keeps
// blocks 16-byte aligned, as the C library's are.
constexpr std::size_t kHeader = 16;

// Set by the driver at every problem it makes, from the options of its
// search; a problem is made and deleted on one thread.
thread_local bool heap_on = true;

struct Region {
  char* base = nullptr;
  bool unavailable = false;  // no address space for it, or the thread ending: every block from the C library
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
      munmap(base, lp_solve_heap_capacity);
      base = nullptr;
    }
    unavailable = true;
  }
};

thread_local Region region;

bool inside(const Region& r, const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p), base = reinterpret_cast<std::uintptr_t>(r.base);
  return r.base && at >= base && at - base < lp_solve_heap_capacity;
}

std::size_t& size_of(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader); }

// A block of at least `size` bytes (and at least 16, so that a block's
// address is always inside the region, never at its end).
std::size_t rounded(std::size_t size) { return size <= 16 ? 16 : (size + 15) & ~std::size_t(15); }

void* take(std::size_t size) {
  if (!heap_on) return std::malloc(size);
  Region& r = region;
  if (r.unavailable) {
    ++r.elsewhere;
    return std::malloc(size);
  }
  if (!r.base) {
    // Address space only: pages are given as the blocks first touch them.
    void* m = mmap(nullptr, lp_solve_heap_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (m == MAP_FAILED) {
      r.unavailable = true;
      ++r.elsewhere;
      return std::malloc(size);
    }
    r.base = static_cast<char*>(m);
  }
  if (size > lp_solve_heap_capacity || rounded(size) + kHeader > lp_solve_heap_capacity - r.top) {
    ++r.elsewhere;
    return std::malloc(size);
  }
  char* block = r.base + r.top + kHeader;
  r.top += kHeader + rounded(size);
  size_of(block) = rounded(size);
  ++r.blocks;
  return block;
}

}  // namespace

void use_lp_solve_heap(bool on) { heap_on = on; }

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

void lp_solve_heap_problem_deleted() {
  Region& r = region;
  if (r.problems == 0 || --r.problems > 0 || !r.free_at_first) return;
  r.top = 0;
  r.blocks = 0;
}

std::size_t lp_solve_heap_top() { return region.top; }
char* lp_solve_heap_base() { return region.base; }
bool lp_solve_heap_empty_p() {
  const Region& r = region;
  return heap_on && r.base && !r.unavailable && r.top == 0 && r.blocks == 0;
}
long lp_solve_heap_blocks_elsewhere() { return region.elsewhere; }
void lp_solve_heap_restore(std::size_t top, long blocks) {
  Region& r = region;
  if (!lp_solve_heap_empty_p() || top > lp_solve_heap_capacity || blocks < 0) caldrakit::fuck_up();
  r.top = top;
  r.blocks = blocks;
}
long lp_solve_heap_blocks() { return region.blocks; }

}  // namespace marlib

using marlib::region;

extern "C" {

void* lp_heap_malloc(std::size_t size) { return marlib::take(size); }

void* lp_heap_calloc(std::size_t count, std::size_t size) {
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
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
  if (at + marlib::size_of(block) == r.base + r.top) r.top = std::size_t(at - marlib::kHeader - r.base);
  if (--r.blocks == 0) r.top = 0;
}

void* lp_heap_realloc(void* block, std::size_t size) {
  if (!block) return marlib::take(size);
  marlib::Region& r = region;
  if (!marlib::inside(r, block)) return std::realloc(block, size);
  // As the C library does: a size of 0 frees the block.
  if (size == 0) {
    lp_heap_free(block);
    return nullptr;
  }
  char* at = static_cast<char*>(block);
  const std::size_t old = marlib::size_of(block), offset = std::size_t(at - r.base);
  if (size <= marlib::lp_solve_heap_capacity) {
    const std::size_t wanted = marlib::rounded(size);
    // The top block grows or shrinks where it is.
    if (at + old == r.base + r.top && wanted <= marlib::lp_solve_heap_capacity - offset) {
      r.top = offset + wanted;
      marlib::size_of(block) = wanted;
      return block;
    }
    if (wanted <= old) return block;
  }
  void* moved = marlib::take(size);
  if (!moved) return nullptr;
  std::memcpy(moved, block, old < size ? old : size);
  lp_heap_free(block);
  return moved;
}

}  // extern "C"
