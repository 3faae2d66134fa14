#include "events/algebra.h"

#include <algorithm>

#include "core/error.h"
#include "events/detail/range_tree.h"

namespace marlib {

namespace {

using algebra_detail::closedness;
using algebra_detail::has_nan_bound_p;
using algebra_detail::RangeTree;

// Of two bounds equal by value, the second record's is taken.
inline Num larger(Num u, Num v) { return u > v ? u : v; }
inline Num smaller(Num u, Num v) { return u < v ? u : v; }

using ESI = ExtendedSpanningInterval;

void intersect_into(IntervalSet& out, const ESI& u, const ESI& v) {
  if (u.alpha_p != v.alpha_p || u.beta_p != v.beta_p) return;
  bool g = u.i == v.i ? (u.gamma_p && v.gamma_p) : (u.i > v.i ? u.gamma_p : v.gamma_p);
  bool d = u.j == v.j ? (u.delta_p && v.delta_p) : (u.j < v.j ? u.delta_p : v.delta_p);
  bool e = u.k == v.k ? (u.epsilon_p && v.epsilon_p) : (u.k > v.k ? u.epsilon_p : v.epsilon_p);
  bool z = u.l == v.l ? (u.zeta_p && v.zeta_p) : (u.l < v.l ? u.zeta_p : v.zeta_p);
  push_extended_spanning_intervals(out, larger(u.i, v.i), smaller(u.j, v.j), larger(u.k, v.k),
                                   smaller(u.l, v.l), u.alpha_p, u.beta_p, g, d, e, z);
}

// The seven records whose union is the complement of u's family.
IntervalSet complement_of_one(const ESI& u) {
  const Num minf = minus_infinity_bound(), inf = infinity_bound();
  const bool a = u.alpha_p, b = u.beta_p;
  IntervalSet out;
  push_extended_spanning_intervals(out, minf, inf, minf, u.k, a, b, true, true, true, !u.epsilon_p);
  push_extended_spanning_intervals(out, minf, inf, u.l, inf, a, b, true, true, !u.zeta_p, true);
  push_extended_spanning_intervals(out, minf, u.i, minf, inf, a, b, true, !u.gamma_p, true, true);
  push_extended_spanning_intervals(out, u.j, inf, minf, inf, a, b, !u.delta_p, true, true, true);
  push_extended_spanning_intervals(out, minf, inf, minf, inf, !a, b, true, true, true, true);
  push_extended_spanning_intervals(out, minf, inf, minf, inf, a, !b, true, true, true, true);
  push_extended_spanning_intervals(out, minf, inf, minf, inf, !a, !b, true, true, true, true);
  return out;
}

// With fewer records on either side the pairwise forms are quicker.
constexpr std::size_t few_each = 8;

}  // namespace

// A pair of records intersects only where their closedness is the same and
// both their start ranges and their end ranges meet (max(i_u, i_v) <=
// min(j_u, j_v), max(k_u, k_v) <= min(l_u, l_v)); a tree per closedness
// gives the records of set2 that can, in their order, so the result lists
// the same records in the same order as the loop over every pair.
IntervalSet intersection_of(const IntervalSet& set1, const IntervalSet& set2) {
  IntervalSet out;
  if (set1.size() < few_each || set2.size() < few_each || has_nan_bound_p(set1) || has_nan_bound_p(set2)) {
    for (const ESI& u : set1)
      for (const ESI& v : set2) intersect_into(out, u, v);
    return out;
  }
  std::vector<const ESI*> by_closedness[4];
  for (const ESI& v : set2) by_closedness[closedness(v)].push_back(&v);
  const RangeTree trees[4] = {RangeTree(by_closedness[0]), RangeTree(by_closedness[1]),
                              RangeTree(by_closedness[2]), RangeTree(by_closedness[3])};
  for (const ESI& u : set1) {
    const std::size_t c = closedness(u);
    trees[c].meeting(u.i.v, u.j.v, u.k.v, u.l.v, [&](std::size_t n) { intersect_into(out, u, *by_closedness[c][n]); });
  }
  return out;
}

namespace {

bool full_range_p(const ESI& u) {
  return u.i.v == minus_infinity_bound().v && u.j.v == infinity_bound().v && u.k.v == minus_infinity_bound().v &&
         u.l.v == infinity_bound().v;
}

// The pairwise form of one step.
IntervalSet complement_step(const IntervalSet& seven, const IntervalSet& acc) {
  IntervalSet out;
  for (const ESI& u : seven)
    for (const ESI& v : acc) intersect_into(out, u, v);
  return out;
}

}  // namespace

// complement(u . rest) = intersection(seven(u), complement(rest)), built
// from the last record back to the first.  Each step's list is, in order,
// the records of u's closedness (u's first four records, each met with
// every record of that closedness) and then, one closedness after another
// in the order of u's last three records, the records of the other
// closedness unchanged: those records span every interval of their
// closedness, and meeting one gives the other record itself (its bounds
// and flags, already in normal form).  So the list is kept as one block
// per closedness and the order of the blocks, and a step goes through the
// block of u's closedness only.  Pairs whose ranges cannot meet are passed
// over: the normalising constructor would make nothing of them.
IntervalSet complement_of(const IntervalSet& set) {
  if (set.empty()) return all_intervals();
  if (has_nan_bound_p(set)) {
    IntervalSet acc = all_intervals();
    for (std::size_t n = set.size(); n-- > 0;) acc = complement_step(complement_of_one(set[n]), acc);
    return acc;
  }
  IntervalSet blocks[4];
  std::size_t order[4];
  const IntervalSet all = all_intervals();
  for (std::size_t n = 0; n < 4; ++n) {
    order[n] = closedness(all[n]);
    blocks[order[n]].push_back(all[n]);
  }
  IntervalSet cut;
  for (std::size_t n = set.size(); n-- > 0;) {
    const std::size_t c = closedness(set[n]);
    const IntervalSet seven = complement_of_one(set[n]);
    std::size_t others = 0;
    std::size_t next_order[4] = {c, c, c, c};
    for (const ESI& r : seven)
      if (closedness(r) != c) {
        // Always so: the normalising constructor keeps such a record whole.
        if (!full_range_p(r) || others == 3) caldrakit::fuck_up();
        next_order[++others] = closedness(r);
      }
    if (others != 3) caldrakit::fuck_up();
    cut.clear();
    for (const ESI& r : seven) {
      if (closedness(r) != c) continue;
      for (const ESI& v : blocks[c]) {
        if (r.i > v.j || v.i > r.j || r.k > v.l || v.k > r.l) continue;
        intersect_into(cut, r, v);
      }
    }
    std::swap(blocks[c], cut);
    std::copy(next_order, next_order + 4, order);
  }
  IntervalSet out;
  out.reserve(blocks[0].size() + blocks[1].size() + blocks[2].size() + blocks[3].size());
  for (std::size_t b : order) out.insert(out.end(), blocks[b].begin(), blocks[b].end());
  return out;
}

bool subsumes_p(const ESI& u, const ESI& v) {
  if (v.alpha_p != u.alpha_p || v.beta_p != u.beta_p) return false;
  if (!(v.i >= u.i) || !(v.j <= u.j) || !(v.k >= u.k) || !(v.l <= u.l)) return false;
  return implies(v.gamma_p && !u.gamma_p, v.i != u.i) && implies(v.delta_p && !u.delta_p, u.j != v.j) &&
         implies(v.epsilon_p && !u.epsilon_p, v.k != u.k) && implies(v.zeta_p && !u.zeta_p, v.l != u.l);
}

IntervalSet resolution_of(const ESI& u, const ESI& v) {
  IntervalSet out;
  if (u.alpha_p != v.alpha_p || u.beta_p != v.beta_p) return out;
  if (u.i <= v.j && v.i <= u.j && implies(!u.gamma_p || !v.delta_p, u.i != v.j) &&
      implies(!v.gamma_p || !u.delta_p, u.j != v.i)) {
    bool g = u.i == v.i ? (u.gamma_p || v.gamma_p) : (u.i < v.i ? u.gamma_p : v.gamma_p);
    bool d = u.j == v.j ? (u.delta_p || v.delta_p) : (u.j > v.j ? u.delta_p : v.delta_p);
    bool e = u.k == v.k ? (u.epsilon_p && v.epsilon_p) : (u.k > v.k ? u.epsilon_p : v.epsilon_p);
    bool z = u.l == v.l ? (u.zeta_p && v.zeta_p) : (u.l < v.l ? u.zeta_p : v.zeta_p);
    push_extended_spanning_intervals(out, smaller(u.i, v.i), larger(u.j, v.j), larger(u.k, v.k),
                                     smaller(u.l, v.l), u.alpha_p, u.beta_p, g, d, e, z);
  }
  if (u.k <= v.l && v.k <= u.l && implies(!u.epsilon_p || !v.zeta_p, u.k != v.l) &&
      implies(!v.epsilon_p || !u.zeta_p, u.l != v.k)) {
    bool g = u.i == v.i ? (u.gamma_p && v.gamma_p) : (u.i > v.i ? u.gamma_p : v.gamma_p);
    bool d = u.j == v.j ? (u.delta_p && v.delta_p) : (u.j < v.j ? u.delta_p : v.delta_p);
    bool e = u.k == v.k ? (u.epsilon_p || v.epsilon_p) : (u.k < v.k ? u.epsilon_p : v.epsilon_p);
    bool z = u.l == v.l ? (u.zeta_p || v.zeta_p) : (u.l > v.l ? u.zeta_p : v.zeta_p);
    push_extended_spanning_intervals(out, larger(u.i, v.i), smaller(u.j, v.j), smaller(u.k, v.k),
                                     larger(u.l, v.l), u.alpha_p, u.beta_p, g, d, e, z);
  }
  return out;
}

IntervalSet span(const IntervalSet& set1, const IntervalSet& set2) {
  IntervalSet out;
  for (const ESI& u : set1)
    for (const ESI& v : set2) {
      Num j = smaller(u.j, v.j), k = larger(u.k, v.k);
      bool d = (u.delta_p && u.j <= v.j) || (v.delta_p && u.j >= v.j);
      bool e = (u.epsilon_p && u.k >= v.k) || (v.epsilon_p && u.k <= v.k);
      push_extended_spanning_intervals(out, u.i, j, k, u.l, u.alpha_p, u.beta_p, u.gamma_p, d, e, u.zeta_p);
      push_extended_spanning_intervals(out, u.i, j, k, v.l, u.alpha_p, v.beta_p, u.gamma_p, d, e, v.zeta_p);
      push_extended_spanning_intervals(out, v.i, j, k, u.l, v.alpha_p, u.beta_p, v.gamma_p, d, e, u.zeta_p);
      push_extended_spanning_intervals(out, v.i, j, k, v.l, v.alpha_p, v.beta_p, v.gamma_p, d, e, v.zeta_p);
    }
  return out;
}

}  // namespace marlib
