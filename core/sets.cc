/*
 * Treats lists as sets: adds, removes, finds, counts, compares and combines elements. The public
 * functions are thin and pass a comparison object or a lambda to a shared template, so that
 * walking and result order are written once for eq_p, eqv_p, equal_p and a caller's predicate.
 * Most of those templates rest on each, which visits the whole list, or each_until, which stops at
 * the first hit. Results are new lists or share structure with an argument; the code changes no
 * list it is given. The last four functions also accept #T where a list is expected, as the set of
 * everything.
 */
#include "core/sets.h"

#include <algorithm>

namespace caldrakit {

namespace {
// The three fixed comparisons and the caller's predicate, as one shape.
struct Q {
  bool operator()(const Value& a, const Value& b) const { return eq_p(a, b); }
};
struct V {
  bool operator()(const Value& a, const Value& b) const { return eqv_p(a, b); }
};
struct E {
  bool operator()(const Value& a, const Value& b) const { return equal_p(a, b); }
};
// The caller's predicate answers with a Value; truthy turns that into the bool the templates need.
struct P {
  Predicate2 p;
  bool operator()(const Value& a, const Value& b) const { return p(a, b).truthy(); }
};

// Walks a list, checking each pair (an improper tail is the run-time error
// of CAR).
template <class F>
void each(const Value& l, F&& f) {
  for (Value a = l; !null_p(a); a = cdr(a)) f(car(a));
}
template <class F>
bool each_until(const Value& l, F&& f) {  // true as soon as f is
  for (Value a = l; !null_p(a); a = cdr(a))
    if (f(car(a))) return true;
  return false;
}

// x is always the left argument of m and the list element the right one. That order matters for a
// caller's predicate that is not symmetric.
template <class M>
bool member_by(const M& m, const Value& x, const Value& t) {
  return each_until(t, [&](const Value& y) { return m(x, y); });
}

// If x is already there, l itself comes back, not a copy; otherwise x goes in front and l becomes
// the shared tail.
template <class M>
Value adjoin_by(const M& m, const Value& x, const Value& l) {
  if (member_by(m, x, l)) return l;
  return cons(x, l);
}

// Builds a new list in the original order, even when nothing is dropped.
template <class K>
Value keep(const Value& l, K&& keep_p) {
  std::vector<Value> kept;
  each(l, [&](const Value& y) {
    if (keep_p(y)) kept.push_back(y);
  });
  return list_from(kept);
}

template <class T>
Value position_of(const Value& l, T&& test) {
  std::int64_t i = 0;
  Value found = kFalse;
  each_until(l, [&](const Value& y) {
    if (test(y)) {
      found = make_integer(i);
      return true;
    }
    // Only a miss moves the index on. Looking for c in (a b c) misses twice, so i is 2 at the
    // match.
    ++i;
    return false;
  });
  return found;
}

// Returns the first element that passes. Since #F also means that none did, a match on an element
// that is itself #F looks the same as no match.
template <class T>
Value find_of(const Value& l, T&& test) {
  Value found = kFalse;
  each_until(l, [&](const Value& y) {
    if (!test(y)) return false;
    found = y;
    return true;
  });
  return found;
}

template <class T>
std::int64_t count_of(const Value& l, T&& test) {
  std::int64_t n = 0;
  each(l, [&](const Value& y) { n += test(y) ? 1 : 0; });
  return n;
}

// Looks for an element of s that is missing from t and negates the answer, so the first missing
// one ends the walk. An empty s is a subset of every t.
template <class M>
bool subset_by(const M& m, const Value& s, const Value& t) {
  return !each_until(s, [&](const Value& x) { return !member_by(m, x, t); });
}

// Puts the elements of s that t lacks in front of t, in their order: (1 2 3) and (3 4) give (1 2 3
// 4). Elements of s are not compared with each other, so (1 1) with an empty t stays (1 1).
template <class M>
Value union_by(const M& m, const Value& s, const Value& t) {
  std::vector<Value> front;
  each(s, [&](const Value& x) {
    if (!member_by(m, x, t)) front.push_back(x);
  });
  Value r = t;
  // Going backwards undoes the reversal by cons; t itself becomes the tail of the result.
  for (auto it = front.rbegin(); it != front.rend(); ++it) r = cons(*it, r);
  return r;
}

// Order and repeats come from s: (1 2 2 3) with (2 3) gives (2 2 3).
template <class M>
Value intersection_by(const M& m, const Value& s, const Value& t) {
  return keep(s, [&](const Value& x) { return member_by(m, x, t); });
}

// Repeats in s that t lacks are kept too: (1 1 2) without (2) gives (1 1).
template <class M>
Value difference_by(const M& m, const Value& s, const Value& t) {
  return keep(s, [&](const Value& x) { return !member_by(m, x, t); });
}

// Keeps the first of several matching elements: (1 2 1 3) gives (1 2 3). Each element is compared
// with those kept so far, so the cost grows with the square of the length when few match.
template <class M>
Value remove_duplicates_by(const M& m, const Value& l) {
  std::vector<Value> kept;
  each(l, [&](const Value& x) {
    for (const Value& y : kept)
      if (m(x, y)) return;
    kept.push_back(x);
  });
  return list_from(kept);
}

// Turns each class into a list and then the whole into a list of lists, with both orders
// unchanged.
Value classes_to_list(const std::vector<std::vector<Value>>& classes) {
  std::vector<Value> out;
  out.reserve(classes.size());
  for (const auto& c : classes) out.push_back(list_from(c));
  return list_from(out);
}

// x joins the first class whose first element y gives test(x, y); a class
// that grows moves to the front.  Elements are taken from the last to the
// first.
template <class T>
Value classes_by_first_value(T&& test, const Value& l) {
  return classes_to_list(detail::classes_by_first(test, list_to_vector(l)));
}
}  // namespace

// The ending of a name picks the comparison, here and below: q for eq_p, v for eqv_p, none for
// equal_p, and p for a predicate passed first.
Value adjoinq(const Value& x, const Value& l) { return adjoin_by(Q{}, x, l); }
Value adjoinv(const Value& x, const Value& l) { return adjoin_by(V{}, x, l); }
Value adjoin(const Value& x, const Value& l) { return adjoin_by(E{}, x, l); }
Value adjoinp(Predicate2 p, const Value& x, const Value& l) { return adjoin_by(P{p}, x, l); }

// Drops each element that matches x, not just the first one.
Value removeq(const Value& x, const Value& l) {
  return keep(l, [&](const Value& y) { return !eq_p(x, y); });
}
Value removev(const Value& x, const Value& l) {
  return keep(l, [&](const Value& y) { return !eqv_p(x, y); });
}
Value removep(Predicate2 p, const Value& x, const Value& l) {
  return keep(l, [&](const Value& y) { return !p(x, y).truthy(); });
}
Value remove_if(Predicate1 p, const Value& l) {
  return keep(l, [&](const Value& y) { return !p(y).truthy(); });
}
// The mirror of remove_if: between them the two split l, if p answers the same both times.
Value remove_if_not(Predicate1 p, const Value& l) {
  return keep(l, [&](const Value& y) { return p(y).truthy(); });
}

// Gives the index from 0 of the first match, or #F. Index 0 is a number and so counts as true.
Value positionq(const Value& x, const Value& l) {
  return position_of(l, [&](const Value& y) { return eq_p(x, y); });
}
Value positionv(const Value& x, const Value& l) {
  return position_of(l, [&](const Value& y) { return eqv_p(x, y); });
}
Value position(const Value& x, const Value& l) {
  return position_of(l, [&](const Value& y) { return equal_p(x, y); });
}
Value positionp(Predicate2 p, const Value& x, const Value& l) {
  return position_of(l, [&](const Value& y) { return p(x, y).truthy(); });
}
Value position_if(Predicate1 p, const Value& l) {
  return position_of(l, [&](const Value& y) { return p(y).truthy(); });
}
Value position_if_not(Predicate1 p, const Value& l) {
  return position_of(l, [&](const Value& y) { return !p(y).truthy(); });
}

Value findq(const Value& x, const Value& l) {
  return find_of(l, [&](const Value& y) { return eq_p(x, y); });
}
Value findv(const Value& x, const Value& l) {
  return find_of(l, [&](const Value& y) { return eqv_p(x, y); });
}
// Returns the element of l, not x. Under equal_p the two can be different objects with the same
// contents.
Value find(const Value& x, const Value& l) {
  return find_of(l, [&](const Value& y) { return equal_p(x, y); });
}
Value findp(Predicate2 p, const Value& x, const Value& l) {
  return find_of(l, [&](const Value& y) { return p(x, y).truthy(); });
}
Value find_if(Predicate1 p, const Value& l) {
  return find_of(l, [&](const Value& y) { return p(y).truthy(); });
}
Value find_if_not(Predicate1 p, const Value& l) {
  return find_of(l, [&](const Value& y) { return !p(y).truthy(); });
}

// Counts go over the whole list and come back as plain integers, 0 for an empty list.
std::int64_t countq(const Value& x, const Value& l) {
  return count_of(l, [&](const Value& y) { return eq_p(x, y); });
}
std::int64_t countv(const Value& x, const Value& l) {
  return count_of(l, [&](const Value& y) { return eqv_p(x, y); });
}
std::int64_t count(const Value& x, const Value& l) {
  return count_of(l, [&](const Value& y) { return equal_p(x, y); });
}
std::int64_t countp(Predicate2 p, const Value& x, const Value& l) {
  return count_of(l, [&](const Value& y) { return p(x, y).truthy(); });
}
std::int64_t count_if(Predicate1 p, const Value& l) {
  return count_of(l, [&](const Value& y) { return p(y).truthy(); });
}
std::int64_t count_if_not(Predicate1 p, const Value& l) {
  return count_of(l, [&](const Value& y) { return !p(y).truthy(); });
}

bool subsetq_p(const Value& s, const Value& t) { return subset_by(Q{}, s, t); }
bool subsetv_p(const Value& s, const Value& t) { return subset_by(V{}, s, t); }
bool subset_p(const Value& s, const Value& t) { return subset_by(E{}, s, t); }
bool subsetp_p(Predicate2 p, const Value& s, const Value& t) { return subset_by(P{p}, s, t); }

// Being subsets of each other makes two lists equal, so order and repeats do not matter: (1 1 2)
// equals (2 1). The second walk runs only if the first succeeds.
bool set_equalq_p(const Value& s, const Value& t) { return subset_by(Q{}, s, t) && subset_by(Q{}, t, s); }
bool set_equalv_p(const Value& s, const Value& t) { return subset_by(V{}, s, t) && subset_by(V{}, t, s); }
bool set_equal_p(const Value& s, const Value& t) { return subset_by(E{}, s, t) && subset_by(E{}, t, s); }
bool set_equalp_p(Predicate2 p, const Value& s, const Value& t) {
  // The second call passes elements of t on the left, so p sees pairs in both orders. A predicate
  // that is not symmetric can make this false even if each s has a match in t.
  return subset_by(P{p}, s, t) && subset_by(P{p}, t, s);
}

Value unionq(const Value& s, const Value& t) { return union_by(Q{}, s, t); }
Value unionv(const Value& s, const Value& t) { return union_by(V{}, s, t); }
// The trailing underscore is needed because union is a C++ keyword.
Value union_(const Value& s, const Value& t) { return union_by(E{}, s, t); }
Value unionp(Predicate2 p, const Value& s, const Value& t) { return union_by(P{p}, s, t); }

Value intersectionq(const Value& s, const Value& t) { return intersection_by(Q{}, s, t); }
Value intersectionv(const Value& s, const Value& t) { return intersection_by(V{}, s, t); }
Value intersection(const Value& s, const Value& t) { return intersection_by(E{}, s, t); }
Value intersectionp(Predicate2 p, const Value& s, const Value& t) { return intersection_by(P{p}, s, t); }

Value set_differenceq(const Value& s, const Value& t) { return difference_by(Q{}, s, t); }
Value set_differencev(const Value& s, const Value& t) { return difference_by(V{}, s, t); }
Value set_difference(const Value& s, const Value& t) { return difference_by(E{}, s, t); }
Value set_differencep(Predicate2 p, const Value& s, const Value& t) { return difference_by(P{p}, s, t); }

Value remove_duplicatesq(const Value& l) { return remove_duplicates_by(Q{}, l); }
Value remove_duplicatesv(const Value& l) { return remove_duplicates_by(V{}, l); }
Value remove_duplicates(const Value& l) { return remove_duplicates_by(E{}, l); }
// p gets the later element first and the one already kept second.
Value remove_duplicatesp(Predicate2 p, const Value& l) { return remove_duplicates_by(P{p}, l); }

// "y matches x": the class's first element is compared with the new one.
Value equivalence_classesq(const Value& l) {
  return classes_by_first_value([](const Value& x, const Value& y) { return eq_p(y, x); }, l);
}
Value equivalence_classesv(const Value& l) {
  return classes_by_first_value([](const Value& x, const Value& y) { return eqv_p(y, x); }, l);
}
Value equivalence_classes(const Value& l) {
  return classes_by_first_value([](const Value& x, const Value& y) { return equal_p(y, x); }, l);
}
// Here p gets the new element first and the first element of the class second, the reverse of the
// three functions above. One comparison per class decides, so p should be transitive for the
// classes to be meaningful.
Value transitive_equivalence_classesp(Predicate2 p, const Value& l) {
  return classes_by_first_value([&](const Value& x, const Value& y) { return p(x, y).truthy(); }, l);
}
Value equivalence_classesp(Predicate2 p, const Value& l) {
  // The std::vector argument selects the typed overload of the same name, so this is not a
  // recursive call. The lambda gives that overload a bool instead of a Value.
  return classes_to_list(
      equivalence_classesp([&](const Value& a, const Value& b) { return p(a, b).truthy(); }, list_to_vector(l)));
}

Value unionvt(const Value& s, const Value& t) {
  // Everything joined with any set is still everything, so one #T is enough.
  if (s.is(Type::True) || t.is(Type::True)) return kTrue;
  return unionv(s, t);
}
// #T leaves the other argument as it is, returned without a copy. If both are #T, the result is
// #T.
Value intersectionvt(const Value& s, const Value& t) {
  if (s.is(Type::True)) return t;
  if (t.is(Type::True)) return s;
  return intersectionv(s, t);
}
Value set_differencevt(const Value& s, const Value& t) {
  // This test must come first: #T minus #T is the empty list, while the next line would answer #T.
  // With a list as t, #T stays #T, so the elements of t are not recorded as missing.
  if (t.is(Type::True)) return kNil;
  if (s.is(Type::True)) return kTrue;
  return set_differencev(s, t);
}
bool subsetvt_p(const Value& s, const Value& t) {
  // Testing t first makes #T a subset of #T. After that, #T as s is a subset of no list.
  if (t.is(Type::True)) return true;
  if (s.is(Type::True)) return false;
  return subsetq_p(s, t);
}

}  // namespace caldrakit
