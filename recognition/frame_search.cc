#include "recognition/frame_search.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "core/kept_blocks.h"
#include "core/printer.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "models/search.h"
#include "recognition/detail/free_memory.h"
#include "remote/client.h"
#include "stability/contacts.h"
#include "stability/kinematic.h"

namespace recognition {

using namespace caldrakit;

using detail::data_held;
using detail::memory_available;

namespace {

// ---------------------------------------------------------------------------
// A frame's result as it travels from a worker: whether its search ended
// with a model list, what it wrote on standard output and on standard
// error, and the list.

struct Searched {
  bool ok = false;
  std::string out, err;
  ModelList models;
};

void put_u64(std::string& s, std::uint64_t n) { s.append(reinterpret_cast<const char*>(&n), sizeof n); }

void put_bytes(std::string& s, const std::string& b) {
  put_u64(s, b.size());
  s += b;
}

void put_vector(std::string& s, const marlib::BoolVector& v) {
  put_u64(s, v.size());
  s.append(v.begin(), v.end());
}

void put_matrix(std::string& s, const marlib::BoolMatrix& m) {
  put_u64(s, m.size());
  for (const marlib::BoolVector& row : m) put_vector(s, row);
}

std::string encode(const Searched& r) {
  std::string s;
  s.push_back(r.ok ? 1 : 0);
  put_bytes(s, r.out);
  put_bytes(s, r.err);
  put_u64(s, r.models.size());
  for (const marlib::KinematicModel& m : r.models) {
    put_matrix(s, m.same_layer_p);
    put_vector(s, m.joint_i_p);
    put_vector(s, m.joint_j_p);
    put_vector(s, m.joint_w_p);
    put_vector(s, m.ground_p);
    put_matrix(s, m.joint_i_matrix);
    put_matrix(s, m.joint_j_matrix);
    put_matrix(s, m.joint_w_matrix);
    s.push_back(m.segment_model ? 1 : 0);
  }
  return s;
}

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool failed() const { return failed_; }
  std::uint64_t u64() {
    std::uint64_t n = 0;
    if (!take(sizeof n)) return 0;
    std::memcpy(&n, s_.data() + at_ - sizeof n, sizeof n);
    return n;
  }
  char byte() { return take(1) ? s_[at_ - 1] : 0; }
  std::string bytes() {
    std::uint64_t n = u64();
    if (!take(n)) return {};
    return s_.substr(at_ - n, n);
  }
  marlib::BoolVector vector() {
    std::string b = bytes();
    return marlib::BoolVector(b.begin(), b.end());
  }
  marlib::BoolMatrix matrix() {
    marlib::BoolMatrix m;
    for (std::uint64_t n = u64(); n > 0 && !failed_; --n) m.push_back(vector());
    return m;
  }

 private:
  bool take(std::uint64_t n) {
    if (failed_ || n > s_.size() - at_) {
      failed_ = true;
      return false;
    }
    at_ += n;
    return true;
  }
  const std::string& s_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::optional<Searched> decode(const std::string& s) {
  Reader in(s);
  Searched r;
  r.ok = in.byte() != 0;
  r.out = in.bytes();
  r.err = in.bytes();
  for (std::uint64_t n = in.u64(); n > 0 && !in.failed(); --n) {
    marlib::KinematicModel m;
    m.same_layer_p = in.matrix();
    m.joint_i_p = in.vector();
    m.joint_j_p = in.vector();
    m.joint_w_p = in.vector();
    m.ground_p = in.vector();
    m.joint_i_matrix = in.matrix();
    m.joint_j_matrix = in.matrix();
    m.joint_w_matrix = in.matrix();
    m.segment_model = in.byte() != 0;
    r.models.push_back(std::move(m));
  }
  if (in.failed()) return std::nullopt;
  return r;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= std::size_t(k);
  }
  return true;
}

// How long a read of a worker's message, or this process's wait for its
// workers, goes before it looks whether a worker has stopped.
constexpr int watch_ms = 100;

// Reads n bytes; between the pieces, while none comes, `there` (if given)
// is asked every watch_ms whether the writer may still write them.
bool read_all(int fd, char* p, std::size_t n, const std::function<bool()>& there) {
  while (n > 0) {
    if (there) {
      pollfd in = {fd, POLLIN, 0};
      int k = ::poll(&in, 1, watch_ms);
      if (k < 0 && errno != EINTR) return false;
      if (k <= 0) {
        if (!there()) return false;
        continue;
      }
    }
    ssize_t k = ::read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= std::size_t(k);
  }
  return true;
}

bool send_message(int fd, const std::string& s) {
  std::uint64_t n = s.size();
  return write_all(fd, reinterpret_cast<const char*>(&n), sizeof n) && write_all(fd, s.data(), s.size());
}

// A message, or nullopt when the writer ended, or stopped (`there`) before
// the whole message came, or sent what is no message.
std::optional<std::string> read_message(int fd, const std::function<bool()>& there = {}) {
  std::uint64_t n = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&n), sizeof n, there)) return std::nullopt;
  if (n > (std::uint64_t(1) << 36)) return std::nullopt;
  std::string s(n, '\0');
  if (!read_all(fd, s.data(), n, there)) return std::nullopt;
  return s;
}

// ---------------------------------------------------------------------------
// A worker: a process forked from this one, which holds the movie as this
// one does.  The workers take the frames themselves (take_place), each
// marking the one it takes in a table they share with this process, so
// that none of them waits for this one to hand it a frame.  On its socket a
// worker says which frame it has taken, then sends what its search gave;
// once no frame is left it says so and ends when this process shuts its
// end.

// What a worker sends: the frame it has taken, what that frame's search
// gave, or that no frame is left.
enum class Said : char { taken = 'T', searched = 'S', idle = 'I' };

// The frames left to the workers, in the order of worker_order, and which
// of them have been taken.
struct Shared {
  std::uint64_t frames = 0;  // the places in order()
  // The frames, `frames` of them, right after this; then whether each
  // place has been taken.
  std::uint64_t* order() { return reinterpret_cast<std::uint64_t*>(this + 1); }
  std::atomic<std::uint8_t>* taken() { return reinterpret_cast<std::atomic<std::uint8_t>*>(order() + frames); }
  bool any_left() {
    for (std::uint64_t p = 0; p < frames; ++p)
      if (!taken()[p].load()) return true;
    return false;
  }
  static std::size_t bytes(std::size_t frames) {
    return sizeof(Shared) + (sizeof(std::uint64_t) + sizeof(std::atomic<std::uint8_t>)) * frames;
  }
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "the table is shared between processes");

std::string said(Said what, const std::string& body = {}) {
  std::string s(1, char(what));
  s += body;
  return s;
}

// The worker's errors end the frame, not the worker's caller.
struct WorkerFailure {};
void worker_error(std::string_view, std::string_view) { throw WorkerFailure{}; }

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

void set_up_worker_heap() {
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::mallopt(M_TOP_PAD, int(heap_span));
  ::mallopt(M_MMAP_THRESHOLD, int(heap_span / 2));
}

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
bool fresh(void* first) { return (reinterpret_cast<std::uintptr_t>(first) & (heap_span - 1)) < 4096; }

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

// Before the search thread is made: the heaps other threads left are taken
// by threads of their own, until a thread is handed a new heap.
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
  const LocalFrameSearch::FrameStarting* starting;
  HugeHeaps heaps;
};

[[noreturn]] void worker_frames(WorkerThread& w);

void* worker_thread(void* arg) {
  WorkerThread& w = *static_cast<WorkerThread*>(arg);
  w.heaps.start();
  worker_frames(w);
  return nullptr;
}

[[noreturn]] void worker_main(int fd, Shared& shared, const PolygonMovie& movie, const std::vector<std::size_t>& costs,
                              std::size_t data_bytes, std::size_t reserve,
                              const LocalFrameSearch::FrameStarting& starting) {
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
  WorkerThread w{reserve, fd, &shared, &movie, &costs, &starting, {}};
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
    try {
      r.models = marlib::simplified_minimal_polygon_kinematic_models((*w.movie)[std::size_t(frame)]);
      r.ok = true;
    } catch (...) {
      r.ok = false;
    }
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

// The number of contacts of a frame, which the cost of its search grows
// with, steeply (long_frame_contacts), or 0 when they cannot be found (the
// search will say why).  Finding them is a small part of a frame's search; it
// prints nothing, and its panics and errors are caught here.
std::size_t predicted_cost(const PolygonFrame& frame) {
  struct Quiet {
    bool panic_was = panic_p;
    RuntimeErrorHandler handler_was = set_runtime_error_handler(worker_error);
    Quiet() { panic_p = false; }
    ~Quiet() {
      panic_p = panic_was;
      set_runtime_error_handler(handler_was);
    }
  } quiet;
  try {
    return marlib::all_contacts(frame, marlib::epsilon2).size();
  } catch (...) {
    return 0;
  }
}

// The predicted cost of each frame of the movie.
std::vector<std::size_t> frame_costs(const PolygonMovie& movie) {
  std::vector<std::size_t> costs;
  costs.reserve(movie.size());
  for (const PolygonFrame& f : movie) costs.push_back(predicted_cost(f));
  return costs;
}

// A frame's polygons, bit for bit (the exactness of each coordinate too).
std::string frame_key(const PolygonFrame& frame) {
  std::string key;
  auto put = [&](const Num& n) {
    key.append(reinterpret_cast<const char*>(&n.v), sizeof n.v);
    key.push_back(n.exact ? 1 : 0);
  };
  for (const Polygon& p : frame) {
    put_u64(key, p.size());
    for (const Point& v : p) {
      put(v.x);
      put(v.y);
    }
  }
  return key;
}

// For each frame, the last frame before it with the same polygons bit for
// bit, or -1.
std::vector<long> earlier_same_frames(const PolygonMovie& movie) {
  std::vector<long> earlier(movie.size(), -1);
  std::map<std::string, std::size_t> last;
  for (std::size_t t = 0; t < movie.size(); ++t) {
    auto [at, fresh] = last.emplace(frame_key(movie[t]), t);
    if (!fresh) {
      earlier[t] = long(at->second);
      at->second = t;
    }
  }
  return earlier;
}

// The frames from `first` on, those of the highest cost first, alike ones
// in frame order.
std::vector<std::size_t> order_by_cost(const std::vector<std::size_t>& costs, std::size_t first) {
  std::vector<std::size_t> order;
  for (std::size_t t = first; t < costs.size(); ++t) order.push_back(t);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  return order;
}

// How a worker that ended or stopped unasked went: killed by a signal,
// stopped by one, or ended with a status.
std::string how_it_went(int status) {
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFSTOPPED(status)) return "was stopped by signal " + std::to_string(WSTOPSIG(status)) + ", and has been ended";
  return "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

class Workers {
 public:
  // Workers for the frames of `order`, taken in that order (with the
  // tests' hooks).
  Workers(std::size_t count, const PolygonMovie& movie, const std::vector<std::size_t>& costs,
          const std::vector<std::size_t>& order, const LocalFrameSearch::WorkerHooks& hooks)
      : movie_(movie), costs_(costs), hooks_(hooks), shared_bytes_(Shared::bytes(order.size())) {
    void* m = ::mmap(nullptr, shared_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) system_failure("Cannot share the frames with their workers");
    shared_ = new (m) Shared;
    shared_->frames = order.size();
    std::copy(order.begin(), order.end(), shared_->order());
    for (std::size_t p = 0; p < order.size(); ++p) new (shared_->taken() + p) std::atomic<std::uint8_t>(0);
    const std::size_t available = memory_available();
    const std::size_t held = data_held();
    // Each worker's share of what is free, on top of what it starts with;
    // a quarter of the share (at most 512 MB) in huge pages.
    std::size_t share = available / 10 * 9 / count;
    if (available && held) data_bytes_ = held + share;
    reserve_ = std::min(share / 4, std::size_t(512) << 20);
    for (std::size_t k = 0; k < count; ++k) start();
  }

  ~Workers() {
    for (Worker& w : workers_) stop(w);
    shared_->~Shared();
    ::munmap(shared_, shared_bytes_);
  }

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The frames from `first` on in order, each as a worker searched it, or
  // nullopt when no worker could.
  // A frame whose `same` is another frame is not searched: it is given
  // what that frame's search gave.
  template <class Take>
  void run(std::size_t first, const std::vector<std::size_t>& same, Take&& take) {
    const std::size_t frames = movie_.size();
    std::vector<std::optional<Searched>> done(frames);
    std::vector<char> finished(frames, 0);
    std::vector<std::size_t> last_use(frames, 0);  // the last frame given what a frame's search gave
    for (std::size_t t = first; t < frames; ++t) last_use[same[t]] = t;
    auto watched = std::chrono::steady_clock::now();
    for (std::size_t t = first; t < frames;) {
      const std::size_t u = same[t];
      if (finished[u]) {
        if (t == last_use[u]) {
          take(t, done[u]);
          done[u].reset();
        } else {
          std::optional<Searched> copy = done[u];
          take(t, copy);
        }
        ++t;
        continue;
      }
      // The workers still searching, and those out of frames that have
      // not yet ended.
      std::vector<pollfd> polls;
      std::vector<Worker*> polled;
      std::size_t busy = 0;
      for (Worker& w : workers_)
        if (w.fd >= 0) {
          polls.push_back({w.fd, POLLIN, 0});
          polled.push_back(&w);
          if (!w.idle) ++busy;
        }
      if (busy == 0) {
        // No worker searches frame u, nor will: they are all out of frames
        // or gone.  It is searched here (a worker that died as it took it
        // never said so), and so is every frame no worker took.
        finished[u] = 1;
        continue;
      }
      // A worker that stops says nothing and ends nothing: every watch_ms,
      // however busy the others are, each is looked at.
      int k = ::poll(polls.data(), polls.size(), watch_ms);
      if (k < 0) {
        if (errno == EINTR) continue;
        system_failure("Cannot wait for the frames' workers");
      }
      if (std::chrono::steady_clock::now() - watched >= std::chrono::milliseconds(watch_ms)) {
        watched = std::chrono::steady_clock::now();
        // One that ended is waited for here, and its end is taken from its
        // socket once what it sent before has been read.
        for (Worker* w : polled)
          if (w->fd >= 0 && !there(*w) && !w->gone) lost(*w, finished);
      }
      for (std::size_t n = 0; n < polls.size(); ++n) {
        if (!polls[n].revents) continue;
        Worker& w = *polled[n];
        if (w.fd < 0) continue;  // lost above
        if (w.idle) {
          // It has ended, and given back what it held: that is shared
          // among the workers still searching.
          stop(w);
          share_memory();
          continue;
        }
        std::optional<std::string> message = read_message(w.fd, [&] { return there(w); });
        const Said what = message && !message->empty() ? Said((*message)[0]) : Said(0);
        if (what == Said::taken && message->size() == 1 + sizeof(std::uint64_t)) {
          std::uint64_t f = 0;
          std::memcpy(&f, message->data() + 1, sizeof f);
          if (f < frames && !finished[f]) {
            w.frame = long(f);
            if (hooks_.taken) hooks_.taken(long(w.pid), std::size_t(f));
            continue;
          }
        } else if (what == Said::idle && message->size() == 1 && w.frame < 0) {
          // A worker out of frames is told to end, and this process goes on
          // without waiting for it.
          w.idle = true;
          ::shutdown(w.fd, SHUT_WR);
          continue;
        } else if (what == Said::searched && w.frame >= 0) {
          const std::size_t f = std::size_t(w.frame);
          std::optional<Searched> r = decode(message->substr(1));
          finished[f] = 1;
          w.frame = -1;
          if (r && r->ok) {
            done[f] = std::move(r);
            continue;
          }
        }
        if (!message) {
          // It ended, or stopped, unasked.
          lost(w, finished);
          continue;
        }
        // A worker that failed (or said what it should not) is not trusted
        // with another frame; its frame is searched here in its turn, and a
        // fresh worker takes its place while frames are left.
        if (w.frame >= 0) finished[std::size_t(w.frame)] = 1;
        w.frame = -1;
        stop(w);
        if (shared_->any_left()) start();
      }
    }
  }

 private:
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    long frame = -1;    // the frame it searches, or -1
    bool idle = false;  // it has found no frame left
    bool gone = false;  // it has been waited for
    int status = 0;     // how it ended or stopped, once it has
  };

  void start() {
    // What this process has yet to write goes out once, before the fork.
    standard_output().flush();
    std::fflush(nullptr);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      ::close(fds[0]);
      for (Worker& w : workers_)
        if (w.fd >= 0) ::close(w.fd);
      worker_main(fds[1], *shared_, movie_, costs_, data_bytes_, reserve_, hooks_.starting);
    }
    ::close(fds[1]);
    Worker w;
    w.pid = pid;
    w.fd = fds[0];
    workers_.push_back(w);
  }

  // Whether the worker is neither stopped nor ended (nor ended and waited
  // for); once it is, its status is kept.
  bool there(Worker& w) {
    if (w.gone) return false;
    int status = 0;
    pid_t p = ::waitpid(w.pid, &status, WNOHANG | WUNTRACED);
    if (p == 0) return true;
    if (p == w.pid) {
      w.status = status;
      w.gone = !WIFSTOPPED(status);
      return false;
    }
    return true;  // not to be learnt (children not waited for): its socket tells
  }

  // A worker that ended or stopped unasked: its frame is searched here in
  // its turn, and said so on standard error with the worker and why; a
  // fresh worker takes its place while frames are left.  One out of frames
  // had nothing left to lose.
  void lost(Worker& w, std::vector<char>& finished) {
    const long frame = w.frame;
    const bool idle = w.idle;
    if (frame >= 0) finished[std::size_t(frame)] = 1;
    if (!w.gone && !WIFSTOPPED(w.status)) there(w);
    const bool had_status = w.gone || WIFSTOPPED(w.status);
    const int status = stop(w);
    if (idle) {
      share_memory();
      return;
    }
    std::string line = string_p(program) ? display_to_string(program) + ": " : std::string();
    line += "worker " + std::to_string(w.pid);
    line += frame >= 0 ? " searching frame " + std::to_string(frame) : std::string(" between frames");
    line += " " + how_it_went(had_status ? w.status : status);
    if (frame >= 0) line += "; frame " + std::to_string(frame) + " is searched here";
    line += '\n';
    flush_stdout();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (shared_->any_left()) start();
  }

  // The memory the machine has free, shared among the workers still
  // searching: each may hold what it holds now and its share of that (a
  // frame that holds more than its share when all the workers search is
  // left unsearched by its worker, and searched again here).  A share is
  // never made smaller.
  void share_memory() {
    std::size_t busy = 0;
    for (const Worker& w : workers_)
      if (w.fd >= 0 && !w.idle) ++busy;
    const std::size_t available = memory_available();
    if (busy == 0 || available == 0 || data_bytes_ == 0) return;
    const std::size_t share = available / 10 * 9 / busy;
    for (const Worker& w : workers_) {
      if (w.fd < 0 || w.idle) continue;
      const std::size_t held = data_held(w.pid);
      struct rlimit now;
      if (held == 0 || ::prlimit(w.pid, RLIMIT_DATA, nullptr, &now) != 0) continue;
      if (now.rlim_cur == RLIM_INFINITY || held + share <= now.rlim_cur) continue;
      struct rlimit raised = {rlim_t(held + share), now.rlim_max};
      if (now.rlim_max != RLIM_INFINITY && raised.rlim_cur > now.rlim_max) raised.rlim_cur = now.rlim_max;
      ::prlimit(w.pid, RLIMIT_DATA, &raised, nullptr);
    }
  }

  // Closes the worker's end; a worker not yet ended (out of frames, still
  // searching or stopped) is killed first, and waited for.  How it ended.
  int stop(Worker& w) {
    if (w.fd < 0) return w.status;
    if (!w.gone) ::kill(w.pid, SIGKILL);
    ::close(w.fd);
    w.fd = -1;
    w.frame = -1;
    int status = w.status;
    if (!w.gone) {
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      w.gone = true;
    }
    return status;
  }

  const PolygonMovie& movie_;
  const std::vector<std::size_t>& costs_;
  const LocalFrameSearch::WorkerHooks& hooks_;
  std::size_t shared_bytes_;
  Shared* shared_ = nullptr;
  std::size_t data_bytes_ = 0;
  std::size_t reserve_ = 0;
  std::deque<Worker> workers_;  // a deque keeps the references that run holds
};

}  // namespace

LocalFrameSearch::LocalFrameSearch(std::size_t workers, double alone_seconds)
    : workers_(workers ? workers : 1), alone_seconds_(alone_seconds) {}

// Memory ran out in the search of a frame here: the program ends, as on a
// failed system call, with the frame and the system's word for it.
[[noreturn]] void out_of_memory(std::size_t frame) {
  errno = ENOMEM;
  system_failure("Memory ran out in the search of frame " + std::to_string(frame));
}

MovieModels LocalFrameSearch::search(const PolygonMovie& movie, const FrameDone& done) {
  std::size_t at = 0;
  bool telling = false;  // whether `done` is being told of a frame
  const FrameDone tell = [&](std::size_t t, const ModelList& models) {
    if (!done) return;
    telling = true;
    done(t, models);
    telling = false;
  };
  try {
    return search_frames(movie, tell, at);
  } catch (const std::bad_alloc&) {
    if (telling) throw;  // the caller's
    out_of_memory(std::min(at, movie.size() ? movie.size() - 1 : 0));
  }
}

MovieModels LocalFrameSearch::search_frames(const PolygonMovie& movie, const FrameDone& done, std::size_t& at) {
  const std::size_t frames = movie.size();
  MovieModels models(frames);
  marlib::kinematic_models_cache.clear();
  searched_here_ = searched_first_ = 0;
  // The frames are searched here, one after another, until they have taken
  // alone_seconds_, or sooner, once a frame has been searched, when the rest
  // at their mean time would take longer than alone_seconds_; not at all
  // while a frame of long_frame_contacts contacts or more is left, which may
  // well take longer alone than all the rest on the workers, and is best
  // started first: a movie of quickly searched frames starts no workers,
  // and a longer one starts them after its first frame.  Where a frame is
  // searched changes nothing of what leaves the search.  On the workers, a
  // frame the same as an earlier one, bit for bit, is searched once (its
  // search gives the same list and prints the same), so the rest is
  // reckoned in frames not the same as an earlier one of the rest.
  std::vector<std::size_t> costs;
  std::vector<long> earlier;
  std::vector<char> again;  // whether a later frame is the same as this one
  std::size_t distinct = 0;  // the frames from `first` on not the same as an earlier one of them
  std::size_t long_left = 0;  // the frames from `first` on predicted long
  if (workers_ > 1 && frames > 1) {
    costs = frame_costs(movie);
    earlier = earlier_same_frames(movie);
    again.assign(frames, 0);
    for (std::size_t t = 0; t < frames; ++t) {
      if (earlier[t] < 0) ++distinct;
      else again[std::size_t(earlier[t])] = 1;
      if (costs[t] >= long_frame_contacts) ++long_left;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  std::size_t first = 0;
  auto alone = [&] {
    if (std::min(workers_, frames - first) <= 1) return true;
    if (long_left > 0) return false;
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (spent >= alone_seconds_) return false;
    if (first == 0) return true;
    return spent / double(first) * double(distinct) < alone_seconds_;
  };
  for (; first < frames && alone(); ++first) {
    at = first;
    models[first] = marlib::forward_simplified_minimal_polygon_kinematic_models(movie[first]);
    if (done) done(first, models[first]);
    // The next frame the same as this one, if any, is now the first of its kind.
    if (!again.empty() && !again[first]) --distinct;
    if (!costs.empty() && costs[first] >= long_frame_contacts) --long_left;
  }
  searched_first_ = first;
  if (first == frames) return models;
  // Each frame from `first` on, given the search of the first frame from
  // `first` on the same as it.
  std::vector<std::size_t> same(frames);
  for (std::size_t t = first; t < frames; ++t)
    same[t] = earlier[t] >= long(first) ? same[std::size_t(earlier[t])] : t;
  std::vector<std::size_t> order;
  for (std::size_t t : order_by_cost(costs, first))
    if (same[t] == t) order.push_back(t);
  at = first;
  Workers workers(std::min(workers_, order.size()), movie, costs, order, hooks_);
  workers.run(first, same, [&](std::size_t t, std::optional<Searched>& searched) {
    // The cache as the search of one frame after another looks in it: its
    // tests print here, before the frame's own search.
    const ModelList* cached = marlib::cache_p ? marlib::cached_kinematic_models(movie[t]) : nullptr;
    if (cached) {
      models[t] = *cached;
    } else {
      if (searched) {
        if (!searched->out.empty()) {
          standard_output().put(searched->out);
          standard_output().flush();
        }
        if (!searched->err.empty()) {
          flush_stdout();
          std::fwrite(searched->err.data(), 1, searched->err.size(), stderr);
          std::fflush(stderr);
        }
        models[t] = std::move(searched->models);
      } else {
        ++searched_here_;
        models[t] = marlib::simplified_minimal_polygon_kinematic_models(movie[t]);
      }
      if (marlib::cache_p) marlib::kinematic_models_cache.push_front(models[t]);
    }
    if (done) done(t, models[t]);
    at = t + 1;
  });
  return models;
}

MovieModels ServerFrameSearch::search(const PolygonMovie& movie, const FrameDone& done) {
  const std::size_t frames = movie.size();
  Value symbol = intern("SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS");
  std::vector<Value> invocations;
  for (std::size_t t = 0; t < frames; ++t) invocations.push_back(marlib::invoke(symbol, {polygon_frame_to_value(movie[t])}));
  Value replies = marlib::deresult(make_vector(std::move(invocations)));
  MovieModels models(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    models[t] = marlib::kinematic_models_from_value(vector_ref(replies, long(t)));
    if (done) done(t, models[t]);
  }
  return models;
}

std::size_t take_place(std::atomic<std::uint8_t>* taken, const std::uint64_t* order, std::size_t places,
                       const std::vector<std::size_t>& costs, std::size_t last) {
  auto cost = [&](std::size_t p) { return costs[order[p]]; };
  auto take = [&](std::size_t p) {
    std::uint8_t no = 0;
    return taken[p].load() == 0 && taken[p].compare_exchange_strong(no, 1);
  };
  if (last + 1 < places && cost(last + 1) == cost(last) && cost(last) < long_frame_contacts && take(last + 1))
    return last + 1;
  for (;;) {
    std::size_t first = 0;
    while (first < places && taken[first].load()) ++first;
    if (first == places) return places;
    const std::size_t c = cost(first);
    std::size_t at = first;
    if (c < long_frame_contacts) {
      // The longest stretch not taken of the frames alike, the first of
      // those as long.
      std::size_t from = first, length = 0;
      for (std::size_t p = first; p < places && cost(p) == c;) {
        if (taken[p].load()) {
          ++p;
          continue;
        }
        std::size_t end = p + 1;
        while (end < places && cost(end) == c && !taken[end].load()) ++end;
        if (end - p > length) {
          from = p;
          length = end - p;
        }
        p = end;
      }
      // A worker searching the frame before the stretch goes on into it.
      const bool open = from == 0 || cost(from - 1) != c;
      at = open ? from : from + length / 2;
    }
    if (take(at)) return at;
  }
}

std::vector<std::size_t> worker_order(const PolygonMovie& movie, std::size_t first) {
  return order_by_cost(frame_costs(movie), first);
}

std::size_t local_workers() {
  std::size_t cores = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = std::size_t(CPU_COUNT(&set));
  if (cores == 0) {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    cores = n > 0 ? std::size_t(n) : 1;
  }
  std::size_t n = cores;
  if (const char* text = std::getenv("CALDRA_WORKERS")) {
    char* end = nullptr;
    errno = 0;
    long wanted = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && wanted > 0 && std::size_t(wanted) < n) n = std::size_t(wanted);
  }
  const std::size_t gigabyte = std::size_t(1) << 30;
  if (std::size_t available = memory_available()) n = std::min(n, std::max<std::size_t>(1, available / gigabyte));
  return n;
}

std::unique_ptr<FrameSearch> frame_search(const Value& servers) {
  if (!null_p(servers)) return std::make_unique<ServerFrameSearch>();
  return std::make_unique<LocalFrameSearch>(local_workers());
}

}  // namespace recognition
