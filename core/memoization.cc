#include "core/memoization.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/operations.h"

namespace caldrakit {

namespace {

using K = Cont<const Value&>;
struct Context;

// A call of a memoized procedure, as the entry's waiting calls hold it: the
// entry it waits on, its continuation while the call runs, and where it was
// made, so that the computation can find it again once it has returned.
struct Call : Opaque {
  const K* k = nullptr;             // null once the call has returned
  std::shared_ptr<Context> parent;  // the context it was made in; null outside every call
  std::size_t ordinal = 0;          // its place among the calls made directly there
  Value entry;
  Value state;  // the producer's Memoized::State, to run f again
};

Call* call_of(const Value& v) { return static_cast<Call*>(v.object()); }

// Where calls are made: in the run of a producer's f, or in the delivery of
// one result to one call (its continuation running with that result).
struct Context {
  enum Kind { Run, Delivery } kind;
  Value call;             // the producer, or the call receiving the result
  Value result;           // Delivery: the pair of the entry's results that holds it
  std::size_t calls = 0;  // calls made directly in it so far
};

// The way from a running point back to a returned call: the calls to make
// again, each known by its place among the calls of its context, and what
// each does there (hand over the result it had, run f again, or, the last
// one, return the new result).
struct Step {
  enum Action { Deliver, Run, Resume } action;
  Value call;
  std::size_t ordinal;
  Value result;  // Deliver, Resume: the pair of the entry's results that holds it
};

struct Replay {
  std::vector<Step> steps;
  std::size_t mark = 0;   // the trail when the result came
  std::size_t next = 0;   // the step looked for
  std::size_t calls = 0;  // calls made so far in that step's context
  // Seeking: running again towards the call; Resumed: in the resumed call's
  // continuation, where everything is new; Finished: back past it.
  enum Phase { Seeking, Resumed, Finished } phase = Seeking;
};

struct MemoState {
  std::vector<std::shared_ptr<Context>> contexts;  // innermost last
  std::vector<Replay*> replays;                    // innermost last
  std::vector<Value> calls;                        // made since the outermost call began
  int running = 0;
};

MemoState& memo() {
  static MemoState* state = new MemoState;
  return *state;
}

// Whether the computation is running again on the way to a returned call,
// where nothing it does is new.
bool replaying() { return !memo().replays.empty() && memo().replays.back()->phase != Replay::Resumed; }

// When the outermost call returns, no result can come for any call made in
// it any more: they are cut loose (which also breaks the cycles between the
// calls, their contexts and the tables).
class Running {
 public:
  Running() { ++memo().running; }
  ~Running() {
    if (--memo().running > 0) return;
    std::vector<Value> calls = std::move(memo().calls);
    memo().calls.clear();
    for (const Value& c : calls) {
      Call* call = call_of(c);
      call->parent.reset();
      call->state = Value();
      call->entry = Value();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// The call runs with this continuation.
class Live {
 public:
  Live(Call* call, const K& k) : call_(call), old_(call->k) { call->k = &k; }
  ~Live() { call_->k = old_; }
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

 private:
  Call* call_;
  const K* old_;
};

class InContext {
 public:
  InContext(Context::Kind kind, const Value& call, const Value& result) {
    memo().contexts.push_back(std::make_shared<Context>(Context{kind, call, result, 0}));
  }
  ~InContext() { memo().contexts.pop_back(); }
  InContext(const InContext&) = delete;
  InContext& operator=(const InContext&) = delete;
};

class Replaying {
 public:
  explicit Replaying(Replay* r) { memo().replays.push_back(r); }
  ~Replaying() { memo().replays.pop_back(); }
  Replaying(const Replaying&) = delete;
  Replaying& operator=(const Replaying&) = delete;
};

Flow deliver(const Value& call, const Value& result);

// f yielded r for the entry: store it and deliver it, by a-member-of over
// the waiting calls as they stand now.
Flow produced(const Value& entry, const Value& r) {
  // Run again on the way to a returned call, f yields what it yielded
  // before: the entry has it already.
  if (replaying()) return Flow::Fail;
  Value result = cons(r, entry_results(entry));
  set_entry_results(entry, result);
  Value waiting = entry_continuations(entry);
  std::size_t mark = trail_mark();
  for (const Value* p = &waiting; pair_p(*p); p = &cdr(*p)) {
    if (deliver(car(*p), result) == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
  return Flow::Fail;
}

// Applies the producer's f to its arguments, its values going to the entry.
Flow run_f(const Value& producer) {
  Call* call = call_of(producer);
  Value entry = call->entry;
  Value held = call->state;
  const Memoized::State& state = *static_cast<Memoized::State*>(held.object());
  auto yield = [&](const Value& r) { return produced(entry, r); };
  if (state.f) return state.f(entry_arguments(entry), yield);
  Value procedure = state.procedure;
  return call_nondeterministic(procedure, list_to_vector(entry_arguments(entry)), yield);
}

// A consumer receives the results produced so far, newest first.
Flow deliver_stored(const Value& call, const K& k) {
  Value results = entry_results(call_of(call)->entry);
  std::size_t mark = trail_mark();
  for (const Value* p = &results; pair_p(*p); p = &cdr(*p)) {
    Flow flow;
    {
      InContext in(Context::Delivery, call, *p);
      flow = k(car(*p));
    }
    if (flow == Flow::Stop) return Flow::Stop;
    backtrack_to(mark);
  }
  return Flow::Fail;
}

// A result for a call that has returned: the computation runs again from
// the newest point on its way that still runs, up to the call, which then
// returns the result.
Flow resume(const Value& returned, const Value& new_result) {
  Replay replay;
  replay.mark = trail_mark();
  Value call = returned;
  Step::Action action = Step::Resume;
  Value result = new_result;
  while (true) {
    Call* c = call_of(call);
    if (!c->parent) return Flow::Fail;  // nothing on its way runs any more
    replay.steps.push_back({action, call, c->ordinal, result});
    std::shared_ptr<Context> context = c->parent;
    Value owner = context->call;
    Call* o = call_of(owner);
    if (o->k) {
      std::reverse(replay.steps.begin(), replay.steps.end());
      Replaying scope(&replay);
      if (context->kind == Context::Delivery) return (*o->k)(car(context->result));
      return run_f(owner);
    }
    if (context->kind == Context::Delivery) {
      action = Step::Deliver;
      result = context->result;
    } else {
      action = Step::Run;
    }
    call = owner;
  }
}

Flow deliver(const Value& call, const Value& result) {
  if (const K* k = call_of(call)->k) {
    InContext in(Context::Delivery, call, result);
    return (*k)(car(result));
  }
  return resume(call, result);
}

// A call made while running again towards a returned call: the one on the
// way does what it did then; every other returns nothing.
Flow call_again(Replay& replay, const Value& entry, const K& k) {
  if (replay.phase == Replay::Finished) return Flow::Fail;
  std::size_t ordinal = replay.calls++;
  const Step step = replay.steps[replay.next];
  if (ordinal != step.ordinal) return Flow::Fail;
  Call* c = call_of(step.call);
  if (!(c->entry == entry)) {  // the computation went another way this time
    replay.phase = Replay::Finished;
    return Flow::Fail;
  }
  Live live(c, k);
  ++replay.next;
  replay.calls = 0;
  Flow flow = Flow::Fail;
  switch (step.action) {
    case Step::Deliver:
      flow = k(car(step.result));
      break;
    case Step::Run:
      flow = run_f(step.call);
      break;
    case Step::Resume: {
      // The resumed call sees the backtrackable locations as they are when
      // the result comes, not as the way to it left them again.
      backtrack_to(replay.mark);
      replay.phase = Replay::Resumed;
      InContext in(Context::Delivery, step.call, step.result);
      flow = k(car(step.result));
      break;
    }
  }
  replay.phase = Replay::Finished;
  return flow;
}

}  // namespace

Memoized::Memoized(NondeterministicProcedure f) : state_(Value::adopt(new State)) { state().f = std::move(f); }

Memoized Memoized::of_procedure(const Value& procedure) {
  Value state = Value::adopt(new State);
  static_cast<State*>(state.object())->procedure = procedure;
  return of(state);
}

Memoized memoize(NondeterministicProcedure f) { return Memoized(std::move(f)); }

Flow Memoized::operator()(const Value& arguments, Cont<const Value&> k) const {
  Running running;
  Value entry = kFalse;
  for (const Value* e = &state().table; pair_p(*e); e = &cdr(*e)) {
    if (equal_p(entry_arguments(car(*e)), arguments)) {
      entry = car(*e);
      break;
    }
  }
  if (replaying()) return call_again(*memo().replays.back(), entry, k);

  Value call = Value::adopt(new Call);
  Call* c = call_of(call);
  if (!memo().contexts.empty()) {
    c->parent = memo().contexts.back();
    c->ordinal = c->parent->calls++;
  }
  memo().calls.push_back(call);
  Live live(c, k);

  if (entry.truthy()) {
    // A consumer: wait for what comes, and take what is there.
    c->entry = entry;
    set_entry_continuations(entry, cons(call, entry_continuations(entry)));
    return deliver_stored(call, k);
  }

  // The producer.
  entry = make_entry(arguments, list({call}), kNil);
  c->entry = entry;
  c->state = state_;
  state().table = cons(entry, state().table);
  references_changed(state_.object());
  InContext in(Context::Run, call, kNil);
  return run_f(call);
}

}  // namespace caldrakit
