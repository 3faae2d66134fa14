#include "recognition/detail/workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "core/exit.h"
#include "core/globals.h"
#include "core/printer.h"
#include "recognition/detail/free_memory.h"
#include "recognition/detail/worker.h"
#include "core/strings.h"

namespace recognition::detail {

using namespace caldrakit;

namespace {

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
          const std::vector<std::size_t>& order, const marlib::StabilityOptions& options, const WorkerHooks& hooks)
      : movie_(movie), costs_(costs), options_(options), hooks_(hooks), shared_bytes_(Shared::bytes(order.size())) {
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
        // The last frame given what u's search gave takes it, the others a
        // copy; the search's counts go with u alone.
        std::optional<Searched> given;
        if (t == last_use[u]) {
          given = std::move(done[u]);
          done[u].reset();
        } else {
          given = done[u];
        }
        if (t != u && given) given->lp = {};
        take(t, given);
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
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid == 0) {
      // A worker ends with this process, killed or ended however it ends
      // (it would find out only at its next word to it, which a long frame
      // puts off for minutes); if this process is gone already, at once.
      // The signal comes when the thread that forked ends: the one that
      // waits for the workers, and stops them, before it goes.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) _exit(0);
      ::close(fds[0]);
      for (Worker& w : workers_)
        if (w.fd >= 0) ::close(w.fd);
      worker_main(fds[1], *shared_, movie_, costs_, options_, data_bytes_, reserve_, hooks_.starting);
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
    line += caldrakit::concat(" ", how_it_went(had_status ? w.status : status));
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
  const marlib::StabilityOptions& options_;
  const WorkerHooks& hooks_;
  std::size_t shared_bytes_;
  Shared* shared_ = nullptr;
  std::size_t data_bytes_ = 0;
  std::size_t reserve_ = 0;
  std::deque<Worker> workers_;  // a deque keeps the references that run holds
};

}  // namespace

void search_on_workers(std::size_t count, const PolygonMovie& movie, const std::vector<std::size_t>& costs,
                       const std::vector<std::size_t>& order, std::size_t first, const std::vector<std::size_t>& same,
                       const marlib::StabilityOptions& options, const WorkerHooks& hooks, const TakeFrame& take) {
  Workers workers(count, movie, costs, order, options, hooks);
  workers.run(first, same, take);
}

}  // namespace recognition::detail
