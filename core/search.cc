/*
 * Runs nondeterministic search by nested calls: a generator calls its continuation for an
 * alternative, goes on to the next on Fail and unwinds at once on Stop. The trail is rolled back
 * to an earlier mark before another alternative runs. The subset, permutation and partition
 * generators recurse to the end of the list first and extend each partial result inside
 * continuations. Running forms share form_depth and form_mark, so their scopes must end in reverse
 * order.
 */
#include "core/search.h"

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace {
int form_depth = 0;
std::size_t form_mark = 0;  // the trail mark of the innermost form
}  // namespace

int search_form_depth() { return form_depth; }

namespace detail {
// outer_mark_ must read form_mark before the body overwrites it; nested scopes thus form a stack
// of marks. The destructor leaves the trail alone, so a form undoes or drops its records itself.
FormScope::FormScope() : mark_(trail_mark()), outer_mark_(form_mark) {
  ++form_depth;
  form_mark = mark_;
}
FormScope::~FormScope() {
  --form_depth;
  form_mark = outer_mark_;
}
}  // namespace detail

bool top_level_fail() {
  if (fail_p) panic("Top-level fail");
  fail_p = true;
  return true;
}

Flow fail() {
  if (form_depth == 0) top_level_fail();
  return Flow::Fail;
}

bool unwind_trail() {
  if (form_depth > 0) {
    backtrack_to(form_mark);
    return true;
  }
  // Clearing the flag first makes the final call set it again and return true instead of
  // panicking.
  fail_p = false;
  undo_trail_to(0);
  return top_level_fail();
}

void unwedge_trail() {
  fail_p = true;
  drop_trail_to(0);
}

Flow an_integer_above(std::int64_t i, Cont<std::int64_t> k) {
  std::size_t mark = trail_mark();
  for (;; ++i) {
    if (k(i) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
}

Flow an_integer_below(std::int64_t i, Cont<std::int64_t> k) {
  std::size_t mark = trail_mark();
  for (;; --i) {
    if (k(i) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
}

Flow an_integer(Cont<std::int64_t> k) {
  std::size_t mark = trail_mark();
  if (k(0) == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  return an_integer_above(1, [&](std::int64_t n) {
    if (k(n) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    // No undo is needed here: an_integer_above rolls back after this continuation fails.
    return k(-n);
  });
}

Flow an_integer_between(const Value& i, const Value& j, Cont<const Value&> k) {
  std::int64_t lo = integer_value(i), hi = integer_value(j);
  return an_integer_between(lo, hi, [&](std::int64_t n) { return k(Value::fixnum(n)); });
}

Flow a_member_of(const Value& l, Cont<const Value&> k) {
  std::size_t mark = trail_mark();
  if (vector_p(l)) {
    for (std::size_t i = 0; i < vector_length(l); ++i) {
      Value x = vector_ref(l, std::int64_t(i));
      if (k(x) == Flow::Stop) return Flow::Stop;
      backtrack_to(mark);
    }
    return Flow::Fail;
  }
  // Hold each pair while its element is tried, so that a body that changes
  // the list cannot free the part being walked.
  for (Value p = l; !null_p(p); p = cdr(p)) {
    Value x = car(p);
    if (k(x) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
  return Flow::Fail;
}

namespace {
// l without the elements identical to x, in l's order.
Value remove_identical(const Value& x, const Value& l) {
  std::vector<Value> kept;
  for (Value p = l; !null_p(p); p = cdr(p))
    if (!(car(p) == x)) kept.push_back(car(p));
  return list_from(kept);
}

// Copies a and shares b as the tail, so lists already delivered stay intact.
Value append2(const Value& a, const Value& b) {
  std::vector<Value> front = list_to_vector(a);
  Value r = b;
  for (auto it = front.rbegin(); it != front.rend(); ++it) r = cons(*it, r);
  return r;
}
}  // namespace

Flow a_subset_of(const Value& l, Cont<const Value&> k) {
  if (null_p(l)) return k(kNil);
  Value x = car(l);
  // y is a subset of the tail. For (1 2) the tail gives (2), then (), so the results are (1 2),
  // (2), (1), ().
  return a_subset_of(cdr(l), [&](const Value& y) {
    std::size_t mark = trail_mark();
    if (k(cons(x, y)) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    if (k(y) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    return Flow::Fail;
  });
}

Flow a_split_of(const Value& l, Cont<const Value&> k) {
  std::size_t mark = trail_mark();
  Value prefix = kNil, suffix = l;
  while (true) {
    if (null_p(suffix)) return k(list({prefix, suffix}));
    if (k(list({prefix, suffix})) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
    prefix = append2(prefix, list({car(suffix)}));
    suffix = cdr(suffix);
  }
}

Flow a_permutation_of(const Value& l, Cont<const Value&> k) {
  if (null_p(l)) return k(kNil);
  Value x = car(l);
  return a_permutation_of(cdr(l), [&](const Value& p) {
    // x goes between the halves of each split of p: x = 1 and p = (2 3) give (1 2 3), (2 1 3), (2
    // 3 1).
    return a_split_of(p, [&](const Value& s) { return k(append2(car(s), cons(x, car(cdr(s))))); });
  });
}

Flow a_partition_of(const Value& l, Cont<const Value&> k) {
  if (null_p(l)) return k(kNil);
  Value x = car(l);
  return a_partition_of(cdr(l), [&](const Value& y) {
    return either([&] { return k(cons(list({x}), y)); },
                  [&] {
                    return a_member_of(y, [&](const Value& z) {
                      // Removal goes by identity, so another block with equal contents survives:
                      // joining 1 to the first block of ((2) (2)) gives ((1 2) (2)).
                      return k(cons(cons(x, z), remove_identical(z, y)));
                    });
                  });
  });
}

namespace {
// n is the length of l. The last size elements start one block each and earlier ones only join a
// block, so the count stays at size: size 2 with (1 2 3) gives ((1 2) (3)), then ((1 3) (2)).
Flow partition_of_size(std::int64_t size, const Value& l, std::int64_t n, Cont<const Value&> k) {
  if (n == size) {
    std::vector<Value> singles;
    for (Value p = l; !null_p(p); p = cdr(p)) singles.push_back(list({car(p)}));
    return k(list_from(singles));
  }
  const Value& rest = cdr(l);
  Value x = car(l);
  return partition_of_size(size, rest, n - 1, [&](const Value& y) {
    return a_member_of(y, [&](const Value& z) {
      return k(cons(cons(x, z), remove_identical(z, y)));
    });
  });
}
}  // namespace

Flow a_partition_of_size(std::int64_t size, const Value& l, Cont<const Value&> k) {
  std::int64_t n = std::int64_t(length(l));
  if (n < size) return Flow::Fail;
  return partition_of_size(size, l, n, k);
}

namespace detail {
void partition_size_out_of_range(std::int64_t size) {
  runtime_error("A-PARTITION-OF-SIZE", "Argument is out of range: ~s", Value(static_cast<long long>(size)));
}
}  // namespace detail

Value collect_all(Body<Value> body) {
  std::vector<Value> values;
  detail::FormScope scope;
  body([&](const Value& x) {
    values.push_back(x);
    return Flow::Fail;
  });
  // Assignments the body made outside any choice point have no generator to undo them, so the form
  // does it.
  backtrack_to(scope.mark());
  return list_from(values);
}

void run_for_effects(FunctionRef<Flow(Cont0)> body) {
  detail::FormScope scope;
  body([] { return Flow::Fail; });
  backtrack_to(scope.mark());
}

}  // namespace caldrakit
