/*
 * Runs folds, quantifiers, iteration, mapping and searches over run-time lists, vectors and the
 * integers below a count, in plain loops that call the given procedure at most once per position.
 * A list walk ends at the empty list, and running off a short or malformed list is left to car and
 * cdr. With two sequences the first drives the loop and the second is read in step. Functions that
 * build a list front to back collect the values in a std::vector first, because a list grows at
 * its front. No state is kept between calls.
 */
#include "core/sequences.h"

#include "core/error.h"

namespace caldrakit {

namespace {
// Reports the offending index under the run-time name op and does not return, so callers can go on
// as if the index were valid.
[[noreturn]] void out_of_range(const char* op, std::int64_t i) {
  runtime_error(op, "Argument is out of range: ~s", Value(static_cast<long long>(i)));
}

// The list made of the values in `v`, in order, in front of `tail`.
Value list_onto(const std::vector<Value>& v, Value tail) {
  // Consing from the last value to the first keeps the order: a, b in front of (c) gives (b c),
  // then (a b c). The tail is shared, not copied.
  for (auto it = v.rbegin(); it != v.rend(); ++it) tail = cons(*it, std::move(tail));
  return tail;
}
}  // namespace

// ---------------------------------------------------------------------------
// Access and copying.

Value list_set(const Value& l, std::int64_t i, Value x) {
  // Without this test a negative index would skip the loop and overwrite the first element. An
  // index past the end is left to cdr and set_car.
  if (i < 0) out_of_range("LIST-SET!", i);
  Value p = l;
  for (std::int64_t k = 0; k < i; ++k) p = cdr(p);
  set_car(p, x);
  return x;
}

// Copies the i pairs in front of the removed one and leaves l unchanged. For (a b c d) and i = 2,
// before holds a and b, p is (c d), and the result is (a b d) with (d) shared.
Value list_remove(const Value& l, std::int64_t i) {
  if (i < 0) out_of_range("LIST-REMOVE", i);
  std::vector<Value> before;
  Value p = l;
  for (std::int64_t k = 0; k < i; ++k) {
    before.push_back(car(p));
    p = cdr(p);
  }
  return list_onto(before, cdr(p));
}

Value but_last(const Value& l) {
  if (!pair_p(l)) runtime_error("BUT-LAST", "Argument is not a non-empty LIST: ~s", l);
  std::vector<Value> kept;
  Value p = l;
  // Looking one pair ahead stops the loop at the last pair, whose element is not kept. A list of
  // one element therefore gives the empty list.
  while (pair_p(cdr(p))) {
    kept.push_back(car(p));
    p = cdr(p);
  }
  return list_from(kept);
}

// Copies the elements from start up to but not including end: (a b c d) with 1 and 3 gives (b c).
// Equal bounds give the empty list. An end past the length is not tested here but met by car
// during the walk.
Value sublist(const Value& l, std::int64_t start, std::int64_t end) {
  if (start < 0) out_of_range("SUBLIST", start);
  if (end < start) out_of_range("SUBLIST", end);
  Value p = l;
  for (std::int64_t k = 0; k < start; ++k) p = cdr(p);
  std::vector<Value> kept;
  for (std::int64_t k = start; k < end; ++k) {
    kept.push_back(car(p));
    p = cdr(p);
  }
  return list_from(kept);
}

Value subvector(const Value& v, std::int64_t start, std::int64_t end) {
  std::size_t n = vector_length(v);
  // start may equal the length; end must then equal it too, and the result is an empty vector.
  if (start < 0 || std::size_t(start) > n) out_of_range("SUBVECTOR", start);
  if (end < start || std::size_t(end) > n) out_of_range("SUBVECTOR", end);
  const auto& e = vector_elements(v);
  return make_vector(std::vector<Value>(e.begin() + start, e.begin() + end));
}

// ---------------------------------------------------------------------------
// Folds.

Value reduce(Procedure2 f, const Value& l, const Value& initial) {
  // The initial value serves only the empty list and is not folded in: adding over (1 2 3) with
  // initial 10 gives 6, not 16. A single element is returned without calling f.
  if (null_p(l)) return initial;
  Value acc = car(l);
  for (Value p = cdr(l); !null_p(p); p = cdr(p)) acc = f(acc, car(p));
  return acc;
}

Value reduce_vector(Procedure2 f, const Value& v, const Value& initial) {
  std::size_t n = vector_length(v);
  // Same rule as reduce: initial is the answer for an empty vector and otherwise unused. The test
  // also guards the read of element 0.
  if (n == 0) return initial;
  Value acc = vector_ref(v, 0);
  for (std::size_t k = 1; k < vector_length(v); ++k) acc = f(acc, vector_ref(v, std::int64_t(k)));
  return acc;
}

// Unlike reduce, this starts from initial every time, so f is called n times. A count of zero or
// less returns initial.
Value reduce_n(FunctionRef<Value(const Value&, std::int64_t)> f, std::int64_t n, const Value& initial) {
  Value acc = initial;
  for (std::int64_t k = 0; k < n; ++k) acc = f(acc, k);
  return acc;
}

Value sum(IndexProcedure f, std::int64_t n) {
  Value acc = Value::fixnum(0);
  // Counting down to 0 needs the signed index: an unsigned k would never fail k >= 0.
  for (std::int64_t k = n - 1; k >= 0; --k) acc = add(acc, f(k));
  return acc;
}

Value product(IndexProcedure f, std::int64_t n) {
  Value acc = Value::fixnum(1);
  for (std::int64_t k = n - 1; k >= 0; --k) acc = mul(acc, f(k));
  return acc;
}

// The factors are k + 1, so n = 4 multiplies 4, 3, 2 and 1 into 24. With n of zero or less the
// product is empty and the answer is 1.
Value factorial(std::int64_t n) {
  return product([](std::int64_t k) { return make_integer(k + 1); }, n);
}

// Only k becomes a plain integer, as the count of factors. For n = 4 and k = 2, base is 3 and the
// factors are 4/2 and 3/1, giving 6. For n = 5 and k = 2, base is 4 and the first factor 5/2 is
// not whole, so the 10 comes out in floating point.
Value choose(const Value& n, const Value& k) {
  std::int64_t kk = integer_value(k);
  Value base = add(sub(n, k), Value::fixnum(1));  // n - k + 1
  return product([&](std::int64_t j) { return div(add(base, make_integer(j)), make_integer(j + 1)); }, kk);
}

// ---------------------------------------------------------------------------
// Quantifiers.

Value some(Procedure1 p, const Value& l) {
  for (Value a = l; !null_p(a); a = cdr(a)) {
    // The answer is kept so that p is called once and its own value can be returned.
    Value r = p(car(a));
    if (r.truthy()) return r;
  }
  return kFalse;
}
// b moves in step with a but is not tested for its end. A longer m is ignored past the length of
// l; a shorter one fails in car or cdr only if no earlier answer was true.
Value some(Procedure2 p, const Value& l, const Value& m) {
  Value b = m;
  for (Value a = l; !null_p(a); a = cdr(a), b = cdr(b)) {
    Value r = p(car(a), car(b));
    if (r.truthy()) return r;
  }
  return kFalse;
}
Value some_n(IndexProcedure p, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k) {
    Value r = p(k);
    if (r.truthy()) return r;
  }
  return kFalse;
}
Value some_vector(Procedure1 p, const Value& v) {
  for (std::size_t k = 0; k < vector_length(v); ++k) {
    Value r = p(vector_ref(v, std::int64_t(k)));
    if (r.truthy()) return r;
  }
  return kFalse;
}
Value some_vector(Procedure2 p, const Value& v, const Value& w) {
  for (std::size_t k = 0; k < vector_length(v); ++k) {
    Value r = p(vector_ref(v, std::int64_t(k)), vector_ref(w, std::int64_t(k)));
    if (r.truthy()) return r;
  }
  return kFalse;
}

// Stops at the first false answer. An empty list gives #T.
Value every(Procedure1 p, const Value& l) {
  for (Value a = l; !null_p(a); a = cdr(a))
    if (!p(car(a)).truthy()) return kFalse;
  return kTrue;
}
// A false answer ends the walk before a shorter m can run out.
Value every(Procedure2 p, const Value& l, const Value& m) {
  Value b = m;
  for (Value a = l; !null_p(a); a = cdr(a), b = cdr(b))
    if (!p(car(a), car(b)).truthy()) return kFalse;
  return kTrue;
}
Value every_n(IndexProcedure p, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k)
    if (!p(k).truthy()) return kFalse;
  return kTrue;
}
Value every_vector(Procedure1 p, const Value& v) {
  for (std::size_t k = 0; k < vector_length(v); ++k)
    if (!p(vector_ref(v, std::int64_t(k))).truthy()) return kFalse;
  return kTrue;
}
Value every_vector(Procedure2 p, const Value& v, const Value& w) {
  for (std::size_t k = 0; k < vector_length(v); ++k)
    if (!p(vector_ref(v, std::int64_t(k)), vector_ref(w, std::int64_t(k))).truthy()) return kFalse;
  return kTrue;
}

namespace {
// Counts true answers, stopping at the second.
class OneCounter {
 public:
  // false once the answer is known (a second true answer).
  bool add(const Value& r) {
    if (r.truthy()) ++seen_;
    // Callers leave their loop on false, so p is not called again once two answers were true.
    return seen_ < 2;
  }
  // No true answer and two of them both give #F.
  Value result() const { return Value::boolean(seen_ == 1); }

 private:
  int seen_ = 0;
};
}  // namespace

// With the answers true, false, true the counter goes 1, 1, 2; the third add returns false, the
// loop breaks and the result is #F.
Value one(Procedure1 p, const Value& l) {
  OneCounter c;
  for (Value a = l; !null_p(a); a = cdr(a))
    if (!c.add(p(car(a)))) break;
  return c.result();
}
Value one(Procedure2 p, const Value& l, const Value& m) {
  OneCounter c;
  Value b = m;
  for (Value a = l; !null_p(a); a = cdr(a), b = cdr(b))
    if (!c.add(p(car(a), car(b)))) break;
  return c.result();
}
Value one_n(IndexProcedure p, std::int64_t n) {
  OneCounter c;
  for (std::int64_t k = 0; k < n; ++k)
    if (!c.add(p(k))) break;
  return c.result();
}
Value one_vector(Procedure1 p, const Value& v) {
  OneCounter c;
  for (std::size_t k = 0; k < vector_length(v); ++k)
    if (!c.add(p(vector_ref(v, std::int64_t(k))))) break;
  return c.result();
}
Value one_vector(Procedure2 p, const Value& v, const Value& w) {
  OneCounter c;
  for (std::size_t k = 0; k < vector_length(v); ++k)
    if (!c.add(p(vector_ref(v, std::int64_t(k)), vector_ref(w, std::int64_t(k))))) break;
  return c.result();
}

// ---------------------------------------------------------------------------
// Iteration and building.

void for_each_indexed(FunctionRef<void(const Value&, std::int64_t)> f, const Value& l) {
  std::int64_t k = 0;
  // The postfix step hands f the old value, so the first element gets index 0.
  for (Value a = l; !null_p(a); a = cdr(a)) f(car(a), k++);
}
void for_each_n(FunctionRef<void(std::int64_t)> f, std::int64_t n) {
  for (std::int64_t k = 0; k < n; ++k) f(k);
}
void for_each_from_a_up_to_b(FunctionRef<void(std::int64_t)> f, std::int64_t a, std::int64_t b) {
  for (std::int64_t k = a; k < b; ++k) f(k);
}
void for_each_n_decreasing(FunctionRef<void(std::int64_t)> f, std::int64_t n) {
  for (std::int64_t k = n - 1; k >= 0; --k) f(k);
}
void for_each_vector(FunctionRef<void(const Value&)> f, const Value& v) {
  for (std::size_t k = 0; k < vector_length(v); ++k) f(vector_ref(v, std::int64_t(k)));
}
void for_each_vector(FunctionRef<void(const Value&, const Value&)> f, const Value& v, const Value& w) {
  // Only the length of v is tested; a longer w has its extra elements ignored.
  for (std::size_t k = 0; k < vector_length(v); ++k)
    f(vector_ref(v, std::int64_t(k)), vector_ref(w, std::int64_t(k)));
}

Value map_indexed(FunctionRef<Value(const Value&, std::int64_t)> f, const Value& l) {
  std::vector<Value> out;
  std::int64_t k = 0;
  for (Value a = l; !null_p(a); a = cdr(a)) out.push_back(f(car(a), k++));
  return list_from(out);
}
// A negative count skips the loop and gives the empty list. No space is reserved, which would
// first need a guard against a negative n.
Value map_n(IndexProcedure f, std::int64_t n) {
  std::vector<Value> out;
  for (std::int64_t k = 0; k < n; ++k) out.push_back(f(k));
  return list_from(out);
}
Value map_vector(Procedure1 f, const Value& v) {
  // The length is taken once, so the result gets exactly that many elements.
  std::size_t n = vector_length(v);
  std::vector<Value> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) out.push_back(f(vector_ref(v, std::int64_t(k))));
  return make_vector(std::move(out));
}
Value map_vector(Procedure2 f, const Value& v, const Value& w) {
  std::size_t n = vector_length(v);
  std::vector<Value> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k)
    out.push_back(f(vector_ref(v, std::int64_t(k)), vector_ref(w, std::int64_t(k))));
  return make_vector(std::move(out));
}
Value map_n_vector(IndexProcedure f, std::int64_t n) {
  // This must come before reserve: a negative n cast to size_t would ask for an enormous size.
  if (n < 0) out_of_range("MAKE-VECTOR", n);
  std::vector<Value> out;
  out.reserve(std::size_t(n));
  for (std::int64_t k = 0; k < n; ++k) out.push_back(f(k));
  return make_vector(std::move(out));
}
// Counting down lets cons build the list directly: for n = 3 it grows as (2), (1 2), (0 1 2). A
// count of zero or less gives the empty list.
Value enumerate(std::int64_t n) {
  Value r = kNil;
  for (std::int64_t k = n - 1; k >= 0; --k) r = cons(make_integer(k), r);
  return r;
}
// Goes through map_n_vector, so a negative n is an error here, unlike in enumerate.
Value enumerate_vector(std::int64_t n) {
  return map_n_vector([](std::int64_t k) { return make_integer(k); }, n);
}

// ---------------------------------------------------------------------------
// Searching with a predicate.

Value memp(Procedure2 p, const Value& x, const Value& l) {
  // The result is the part of l that starts at the match, shared with l, so changing one changes
  // the other.
  for (Value a = l; !null_p(a); a = cdr(a))
    if (p(x, car(a)).truthy()) return a;
  return kFalse;
}

Value assp(Procedure2 p, const Value& x, const Value& alist) {
  for (Value a = alist; !null_p(a); a = cdr(a)) {
    const Value& entry = car(a);
    // Only the car of an entry is compared, so each entry reached must be a pair.
    if (p(x, car(entry)).truthy()) return entry;
  }
  return kFalse;
}

// Compares neighbours only: for (1 2 3) it calls p(1, 2) and p(2, 3), not p(1, 3). Lists of no or
// one element are true without a call.
bool pairwise_p(Procedure2 p, const Value& l) {
  if (null_p(l)) return true;
  Value a = l;
  // a must take the old b before b moves on; in the other order both would name the same pair.
  for (Value b = cdr(a); !null_p(b); a = b, b = cdr(b))
    if (!p(car(a), car(b)).truthy()) return false;
  return true;
}

}  // namespace caldrakit
