#include <optional>
#include <span>
#include <vector>

#include "core/operations.h"
#include "core/search.h"
#include "language/detail/closures.h"
#include "language/detail/continuations.h"
#include "language/detail/machine.h"
#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// The machine's calls: map, for-each and apply, the call of any procedure
// value, and the entry points of an evaluation.

// The next call of a map or for-each (the top frame): a: the procedure,
// b: the lists still to go, list: the results so far.
Machine::Mode Machine::map_next() {
  K& f = *k_;
  std::vector<Value> args;
  std::vector<Value> rests;
  for (Value l = f.b; pair_p(l); l = cdr(l)) {
    if (!pair_p(car(l))) {
      Value result = f.flag ? reversed(f.list) : Value::undefined();
      pop();
      return deliver(result);
    }
    args.push_back(car(car(l)));
    rests.push_back(cdr(car(l)));
  }
  const Value proc = f.a;
  Value form = cons(intern(procedure_name(proc)), list_from(args));
  own_top().b = list_from(rests);
  return call(proc, args, std::move(form));
}

// apply, map and for-each, with the continuation of their call (k_).
Machine::Mode Machine::builtin(Builtin kind, std::vector<Value> args) {
  switch (kind) {
    case Builtin::Apply: {
      if (args.size() < 2) evaluation_error(intern("APPLY"), "Wrong number of arguments to ~a", list({Value("APPLY")}));
      const Value last = args.back();
      if (!list_p(last)) evaluation_error(intern("APPLY"), "Argument is not a LIST: ~s", list({last}));
      const Value target = args.front();
      std::vector<Value> spread(args.begin() + 1, args.end() - 1);
      for (Value q = last; pair_p(q); q = cdr(q)) spread.push_back(car(q));
      Value shown = cons(intern(procedure_name(target)), list_from(spread));
      return call(target, spread, std::move(shown));
    }
    case Builtin::Map:
    case Builtin::ForEach: {
      const bool collect = kind == Builtin::Map;
      const char* name = collect ? "MAP" : "FOR-EACH";
      if (args.size() < 2) evaluation_error(intern("APPLY"), "Wrong number of arguments to ~a", list({Value(name)}));
      for (std::size_t i = 1; i < args.size(); ++i)
        if (!list_p(args[i])) evaluation_error(intern(name), "Argument is not a LIST: ~s", list({args[i]}));
      push(KKind::Map);
      K& f = *k_;
      f.a = args.front();
      f.b = list_from(std::vector<Value>(args.begin() + 1, args.end()));
      f.list = kNil;
      f.flag = collect;
      sync();
      return map_next();
    }
    case Builtin::None:
      break;
  }
  return deliver(Value::undefined());
}

// Applies a procedure value to its arguments, with the continuation of the
// call (k_); `form` is the call as the debugger shows it.
Machine::Mode Machine::call(Value proc, std::span<const Value> args, Value form) {
  if (symbol_p(proc)) {
    if (const Operation* op = console_operations().find(symbol_name(proc))) proc = operation_procedure(*op);
  }
  if (const Closure* c = closure_data(proc)) {
    Bound bound = bind_arguments(*c, args);
    // A call in tail position (a closure's call on top, with none of its
    // body's forms waiting) replaces the frame of the call it ends: in
    // place, when nothing else holds that frame.
    const bool tail = k_->kind == KKind::Body && !pair_p(k_->a);
    if (tail && k_->refs == 1) {
      if (k_->frame.pending == ConsoleFrame::Pending::None) [[unlikely]] {
        // The debugger has read the frame: what it worked out goes.
        k_->frame.name = Value();
        k_->frame.environment = Value();
      }
    } else {
      if (tail) k_.pop();
      push(KKind::Body);
      k_->shows = true;
    }
    K& f = *k_;
    f.frame.pending = ConsoleFrame::Pending::ClosureBindings;
    f.frame.source = bound.environment;
    f.frame.count = std::uint32_t(bound.count);
    f.frame.expression = std::move(form);
    sync();
    return body(c->body(), bound.environment);
  }
  if (!procedure_p(proc)) evaluation_error(intern("APPLY"), "Argument is not a PROCEDURE: ~s", list({proc}));
  const ProcInfo info = proc_info(*static_cast<const Procedure*>(proc.object()));
  if (Builtin kind = builtin_of(info.kind); kind != Builtin::None)
    return builtin(kind, std::vector<Value>(args.begin(), args.end()));
  if (info.kind == ProcKind::Nondeterministic) {
    // A choice point: each of its values goes on with the rest of this
    // evaluation, in an evaluation of its own; this one ends when the
    // choice point does.
    KPtr after = k_;
    auto go_on = [&](const Value& v) {
      Machine rest(after);
      return rest.give(v);
    };
    ChoiceScope choosing;
    return finish(guarded(proc, [&] { return call_nondeterministic(proc, args, go_on); }));
  }
  // An operation.
  Value result;
  try {
    result = call_operation(proc, info, args, form);
  } catch (const SearchFailure&) {
    return finish(Flow::Fail);
  }
  return deliver(std::move(result));
}

// The value of an evaluation that is wanted once (a form at the top level,
// a closure called by a library operation): its first value.  With none,
// the evaluation fails where it runs: out of the enclosing search form, or
// the top-level fail outside every one.
namespace {

template <class Start>
Value first_result(Start start) {
  std::optional<Value> result;
  auto keep = [&](const Value& v) {
    result.emplace(v);
    return Flow::Stop;
  };
  Machine m(make_native(keep));
  start(m);
  if (!result) {
    fail_here();
    throw SearchFailure{};
  }
  return std::move(*result);
}

}  // namespace

Value BuiltinCall::operator()(std::span<const Value> args) const {
  return first_result([&](Machine& m) { m.apply_builtin(kind, std::vector<Value>(args.begin(), args.end())); });
}

Value ClosureCall::operator()(std::span<const Value> args) const {
  // Called from outside the evaluator (a library operation calling its
  // procedure argument): a frame of its own, showing the call.
  std::vector<Value> shown(args.begin(), args.end());
  Value form = cons(intern(self->name), list_from(shown));
  ++self->refcount;
  const Value proc = Value::adopt(self);
  return first_result([&](Machine& m) { m.apply(proc, std::vector<Value>(args.begin(), args.end()), form); });
}

namespace {

// A closure called for every value (a generator of the library calling a
// procedure that makes choices).
bool closure_nondeterministic(const Value& proc, std::span<const Value> args, Cont<const Value&> k, Flow* flow) {
  const Closure* c = closure_data(proc);
  if (!c) return false;
  std::vector<Value> shown(args.begin(), args.end());
  Value form = cons(intern(c->name), list_from(shown));
  Machine m(make_native(k));
  *flow = m.apply(proc, std::vector<Value>(args.begin(), args.end()), form);
  return true;
}

const bool hook_installed = [] {
  set_nondeterministic_hook(&closure_nondeterministic);
  return true;
}();

}  // namespace

}  // namespace caldrakit::language_detail

namespace caldrakit {

Value evaluate(const Value& form, const Value& environment) {
  using namespace language_detail;
  (void)hook_installed;
  // An environment handed in may bind any name, and may be changed by its
  // owner at any time (a set-cdr! of the list a loop was given with ENV),
  // so from then on every name is looked up in the environment.
  if (!null_p(environment)) outside_environments = true;
  return first_result([&](Machine& m) { m.eval(form, environment); });
}

void register_evaluator_operations(Operations& ops) {
  using namespace language_detail;
  ops.define_raw("apply", {"procedure", "arguments"}, 2, -1, BuiltinCall{Builtin::Apply});
  // map and for-each: the procedure applied to the first elements of the
  // lists, then the second, ..., until the shortest list ends.
  ops.define_raw("map", {"procedure", "list"}, 2, -1, BuiltinCall{Builtin::Map});
  ops.define_raw("for-each", {"procedure", "list"}, 2, -1, BuiltinCall{Builtin::ForEach});
  // The value of a promise of delay, computed the first time; anything
  // else is its own value.
  ops.define("force", {"promise"}, [](const Value& p) { return force(p); });
  // Failing: back to the newest choice point still running, or out of the
  // innermost search form; with neither, the top-level fail.
  ops.define_nondeterministic("fail", {}, 0, 0,
                              [](std::span<const Value>, Cont<const Value&>) { return fail_here(); });
}

}  // namespace caldrakit
