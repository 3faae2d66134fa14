// The algebra of sets of extended spanning intervals: intersection,
// complement, subsumption, resolution, span and the irredundant form.
//
// The pairwise operations are in algebra.cc, the irredundant form in
// irredundant_form.cc.  Every operation is a function of its arguments.
// Results list their records in the order in which they are produced; only
// make_irredundant removes redundancy.
#pragma once

#include <cstddef>
#include <vector>

#include "events/interval.h"

namespace marlib {

IntervalSet intersection_of(const IntervalSet& set1, const IntervalSet& set2);
IntervalSet complement_of(const IntervalSet& set);
bool subsumes_p(const ExtendedSpanningInterval& u, const ExtendedSpanningInterval& v);
// The start resolvent (if any) followed by the end resolvent (if any).
IntervalSet resolution_of(const ExtendedSpanningInterval& u, const ExtendedSpanningInterval& v);
IntervalSet span(const IntervalSet& set1, const IntervalSet& set2);
IntervalSet make_irredundant(const IntervalSet& set);

// One step of both: false when a value of `result` subsumes x; otherwise
// removes from `result` every value that x subsumes, keeping their order.
template <class T, class Subsumes>
bool make_room_for(std::vector<T>& result, const T& x, Subsumes& subsumes) {
  for (const T& y : result)
    if (subsumes(y, x)) return false;
  std::size_t kept = 0;
  for (std::size_t n = 0; n < result.size(); ++n)
    if (!subsumes(x, result[n])) {
      if (kept != n) result[kept] = std::move(result[n]);
      ++kept;
    }
  result.resize(kept);
  return true;
}

// The generic closure: a queue of values, a result list of values that no
// other subsumes; each value that enters the result list is resolved with
// every value already there and its resolvents go to the front of the queue.
// The result lists the value added last first.
template <class T, class Resolve, class Subsumes>
std::vector<T> close_under_resolution_and_subsumption(Resolve&& resolve, Subsumes&& subsumes,
                                                      const std::vector<T>& values) {
  // Both lists are kept with their front at the back of the vector.
  std::vector<T> queue(values.rbegin(), values.rend());
  std::vector<T> result;
  while (!queue.empty()) {
    T x = std::move(queue.back());
    queue.pop_back();
    if (!make_room_for(result, x, subsumes)) continue;
    // In list order (from the back of the vector), each list of resolvents
    // goes in front of the queue.
    for (std::size_t n = result.size(); n-- > 0;) {
      std::vector<T> r = resolve(x, result[n]);
      for (std::size_t m = r.size(); m-- > 0;) queue.push_back(std::move(r[m]));
    }
    result.push_back(std::move(x));
  }
  return std::vector<T>(result.rbegin(), result.rend());
}

// The values that no other value subsumes (of equal values the first stays),
// the value kept last first.
template <class T, class Subsumes>
std::vector<T> remove_subsumed_values(Subsumes&& subsumes, const std::vector<T>& values) {
  std::vector<T> result;  // front at the back
  for (const T& x : values) {
    if (!make_room_for(result, x, subsumes)) continue;
    result.push_back(x);
  }
  return std::vector<T>(result.rbegin(), result.rend());
}

}  // namespace marlib
