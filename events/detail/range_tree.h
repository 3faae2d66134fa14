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

// The two ends of a record's start range and of its end range, as the
// numbers a tree compares (the bounds themselves, or keys made of them).
template <class T>
struct RangeKeys {
  T start_low, start_high, end_low, end_high;
};

// Records' keys by position (slot), in a segment tree whose every node
// holds the smallest and the largest of each key over the records below it
// that are still in the tree: a search goes down only where a record that
// passes its test may be.  Records are appended at the end and erased in
// place; keys compare as numbers (none may be NaN).
template <class T>
class BoxTree {
 public:
  struct Box {
    std::size_t count = 0;  // records below the node still in the tree
    RangeKeys<T> lo{}, hi{};  // the smallest and largest of each key
    static Box of(const RangeKeys<T>& k) { return {1, k, k}; }
    static Box join(const Box& a, const Box& b) {
      if (a.count == 0) return b;
      if (b.count == 0) return a;
      return {a.count + b.count,
              {std::min(a.lo.start_low, b.lo.start_low), std::min(a.lo.start_high, b.lo.start_high),
               std::min(a.lo.end_low, b.lo.end_low), std::min(a.lo.end_high, b.lo.end_high)},
              {std::max(a.hi.start_low, b.hi.start_low), std::max(a.hi.start_high, b.hi.start_high),
               std::max(a.hi.end_low, b.hi.end_low), std::max(a.hi.end_high, b.hi.end_high)}};
    }
  };

  BoxTree() = default;
  // The records of a list, all at once.
  explicit BoxTree(std::vector<RangeKeys<T>> keys) : keys_(std::move(keys)) {
    leaves_ = 1;
    while (leaves_ < keys_.size()) leaves_ *= 2;
    boxes_.resize(2 * leaves_);
    for (std::size_t slot = 0; slot < keys_.size(); ++slot) boxes_[leaves_ + slot] = Box::of(keys_[slot]);
    for (std::size_t node = leaves_; node-- > 1;) boxes_[node] = Box::join(boxes_[2 * node], boxes_[2 * node + 1]);
  }

  // Slots given out so far, erased ones included.
  std::size_t size() const { return keys_.size(); }
  const RangeKeys<T>& keys(std::size_t slot) const { return keys_[slot]; }

  // A record at the next slot.
  void append(const RangeKeys<T>& k) {
    if (keys_.size() == leaves_) grow();
    const std::size_t slot = keys_.size();
    keys_.push_back(k);
    set(slot, Box::of(k));
  }

  // The record at the slot out of the tree (its slot is not given again).
  void erase(std::size_t slot) { set(slot, Box()); }

  // Calls f(slot) for every slot still in the tree under nodes that
  // `may(box)` all let through, in increasing order, until f returns true.
  // `may` must let a node through wherever it lets one below it through.
  template <class May, class F>
  void search(May&& may, F&& f) const {
    if (keys_.empty()) return;
    std::size_t stack[128];
    std::size_t depth = 0;
    stack[depth++] = 1;
    while (depth > 0) {
      const std::size_t node = stack[--depth];
      const Box& b = boxes_[node];
      if (b.count == 0 || !may(b)) continue;
      if (node >= leaves_) {
        if (f(node - leaves_)) return;
        continue;
      }
      stack[depth++] = 2 * node + 1;
      stack[depth++] = 2 * node;
    }
  }

 private:
  void set(std::size_t slot, const Box& box) {
    std::size_t node = leaves_ + slot;
    boxes_[node] = box;
    for (node /= 2; node >= 1; node /= 2) boxes_[node] = Box::join(boxes_[2 * node], boxes_[2 * node + 1]);
  }

  void grow() {
    const std::size_t old_leaves = leaves_;
    leaves_ = leaves_ == 0 ? 16 : 2 * leaves_;
    std::vector<Box> boxes(2 * leaves_);
    for (std::size_t slot = 0; slot < old_leaves; ++slot) boxes[leaves_ + slot] = boxes_[old_leaves + slot];
    for (std::size_t node = leaves_; node-- > 1;) boxes[node] = Box::join(boxes[2 * node], boxes[2 * node + 1]);
    boxes_ = std::move(boxes);
  }

  std::size_t leaves_ = 0;
  std::vector<RangeKeys<T>> keys_;
  std::vector<Box> boxes_;
};

// The records of a list, by position, found by the start range [i, j] and
// the end range [k, l] they may meet, the bounds compared as numbers.
class RangeTree {
 public:
  explicit RangeTree(const std::vector<const ExtendedSpanningInterval*>& records) : tree_(bounds(records)) {}

  // Calls f(n) for every position n whose record's start range may meet
  // [i, j] and whose end range may meet [k, l] (every such record, maybe
  // some others), in increasing order.
  template <class F>
  void meeting(double i, double j, double k, double l, F&& f) const {
    using Box = typename BoxTree<double>::Box;
    tree_.search(
        [&](const Box& b) { return !(b.lo.start_low > j || b.hi.start_high < i || b.lo.end_low > l || b.hi.end_high < k); },
        [&](std::size_t n) {
          f(n);
          return false;
        });
  }

 private:
  static std::vector<RangeKeys<double>> bounds(const std::vector<const ExtendedSpanningInterval*>& records) {
    std::vector<RangeKeys<double>> out;
    out.reserve(records.size());
    for (const ExtendedSpanningInterval* u : records) out.push_back({u->i.v, u->j.v, u->k.v, u->l.v});
    return out;
  }

  BoxTree<double> tree_;
};

}  // namespace marlib::algebra_detail
