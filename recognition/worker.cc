#include "recognition/detail/worker.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/exit.h"
#include "core/globals.h"
#include "core/printer.h"
#include "models/search.h"
#include "recognition/detail/frame_order.h"
#include "recognition/detail/worker_heap.h"
#include "recognition/frame_order.h"
#include "stability/lp.h"

namespace recognition::detail {

using namespace caldrakit;

namespace {

// What was written to the file since it was last emptied; empties it.
std::string take_file(int fd) {
  std::string s;
  off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end > 0) {
    s.resize(std::size_t(end));
    if (::pread(fd, s.data(), s.size(), 0) != ssize_t(end)) s.clear();
  }
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) _exit(2);
  return s;
}

// The stack of the worker's search thread: as large as this process's own
// may grow, within reason.
std::size_t search_stack_bytes() {
  const std::size_t least = std::size_t(8) << 20, most = std::size_t(256) << 20;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  return std::clamp(std::size_t(limit.rlim_cur), least, most);
}

struct WorkerThread {
  std::size_t reserve;
  int fd;
  Shared* shared;
  const PolygonMovie* movie;
  const std::vector<std::size_t>* costs;
  const marlib::StabilityOptions* options;
  const WorkerHooks::FrameStarting* starting;
  HugeHeaps heaps;
};

[[noreturn]] void worker_frames(WorkerThread& w);

void* worker_thread(void* arg) {
  WorkerThread& w = *static_cast<WorkerThread*>(arg);
  w.heaps.start();
  worker_frames(w);
  return nullptr;
}

// The frames a worker takes, searched one after another, and then the word
// that no frame is left; it ends the worker.
// Before a frame predicted long, the thread's heaps are made up to the
// worker's reserve (a quarter of its share of memory, at most 512 MB).
void worker_frames(WorkerThread& w) {
  const int fd = w.fd;
  Shared& shared = *w.shared;
  for (std::size_t place = shared.frames;;) {
    place = take_place(shared.taken(), shared.order(), shared.frames, *w.costs, place);
    if (place >= shared.frames) break;
    const std::uint64_t frame = shared.order()[place];
    std::string taken;
    put_u64(taken, frame);
    if (!send_message(fd, said(Said::taken, taken))) _exit(0);
    if (*w.starting) (*w.starting)(std::size_t(frame));
    if ((*w.costs)[frame] >= long_frame_contacts) w.heaps.reserve(w.reserve);
    Searched r;
    // This thread's record before and after the frame: the frame's own
    // counts, whatever the worker searched before it.
    const marlib::LpStatistics before = marlib::lp_statistics();
    try {
      r.models = marlib::simplified_minimal_polygon_kinematic_models((*w.movie)[std::size_t(frame)], *w.options);
      r.ok = true;
    } catch (...) {
      r.ok = false;
    }
    r.lp = marlib::lp_statistics() - before;
    try {
      standard_output().flush();
    } catch (...) {
      r.ok = false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    r.out = take_file(1);
    r.err = take_file(2);
    if (!r.ok) r.models.clear();
    std::string reply;
    try {
      reply = said(Said::searched, encode(r));
    } catch (...) {
      // Memory ran out for the list: the frame is left to this process,
      // which may have more.
      r = Searched{};
      try {
        reply = said(Said::searched, encode(r));
      } catch (...) {
        _exit(2);
      }
    }
    if (!send_message(fd, reply)) _exit(0);
  }
  // No frame is left: this process shuts its end of the socket, or closes
  // it, or kills the worker.
  if (send_message(fd, said(Said::idle))) {
    char c;
    while (::read(fd, &c, 1) < 0 && errno == EINTR) {
    }
  }
  _exit(0);
}

}  // namespace

[[noreturn]] void worker_main(int fd, Shared& shared, const PolygonMovie& movie, const std::vector<std::size_t>& costs,
                              const marlib::StabilityOptions& options, std::size_t data_bytes, std::size_t reserve,
                              const WorkerHooks::FrameStarting& starting) {
  // Standard output and standard error go to files of the worker's own,
  // sent with each frame; the errors of the value layer and the panics
  // end the frame.
  // Nothing else this process has open is the worker's: the window's
  // connection and the servers' stay the program's alone.
  int out = ::memfd_create("frame-output", 0), err = ::memfd_create("frame-errors", 0);
  if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(fd, 3) < 0) _exit(2);
  ::close_range(4, ~0U, 0);
  fd = 3;
  set_runtime_error_handler(worker_error);
  panic_p = false;
  // The share is the soft limit: this process raises it as other workers
  // end (Workers::share_memory).
  if (data_bytes) {
    struct rlimit now;
    if (::getrlimit(RLIMIT_DATA, &now) == 0 && (now.rlim_max == RLIM_INFINITY || now.rlim_max > data_bytes)) {
      struct rlimit limit = {rlim_t(data_bytes), now.rlim_max};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
  }
  set_up_worker_heap();
  take_heaps_left();
  WorkerThread w{reserve, fd, &shared, &movie, &costs, &options, &starting, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (::pthread_attr_init(&attr) != 0 || ::pthread_attr_setstacksize(&attr, search_stack_bytes()) != 0 ||
      ::pthread_create(&thread, &attr, worker_thread, &w) != 0) {
    // No thread: the frames are searched on this one, on the heap it has.
    worker_frames(w);
  }
  ::pthread_join(thread, nullptr);  // the thread ends the process
  _exit(2);
}

}  // namespace recognition::detail
