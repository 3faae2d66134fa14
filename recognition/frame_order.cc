#include "recognition/detail/frame_order.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "core/error.h"
#include "core/globals.h"
#include "models/parameters.h"
#include "recognition/detail/worker_protocol.h"
#include "recognition/frame_order.h"
#include "stability/contacts.h"

namespace recognition {

using namespace caldrakit;

namespace detail {

namespace {

// The number of contacts of a frame, which the cost of its search grows
// with, steeply (long_frame_contacts), or 0 when they cannot be found (the
// search will say why).  Finding them is a small part of a frame's search; it
// prints nothing, and its panics and errors are caught here.
std::size_t predicted_cost(const PolygonFrame& frame, const marlib::SearchSwitches& switches) {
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
    return marlib::all_contacts(frame, switches.epsilon2, switches.fast).size();
  } catch (...) {
    return 0;
  }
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

}  // namespace

// The predicted cost of each frame of the movie.
std::vector<std::size_t> frame_costs(const PolygonMovie& movie, const marlib::SearchSwitches& switches) {
  std::vector<std::size_t> costs;
  costs.reserve(movie.size());
  for (const PolygonFrame& f : movie) costs.push_back(predicted_cost(f, switches));
  return costs;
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

}  // namespace detail

using detail::frame_costs;
using detail::order_by_cost;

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

std::vector<std::size_t> worker_order(const PolygonMovie& movie, std::size_t first,
                                      const marlib::SearchSwitches& switches) {
  return order_by_cost(frame_costs(movie, switches), first);
}

}  // namespace recognition
