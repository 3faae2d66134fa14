// Walking, folding, testing and building lists, vectors and integer ranges.
//
// The order in which each operation calls its procedure is fixed and so is
// what it returns at the edges; callers rely on both.  Where an operation
// takes a procedure, the procedure comes first; folds take the initial value
// last.  Procedures are passed as FunctionRefs: any callable will do, and it
// is only called during the operation.
//
// Over values, the predicates answer with a value (#F and () are false,
// anything else true).  The quantifiers take one or two lists (vectors): the
// first alone decides how many positions there are, and a shorter second one
// is the run-time error of the list (vector) operation that runs off it.
//
// Typed versions over std::vector, with the same orders, are overloads of the
// same names; those over counts (sum, product, reduce_n, map_n, some_n,
// every_n, one_n) take a callable that does not return a Value.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/num.h"
#include "core/search.h"  // FunctionRef
#include "core/value.h"

namespace caldrakit {

using Procedure1 = FunctionRef<Value(const Value&)>;
using Procedure2 = FunctionRef<Value(const Value&, const Value&)>;
using IndexProcedure = FunctionRef<Value(std::int64_t)>;

// Access and copying.
Value list_set(const Value& l, std::int64_t i, Value x);  // in place; returns x
Value list_remove(const Value& l, std::int64_t i);         // shares the part after i
Value but_last(const Value& l);
Value sublist(const Value& l, std::int64_t start, std::int64_t end);
Value subvector(const Value& v, std::int64_t start, std::int64_t end);

// Folds: f(accumulator, element) and f(accumulator, k).
Value reduce(Procedure2 f, const Value& l, const Value& initial);
Value reduce_vector(Procedure2 f, const Value& v, const Value& initial);
Value reduce_n(FunctionRef<Value(const Value&, std::int64_t)> f, std::int64_t n, const Value& initial);
// f(n-1) + ... + f(0), added in that order to the integer 0.
Value sum(IndexProcedure f, std::int64_t n);
// f(n-1) * ... * f(0), multiplied in that order into the integer 1.
Value product(IndexProcedure f, std::int64_t n);
Value factorial(std::int64_t n);
// The product of (n-k+1+j)/(j+1) for j = k-1 down to 0: floating-point from
// the first quotient that is not whole.
Value choose(const Value& n, const Value& k);

// Quantifiers.  some: the first true value of p itself, else #F.  every: #T
// when p holds everywhere, else #F.  one: #T when p holds at exactly one
// position (stopping at the second).
Value some(Procedure1 p, const Value& l);
Value some(Procedure2 p, const Value& l, const Value& m);
Value some_n(IndexProcedure p, std::int64_t n);
Value some_vector(Procedure1 p, const Value& v);
Value some_vector(Procedure2 p, const Value& v, const Value& w);
Value every(Procedure1 p, const Value& l);
Value every(Procedure2 p, const Value& l, const Value& m);
Value every_n(IndexProcedure p, std::int64_t n);
Value every_vector(Procedure1 p, const Value& v);
Value every_vector(Procedure2 p, const Value& v, const Value& w);
Value one(Procedure1 p, const Value& l);
Value one(Procedure2 p, const Value& l, const Value& m);
Value one_n(IndexProcedure p, std::int64_t n);
Value one_vector(Procedure1 p, const Value& v);
Value one_vector(Procedure2 p, const Value& v, const Value& w);

// Iteration and building.
void for_each_indexed(FunctionRef<void(const Value&, std::int64_t)> f, const Value& l);
void for_each_n(FunctionRef<void(std::int64_t)> f, std::int64_t n);
void for_each_from_a_up_to_b(FunctionRef<void(std::int64_t)> f, std::int64_t a, std::int64_t b);
void for_each_n_decreasing(FunctionRef<void(std::int64_t)> f, std::int64_t n);
void for_each_vector(FunctionRef<void(const Value&)> f, const Value& v);
void for_each_vector(FunctionRef<void(const Value&, const Value&)> f, const Value& v, const Value& w);
Value map_indexed(FunctionRef<Value(const Value&, std::int64_t)> f, const Value& l);
Value map_n(IndexProcedure f, std::int64_t n);
Value map_vector(Procedure1 f, const Value& v);
Value map_vector(Procedure2 f, const Value& v, const Value& w);
Value map_n_vector(IndexProcedure f, std::int64_t n);
Value enumerate(std::int64_t n);
Value enumerate_vector(std::int64_t n);

// Searching with a predicate, called p(x, element).
Value memp(Procedure2 p, const Value& x, const Value& l);  // the tail, or #F
Value assp(Procedure2 p, const Value& x, const Value& alist);  // the pair, or #F
bool pairwise_p(Procedure2 p, const Value& l);

// ---------------------------------------------------------------------------
// Typed versions.

namespace detail {
template <class F, class... A>
concept NotValueResult = !std::is_same_v<std::remove_cvref_t<std::invoke_result_t<F&, A...>>, Value>;
}

// One element: that element; empty: the initial value; otherwise a left fold
// from the first element.
template <class T, class F>
T reduce(F f, const std::vector<T>& v, T initial) {
  if (v.empty()) return initial;
  T acc = v[0];
  for (std::size_t k = 1; k < v.size(); ++k) acc = f(acc, v[k]);
  return acc;
}

template <class A, class F>
  requires detail::NotValueResult<F, const A&, std::int64_t>
A reduce_n(F f, std::int64_t n, A initial) {
  A acc = std::move(initial);
  for (std::int64_t k = 0; k < n; ++k) acc = f(acc, k);
  return acc;
}

// The exactness rules of Num: an exact 0 plus exact terms stays exact.
template <class F>
  requires detail::NotValueResult<F, std::int64_t>
Num sum(F f, std::int64_t n) {
  Num acc(0);
  for (std::int64_t k = n - 1; k >= 0; --k) acc = acc + Num(f(k));
  return acc;
}

template <class F>
  requires detail::NotValueResult<F, std::int64_t>
Num product(F f, std::int64_t n) {
  Num acc(1);
  for (std::int64_t k = n - 1; k >= 0; --k) acc = acc * Num(f(k));
  return acc;
}

template <class T, class P>
bool some(P p, const std::vector<T>& v) {
  for (const T& x : v)
    if (p(x)) return true;
  return false;
}
template <class T, class P>
bool every(P p, const std::vector<T>& v) {
  for (const T& x : v)
    if (!p(x)) return false;
  return true;
}
template <class T, class P>
bool one(P p, const std::vector<T>& v) {
  bool seen = false;
  for (const T& x : v)
    if (p(x)) {
      if (seen) return false;
      seen = true;
    }
  return seen;
}

template <class P>
  requires detail::NotValueResult<P, std::int64_t>
bool some_n(P p, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k)
    if (p(k)) return true;
  return false;
}
template <class P>
  requires detail::NotValueResult<P, std::int64_t>
bool every_n(P p, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k)
    if (!p(k)) return false;
  return true;
}
template <class P>
  requires detail::NotValueResult<P, std::int64_t>
bool one_n(P p, std::int64_t n) {
  bool seen = false;
  for (std::int64_t k = 0; k < n; ++k)
    if (p(k)) {
      if (seen) return false;
      seen = true;
    }
  return seen;
}

template <class F>
  requires detail::NotValueResult<F, std::int64_t>
auto map_n(F f, std::int64_t n) {
  std::vector<std::remove_cvref_t<std::invoke_result_t<F&, std::int64_t>>> out;
  if (n > 0) out.reserve(std::size_t(n));
  for (std::int64_t k = 0; k < n; ++k) out.push_back(f(k));
  return out;
}

template <class T, class F>
auto map_vector(F f, const std::vector<T>& v) {
  std::vector<std::remove_cvref_t<std::invoke_result_t<F&, const T&>>> out;
  out.reserve(v.size());
  for (const T& x : v) out.push_back(f(x));
  return out;
}

}  // namespace caldrakit
