// Memoization of nondeterministic procedures: each distinct argument list is
// computed once, and its results are shared with every later call with
// `equal?` arguments.
//
// The first call with given arguments (the producer) applies f and hands on
// each value f yields as the search backtracks into it, putting it at the
// front of the entry's results and delivering it, newest waiting call first
// and the producer last, to every call with equal arguments that is waiting.
// A later call (a consumer) joins the waiting calls and receives the results
// produced so far, newest first; then it fails.  If f fails at once, the
// entry stays without results, and every later equal call fails at once.
//
// A waiting call receives later results only while its call is still
// running: continuations refer to their callers' frames and never outlive
// the call that received them, so a consumer whose call has returned is
// passed over.  What it misses is not lost: the result is in the entry, and
// every later call with equal arguments receives it.
//
// The table is a plain list of entries, newest first, searched with equal?
// on the whole argument list; it only grows, and it and its entries change
// by ordinary assignment, so they survive backtracking.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "core/record.h"
#include "core/search.h"
#include "core/value.h"

namespace caldrakit {

#define CALDRA_ENTRY_FIELDS(F, R) \
  F(R, arguments, "arguments") F(R, continuations, "continuations") F(R, results, "results")
CALDRA_DEFINE_RECORD(entry, "entry", CALDRA_ENTRY_FIELDS)

// A nondeterministic procedure: given its argument list, it delivers each of
// its values to k.
using NondeterministicProcedure = std::function<Flow(const Value& arguments, Cont<const Value&> k)>;

class Memoized {
 public:
  explicit Memoized(NondeterministicProcedure f);

  // A result of f on the argument list, one per value as the search
  // backtracks; may fail.
  Flow operator()(const Value& arguments, Cont<const Value&> k) const;
  Flow operator()(std::initializer_list<Value> arguments, Cont<const Value&> k) const {
    return (*this)(list(arguments), k);
  }

  // The entries, newest first.
  const Value& table() const { return state_->table; }

 private:
  struct State {
    NondeterministicProcedure f;
    Value table = kNil;
  };
  std::shared_ptr<State> state_;
};

// A new memoized procedure with its own empty table.
Memoized memoize(NondeterministicProcedure f);

}  // namespace caldrakit
