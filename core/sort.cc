/*
 * Orders linked lists of Values by caller-supplied tests. Sorting splits a list by alternate
 * positions, sorts the halves recursively and merges them; the merge's choice on equal keys
 * decides all ties. The least-element scan and the topological order call the test on elements
 * directly, without keys. Input lists are left unchanged, though results may share their cells.
 */
#include "core/sort.h"

#include "core/error.h"

namespace caldrakit {

namespace detail {
void minp_of_nothing() { fuck_up(); }
void topological_cycle() { fuck_up(); }
}  // namespace detail

bool sorted_p(const Value& sequence, const Value& less) {
  if (null_p(sequence)) return true;
  if (vector_p(sequence) && vector_length(sequence) <= 1) return true;
  std::vector<Value> v;
  if (vector_p(sequence)) {
    v = vector_elements(sequence);
  } else {
    for (Value l = sequence; !null_p(l); l = cdr(l)) v.push_back(car(l));
  }
  // The later element is passed first, so equal neighbours pass under less-than but fail under
  // less-or-equal: (1 1) is then not sorted.
  for (std::size_t i = 1; i < v.size(); ++i)
    if (call(less, {v[i], v[i - 1]}).truthy()) return false;
  return true;
}

Value every_other(const Value& l) {
  if (null_p(l) || null_p(cdr(l))) return l;
  std::vector<Value> kept;
  bool take = true;
  for (Value a = l; !null_p(a); a = cdr(a), take = !take)
    if (take) kept.push_back(car(a));
  return list_from(kept);
}

Value merge(const Value& s, const Value& t, FunctionRef<Value(const Value&, const Value&)> p,
            FunctionRef<Value(const Value&)> k) {
  std::vector<Value> front;
  Value a = s, b = t;
  while (!null_p(a) && !null_p(b)) {
    Value ka = k(car(a));
    Value kb = k(car(b));
    // When p is false the element of t is taken, which puts equal keys from t first under a strict
    // test.
    if (p(ka, kb).truthy()) {
      front.push_back(car(a));
      a = cdr(a);
    } else {
      front.push_back(car(b));
      b = cdr(b);
    }
  }
  Value r = null_p(a) ? b : a;
  // Consing from the back keeps front in order ahead of the shared tail.
  for (auto it = front.rbegin(); it != front.rend(); ++it) r = cons(*it, r);
  return r;
}

Value sort(const Value& l, FunctionRef<Value(const Value&, const Value&)> p, FunctionRef<Value(const Value&)> k) {
  if (null_p(l) || null_p(cdr(l))) return l;
  // Both halves are shorter than l once it has two elements, so the recursion ends. (3 1 2) splits
  // into (3 2) and (1), which merge as (2 3) and (1) into (1 2 3).
  Value even = sort(every_other(l), p, k);
  Value odd = sort(every_other(cdr(l)), p, k);
  return merge(even, odd, p, k);
}

Value minp(FunctionRef<Value(const Value&, const Value&)> p, const Value& l) {
  if (null_p(l)) fuck_up();
  Value m = car(l);
  for (Value a = cdr(l); !null_p(a); a = cdr(a))
    if (!p(m, car(a)).truthy()) m = car(a);
  return m;
}

Value topological_sort(FunctionRef<Value(const Value&, const Value&)> p, const Value& l) {
  std::vector<Value> remaining = list_to_vector(l), result;
  while (!remaining.empty()) {
    const Value* next = nullptr;
    for (const Value& x : remaining) {
      bool free = true;
      // Only remaining elements can block x, so placing an element frees those that waited for it.
      for (const Value& y : remaining)
        if (!(y == x) && p(y, x).truthy()) {
          free = false;
          break;
        }
      if (free) {
        next = &x;
        break;
      }
    }
    if (!next) fuck_up();
    // Copied because next points into remaining, which is emptied and replaced below.
    Value x = *next;
    std::vector<Value> rest;
    for (Value& y : remaining)
      if (!(y == x)) rest.push_back(std::move(y));
    remaining = std::move(rest);
    result.push_back(std::move(x));
  }
  return list_from(result);
}

}  // namespace caldrakit
