#include "remote/counted_heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace marlib {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> in_use{0};
std::atomic<std::int64_t> ceiling{std::numeric_limits<std::int64_t>::max()};
std::atomic<HeapCeilingReached> reached{nullptr};

// What the C++ library's operator new does: malloc, and while that fails,
// the new-handler, or std::bad_alloc without one.
void* take(std::size_t n) {
  for (;;) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

[[gnu::noinline]] void* take_counted(std::size_t n) {
  constexpr std::size_t largest = std::size_t(std::numeric_limits<std::int64_t>::max() / 2);
  if (n > largest || in_use.load(std::memory_order_relaxed) + std::int64_t(n) > ceiling.load(std::memory_order_relaxed))
    if (HeapCeilingReached r = reached.load(std::memory_order_relaxed)) r(n);
  void* p = take(n);
  in_use.fetch_add(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

}  // namespace

void start_counting_heap(std::int64_t limit, HeapCeilingReached r) {
  reached.store(r, std::memory_order_relaxed);
  set_heap_ceiling(limit);
  counting.store(true, std::memory_order_relaxed);
}

bool counting_heap_p() { return counting.load(std::memory_order_relaxed); }

std::int64_t counted_heap_bytes() { return in_use.load(std::memory_order_relaxed); }

void set_heap_ceiling(std::int64_t c) { ceiling.store(c, std::memory_order_relaxed); }

}  // namespace marlib

// The replacements.  They are weak, so that a program with its own (a
// benchmark that measures its heap) links with this module and keeps them.
// The C++ library's array and nothrow forms, and its sized delete, call
// these; they are replaced here as well, since a runtime that brings forms
// of its own (the address sanitizer's) would otherwise hand out blocks,
// uncounted, that these take back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

[[gnu::weak]] void* operator new(std::size_t n) {
  if (marlib::counting.load(std::memory_order_relaxed)) [[unlikely]]
    return marlib::take_counted(n);
  return marlib::take(n);
}

[[gnu::weak]] void operator delete(void* p) noexcept {
  if (!p) return;
  if (marlib::counting.load(std::memory_order_relaxed)) [[unlikely]]
    marlib::in_use.fetch_sub(std::int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

[[gnu::weak]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

[[gnu::weak]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}

[[gnu::weak]] void* operator new[](std::size_t n) { return operator new(n); }

[[gnu::weak]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return operator new(n, std::nothrow);
}

[[gnu::weak]] void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

[[gnu::weak]] void operator delete[](void* p) noexcept { operator delete(p); }

[[gnu::weak]] void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

[[gnu::weak]] void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
