// Lists as sets, and the grouping of a list into equivalence classes.
//
// Each family comes in four forms that differ only in how two elements are
// compared: q (identity), v (identity, and equal floating-point values),
// plain (structural equality) and p (a predicate given first, asked p(a, b)
// with a the value looked for, placed or taken from the first list and b an
// element of the list searched or of the second list).
//
// Orders are fixed, and ties in the rest of the system are broken by them:
// results keep the order of their first argument; equivalence classes come
// in the order of their earliest element.  Arguments are never changed;
// `adjoin` returns its list and `union` shares its second list where they
// say so.
//
// Typed versions over std::vector (with operator== or a predicate
// returning bool) are overloads of the same names, in the same orders.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/search.h"  // FunctionRef
#include "core/value.h"

namespace caldrakit {

using Predicate2 = FunctionRef<Value(const Value&, const Value&)>;
using Predicate1 = FunctionRef<Value(const Value&)>;

Value adjoinq(const Value& x, const Value& l);
Value adjoinv(const Value& x, const Value& l);
Value adjoin(const Value& x, const Value& l);
Value adjoinp(Predicate2 p, const Value& x, const Value& l);

Value removeq(const Value& x, const Value& l);
Value removev(const Value& x, const Value& l);
Value removep(Predicate2 p, const Value& x, const Value& l);
Value remove_if(Predicate1 p, const Value& l);
Value remove_if_not(Predicate1 p, const Value& l);

// The index of the first match, or #F.
Value positionq(const Value& x, const Value& l);
Value positionv(const Value& x, const Value& l);
Value position(const Value& x, const Value& l);
Value positionp(Predicate2 p, const Value& x, const Value& l);
Value position_if(Predicate1 p, const Value& l);
Value position_if_not(Predicate1 p, const Value& l);

// The first match itself, or #F.
Value findq(const Value& x, const Value& l);
Value findv(const Value& x, const Value& l);
Value find(const Value& x, const Value& l);
Value findp(Predicate2 p, const Value& x, const Value& l);
Value find_if(Predicate1 p, const Value& l);
Value find_if_not(Predicate1 p, const Value& l);

std::int64_t countq(const Value& x, const Value& l);
std::int64_t countv(const Value& x, const Value& l);
std::int64_t count(const Value& x, const Value& l);
std::int64_t countp(Predicate2 p, const Value& x, const Value& l);
std::int64_t count_if(Predicate1 p, const Value& l);
std::int64_t count_if_not(Predicate1 p, const Value& l);

bool subsetq_p(const Value& s, const Value& t);
bool subsetv_p(const Value& s, const Value& t);
bool subset_p(const Value& s, const Value& t);
bool subsetp_p(Predicate2 p, const Value& s, const Value& t);

bool set_equalq_p(const Value& s, const Value& t);
bool set_equalv_p(const Value& s, const Value& t);
bool set_equal_p(const Value& s, const Value& t);
bool set_equalp_p(Predicate2 p, const Value& s, const Value& t);

// The elements of s that match nothing in t, followed by t itself.
Value unionq(const Value& s, const Value& t);
Value unionv(const Value& s, const Value& t);
Value union_(const Value& s, const Value& t);  // `union` is a C++ keyword
Value unionp(Predicate2 p, const Value& s, const Value& t);

Value intersectionq(const Value& s, const Value& t);
Value intersectionv(const Value& s, const Value& t);
Value intersection(const Value& s, const Value& t);
Value intersectionp(Predicate2 p, const Value& s, const Value& t);

Value set_differenceq(const Value& s, const Value& t);
Value set_differencev(const Value& s, const Value& t);
Value set_difference(const Value& s, const Value& t);
Value set_differencep(Predicate2 p, const Value& s, const Value& t);

// The first occurrence of each value stays; the p form asks
// p(element, earlier kept element).
Value remove_duplicatesq(const Value& l);
Value remove_duplicatesv(const Value& l);
Value remove_duplicates(const Value& l);
Value remove_duplicatesp(Predicate2 p, const Value& l);

// Classes of matching elements, compared with each class's first element.
Value equivalence_classesq(const Value& l);
Value equivalence_classesv(const Value& l);
Value equivalence_classes(const Value& l);
// Classes by representative: x joins the class whose first element y gives
// p(x, y).
Value transitive_equivalence_classesp(Predicate2 p, const Value& l);
// Classes merged along chains of p until no two classes are related.
Value equivalence_classesp(Predicate2 p, const Value& l);

// The v forms with #T standing for the universal set (subsetvt_p compares
// by identity).
Value unionvt(const Value& s, const Value& t);
Value intersectionvt(const Value& s, const Value& t);
Value set_differencevt(const Value& s, const Value& t);
bool subsetvt_p(const Value& s, const Value& t);

// ---------------------------------------------------------------------------
// Typed versions.  `match(a, b)` is asked as its Value counterpart asks p.

namespace detail {
struct EqualTo {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a == b;
  }
};

template <class T, class M>
bool member_by(M& match, const T& x, const std::vector<T>& t) {
  for (const T& y : t)
    if (match(x, y)) return true;
  return false;
}

// Classes by representative; `test(x, y)` with y a class's first element.
template <class T, class M>
std::vector<std::vector<T>> classes_by_first(M&& test, const std::vector<T>& l) {
  // Each class is kept reversed (its first element last) while it grows.
  std::vector<std::vector<T>> classes;
  for (std::size_t i = l.size(); i-- > 0;) {
    const T& x = l[i];
    std::size_t c = 0;
    while (c < classes.size() && !test(x, classes[c].back())) ++c;
    if (c == classes.size()) {
      classes.insert(classes.begin(), std::vector<T>{x});
    } else {
      classes[c].push_back(x);
      std::rotate(classes.begin(), classes.begin() + c, classes.begin() + c + 1);
    }
  }
  for (auto& c : classes) std::reverse(c.begin(), c.end());
  return classes;
}
}  // namespace detail

template <class T, class M = detail::EqualTo>
std::vector<T> adjoin(const T& x, const std::vector<T>& l, M match = {}) {
  if (detail::member_by(match, x, l)) return l;
  std::vector<T> r;
  r.reserve(l.size() + 1);
  r.push_back(x);
  r.insert(r.end(), l.begin(), l.end());
  return r;
}

template <class T, class M = detail::EqualTo>
std::optional<std::size_t> position(const T& x, const std::vector<T>& l, M match = {}) {
  for (std::size_t i = 0; i < l.size(); ++i)
    if (match(x, l[i])) return i;
  return std::nullopt;
}

template <class T, class M = detail::EqualTo>
bool subset_p(const std::vector<T>& s, const std::vector<T>& t, M match = {}) {
  for (const T& x : s)
    if (!detail::member_by(match, x, t)) return false;
  return true;
}

template <class T, class M = detail::EqualTo>
bool set_equal_p(const std::vector<T>& s, const std::vector<T>& t, M match = {}) {
  return subset_p(s, t, match) && subset_p(t, s, match);
}

template <class T, class M = detail::EqualTo>
std::vector<T> union_(const std::vector<T>& s, const std::vector<T>& t, M match = {}) {
  std::vector<T> r;
  for (const T& x : s)
    if (!detail::member_by(match, x, t)) r.push_back(x);
  r.insert(r.end(), t.begin(), t.end());
  return r;
}

template <class T, class M = detail::EqualTo>
std::vector<T> intersection(const std::vector<T>& s, const std::vector<T>& t, M match = {}) {
  std::vector<T> r;
  for (const T& x : s)
    if (detail::member_by(match, x, t)) r.push_back(x);
  return r;
}

template <class T, class M = detail::EqualTo>
std::vector<T> set_difference(const std::vector<T>& s, const std::vector<T>& t, M match = {}) {
  std::vector<T> r;
  for (const T& x : s)
    if (!detail::member_by(match, x, t)) r.push_back(x);
  return r;
}

template <class T, class M = detail::EqualTo>
std::vector<T> remove_duplicates(const std::vector<T>& l, M match = {}) {
  std::vector<T> kept;
  for (const T& x : l)
    if (!detail::member_by(match, x, kept)) kept.push_back(x);
  return kept;
}

template <class T, class M = detail::EqualTo>
std::vector<std::vector<T>> equivalence_classes(const std::vector<T>& l, M match = {}) {
  return detail::classes_by_first(match, l);
}

template <class T, class P>
std::vector<std::vector<T>> transitive_equivalence_classesp(P p, const std::vector<T>& l) {
  return detail::classes_by_first(p, l);
}

template <class T, class P>
std::vector<std::vector<T>> equivalence_classesp(P p, const std::vector<T>& l) {
  std::vector<std::vector<T>> classes;
  for (const T& x : l) classes.push_back(std::vector<T>{x});
  while (true) {
    // Groups of classes, each group kept reversed (its first class last).
    std::vector<std::vector<std::size_t>> groups;
    auto related = [&](const std::vector<T>& a, const std::vector<T>& b) {
      for (const T& x : a)
        for (const T& y : b)
          if (p(x, y)) return true;
      return false;
    };
    for (std::size_t i = classes.size(); i-- > 0;) {
      std::size_t g = 0;
      for (; g < groups.size(); ++g) {
        bool found = false;
        for (std::size_t j = groups[g].size(); j-- > 0 && !found;) found = related(classes[i], classes[groups[g][j]]);
        if (found) break;
      }
      if (g == groups.size()) {
        groups.insert(groups.begin(), std::vector<std::size_t>{i});
      } else {
        groups[g].push_back(i);
        std::rotate(groups.begin(), groups.begin() + g, groups.begin() + g + 1);
      }
    }
    std::vector<std::vector<T>> merged;
    merged.reserve(groups.size());
    for (const auto& group : groups) {
      std::vector<T> c;
      for (std::size_t j = group.size(); j-- > 0;) c.insert(c.end(), classes[group[j]].begin(), classes[group[j]].end());
      merged.push_back(std::move(c));
    }
    bool unchanged = merged.size() == classes.size();
    classes = std::move(merged);
    if (unchanged) return classes;
  }
}

}  // namespace caldrakit
