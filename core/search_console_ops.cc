// The nondeterministic search in the console: its generators, the failure
// chain's own operations, memoization and the recognizers.
//
// A generator is a nondeterministic operation: it delivers each of its
// values to the continuation of the console computation that called it, so
// that failing there tries its next value.  The three search forms and
// `fail` are the evaluator's own.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base_ops.h"
#include "core/error.h"
#include "core/memoization.h"
#include "core/operations.h"
#include "core/record_ops.h"
#include "core/recognizer.h"
#include "core/search.h"

namespace caldrakit {

namespace {

using Args = std::span<const Value>;
using K = Cont<const Value&>;

std::int64_t integer_argument(const Value& v, const char* op) { return Arg<std::int64_t>::from(v, op); }

Flow deliver_integer(K k, std::int64_t i) { return k(make_integer(i)); }

// ---- Recognizers as procedure values.
//
// A recognizer made in the console (or by `terminal` and `seq`) is a
// procedure of one token list that delivers what is left; the library's
// combinators see it as a Recognizer that calls it.  The wrapper keeps the
// value, so a combinator that chooses among recognizers (`alt`, `opt`)
// hands back the very value it was given.
struct ValueRecognizer {
  Value procedure;
  Flow operator()(const Value& tokens, K k) const { return call_nondeterministic(procedure, {tokens}, k); }
};

Recognizer recognizer_argument(const Value& v, const char* op) {
  return ValueRecognizer{procedure_value(v, op)};
}

// A recognizer the library made holds no value: the empty seq that `opt`
// and `k*` choose first.
Value recognizer_value(const Recognizer& r) {
  if (const ValueRecognizer* w = r.target<ValueRecognizer>()) return w->procedure;
  return make_nondeterministic_procedure("RECOGNIZER", 1, [r](Args a, K k) { return r(a[0], k); });
}

Flow deliver_recognizer(K k, const Recognizer& r) { return k(recognizer_value(r)); }

// A recognizer that holds values (the token of `terminal`, the recognizers
// of `seq` and of a repetition) keeps them in its procedure, where the
// collector of cycles sees them, and makes the library's recognizer of them
// at each application.
template <Recognizer (*Make)(Args held)>
Value holding_recognizer(std::vector<Value> held) {
  return make_nondeterministic_procedure("RECOGNIZER", 1, std::move(held),
                                         [](Args held, Args a, K k) { return Make(held)(a[0], k); });
}

Recognizer terminal_of(Args held) { return terminal(held[0]); }
Recognizer seq_of(Args held) {
  std::vector<Recognizer> rs;
  rs.reserve(held.size());
  for (const Value& r : held) rs.push_back(ValueRecognizer{r});
  return seq(std::move(rs));
}
Recognizer one_or_more_of(Args held) { return one_or_more(ValueRecognizer{held[0]}); }

std::vector<Value> recognizer_procedures(Args args, const char* op) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const Value& a : args) out.push_back(procedure_value(a, op));
  return out;
}

std::vector<Recognizer> recognizer_arguments(Args args, const char* op) {
  std::vector<Recognizer> out;
  out.reserve(args.size());
  for (const Value& a : args) out.push_back(recognizer_argument(a, op));
  return out;
}

}  // namespace

void register_search_operations(Operations& ops) {
  // ---- Choice points and generators.
  ops.define_nondeterministic("a-boolean", {}, 0, 0, [](Args, K k) {
    return a_boolean([&](bool b) { return k(Value::boolean(b)); });
  });
  ops.define_nondeterministic("an-integer", {}, 0, 0, [](Args, K k) {
    return an_integer([&](std::int64_t i) { return deliver_integer(k, i); });
  });
  ops.define_nondeterministic("an-integer-above", {"i"}, 1, 1, [](OperationName self, Args a, K k) {
    return an_integer_above(integer_argument(a[0], self.upper), [&](std::int64_t i) { return deliver_integer(k, i); });
  });
  ops.define_nondeterministic("an-integer-below", {"i"}, 1, 1, [](OperationName self, Args a, K k) {
    return an_integer_below(integer_argument(a[0], self.upper), [&](std::int64_t i) { return deliver_integer(k, i); });
  });
  ops.define_nondeterministic("an-integer-between", {"i", "j"}, 2, 2, [](OperationName self, Args a, K k) {
    std::int64_t i = integer_argument(a[0], self.upper);
    std::int64_t j = integer_argument(a[1], self.upper);
    return an_integer_between(i, j, [&](std::int64_t x) { return deliver_integer(k, x); });
  });
  ops.define_nondeterministic("a-member-of", {"list-or-vector"}, 1, 1, [](OperationName self, Args a, K k) {
    if (!vector_p(a[0])) check_list(self.upper, a[0]);
    return a_member_of(a[0], k);
  });
  ops.define_nondeterministic("a-subset-of", {"list"}, 1, 1, [](OperationName self, Args a, K k) {
    check_list(self.upper, a[0]);
    return a_subset_of(a[0], k);
  });
  ops.define_nondeterministic("a-split-of", {"list"}, 1, 1, [](OperationName self, Args a, K k) {
    check_list(self.upper, a[0]);
    return a_split_of(a[0], k);
  });
  ops.define_nondeterministic("a-permutation-of", {"list"}, 1, 1, [](OperationName self, Args a, K k) {
    check_list(self.upper, a[0]);
    return a_permutation_of(a[0], k);
  });
  ops.define_nondeterministic("a-partition-of", {"list"}, 1, 1, [](OperationName self, Args a, K k) {
    check_list(self.upper, a[0]);
    return a_partition_of(a[0], k);
  });
  ops.define_nondeterministic("a-partition-of-size", {"k", "list"}, 2, 2, [](OperationName self, Args a, K k) {
    std::int64_t size = integer_argument(a[0], self.upper);
    check_list(self.upper, a[1]);
    return a_partition_of_size(size, a[1], k);
  });

  // ---- The failure chain.  Its choice points are the continuations of
  // the search, so no procedure stands for it; these act on its bottom and
  // on the undo records.
  ops.define("top-level-fail", {}, [] { return top_level_fail(); });
  ops.define("unwind-trail", {}, [] { return unwind_trail(); });
  ops.define("unwedge-trail", {}, [] { unwedge_trail(); });

  // ---- Memoization: the memoized procedure is a procedure value that
  // delivers the results of f, shared between calls with equal?
  // arguments; f may make choices itself.  The entries of its table are
  // records.
  define_record_operations(ops, entry_record_type());
  ops.define("memoize", {"f"}, [](ProcedureArg f) {
    return make_nondeterministic_procedure("MEMOIZED", -1, {Memoized::of_procedure(f.value).value()},
                                           [](Args held, Args a, K k) {
                                             return Memoized::of(held[0])(list_from(std::vector<Value>(a.begin(), a.end())), k);
                                           });
  });

  // ---- Recognizers: procedure values from a token list to what is left.
  ops.define("terminal", {"x"}, [](const Value& x) { return holding_recognizer<terminal_of>({x}); });
  ops.define_raw("seq", {"recognizers"}, 0, -1, [](OperationName self, Args a) {
    return holding_recognizer<seq_of>(recognizer_procedures(a, self.upper));
  });
  ops.define_nondeterministic("alt", {"recognizers"}, 0, -1, [](OperationName self, Args a, K k) {
    return alt(recognizer_arguments(a, self.upper), [&](const Recognizer& r) { return deliver_recognizer(k, r); });
  });
  ops.define_nondeterministic("opt", {"recognizer"}, 1, 1, [](OperationName self, Args a, K k) {
    return opt(recognizer_argument(a[0], self.upper), [&](const Recognizer& r) { return deliver_recognizer(k, r); });
  });
  // k*: the choices of k_star, the second one a recognizer that holds r.
  ops.define_nondeterministic("k*", {"recognizer"}, 1, 1, [](OperationName self, Args a, K k) {
    Value more = holding_recognizer<one_or_more_of>({procedure_value(a[0], self.upper)});
    return opt(ValueRecognizer{more}, [&](const Recognizer& r) { return deliver_recognizer(k, r); });
  });
  ops.define("recognize?", {"recognizer", "tokens"}, [](OperationName self, const Value& r, const Value& tokens) {
    return recognize_p(recognizer_argument(r, self.upper), tokens);
  });
}

}  // namespace caldrakit
