// Records found by the ranges they meet, and what the algebra's files
// (algebra.cc, irredundant_form.cc, allen.cc) share beside it; not for use
// outside them.  The interval algebra compares records pairwise only where
// their start and end ranges have points in common; over a long movie most
// records lie far apart, and this tree finds the few that can matter
// without looking at the others.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "events/interval.h"

namespace marlib::algebra_detail {

// Whether some bound of a record is NaN, which compares false with
// everything: the trees need bounds that compare as numbers do.
inline bool has_nan_bound_p(const IntervalSet& set) {
  for (const ExtendedSpanningInterval& u : set)
    for (Num n : {u.i, u.j, u.k, u.l})
      if (n.v != n.v) return true;
  return false;
}

// The index of a record's pair of closedness flags: records of different
// pairs neither subsume nor resolve nor intersect one another.
inline std::size_t closedness(const ExtendedSpanningInterval& u) { return (u.alpha_p ? 2 : 0) + (u.beta_p ? 1 : 0); }

// The records of a list, by position, in a segment tree whose every node
// holds the smallest start i, the largest start j, the smallest end k and
// the largest end l of the records below it.  Values are compared as
// numbers; none may be NaN.
class RangeTree {
 public:
  explicit RangeTree(const std::vector<const ExtendedSpanningInterval*>& records) : records_(records) {
    leaves_ = 1;
    while (leaves_ < records_.size()) leaves_ *= 2;
    boxes_.resize(2 * leaves_);
    for (std::size_t n = 0; n < records_.size(); ++n) {
      const ExtendedSpanningInterval& u = *records_[n];
      boxes_[leaves_ + n] = {true, u.i.v, u.j.v, u.k.v, u.l.v};
    }
    for (std::size_t node = leaves_; node-- > 1;) {
      const Box &a = boxes_[2 * node], &b = boxes_[2 * node + 1];
      if (!a.any || !b.any) {
        boxes_[node] = a.any ? a : b;
        continue;
      }
      boxes_[node] = {true, std::min(a.i, b.i), std::max(a.j, b.j), std::min(a.k, b.k), std::max(a.l, b.l)};
    }
  }

  // Calls f(n) for every position n whose record's start range may meet
  // [i, j] and whose end range may meet [k, l] (every such record, maybe
  // some others), in increasing order.
  template <class F>
  void meeting(double i, double j, double k, double l, F&& f) const {
    if (records_.empty()) return;
    std::size_t stack[128];
    std::size_t depth = 0;
    stack[depth++] = 1;
    while (depth > 0) {
      const std::size_t node = stack[--depth];
      const Box& b = boxes_[node];
      if (!b.any || b.i > j || b.j < i || b.k > l || b.l < k) continue;
      if (node >= leaves_) {
        f(node - leaves_);
        continue;
      }
      stack[depth++] = 2 * node + 1;
      stack[depth++] = 2 * node;
    }
  }

 private:
  struct Box {
    bool any = false;
    double i = 0, j = 0, k = 0, l = 0;
  };
  std::vector<const ExtendedSpanningInterval*> records_;
  std::size_t leaves_ = 1;
  std::vector<Box> boxes_;
};

}  // namespace marlib::algebra_detail
