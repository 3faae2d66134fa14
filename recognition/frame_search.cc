#include "recognition/frame_search.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "core/exit.h"
#include "core/globals.h"
#include "core/printer.h"
#include "models/cache.h"
#include "models/parameters.h"
#include "models/search.h"
#include "recognition/detail/frame_order.h"
#include "recognition/detail/free_memory.h"
#include "recognition/detail/workers.h"

namespace recognition {

using namespace caldrakit;

using detail::earlier_same_frames;
using detail::frame_costs;
using detail::memory_available;
using detail::order_by_cost;

void FrameSearch::start_statistics(std::size_t frames) {
  statistics_ = {};
  frame_statistics_.assign(frames, {});
}

void FrameSearch::count(std::size_t frame, const marlib::LpStatistics& counted) {
  statistics_ += counted;
  frame_statistics_[frame] += counted;
}

LocalFrameSearch::LocalFrameSearch(const marlib::StabilityOptions& options, std::size_t workers, double alone_seconds)
    : FrameSearch(options), workers_(workers ? workers : 1), alone_seconds_(alone_seconds) {}

namespace {

// Memory ran out in the search of a frame here: the program ends, as on a
// failed system call, with the frame and the system's word for it.
[[noreturn]] void out_of_memory(std::size_t frame) {
  errno = ENOMEM;
  system_failure("Memory ran out in the search of frame " + std::to_string(frame));
}

}  // namespace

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
  cache_.clear();
  searched_here_ = searched_first_ = 0;
  start_statistics(frames);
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
    costs = frame_costs(movie, options().switches);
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
    const marlib::LpStatistics before = marlib::lp_statistics();
    models[first] = marlib::forward_simplified_minimal_polygon_kinematic_models(movie[first], options(), cache_);
    count(first, marlib::lp_statistics() - before);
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
  const detail::TakeFrame take = [&](std::size_t t, std::optional<detail::Searched>& searched) {
    if (searched) count(t, searched->lp);
    const marlib::LpStatistics before = marlib::lp_statistics();
    // The cache as the search of one frame after another looks in it: its
    // tests print here, before the frame's own search.
    const ModelList* cached = options().switches.cache ? marlib::cached_kinematic_models(movie[t], options(), cache_) : nullptr;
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
        models[t] = marlib::simplified_minimal_polygon_kinematic_models(movie[t], options());
      }
      if (options().switches.cache) cache_.push_front(models[t]);
    }
    count(t, marlib::lp_statistics() - before);
    if (done) done(t, models[t]);
    at = t + 1;
  };
  detail::search_on_workers(std::min(workers_, order.size()), movie, costs, order, first, same, options(), hooks_,
                            take);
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

std::unique_ptr<FrameSearch> frame_search(const Value& servers, const marlib::StabilityOptions& options) {
  if (!null_p(servers)) return std::make_unique<ServerFrameSearch>(options);
  return std::make_unique<LocalFrameSearch>(options, local_workers());
}

}  // namespace recognition
