// Counts the heap bytes that operator new has handed out and not yet taken
// back, and the peak of that count, for benchmarks that report memory.
// Include it in exactly one file of a benchmark program: it replaces the
// global operator new and delete.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap_count {
inline std::atomic<long> in_use{0}, peak{0};
}  // namespace heap_count

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  long size = long(malloc_usable_size(p));
  long now = heap_count::in_use.fetch_add(size, std::memory_order_relaxed) + size;
  long old = heap_count::peak.load(std::memory_order_relaxed);
  while (now > old && !heap_count::peak.compare_exchange_weak(old, now, std::memory_order_relaxed)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  heap_count::in_use.fetch_sub(long(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
