// Ranges of the frame axis, found by the ranges they meet.  The interval
// algebra compares records pairwise only where their start or end ranges
// have a point in common; over a long movie most records lie far apart, and
// this index finds the few that can matter without looking at the others.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace marlib {

// Closed ranges [lo, hi] under ids 0, 1, 2 ...: a segment tree over the
// possible values of lo (fixed when it is made), each leaf holding the ranges
// that begin there and each node the count and the highest hi of the ranges
// below it.  Values are compared as numbers; none may be NaN.
class RangeIndex {
 public:
  // `lows`: every value that the lo of an inserted range may take, in any
  // order, repeats allowed.
  explicit RangeIndex(std::vector<double> lows) : lows_(std::move(lows)) {
    std::sort(lows_.begin(), lows_.end());
    lows_.erase(std::unique(lows_.begin(), lows_.end()), lows_.end());
    leaves_ = 1;
    while (leaves_ < lows_.size()) leaves_ *= 2;
    count_.assign(2 * leaves_, 0);
    max_hi_.assign(2 * leaves_, 0.0);
    members_.resize(lows_.size());
  }

  // Whether `lo` is one of the values the index was made for.
  bool covers(double lo) const {
    auto at = std::lower_bound(lows_.begin(), lows_.end(), lo);
    return at != lows_.end() && *at == lo;
  }

  // Adds the range of `id` (not in the index); its lo must be covered.
  void insert(std::size_t id, double lo, double hi) {
    if (id >= entries_.size()) entries_.resize(id + 1);
    const std::size_t leaf = std::size_t(std::lower_bound(lows_.begin(), lows_.end(), lo) - lows_.begin());
    Entry& e = entries_[id];
    e.leaf = leaf;
    e.hi = hi;
    e.slot = members_[leaf].size();
    members_[leaf].push_back(id);
    for (std::size_t node = leaves_ + leaf; node >= 1; node /= 2) {
      if (count_[node]++ == 0 || hi > max_hi_[node]) max_hi_[node] = hi;
    }
  }

  // Removes the range of `id` (in the index).
  void erase(std::size_t id) {
    const Entry& e = entries_[id];
    std::vector<std::size_t>& here = members_[e.leaf];
    const std::size_t last = here.back();
    here[e.slot] = last;
    entries_[last].slot = e.slot;
    here.pop_back();
    std::size_t node = leaves_ + e.leaf;
    --count_[node];
    double m = 0;
    bool any = false;
    for (std::size_t other : here)
      if (!any || entries_[other].hi > m) m = entries_[other].hi, any = true;
    max_hi_[node] = m;
    for (node /= 2; node >= 1; node /= 2) {
      --count_[node];
      max_hi_[node] = highest(2 * node, 2 * node + 1);
    }
  }

  // Calls f(id) for every range [lo', hi'] in the index with lo' <= hi and
  // hi' >= lo, in no particular order.
  template <class F>
  void meeting(double lo, double hi, F&& f) const {
    // The leaves whose value is at most hi.
    const std::size_t end = std::size_t(std::upper_bound(lows_.begin(), lows_.end(), hi) - lows_.begin());
    if (end == 0) return;
    struct Pending {
      std::size_t node, first, last;  // the leaves first .. last under node
    };
    Pending stack[64];
    std::size_t depth = 0;
    stack[depth++] = {1, 0, leaves_ - 1};
    while (depth > 0) {
      const Pending p = stack[--depth];
      if (p.first >= end || count_[p.node] == 0 || !(max_hi_[p.node] >= lo)) continue;
      if (p.first == p.last) {
        for (std::size_t id : members_[p.first])
          if (entries_[id].hi >= lo) f(id);
        continue;
      }
      const std::size_t middle = p.first + (p.last - p.first) / 2;
      stack[depth++] = {2 * p.node + 1, middle + 1, p.last};
      stack[depth++] = {2 * p.node, p.first, middle};
    }
  }

 private:
  struct Entry {
    std::size_t leaf = 0, slot = 0;
    double hi = 0;
  };

  double highest(std::size_t a, std::size_t b) const {
    if (count_[a] == 0) return max_hi_[b];
    if (count_[b] == 0) return max_hi_[a];
    return std::max(max_hi_[a], max_hi_[b]);
  }

  std::vector<double> lows_;
  std::size_t leaves_ = 1;
  std::vector<std::size_t> count_;
  std::vector<double> max_hi_;
  std::vector<std::vector<std::size_t>> members_;
  std::vector<Entry> entries_;
};

}  // namespace marlib
