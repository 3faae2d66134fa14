// The irredundant form of a set of extended spanning intervals: the
// closure under resolution and subsumption, with the result list kept in
// trees of the records' ranges so that each value taken from the queue
// meets only the values it can subsume, be subsumed by or resolve with.
#include <algorithm>
#include <vector>

#include "core/error.h"
#include "events/algebra.h"
#include "events/detail/range_tree.h"

namespace marlib {

namespace {

using algebra_detail::closedness;
using algebra_detail::has_nan_bound_p;
using ESI = ExtendedSpanningInterval;

// A range's two ends as integers, so that comparing ranges, inclusion flags
// included, is comparing integers: with r the rank of the bound among the
// distinct bound values of the closure's input, a lower bound is 2r when
// the range includes it and 2r + 1 when not, an upper bound 2r when
// included and 2r - 1 when not.  Range A lies within range B exactly when
// low(A) >= low(B) and high(A) <= high(B) (the test of subsumes_p), and the
// two share a point exactly when low(A) <= high(B) and low(B) <= high(A)
// (the test of resolution_of).
using Keys = algebra_detail::RangeKeys<long>;

class Ranks {
 public:
  explicit Ranks(const IntervalSet& set) {
    for (const ESI& u : set)
      for (Num n : {u.i, u.j, u.k, u.l}) values_.push_back(n.v);
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  }
  Keys keys(const ESI& u) const {
    return {low(u.i, u.gamma_p), high(u.j, u.delta_p), low(u.k, u.epsilon_p), high(u.l, u.zeta_p)};
  }

 private:
  long rank(Num n) const {
    auto at = std::lower_bound(values_.begin(), values_.end(), n.v);
    // Every bound in the closure is one of its input's.
    if (at == values_.end() || *at != n.v) caldrakit::fuck_up();
    return long(at - values_.begin());
  }
  long low(Num n, bool included) const { return 2 * rank(n) + (included ? 0 : 1); }
  long high(Num n, bool included) const { return 2 * rank(n) - (included ? 0 : 1); }
  std::vector<double> values_;
};

// The values of the result list of one closedness, in the order they
// entered it: their keys in a tree (a value that leaves the list is erased
// from it), and the id of the value at each slot.
struct ResultList {
  algebra_detail::BoxTree<long> tree;
  std::vector<std::size_t> ids;

  void append(std::size_t id, const Keys& k) {
    tree.append(k);
    ids.push_back(id);
  }
};

// Whether the tree closure below applies: every record is as the
// normalising constructor makes it in the respects it relies on (no bound is
// NaN, which compares false with everything; both ranges hold a point; the
// start range begins no later than the end range).
bool tree_closable_p(const IntervalSet& set) {
  if (has_nan_bound_p(set)) return false;
  for (const ESI& u : set) {
    if (!(u.i < u.j || (u.i == u.j && u.gamma_p && u.delta_p))) return false;
    if (!(u.k < u.l || (u.k == u.l && u.epsilon_p && u.zeta_p))) return false;
    if (!(u.i <= u.k)) return false;
  }
  return true;
}

}  // namespace

// The closure as close_under_resolution_and_subsumption makes it, with the
// result list kept in a tree per closedness (values of different
// closedness neither subsume nor resolve).  Taking x from the queue, the
// generic closure compares it with every value of the result list; here:
//   - whether some y subsumes x, and which y x subsumes, are found by the
//     tree, which holds the keys of the ranges (see Keys);
//   - x is resolved only with the y whose start ranges or end ranges
//     overlap without one lying within the other.  Where the start range
//     of one of x and y lies within that of the other, their start
//     resolvent is subsumed by that one of the two (it has that one's start
//     range and the intersection of the end ranges, and the normalising
//     constructor only narrows; this needs i <= k of both), and likewise
//     for the end resolvent.  Such a resolvent, put on the queue, would be
//     dropped when taken: x and y are both in the result list after this
//     step, and a value subsumed by a value of the result list stays so
//     (only a value that subsumes it removes one, and subsumption is
//     transitive).  Leaving it out changes nothing else.
// The y to resolve with are taken in the generic closure's order, the value
// added last first, so the result is the same list.
IntervalSet make_irredundant(const IntervalSet& set) {
  if (set.size() < 2 || !tree_closable_p(set))
    return close_under_resolution_and_subsumption<ESI>(resolution_of, subsumes_p, set);
  const Ranks ranks(set);
  ResultList lists[4];
  std::vector<ESI> entered;  // every value that entered the result list, by id
  std::vector<bool> kept;    // whether it is in the result list still
  std::vector<std::size_t> near;
  IntervalSet queue(set.rbegin(), set.rend());  // the front at the back
  using Box = algebra_detail::BoxTree<long>::Box;
  while (!queue.empty()) {
    ESI x = std::move(queue.back());
    queue.pop_back();
    ResultList& list = lists[closedness(x)];
    const algebra_detail::BoxTree<long>& tree = list.tree;
    const Keys k = ranks.keys(x);
    bool subsumed = false;
    tree.search(
        [&](const Box& b) {
          return b.lo.start_low <= k.start_low && b.hi.start_high >= k.start_high && b.lo.end_low <= k.end_low &&
                 b.hi.end_high >= k.end_high;
        },
        [&](std::size_t slot) { return subsumed = subsumes_p(entered[list.ids[slot]], x); });
    if (subsumed) continue;
    near.clear();
    tree.search(
        [&](const Box& b) {
          return b.hi.start_low >= k.start_low && b.lo.start_high <= k.start_high && b.hi.end_low >= k.end_low &&
                 b.lo.end_high <= k.end_high;
        },
        [&](std::size_t slot) {
          if (subsumes_p(x, entered[list.ids[slot]])) near.push_back(slot);
          return false;
        });
    for (std::size_t slot : near) {
      kept[list.ids[slot]] = false;
      list.tree.erase(slot);
    }
    // The values whose start or end range sticks out of x's on one side
    // only while meeting it.
    near.clear();
    auto sticks_out = [](long low, long high, long lo_min, long lo_max, long hi_min, long hi_max) {
      const bool left = lo_min < low && hi_max >= low && hi_min < high;
      const bool right = lo_max > low && lo_min <= high && hi_max > high;
      return left || right;
    };
    tree.search(
        [&](const Box& b) {
          return sticks_out(k.start_low, k.start_high, b.lo.start_low, b.hi.start_low, b.lo.start_high,
                            b.hi.start_high) ||
                 sticks_out(k.end_low, k.end_high, b.lo.end_low, b.hi.end_low, b.lo.end_high, b.hi.end_high);
        },
        [&](std::size_t slot) {
          const Keys& y = tree.keys(slot);
          if (sticks_out(k.start_low, k.start_high, y.start_low, y.start_low, y.start_high, y.start_high) ||
              sticks_out(k.end_low, k.end_high, y.end_low, y.end_low, y.end_high, y.end_high))
            near.push_back(slot);
          return false;
        });
    // In list order: the value added last first.
    for (std::size_t n = near.size(); n-- > 0;) {
      IntervalSet r = resolution_of(x, entered[list.ids[near[n]]]);
      for (std::size_t m = r.size(); m-- > 0;) queue.push_back(std::move(r[m]));
    }
    list.append(entered.size(), k);
    entered.push_back(std::move(x));
    kept.push_back(true);
  }
  IntervalSet out;
  for (std::size_t id = entered.size(); id-- > 0;)
    if (kept[id]) out.push_back(std::move(entered[id]));
  return out;
}

}  // namespace marlib
