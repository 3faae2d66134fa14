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
// A result produced after a waiting call has returned still reaches it, as
// a further value of that call.  Continuations never outlive their call, so
// such a call is resumed by running its computation again: from the newest
// point still running on the way that led to the call (a call whose
// continuation is live, or the producer whose f made it), the computation
// runs once more with every choice as before, up to that call, which now
// returns the new result and carries on from there.  On the way to it other
// memoized calls return nothing and the results f yields again are not
// taken twice, so the values and their order are those of a resumption for
// a computation whose only effects are its values and its backtrackable
// assignments.  Its other effects on that stretch happen again (output,
// ordinary assignments, a value handed to an enclosing form there, f's own
// effects when the stretch runs inside f).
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
  const Value& table() const { return state().table; }

  // The procedure and its table, shared with the calls that run: one value,
  // which shows the collector of cycles the table and a procedure value
  // memoized.
  struct State : Opaque {
    NondeterministicProcedure f;  // empty for a procedure value
    Value procedure;              // the procedure value memoized, or undefined
    Value table = kNil;
    State() { holds_references(this); }
    void each_reference(ReferenceVisit visit, void* context) override {
      visit(procedure, context);
      visit(table, context);
    }
  };
  // The state as a value, and a Memoized sharing a state given so.
  const Value& value() const { return state_; }
  static Memoized of(const Value& state) { return Memoized(state, 0); }

  // A procedure value memoized: called as the search calls one, with the
  // elements of the argument list.
  static Memoized of_procedure(const Value& procedure);

 private:
  Memoized(const Value& state, int) : state_(state) {}
  State& state() const { return *static_cast<State*>(state_.object()); }
  Value state_;
};

// A new memoized procedure with its own empty table.
Memoized memoize(NondeterministicProcedure f);

}  // namespace caldrakit
