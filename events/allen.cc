/*
 * Finds the intervals that stand in an Allen relation to those of a set, and the spans of related
 * pairs, with endpoint comparisons widened by a tolerance. Relation symbols and enumerators are
 * matched by position in one table. diamond_allen turns input records into records of related
 * intervals through diamond_one; span_allen applies it both ways, with the relation and with its
 * inverse, and intersects each outcome with the opposite record. The overloads without a tolerance
 * read the global fuzz at the moment of the call.
 */
#include "events/allen.h"

#include <algorithm>
#include <array>

#include "core/error.h"
#include "events/algebra.h"
#include "events/detail/range_tree.h"

namespace marlib {

// Being #F rather than 0, it makes an unset tolerance stop with an error instead of passing as
// exact comparison.
Value fuzz = caldrakit::kFalse;

namespace {

// Must keep the order of the AllenRelation enumerators, since positions are cast to enumerators
// and back: "MI" at index 4 is AllenRelation::mi.
constexpr std::array<const char*, 13> relation_names = {"=", "<",  ">", "M", "MI", "O", "OI",
                                                        "S", "SI", "F", "FI", "D",  "DI"};

const std::array<Value, 13>& relation_symbols() {
  static const std::array<Value, 13> symbols = [] {
    std::array<Value, 13> s;
    for (std::size_t n = 0; n < s.size(); ++n) s[n] = caldrakit::intern(relation_names[n]);
    return s;
  }();
  return symbols;
}

using ESI = ExtendedSpanningInterval;

}  // namespace

// On failure *relation keeps its old content, so read it only after a true result; a null pointer
// asks for the test alone.
bool allen_relation_symbol_p(const Value& symbol, AllenRelation* relation) {
  const auto& symbols = relation_symbols();
  for (std::size_t n = 0; n < symbols.size(); ++n)
    if (symbols[n] == symbol) {
      if (relation) *relation = static_cast<AllenRelation>(n);
      return true;
    }
  return false;
}

AllenRelation allen_relation_from_symbol(const Value& symbol) {
  AllenRelation r;
  if (!allen_relation_symbol_p(symbol, &r)) caldrakit::fuck_up();
  return r;
}

Value allen_relation_symbol(AllenRelation r) { return relation_symbols()[static_cast<std::size_t>(r)]; }

// u stands in r to v exactly when v stands in the inverse to u, which span_allen relies on. A new
// enumerator needs a case here, or it reaches the stop below.
AllenRelation invert_allen(AllenRelation r) {
  switch (r) {
    case AllenRelation::equal: return AllenRelation::equal;
    case AllenRelation::before: return AllenRelation::after;
    case AllenRelation::after: return AllenRelation::before;
    case AllenRelation::m: return AllenRelation::mi;
    case AllenRelation::mi: return AllenRelation::m;
    case AllenRelation::o: return AllenRelation::oi;
    case AllenRelation::oi: return AllenRelation::o;
    case AllenRelation::s: return AllenRelation::si;
    case AllenRelation::si: return AllenRelation::s;
    case AllenRelation::f: return AllenRelation::fi;
    case AllenRelation::fi: return AllenRelation::f;
    case AllenRelation::d: return AllenRelation::di;
    case AllenRelation::di: return AllenRelation::d;
  }
  caldrakit::fuck_up();
}

Value invert_allen(const Value& relation_symbol) {
  return allen_relation_symbol(invert_allen(allen_relation_from_symbol(relation_symbol)));
}

namespace {

// The records of one input record for one relation.  a and b below are the
// alpha? and beta? of the record being made.
void diamond_one(IntervalSet& out, AllenRelation r, const ESI& p, Num tau) {
  // i to j is the range of the start, k to l that of the end; a side the relation leaves free gets
  // an infinite bound. Lower bounds drop by tau and upper bounds rise by it: with k = 10, l = 20
  // and tau = 2, relation m gives starts from 8 to 22.
  const Num minf = minus_infinity_bound(), inf = infinity_bound();
  const bool al = p.alpha_p, be = p.beta_p, ga = p.gamma_p, de = p.delta_p, ep = p.epsilon_p,
             ze = p.zeta_p;
  auto push = [&out](Num i, Num j, Num k, Num l, bool a, bool b, bool g, bool d, bool e, bool z) {
    push_extended_spanning_intervals(out, i, j, k, l, a, b, g, d, e, z);
  };
  // Pairs (a, b) with b varying fastest, or with a varying fastest.
  static constexpr bool b_fastest[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
  // The order of the pairs fixes the order of the records produced; nothing here sorts them
  // afterwards.
  static constexpr bool a_fastest[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
  switch (r) {
    case AllenRelation::equal:
      out.push_back(p);
      return;
    // Bounds that touch still count as apart when both ends are open: (5, 10) and (10, 20) leave
    // the point 10 between them. So the lower start bound is included just when the new start is
    // open (a false), p's end is open and k belongs to p's end range (ep).
    case AllenRelation::before:
      for (auto [a, b] : b_fastest)
        push(p.k - tau, inf, minf, inf, a, b, a ? false : (!be && ep), true, true, true);
      return;
    case AllenRelation::after:
      for (auto [a, b] : b_fastest)
        push(minf, inf, minf, p.j + tau, a, b, true, true, true, b ? false : (!al && de));
      return;
    // Meeting intervals share a boundary that exactly one of them contains, as [5, 10) and [10,
    // 20] do, so the new start is closed when p's end is open. p's end range and its flags become
    // the start range.
    case AllenRelation::m:
      for (bool b : {false, true}) push(p.k - tau, p.l + tau, minf, inf, !be, b, ep, ze, true, true);
      return;
    case AllenRelation::mi:
      for (bool a : {false, true}) push(minf, inf, p.i - tau, p.j + tau, a, !al, true, true, ga, de);
      return;
    // p must start first and end first. At equal positions a closed start precedes an open one and
    // an open end precedes a closed one; a new start that touches p's end overlaps it only if both
    // are closed.
    case AllenRelation::o:
      for (auto [a, b] : a_fastest)
        push(p.i - tau, p.l + tau, p.k - tau, inf, a, b, a ? false : (al && ga), a ? (be && ze) : false,
             b ? (!be && ep) : false, true);
      return;
    case AllenRelation::oi:
      for (auto [a, b] : a_fastest)
        push(minf, p.j + tau, p.i - tau, p.l + tau, a, b, true, a ? (!al && de) : false,
             b ? (al && ga) : false, b ? false : (be && ze));
      return;
    // The shared endpoint keeps p's flag and range flags, so only the closedness of the free end
    // varies and two pushes suffice.
    case AllenRelation::s:
      for (bool b : {false, true})
        push(p.i - tau, p.j + tau, p.k - tau, inf, al, b, ga, de, b ? (!be && ep) : false, true);
      return;
    case AllenRelation::si:
      for (bool b : {false, true})
        push(p.i - tau, p.j + tau, minf, p.l + tau, al, b, ga, de, true, b ? false : (be && ze));
      return;
    case AllenRelation::f:
      for (bool a : {false, true})
        push(minf, p.j + tau, p.k - tau, p.l + tau, a, be, true, a ? (!al && de) : false, ep, ze);
      return;
    case AllenRelation::fi:
      for (bool a : {false, true})
        push(p.i - tau, inf, p.k - tau, p.l + tau, a, be, a ? false : (al && ga), true, ep, ze);
      return;
    case AllenRelation::d:
      for (auto [a, b] : a_fastest)
        push(minf, p.j + tau, p.k - tau, inf, a, b, true, a ? (!al && de) : false,
             b ? (!be && ep) : false, true);
      return;
    case AllenRelation::di:
      for (auto [a, b] : b_fastest)
        push(p.i - tau, inf, minf, p.l + tau, a, b, a ? false : (al && ga), true, true,
             b ? false : (be && ze));
      return;
  }
  caldrakit::fuck_up();
}

}  // namespace

IntervalSet diamond_allen(AllenRelation r, const IntervalSet& set, const Value& tolerance) {
  IntervalSet out;
  // Returned before the tolerance is looked at, so = works while fuzz is still #F and is never
  // widened.
  if (r == AllenRelation::equal) return set;
  // The programs set the tolerance at start-up; a script must set it too.
  if (!caldrakit::number_p(tolerance))
    caldrakit::runtime_error("DIAMOND-ALLEN",
                             "*fuzz* is ~s, not a number of frames: set it (the programs set 0) before evaluating "
                             "events",
                             tolerance);
  const Num tau = caldrakit::num_from_value(tolerance);
  for (const ESI& p : set) diamond_one(out, r, p, tau);
  return out;
}

IntervalSet diamond_allen(AllenRelation r, const IntervalSet& set) { return diamond_allen(r, set, fuzz); }

IntervalSet diamond_allen(const Value& relation_symbol, const IntervalSet& set) {
  return diamond_allen(allen_relation_from_symbol(relation_symbol), set, fuzz);
}

IntervalSet span_allen(const IntervalSet& set1, AllenRelation r, const IntervalSet& set2) {
  return span_allen(set1, r, set2, fuzz);
}

namespace {

using algebra_detail::has_nan_bound_p;
using algebra_detail::RangeTree;

// With fewer records in the second set the loop over every pair is quicker.
constexpr std::size_t few = 8;

}  // namespace

// A pair (u, v) contributes span(A, B), which is empty when A is: A, the
// intersection of v with the diamond of u, is empty unless v's start range
// and end range meet those of a record of the diamond.  A tree of set2 by
// its ranges gives the records that can meet the span of the diamond's
// ranges, in their order, so the contributions come in the same order as
// from the loop over every pair.
IntervalSet span_allen(const IntervalSet& set1, AllenRelation r, const IntervalSet& set2, const Value& tolerance) {
  IntervalSet out;
  const AllenRelation inverse = invert_allen(r);
  auto contribute = [&](const ESI& u, const IntervalSet& diamond_u, const IntervalSet& diamond_v,
                        const ESI& v) {
    // a is the part of v that has a partner in u. The second intersection below is the part of u
    // that has a partner in v, which is why it needs the diamond under the inverse relation.
    IntervalSet a = intersection_of(diamond_u, IntervalSet{v});
    if (a.empty()) return;  // span(A, B) is empty
    IntervalSet s = span(a, intersection_of(diamond_v, IntervalSet{u}));
    out.insert(out.end(), s.begin(), s.end());
  };
  // Precedes every call of diamond_allen, so empty input gives an empty result even with an unset
  // tolerance.
  if (set1.empty() || set2.empty()) return out;
  // NaN compares false with every number, so such bounds cannot be ordered by range and take the
  // loop over all pairs.
  if (set2.size() < few || has_nan_bound_p(set2)) {
    for (const ESI& u : set1) {
      const IntervalSet diamond_u = diamond_allen(r, IntervalSet{u}, tolerance);
      for (const ESI& v : set2) contribute(u, diamond_u, diamond_allen(inverse, IntervalSet{v}, tolerance), v);
    }
    return out;
  }
  std::vector<const ESI*> records;
  records.reserve(set2.size());
  for (const ESI& v : set2) records.push_back(&v);
  const RangeTree tree(records);
  std::vector<IntervalSet> diamonds_v(set2.size());
  // A separate flag is needed because an empty diamond is a valid result; a diamond of v is made
  // on first need and reused for later u.
  std::vector<bool> made(set2.size(), false);
  for (const ESI& u : set1) {
    const IntervalSet diamond_u = diamond_allen(r, IntervalSet{u}, tolerance);
    // front() below requires at least one record.
    if (diamond_u.empty()) continue;
    if (has_nan_bound_p(diamond_u)) {
      for (const ESI& v : set2) contribute(u, diamond_u, diamond_allen(inverse, IntervalSet{v}, tolerance), v);
      continue;
    }
    // One box around all records of the diamond: start ranges 8 to 22 and 5 to 9 merge into 5 to
    // 22. It may admit a v that no single record meets; contribute then finds an empty
    // intersection and adds nothing.
    const ESI& first = diamond_u.front();
    double i = first.i.v, j = first.j.v, k = first.k.v, l = first.l.v;
    for (const ESI& d : diamond_u) {
      i = std::min(i, d.i.v);
      j = std::max(j, d.j.v);
      k = std::min(k, d.k.v);
      l = std::max(l, d.l.v);
    }
    tree.meeting(i, j, k, l, [&](std::size_t n) {
      if (!made[n]) {
        diamonds_v[n] = diamond_allen(inverse, IntervalSet{set2[n]}, tolerance);
        made[n] = true;
      }
      contribute(u, diamond_u, diamonds_v[n], set2[n]);
    });
  }
  return out;
}

}  // namespace marlib
