// The nondeterministic search: choice points, generators, backtrackable
// assignment and the three search forms, in continuation-passing style.
//
// A generator takes a continuation `k` and calls it once per value, in its
// fixed order.  The continuation answers with a Flow:
//
//   Flow::Fail   the computation after the choice failed: the generator
//                undoes the trail to the mark it took before calling `k`
//                and tries its next alternative (returning Fail itself when
//                it has none left, with the trail as it found it);
//   Flow::Stop   a search form has what it wants: the generator returns Stop
//                at once, leaving the trail as it is.
//
// A body is a function of one continuation that delivers each of its values
// by calling it:
//
//   Value xs = ..., ys = ...;
//   Value pairs = collect_all([&](Cont<const Value&> k) {
//     return a_member_of(xs, [&](const Value& x) {
//       return a_member_of(ys, [&](const Value& y) { return k(list({x, y})); });
//     });
//   });
//
// The later choice varies fastest.  Continuations are FunctionRefs: they
// refer to a callable without owning it, so they are only ever passed down
// as arguments and never stored beyond the call that received them.  State
// that must come back on backtracking goes through the trail
// (local_vector_set, local_set and friends), never through captured locals
// changed later.  A body delivers only to the continuation of its own
// form; an inner form's body does not call an outer form's continuation.
//
// Forms:
//   collect_all      every value of the body, in the order found; every
//                    backtrackable assignment made inside is undone when it
//                    returns;
//   run_for_effects  the body once per value, for its effects; undone too;
//   first_value      the first value; the assignments made on the way to it
//                    stay in force (their undo records are dropped, so an
//                    enclosing search that later backtracks past the form
//                    does not restore them).  Without a default the result
//                    is empty when the body has no value, which the caller
//                    passes on by failing.
//
// Failing outside every form reaches top_level_fail, which panics with
// "Top-level fail".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/trail.h"
#include "core/value.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// A non-owning reference to a callable.  Two words; copying it copies the
// reference.  It must not outlive the callable it was made from.

template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, std::remove_reference_t<F>&, A...>)
  FunctionRef(F&& f) noexcept {  // NOLINT: implicit on purpose
    using Target = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<Target>) {
      target_.function = reinterpret_cast<void (*)()>(&f);
      call_ = [](Storage t, A... a) -> R {
        return reinterpret_cast<Target*>(t.function)(std::forward<A>(a)...);
      };
    } else {
      target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](Storage t, A... a) -> R { return (*static_cast<Target*>(t.object))(std::forward<A>(a)...); };
    }
  }

  R operator()(A... a) const { return call_(target_, std::forward<A>(a)...); }

 private:
  union Storage {
    void* object;
    void (*function)();
  };
  Storage target_;
  R (*call_)(Storage, A...);
};

enum class Flow : bool { Fail = false, Stop = true };

// A continuation receiving values of type T.
template <class T>
using Cont = FunctionRef<Flow(T)>;
// A continuation that receives nothing (a success without a value).
using Cont0 = FunctionRef<Flow()>;
// A body delivering values of type T to its continuation.
template <class T>
using Body = FunctionRef<Flow(Cont<const T&>)>;

// ---------------------------------------------------------------------------
// Failing.

// The bottom of the chain: with fail_p true it panics with "Top-level fail";
// with fail_p false (unwinding) it sets fail_p true and returns true.
bool top_level_fail();

// Failing from direct-style code: inside a search form it is simply
// Flow::Fail for the caller to return; outside every form it is
// top_level_fail.
Flow fail();

// Undoes every undo record and sets fail_p back to true; returns true.  Meant
// for where no form is active (the toolkit's quit); inside a form it undoes
// only what was done since the innermost form was entered.
bool unwind_trail();
// Drops every undo record without undoing it and sets fail_p true.
void unwedge_trail();

// The number of search forms now running (0 at top level).
int search_form_depth();

namespace detail {
// Entering a form: remembers the trail mark and the form's nesting.
class FormScope {
 public:
  FormScope();
  ~FormScope();
  FormScope(const FormScope&) = delete;
  FormScope& operator=(const FormScope&) = delete;
  std::size_t mark() const { return mark_; }

 private:
  std::size_t mark_;
  std::size_t outer_mark_;
};
}  // namespace detail

// Undoes the trail to `mark` when there is something to undo.
inline void backtrack_to(std::size_t mark) {
  if (trail().size() > mark) undo_trail_to(mark);
}

// ---------------------------------------------------------------------------
// Choice points.

// true, then false.
inline Flow a_boolean(Cont<bool> k) {
  std::size_t mark = trail_mark();
  if (k(true) == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  if (k(false) == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  return Flow::Fail;
}

// The two-way choice: `first`, and on backtracking `second`.  Each
// alternative calls the continuation it has captured itself.
inline Flow either(FunctionRef<Flow()> first, FunctionRef<Flow()> second) {
  std::size_t mark = trail_mark();
  if (first() == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  if (second() == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  return Flow::Fail;
}

// i, i+1, ..., j; fails at once when i > j.
inline Flow an_integer_between(std::int64_t i, std::int64_t j, Cont<std::int64_t> k) {
  std::size_t mark = trail_mark();
  for (; i <= j; ++i) {
    if (k(i) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
  return Flow::Fail;
}
// i, i+1, i+2, ...; never exhausted.
Flow an_integer_above(std::int64_t i, Cont<std::int64_t> k);
// i, i-1, i-2, ...; never exhausted.
Flow an_integer_below(std::int64_t i, Cont<std::int64_t> k);
// 0, 1, -1, 2, -2, ...; never exhausted.
Flow an_integer(Cont<std::int64_t> k);

// Over values: the bounds must be integers (the run-time error of the value
// layer otherwise); the values delivered are integers.
Flow an_integer_between(const Value& i, const Value& j, Cont<const Value&> k);

// The elements of a list or vector, in order.  A vector's element is read
// when its index is chosen.
Flow a_member_of(const Value& list_or_vector, Cont<const Value&> k);

// Over typed sequences the continuation sees the element in place, so the
// sequence must not grow or shrink while its members are tried.
template <class T>
Flow a_member_of(std::span<const T> v, std::type_identity_t<Cont<const T&>> k) {
  std::size_t mark = trail_mark();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (k(v[i]) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
  return Flow::Fail;
}
template <class T>
Flow a_member_of(const std::vector<T>& v, std::type_identity_t<Cont<const T&>> k) {
  return a_member_of(std::span<const T>(v), k);
}

// Over lists of values.  Each delivers new lists; none changes its argument.
//   a_subset_of        the 2^n sublists (order kept); the choice for the first
//                      element varies fastest: (1 2 3) (2 3) (1 3) (3) (1 2) ...
//   a_split_of         the lists (prefix suffix), prefixes of length 0 to n
//   a_permutation_of   the n! permutations: the first element moves from the
//                      front to the back of each permutation of the rest
//   a_partition_of     the partitions into blocks, as lists of blocks
//   a_partition_of_size  the partitions into exactly k blocks in which the
//                      last k elements lie in different blocks
Flow a_subset_of(const Value& l, Cont<const Value&> k);
Flow a_split_of(const Value& l, Cont<const Value&> k);
Flow a_permutation_of(const Value& l, Cont<const Value&> k);
Flow a_partition_of(const Value& l, Cont<const Value&> k);
Flow a_partition_of_size(std::int64_t size, const Value& l, Cont<const Value&> k);

// The same over std::vector, in the same orders.
template <class T>
using Split = std::pair<std::vector<T>, std::vector<T>>;
template <class T>
using Partition = std::vector<std::vector<T>>;

namespace detail {
template <class T>
Flow subset_from(const std::vector<T>& l, std::size_t i, Cont<const std::vector<T>&> k) {
  if (i == l.size()) return k(std::vector<T>());
  return subset_from<T>(l, i + 1, [&](const std::vector<T>& y) {
    std::size_t mark = trail_mark();
    std::vector<T> with;
    with.reserve(y.size() + 1);
    with.push_back(l[i]);
    with.insert(with.end(), y.begin(), y.end());
    if (k(with) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    if (k(y) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    return Flow::Fail;
  });
}

template <class T>
Flow permutation_from(const std::vector<T>& l, std::size_t i, Cont<const std::vector<T>&> k) {
  if (i == l.size()) return k(std::vector<T>());
  return permutation_from<T>(l, i + 1, [&](const std::vector<T>& p) {
    std::size_t mark = trail_mark();
    for (std::size_t at = 0; at <= p.size(); ++at) {
      std::vector<T> q;
      q.reserve(p.size() + 1);
      q.insert(q.end(), p.begin(), p.begin() + at);
      q.push_back(l[i]);
      q.insert(q.end(), p.begin() + at, p.end());
      if (k(q) == Flow::Stop) return Flow::Stop;
      backtrack_to(mark);
    }
    return Flow::Fail;
  });
}

// The partition y with l[i] put in front of its block `b` (every other block
// in its order).
template <class T>
Partition<T> join_block(const T& x, const Partition<T>& y, std::size_t b) {
  Partition<T> r;
  r.reserve(y.size());
  std::vector<T> first;
  first.reserve(y[b].size() + 1);
  first.push_back(x);
  first.insert(first.end(), y[b].begin(), y[b].end());
  r.push_back(std::move(first));
  for (std::size_t c = 0; c < y.size(); ++c)
    if (c != b) r.push_back(y[c]);
  return r;
}

template <class T>
Flow partition_from(const std::vector<T>& l, std::size_t i, Cont<const Partition<T>&> k) {
  if (i == l.size()) return k(Partition<T>());
  return partition_from<T>(l, i + 1, [&](const Partition<T>& y) {
    std::size_t mark = trail_mark();
    Partition<T> alone;
    alone.reserve(y.size() + 1);
    alone.push_back(std::vector<T>{l[i]});
    alone.insert(alone.end(), y.begin(), y.end());
    if (k(alone) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    for (std::size_t b = 0; b < y.size(); ++b) {
      if (k(join_block(l[i], y, b)) == Flow::Stop) return Flow::Stop;
      backtrack_to(mark);
    }
    return Flow::Fail;
  });
}

template <class T>
Flow partition_of_size_from(const std::vector<T>& l, std::size_t i, std::size_t size,
                            Cont<const Partition<T>&> k) {
  if (l.size() - i == size) {
    Partition<T> singles;
    singles.reserve(size);
    for (std::size_t j = i; j < l.size(); ++j) singles.push_back(std::vector<T>{l[j]});
    return k(singles);
  }
  return partition_of_size_from<T>(l, i + 1, size, [&](const Partition<T>& y) {
    std::size_t mark = trail_mark();
    for (std::size_t b = 0; b < y.size(); ++b) {
      if (k(join_block(l[i], y, b)) == Flow::Stop) return Flow::Stop;
      backtrack_to(mark);
    }
    return Flow::Fail;
  });
}

[[noreturn]] void partition_size_out_of_range(std::int64_t size);
}  // namespace detail

template <class T>
Flow a_subset_of(const std::vector<T>& l, std::type_identity_t<Cont<const std::vector<T>&>> k) {
  return detail::subset_from<T>(l, 0, k);
}

template <class T>
Flow a_split_of(const std::vector<T>& l, std::type_identity_t<Cont<const Split<T>&>> k) {
  std::size_t mark = trail_mark();
  for (std::size_t at = 0;; ++at) {
    Split<T> s(std::vector<T>(l.begin(), l.begin() + at), std::vector<T>(l.begin() + at, l.end()));
    if (at == l.size()) return k(s);
    if (k(s) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
}

template <class T>
Flow a_permutation_of(const std::vector<T>& l, std::type_identity_t<Cont<const std::vector<T>&>> k) {
  return detail::permutation_from<T>(l, 0, k);
}

template <class T>
Flow a_partition_of(const std::vector<T>& l, std::type_identity_t<Cont<const Partition<T>&>> k) {
  return detail::partition_from<T>(l, 0, k);
}

template <class T>
Flow a_partition_of_size(std::int64_t size, const std::vector<T>& l,
                         std::type_identity_t<Cont<const Partition<T>&>> k) {
  if (size < 0) detail::partition_size_out_of_range(size);
  if (l.size() < std::size_t(size)) return Flow::Fail;
  return detail::partition_of_size_from<T>(l, 0, std::size_t(size), k);
}

// ---------------------------------------------------------------------------
// Backtrackable assignment of a typed location: the old value comes back
// when the search fails back past the assignment.
template <class T>
void local_set(T& location, T value) {
  T* where = std::addressof(location);
  push_native_undo([where, old = std::move(location)]() mutable { *where = std::move(old); });
  *where = std::move(value);
}

// ---------------------------------------------------------------------------
// Search forms.

template <class T>
std::vector<T> collect_all(std::type_identity_t<Body<T>> body) {
  std::vector<T> values;
  detail::FormScope scope;
  body([&](const T& x) {
    values.push_back(x);
    return Flow::Fail;
  });
  backtrack_to(scope.mark());
  return values;
}
// Over values: the values as a list, in the order found.
Value collect_all(Body<Value> body);

// Runs the body to exhaustion for its effects: the body calls its
// continuation once per success.
void run_for_effects(FunctionRef<Flow(Cont0)> body);
// The same for a body that delivers values; the values are ignored.
template <class T>
void run_for_effects(std::type_identity_t<Body<T>> body) {
  run_for_effects([&](Cont0 k) { return body([&](const T&) { return k(); }); });
}

template <class T>
std::optional<T> first_value(std::type_identity_t<Body<T>> body) {
  std::optional<T> result;
  {
    detail::FormScope scope;
    body([&](const T& x) {
      result.emplace(x);
      return Flow::Stop;
    });
    if (result) drop_trail_to(scope.mark());
    else backtrack_to(scope.mark());
  }
  if (!result && search_form_depth() == 0) top_level_fail();
  return result;
}
template <class T>
T first_value(std::type_identity_t<Body<T>> body, T default_value) {
  std::optional<T> result;
  detail::FormScope scope;
  body([&](const T& x) {
    result.emplace(x);
    return Flow::Stop;
  });
  if (result) {
    drop_trail_to(scope.mark());
    return std::move(*result);
  }
  backtrack_to(scope.mark());
  return default_value;
}

}  // namespace caldrakit
