// The memory of a worker of the frame search: its heaps, made for its
// search thread, kept from frame to frame and asked for in huge pages.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace recognition::detail {

// A worker's memory.  The worker shares with this process every page this
// process had when it was forked, its heap too; a page written in a shared
// page is first copied, at the cost of a page fault (far more than the
// search's use of the page, the more so when the workers all fault at
// once), and the free blocks of this process's heap, scattered over those
// pages, are what the C library would hand the worker first.  So the
// worker searches on a thread of its own, whose blocks the C library takes
// from a heap of that thread's, fresh memory, and whose kept blocks and
// carried verdicts are its own; the blocks of this process are left alone.
// What a frame frees is kept for the next frame instead of being given
// back to the system and faulted in again: blocks up to 32 MB come from the
// thread's heaps, spans of 64 MB each aligned to its size, which are made
// whole at once and never given back (a top pad of a whole span).
constexpr std::uintptr_t heap_span = std::uintptr_t(64) << 20;
constexpr std::size_t huge_page = std::size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool c_library_heaps = false;  // the sanitizer's own heap serves the blocks
#else
constexpr bool c_library_heaps = true;
#endif

// Whether a thread's first block comes from a heap made for the thread: it
// lies right after the heap's header.  A thread may also be handed a heap
// another thread left: in a process forked from one of several threads,
// the C library hands the heaps of the threads not forked to the threads
// made next, their blocks scattered over pages shared with this process.
inline bool fresh(void* first) { return (reinterpret_cast<std::uintptr_t>(first) & (heap_span - 1)) < 4096; }

// In the worker, before anything else is made: the C library's heaps made
// and kept as above.
void set_up_worker_heap();

// Before the search thread is made: the heaps other threads left are taken
// by threads of their own, until a thread is handed a new heap.
void take_heaps_left();

// The search thread's heaps in huge pages where the system gives them: one
// fault for 2 MB instead of one for each page of 4 kB, and a fault costs
// far more than zeroing the page (tens of microseconds where the machine is
// virtual).  The C library writes a heap's header as it makes the heap,
// before the heap can be asked for in huge pages, so the huge page that
// holds the header, and any other one written before the advice, stays in
// small pages.
class HugeHeaps {
 public:
  // On the search thread before its search makes a block: its first heap,
  // whose blocks are made to start past the huge page of its header.
  void start() {
    if (!c_library_heaps) return;
    void* first = std::malloc(64);
    if (!first) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(first), span = at & ~(heap_span - 1);
    if (fresh(first)) {
      ::madvise(reinterpret_cast<void*>(span), heap_span, MADV_HUGEPAGE);
      held_ = std::malloc(huge_page - (at - span) - 128);  // held for good, never touched
      spans_.push_back(span);
    }
    std::free(first);
  }

  // Before a frame whose search may hold much: heaps enough for `bytes` in
  // all, made now, each asked for in huge pages as soon as its block is
  // made, and kept once freed.  Each new heap is made by one block of
  // almost its whole span (the C library maps no block on its own
  // meanwhile), which writes only near the span's ends.
  void reserve(std::size_t bytes) {
    if (spans_.empty() || spans_.size() * heap_span >= bytes) return;
    ::mallopt(M_MMAP_MAX, 0);
    std::vector<void*> blocks;
    while (spans_.size() * heap_span < bytes) {
      void* p = std::malloc(heap_span - 2 * huge_page);
      if (!p) break;
      blocks.push_back(p);
      const std::uintptr_t span = reinterpret_cast<std::uintptr_t>(p) & ~(heap_span - 1);
      if (std::find(spans_.begin(), spans_.end(), span) != spans_.end()) continue;
      ::madvise(reinterpret_cast<void*>(span), heap_span, MADV_HUGEPAGE);
      spans_.push_back(span);
    }
    ::mallopt(M_MMAP_MAX, 65536);
    for (void* p : blocks) std::free(p);
  }

 private:
  void* held_ = nullptr;
  std::vector<std::uintptr_t> spans_;  // the heaps asked for in huge pages
};

}  // namespace recognition::detail
