#include "recognition/frame_search.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "models/search.h"
#include "remote/client.h"
#include "stability/kinematic.h"

namespace recognition {

using namespace caldrakit;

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

bool read_all(int fd, char* p, std::size_t n) {
  while (n > 0) {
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

std::optional<std::string> read_message(int fd) {
  std::uint64_t n = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&n), sizeof n)) return std::nullopt;
  if (n > (std::uint64_t(1) << 36)) return std::nullopt;
  std::string s(n, '\0');
  if (!read_all(fd, s.data(), n)) return std::nullopt;
  return s;
}

// ---------------------------------------------------------------------------
// A worker: a process forked from this one, which holds the movie as this
// one does and searches the frames it is sent.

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

[[noreturn]] void worker_main(int fd, const PolygonMovie& movie, std::size_t data_bytes) {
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
  if (data_bytes) {
    struct rlimit limit = {rlim_t(data_bytes), rlim_t(data_bytes)};
    struct rlimit now;
    if (::getrlimit(RLIMIT_DATA, &now) == 0 && (now.rlim_max == RLIM_INFINITY || now.rlim_max > limit.rlim_max))
      ::setrlimit(RLIMIT_DATA, &limit);
  }
  for (;;) {
    std::optional<std::string> request = read_message(fd);
    if (!request || request->size() != sizeof(std::uint64_t)) _exit(0);
    std::uint64_t frame = 0;
    std::memcpy(&frame, request->data(), sizeof frame);
    Searched r;
    if (frame < movie.size()) {
      try {
        r.models = marlib::simplified_minimal_polygon_kinematic_models(movie[frame]);
        r.ok = true;
      } catch (...) {
        r.ok = false;
      }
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
      reply = encode(r);
    } catch (...) {
      _exit(2);
    }
    if (!send_message(fd, reply)) _exit(0);
  }
}

// The bytes of memory the machine has free, or 0 when that cannot be learnt.
std::size_t memory_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::size_t kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return 0;
}

// The bytes of data this process holds, as its data limit counts them, or 0
// when that cannot be learnt.
std::size_t data_held() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmData:", 0) == 0) return std::size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
  return 0;
}

class Workers {
 public:
  Workers(std::size_t count, const PolygonMovie& movie) : movie_(movie) {
    const std::size_t available = memory_available();
    const std::size_t held = data_held();
    // Each worker's share of what is free, on top of what it starts with.
    if (available && held) data_bytes_ = held + available / 10 * 9 / count;
    for (std::size_t k = 0; k < count; ++k) start();
  }

  ~Workers() {
    for (Worker& w : workers_) stop(w, false);
  }

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The frames in order, each as a worker searched it, or nullopt when no
  // worker could.
  template <class Take>
  void run(Take&& take) {
    const std::size_t frames = movie_.size();
    std::vector<std::optional<Searched>> done(frames);
    std::vector<char> finished(frames, 0);
    std::size_t next = 0;  // the next frame to give out
    auto give = [&](Worker& w) {
      while (next < frames) {
        std::string request(sizeof(std::uint64_t), '\0');
        std::uint64_t f = next;
        std::memcpy(request.data(), &f, sizeof f);
        if (!send_message(w.fd, request)) {
          stop(w, false);
          return;
        }
        w.frame = long(next++);
        return;
      }
    };
    for (Worker& w : workers_) give(w);
    for (std::size_t t = 0; t < frames;) {
      if (finished[t]) {
        take(t, done[t]);
        done[t].reset();
        ++t;
        continue;
      }
      // Frame t is with a worker, or none is left to search it.
      std::vector<pollfd> polls;
      std::vector<Worker*> busy;
      for (Worker& w : workers_)
        if (w.fd >= 0 && w.frame >= 0) {
          polls.push_back({w.fd, POLLIN, 0});
          busy.push_back(&w);
        }
      if (busy.empty()) {
        // Nothing searches frame t: no worker is left.
        for (std::size_t u = t; u < next; ++u) finished[u] = 1;
        if (next < frames) finished[next++] = 1;
        continue;
      }
      int k = ::poll(polls.data(), polls.size(), -1);
      if (k < 0) {
        if (errno == EINTR) continue;
        system_failure("Cannot wait for the frames' workers");
      }
      for (std::size_t n = 0; n < polls.size(); ++n) {
        if (!polls[n].revents) continue;
        Worker& w = *busy[n];
        const std::size_t f = std::size_t(w.frame);
        std::optional<std::string> reply = read_message(w.fd);
        std::optional<Searched> r = reply ? decode(*reply) : std::nullopt;
        finished[f] = 1;
        w.frame = -1;
        if (r && r->ok) {
          done[f] = std::move(r);
          give(w);
        } else {
          // A worker that failed is not trusted with another frame: a
          // fresh one takes its place.
          stop(w, !reply);
          if (next < frames) {
            start();
            give(workers_.back());
          }
        }
      }
    }
  }

 private:
  struct Worker {
    pid_t pid = -1;
    int fd = -1;
    long frame = -1;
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
      worker_main(fds[1], movie_, data_bytes_);
    }
    ::close(fds[1]);
    Worker w;
    w.pid = pid;
    w.fd = fds[0];
    workers_.push_back(w);
  }

  // Closes the worker's end; without `dead`, a worker still searching is
  // killed first.
  void stop(Worker& w, bool dead) {
    if (w.fd < 0) return;
    if (!dead && w.frame >= 0) ::kill(w.pid, SIGKILL);
    ::close(w.fd);
    w.fd = -1;
    w.frame = -1;
    while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  const PolygonMovie& movie_;
  std::size_t data_bytes_ = 0;
  std::deque<Worker> workers_;  // a deque keeps the references that run holds
};

}  // namespace

LocalFrameSearch::LocalFrameSearch(std::size_t workers, double alone_seconds)
    : workers_(workers ? workers : 1), alone_seconds_(alone_seconds) {}

MovieModels LocalFrameSearch::search(const PolygonMovie& movie, const FrameDone& done) {
  const std::size_t frames = movie.size();
  MovieModels models(frames);
  marlib::kinematic_models_cache.clear();
  searched_here_ = 0;
  // The frames are searched here, one after another, until they have taken
  // alone_seconds_; the rest go to the workers.  A movie whose frames are
  // quickly searched is done before workers would have started, and where
  // a frame is searched changes nothing of what leaves the search.
  const auto started = std::chrono::steady_clock::now();
  std::size_t first = 0;
  auto alone = [&] {
    return std::min(workers_, frames - first) <= 1 ||
           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() < alone_seconds_;
  };
  for (; first < frames && alone(); ++first) {
    models[first] = marlib::forward_simplified_minimal_polygon_kinematic_models(movie[first]);
    if (done) done(first, models[first]);
  }
  if (first == frames) return models;
  const PolygonMovie rest(movie.begin() + std::ptrdiff_t(first), movie.end());
  Workers workers(std::min(workers_, frames - first), rest);
  workers.run([&](std::size_t r, std::optional<Searched>& searched) {
    const std::size_t t = first + r;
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
