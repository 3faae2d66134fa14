// The library's one sort, the merge it is built on, the choice of a least
// element and a topological order.
//
// `sort` is a merge sort that is not stable: it sorts the elements at even
// and at odd positions separately and merges the two, the even half first.
// With a strict test (less-than), of two equal keys from the two halves the
// one from the odd half comes first; with less-or-equal the one from the even
// half.  `minp` keeps the last of equal least elements under less-than and
// the first under less-or-equal.  Callers keep results that depend on these
// ties (the model chosen among equally good ones), so they are part of the
// behaviour.
//
// p(a, b) tells whether a comes before b; `sort` and `merge` ask it on keys,
// computing the two keys afresh for every comparison.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/search.h"  // FunctionRef
#include "core/value.h"

namespace caldrakit {

// A new list ordered by p on keys k(element); a list of zero or one element
// is returned itself.
Value sort(const Value& l, FunctionRef<Value(const Value&, const Value&)> p, FunctionRef<Value(const Value&)> k);
// The elements of both ordered lists; once one runs out the rest of the
// other is the tail of the result (shared).
Value merge(const Value& s, const Value& t, FunctionRef<Value(const Value&, const Value&)> p,
            FunctionRef<Value(const Value&)> k);
// Whether no element of a list or vector comes, by (less? x y), before the
// one ahead of it.
bool sorted_p(const Value& sequence, const Value& less);
// The elements at positions 0, 2, 4, ...; a list of zero or one element is
// returned itself.
Value every_other(const Value& l);
// The first element, replaced by each later x for which p(candidate, x) is
// false.  The empty list is an impossible state.
Value minp(FunctionRef<Value(const Value&, const Value&)> p, const Value& l);
// p(y, x) true means y must come before x.  Among the elements free to come
// next the one first in l is taken; an element given twice (the same
// object) appears once.  A cycle is an impossible state.
Value topological_sort(FunctionRef<Value(const Value&, const Value&)> p, const Value& l);

// ---------------------------------------------------------------------------
// Typed versions with the same orders and ties.

namespace detail {
[[noreturn]] void minp_of_nothing();
[[noreturn]] void topological_cycle();

template <class T, class P, class K>
std::vector<T> merge_into(std::vector<T> s, std::vector<T> t, P& p, K& k) {
  std::vector<T> r;
  r.reserve(s.size() + t.size());
  std::size_t i = 0, j = 0;
  while (i < s.size() && j < t.size()) {
    decltype(auto) a = k(s[i]);
    decltype(auto) b = k(t[j]);
    if (p(a, b))
      r.push_back(std::move(s[i++]));
    else
      r.push_back(std::move(t[j++]));
  }
  for (; i < s.size(); ++i) r.push_back(std::move(s[i]));
  for (; j < t.size(); ++j) r.push_back(std::move(t[j]));
  return r;
}

template <class T, class P, class K>
std::vector<T> sort_by(const std::vector<T>& l, P& p, K& k) {
  if (l.size() <= 1) return l;
  std::vector<T> even, odd;
  even.reserve((l.size() + 1) / 2);
  odd.reserve(l.size() / 2);
  for (std::size_t i = 0; i < l.size(); ++i) (i % 2 == 0 ? even : odd).push_back(l[i]);
  return merge_into(sort_by(even, p, k), sort_by(odd, p, k), p, k);
}

struct Identity {
  template <class T>
  const T& operator()(const T& x) const {
    return x;
  }
};
}  // namespace detail

template <class T, class P, class K = detail::Identity>
std::vector<T> sort(const std::vector<T>& l, P p, K k = {}) {
  return detail::sort_by(l, p, k);
}

template <class T, class P, class K = detail::Identity>
std::vector<T> merge(const std::vector<T>& s, const std::vector<T>& t, P p, K k = {}) {
  return detail::merge_into(s, t, p, k);
}

template <class T, class P>
const T& minp(P p, const std::vector<T>& l) {
  if (l.empty()) detail::minp_of_nothing();
  const T* m = &l[0];
  for (std::size_t i = 1; i < l.size(); ++i)
    if (!p(*m, l[i])) m = &l[i];
  return *m;
}

// Elements are told apart by ==.
template <class T, class P>
std::vector<T> topological_sort(P p, const std::vector<T>& l) {
  std::vector<T> remaining = l, result;
  while (!remaining.empty()) {
    const T* next = nullptr;
    for (const T& x : remaining) {
      bool free = true;
      for (const T& y : remaining)
        if (!(y == x) && p(y, x)) {
          free = false;
          break;
        }
      if (free) {
        next = &x;
        break;
      }
    }
    if (!next) detail::topological_cycle();
    T x = *next;
    std::vector<T> rest;
    for (T& y : remaining)
      if (!(y == x)) rest.push_back(std::move(y));
    remaining = std::move(rest);
    result.push_back(std::move(x));
  }
  return result;
}

}  // namespace caldrakit
