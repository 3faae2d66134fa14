#include "core/memoization.h"

#include <utility>

namespace caldrakit {

namespace {

// A call waiting for results: its continuation while the call runs, null
// once it has returned.
struct WaitingCall : Opaque {
  const Cont<const Value&>* k;
  explicit WaitingCall(const Cont<const Value&>* c) : k(c) {}
};

WaitingCall* waiting_call(const Value& v) { return static_cast<WaitingCall*>(v.object()); }

// Marks the call as returned whichever way it leaves.
class WaitingScope {
 public:
  explicit WaitingScope(const Cont<const Value&>& k) : call_(Value::adopt(new WaitingCall(&k))) {}
  ~WaitingScope() { waiting_call(call_)->k = nullptr; }
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;
  const Value& call() const { return call_; }

 private:
  Value call_;
};

}  // namespace

Memoized::Memoized(NondeterministicProcedure f) : state_(std::make_shared<State>()) { state_->f = std::move(f); }

Memoized memoize(NondeterministicProcedure f) { return Memoized(std::move(f)); }

Flow Memoized::operator()(const Value& arguments, Cont<const Value&> k) const {
  Value entry = kFalse;
  for (const Value* e = &state_->table; pair_p(*e); e = &cdr(*e)) {
    if (equal_p(entry_arguments(car(*e)), arguments)) {
      entry = car(*e);
      break;
    }
  }
  WaitingScope waiting(k);

  if (entry.truthy()) {
    // A consumer: wait for what comes, and take what is there.
    set_entry_continuations(entry, cons(waiting.call(), entry_continuations(entry)));
    Value results = entry_results(entry);
    return a_member_of(results, k);
  }

  // The producer.
  entry = make_entry(arguments, list({waiting.call()}), kNil);
  state_->table = cons(entry, state_->table);
  std::shared_ptr<State> keep = state_;  // the table outlives this call
  return keep->f(arguments, [&](const Value& r) {
    set_entry_results(entry, cons(r, entry_results(entry)));
    Value calls = entry_continuations(entry);
    return a_member_of(calls, [&](const Value& call) {
      const Cont<const Value&>* waiting_k = waiting_call(call)->k;
      if (!waiting_k) return Flow::Fail;  // that call has returned
      return (*waiting_k)(r);
    });
  });
}

}  // namespace caldrakit
