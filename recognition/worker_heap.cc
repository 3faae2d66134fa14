#include "recognition/detail/worker_heap.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace recognition::detail {

void set_up_worker_heap() {
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_TOP_PAD, int(heap_span));
  ::mallopt(M_MMAP_THRESHOLD, int(heap_span / 2));
}

namespace {

// A thread that takes the next heap a thread left, if any, and keeps it;
// if the heap it is handed is new, it ends at once and leaves that heap to
// the next thread made.
void* take_heap_left(void* arg) {
  void* first = std::malloc(64);
  const bool made = first && fresh(first);
  std::free(first);
  static_cast<std::atomic<int>*>(arg)->store(made ? 1 : 2);
  if (made) return nullptr;
  for (;;) ::pause();
}

}  // namespace

void take_heaps_left() {
  pthread_attr_t attr;
  if (!c_library_heaps || ::pthread_attr_init(&attr) != 0) return;
  if (::pthread_attr_setstacksize(&attr, std::size_t(64) << 10) != 0) {
    ::pthread_attr_destroy(&attr);
    return;
  }
  for (int tries = 0; tries < 16; ++tries) {
    std::atomic<int> made{0};
    pthread_t thread;
    if (::pthread_create(&thread, &attr, take_heap_left, &made) != 0) break;
    while (made.load() == 0) ::sched_yield();
    if (made.load() == 1) {
      ::pthread_join(thread, nullptr);
      break;
    }
    ::pthread_detach(thread);
  }
  ::pthread_attr_destroy(&attr);
}

}  // namespace recognition::detail
