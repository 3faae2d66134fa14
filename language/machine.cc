#include "language/detail/machine.h"

#include <optional>
#include <vector>

#include "core/search.h"
#include "language/detail/closures.h"
#include "language/detail/continuations.h"
#include "language/detail/direct.h"
#include "language/detail/expansions.h"
#include "language/detail/frames.h"
#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// The machine: a form evaluated, and a value returned to the frame that
// waits for it.

// The frames of what a stale tree left open, the outermost first, then the
// call where it stopped.  Each is the frame the machine would have had at
// that point: the pair of the argument or form running is found again in
// the form (when the form has been cut short since, nothing follows it).
Machine::Mode Machine::take_over() {
  Handover h = std::move(*handover_);
  handover_.reset();
  const Value env = std::move(handover_env_);
  auto running_pair = [](const Value& forms, std::size_t k) {
    Value p = forms;
    for (std::size_t i = 0; i < k && pair_p(p); ++i) p = tail_of(p);
    return pair_p(p) ? p : cons(kNil, kNil);
  };
  for (std::size_t j = h.open.size(); j-- > 0;) {
    const Handover::Open& o = h.open[j];
    switch (o.kind) {
      case DirectCode::Kind::Call: {
        push(KKind::Args);
        K& f = *k_;
        f.shows = true;
        f.frame.pending = ConsoleFrame::Pending::Callee;
        f.frame.expression = o.forms;
        f.a = o.proc;
        f.b = running_pair(cdr(o.forms), o.part);
        f.list = kNil;
        for (const Value& v : o.values) gather(f, v);
        f.env = env;
        sync();
        break;
      }
      case DirectCode::Kind::If:
        push(KKind::If);
        k_->a = car(cdr(o.forms));
        k_->b = cdr(cdr(o.forms));
        k_->env = env;
        sync();
        break;
      case DirectCode::Kind::And:
      case DirectCode::Kind::Or: {
        const Value rest = cdr(running_pair(o.forms, o.part));
        if (!pair_p(rest)) break;
        push(KKind::AndOr);
        k_->a = rest;
        k_->flag = o.kind == DirectCode::Kind::And;
        k_->env = env;
        sync();
        break;
      }
      default:
        break;
    }
  }
  form_ = std::move(h.form);
  env_ = env;
  return Mode::Eval;
}

Flow Machine::run(Mode mode) {
  check_stack();
  for (;;) {
    if (mode == Mode::Done) return result_;
    poll_for_interrupt();
    mode = mode == Mode::Eval ? step_eval() : step_return();
  }
}

// The forms of a body evaluated in turn, the last with the continuation of
// the body.  The forms before the last that need no frame of the machine
// are evaluated here; from the first that does, the rest wait in a frame of
// their own, or in the frame of a closure's call that the body ends, which
// counts as one frame more for as long as they wait.
Machine::Mode Machine::body(const Value& forms, const Value& env) {
  const Value* p = &forms;
  for (; pair_p(tail_of(*p)); p = &tail_of(*p)) {
    bool failed;
    if (!try_directly(head_of(*p), env, failed)) break;
    if (failed) return finish(Flow::Fail);
  }
  if (!pair_p(tail_of(*p))) return evaluate_form(head_of(*p), env);
  if (k_->kind == KKind::Body && k_->refs == 1 && !pair_p(k_->a)) {
    if (k_->depth >= max_frames) too_deep();
    ++k_->depth;
    k_->a = tail_of(*p);
    k_->env = env;
    return evaluate_after_trying(head_of(*p), env);
  }
  push(KKind::Seq);
  k_->a = tail_of(*p);
  k_->env = env;
  sync();
  return evaluate_after_trying(head_of(*p), env);
}

// The variable of a let-family binding clause, and its initial form
// (undefined without one).
namespace {
inline const Value& clause_variable(const Value& clause) { return symbol_p(clause) ? clause : head_of(clause); }
inline Value clause_init(const Value& clause) {
  if (symbol_p(clause) || !pair_p(tail_of(clause))) return Value::undefined();
  return head_of(tail_of(clause));
}
}  // namespace

Machine::Mode Machine::step_eval() {
  const Names& n = names();
  // The form and its environment are taken for this step: a step that
  // goes on to evaluate a form gives the machine that form anew.
  const Value form = std::move(form_);
  const Value env = std::move(env_);
  const bool tried = tried_;
  tried_ = false;
  if (symbol_p(form)) return deliver(lookup(form, env));
  if (!pair_p(form)) return deliver(form);
  const Value& head = head_of(form);
  Cell* const head_cell = symbol_p(head) ? &cell_of(head) : nullptr;
  const Form kind = head_cell ? head_cell->form : Form::None;
  switch (kind) {
    case Form::Quote: {
      if (!pair_p(cdr(form)) || !null_p(cdr(cdr(form)))) ill_formed(form);
      return deliver(car(cdr(form)));
    }
    case Form::If: {
      const Value& rest = tail_of(form);
      if (!pair_p(rest) || !pair_p(tail_of(rest))) ill_formed(form);
      const Value& alternative = tail_of(tail_of(rest));
      if (!null_p(alternative) && !(pair_p(alternative) && null_p(tail_of(alternative)))) ill_formed(form);
      if (bool failed; try_directly(head_of(rest), env, failed)) {
        if (failed) return finish(Flow::Fail);
        if (value_.truthy()) return evaluate_form(head_of(tail_of(rest)), env);
        if (null_p(alternative)) return deliver(Value::undefined());
        return evaluate_form(head_of(alternative), env);
      }
      push(KKind::If);
      k_->a = head_of(tail_of(rest));
      k_->b = alternative;
      k_->env = env;
      sync();
      return evaluate_after_trying(head_of(rest), env);
    }
    case Form::Define: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !list_p(rest)) ill_formed(form);
      Value target = car(rest);
      if (pair_p(target)) {
        // (define (name . parameters) body ...)
        if (!symbol_p(car(target))) ill_formed(form);
        Value value = make_closure(form, cdr(target), cdr(rest), env, symbol_name(car(target)));
        if (const Value* b = find_binding(car(target), env)) set_cdr(*b, value);
        else define_top_level(car(target), value);
        return deliver(Value::undefined());
      }
      if (!symbol_p(target) || length(rest) > 2) ill_formed(form);
      if (null_p(cdr(rest))) {
        if (const Value* b = find_binding(target, env)) set_cdr(*b, Value::undefined());
        else define_top_level(target, Value::undefined());
        return deliver(Value::undefined());
      }
      push(KKind::Define);
      k_->a = target;
      k_->b = car(cdr(rest));
      k_->env = env;
      sync();
      return evaluate_form(car(cdr(rest)), env);
    }
    case Form::Set: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !symbol_p(car(rest)) || !pair_p(cdr(rest)) || !null_p(cdr(cdr(rest)))) ill_formed(form);
      push(KKind::Set);
      k_->a = car(rest);
      k_->env = env;
      sync();
      return evaluate_form(car(cdr(rest)), env);
    }
    case Form::Lambda:
      return deliver(lambda_closure(form, env));
    case Form::Let:
    case Form::LetStar:
    case Form::Letrec: {
      const Value* rest = &tail_of(form);
      if (!pair_p(*rest)) ill_formed(form);
      Value name;  // of a named let
      if (kind == Form::Let && symbol_p(head_of(*rest))) {
        name = head_of(*rest);
        rest = &tail_of(*rest);
        if (!pair_p(*rest)) ill_formed(form);
        may_bind(name);
      }
      const Value& bindings = head_of(*rest);
      const Value& forms = tail_of(*rest);
      if (!list_p(bindings) || !pair_p(forms) || !list_p(forms)) ill_formed(form);
      for (const Value* p = &bindings; pair_p(*p); p = &tail_of(*p)) {
        // A variable, or a list of the variable and at most one form.
        const Value& b = head_of(*p);
        if (symbol_p(b)) {
          may_bind(b);
          continue;
        }
        if (!pair_p(b) || !symbol_p(head_of(b)) || !list_p(b)) ill_formed(form);
        if (pair_p(tail_of(b)) && !null_p(tail_of(tail_of(b)))) ill_formed(form);
        may_bind(head_of(b));
      }
      if (kind == Form::Let && name.is(Type::Undefined)) return let_directly(form, bindings, forms, env);
      // a: the binding clauses (for let*: those still to bind; for letrec:
      // the variables' cells still to fill), b: the clauses whose initial
      // forms are still to evaluate, c: the body, d: the name of a named
      // let, env: where the initial forms are evaluated, list: the values
      // so far.
      push(kind == Form::Let ? KKind::Let : kind == Form::LetStar ? KKind::LetStar : KKind::Letrec);
      K& f = *k_;
      f.b = bindings;
      f.c = forms;
      f.d = name;
      f.list = kNil;
      if (kind == Form::Letrec) {
        // The variables are bound first (to nothing yet).
        Value inner = env;
        std::vector<Value> cells;
        for (Value p = bindings; pair_p(p); p = cdr(p)) {
          const Value& b = car(p);
          cells.push_back(cons(symbol_p(b) ? b : car(b), Value::undefined()));
          inner = cons(cells.back(), inner);
        }
        f.a = list_from(cells);
        f.env = inner;
      } else {
        f.a = bindings;
        f.env = env;
      }
      f.frame.expression = form;
      sync();
      return let_next();
    }
    case Form::Begin: {
      const Value& forms = cdr(form);
      if (!list_p(forms)) ill_formed(form);
      if (null_p(forms)) return deliver(Value::undefined());
      return body(forms, env);
    }
    case Form::And:
    case Form::Or: {
      const Value& forms = tail_of(form);
      if (!list_p(forms)) ill_formed(form);
      if (null_p(forms)) return deliver(Value::boolean(kind == Form::And));
      const bool is_and = kind == Form::And;
      // The forms before the last that need no frame, here.
      Value p = forms;
      for (;;) {
        bool failed;
        if (!pair_p(tail_of(p)) || !try_directly(head_of(p), env, failed)) break;
        if (failed) return finish(Flow::Fail);
        if (is_and ? !value_.truthy() : value_.truthy()) return Mode::Return;
        p = tail_of(p);
      }
      if (!pair_p(tail_of(p))) return evaluate_form(head_of(p), env);
      push(KKind::AndOr);
      k_->a = tail_of(p);
      k_->flag = is_and;
      k_->env = env;
      sync();
      return evaluate_after_trying(head_of(p), env);
    }
    case Form::Cond: {
      const Value& clauses = tail_of(form);
      if (!list_p(clauses)) ill_formed(form);
      if (null_p(clauses)) return deliver(Value::undefined());
      // The clauses whose tests need no frame, here.
      Value p = clauses;
      for (; pair_p(p); p = tail_of(p)) {
        const Value& clause = head_of(p);
        if (!pair_p(clause) || !list_p(clause)) ill_formed(form);
        if (head_of(clause) == n.else_) {
          if (!pair_p(tail_of(clause)) || !null_p(tail_of(p))) ill_formed(form);
          value_ = kTrue;
        } else {
          bool failed;
          if (!try_directly(head_of(clause), env, failed)) break;
          if (failed) return finish(Flow::Fail);
          if (!value_.truthy()) continue;
        }
        return cond_consequent(tail_of(clause), form, env);
      }
      if (!pair_p(p)) return deliver(Value::undefined());
      push(KKind::Cond);
      k_->a = p;
      k_->b = form;
      k_->env = env;
      sync();
      // This clause's test.
      return evaluate_after_trying(head_of(head_of(p)), env);
    }
    case Form::When:
    case Form::Unless: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !list_p(rest)) ill_formed(form);
      push(KKind::When);
      k_->a = cdr(rest);
      k_->flag = kind == Form::When;
      k_->env = env;
      sync();
      return evaluate_form(car(rest), env);
    }
    case Form::CollectAll:
    case Form::RunForEffects: {
      const Value& forms = cdr(form);
      if (!pair_p(forms) || !list_p(forms)) ill_formed(form);
      auto run_body = [&](Cont<const Value&> k) {
        Machine inner(make_native(k));
        return inner.eval_body(forms, env);
      };
      if (kind == Form::CollectAll) return deliver(collect_all(run_body));
      run_for_effects([&](Cont0 k0) {
        auto each = [&](const Value&) { return k0(); };
        return run_body(each);
      });
      return deliver(Value::undefined());
    }
    case Form::FirstValue: {
      // (first-value body) or (first-value body default)
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !list_p(rest) || length(rest) > 2) ill_formed(form);
      std::optional<Value> result;
      {
        caldrakit::detail::FormScope scope;
        auto keep = [&](const Value& v) {
          result.emplace(v);
          return Flow::Stop;
        };
        Machine inner(make_native(keep));
        inner.eval(car(rest), env);
        if (result) drop_trail_to(scope.mark());
        else backtrack_to(scope.mark());
      }
      if (result) return deliver(*result);
      if (pair_p(cdr(rest))) return evaluate_form(car(cdr(rest)), env);
      return finish(fail_here());
    }
    case Form::Do:
      return evaluate_form(do_expansion(form), env);
    case Form::Quasiquote:
      return evaluate_form(quasiquote_expansion(form), env);
    case Form::Delay: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !null_p(cdr(rest))) ill_formed(form);
      return deliver(make_promise(make_closure(form, kNil, rest, env, "DELAY")));
    }
    case Form::Case: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !list_p(rest)) ill_formed(form);
      for (Value p = cdr(rest); pair_p(p); p = cdr(p)) {
        const Value& clause = car(p);
        if (!pair_p(clause) || !list_p(clause) || !pair_p(cdr(clause))) ill_formed(form);
        if (car(clause) == n.else_) {
          if (!null_p(cdr(p))) ill_formed(form);
        } else if (!list_p(car(clause))) {
          ill_formed(form);
        }
      }
      push(KKind::Case);
      k_->a = cdr(rest);
      k_->env = env;
      sync();
      return evaluate_form(car(rest), env);
    }
    case Form::None:
      break;
  }

  // A call: the operator, then the arguments from left to right.
  if (!list_p(form)) evaluation_error(intern("APPLY"), "Argument is not a LIST: ~s", list({form}));
  if (head_cell) {
    Value proc;
    ProcKind proc_kind;
    if (!resolve_call(head, *head_cell, env, proc, proc_kind))
      return start_call(form, env, lookup(head, *head_cell, env));
    if (!tried && proc_kind == ProcKind::Plain) {
      if (bool failed; try_directly(form, env, failed, &proc)) {
        if (failed) return finish(Flow::Fail);
        return Mode::Return;
      }
      if (handover_) return take_over();
    }
    return start_call(form, env, proc);
  }
  push(KKind::Head);
  k_->a = form;
  k_->env = env;
  sync();
  return evaluate_form(head, env);
}

// A call whose operator's value is in: its arguments, then the call.
Machine::Mode Machine::start_call(const Value& form, const Value& env, const Value& proc) {
  if (!pair_p(tail_of(form))) return call(proc, std::span<const Value>(), form);
  // The arguments that need no frame of the machine, here, with the call's
  // frame shown while they are evaluated (from when one could see it); from
  // the first that does, a frame of the machine takes the rest.
  Arguments args;
  const Value* p = &tail_of(form);
  {
    std::optional<FramePush> shown;
    auto show = [&] {
      if (shown) return;
      shown.emplace(Value(), form);
      shown->frame().pending = ConsoleFrame::Pending::Name;
      shown->frame().source = proc;
    };
    for (; pair_p(*p); p = &tail_of(*p)) {
      bool failed;
      if (!try_in_place(head_of(*p), env, failed, show)) break;
      if (failed) return finish(Flow::Fail);
      args.push_back(value_);
    }
  }
  if (!pair_p(*p)) return call(proc, args.view(), form);
  push(KKind::Args);
  K& f = *k_;
  f.shows = true;
  f.frame.pending = ConsoleFrame::Pending::Callee;
  f.frame.expression = form;
  f.a = proc;
  f.b = *p;
  f.list = kNil;
  for (const Value& v : args.view()) gather(f, v);
  f.env = env;
  sync();
  return evaluate_after_trying(head_of(*p), env);
}

// A frame that nothing else holds gives its values up, as it is popped
// next; a frame held elsewhere is never changed.
void Machine::take_call(const Value& last, Value& proc, Value& form, Arguments& args) {
  K& f = *k_;
  proc = taken(f.a);
  form = taken(f.frame.expression);
  if (!pair_p(f.list)) {
    if (f.held > 0) args.push_back(taken(f.c));
    if (f.held > 1) args.push_back(taken(f.d));
    args.push_back(last);
  } else {
    // More than three: the list holds those after the second, newest first.
    std::size_t n = f.held + 1;
    for (const Value* p = &f.list; pair_p(*p); p = &tail_of(*p)) ++n;
    args.resize(n);
    args[0] = taken(f.c);
    args[1] = taken(f.d);
    args[n - 1] = last;
    std::size_t k = n - 1;
    for (const Value* p = &f.list; pair_p(*p); p = &tail_of(*p)) args[--k] = head_of(*p);
  }
  pop();
}

// The argument forms still to go of the call in the top frame (b, never
// empty): those that need no frame of their own are evaluated here.
Machine::Mode Machine::next_argument() {
  for (;;) {
    const Value argument = head_of(k_->b), env = k_->env;
    bool failed;
    if (!try_in_place(argument, env, failed)) return evaluate_after_trying(argument, env);
    if (failed) return finish(Flow::Fail);
    const Value remaining = tail_of(k_->b);
    if (!pair_p(remaining)) {
      Value proc, form;
      Arguments args;
      take_call(value_, proc, form, args);
      return call(std::move(proc), args.view(), std::move(form));
    }
    K& f = own_top();
    gather(f, value_);
    f.b = remaining;
  }
}

// A let (not named): the initial forms that need no frame of the machine
// evaluated here, in turn; when every one does, the body at once, else a
// frame of the machine takes the rest from the first that does not.
Machine::Mode Machine::let_directly(const Value& form, const Value& bindings, const Value& forms, const Value& env) {
  Arguments values;
  const Value* p = &bindings;
  for (; pair_p(*p); p = &tail_of(*p)) {
    const Value init = clause_init(head_of(*p));
    if (init.is(Type::Undefined)) {
      values.push_back(Value::undefined());
      continue;
    }
    bool failed;
    if (!try_in_place(init, env, failed)) break;
    if (failed) return finish(Flow::Fail);
    values.push_back(value_);
  }
  const std::span<const Value> found = values.view();
  if (!pair_p(*p)) {
    Value inner = env;
    std::size_t k = 0;
    for (const Value* c = &bindings; pair_p(*c); c = &tail_of(*c))
      inner = cons(cons(clause_variable(head_of(*c)), found[k++]), std::move(inner));
    return body(forms, body_environment(forms, std::move(inner)));
  }
  push(KKind::Let);
  K& f = *k_;
  f.a = bindings;
  f.b = *p;
  f.c = forms;
  f.list = kNil;
  for (const Value& v : found) f.list = cons(v, std::move(f.list));
  f.env = env;
  f.frame.expression = form;
  sync();
  return evaluate_after_trying(clause_init(head_of(*p)), env);
}

// The next initial value of a let-family form (the top frame), or, when
// every one is in, its body.
Machine::Mode Machine::let_next() {
  K& f = *k_;
  while (pair_p(f.b)) {
    const Value init = clause_init(head_of(f.b));
    if (!init.is(Type::Undefined)) return evaluate_form(init, f.env);
    // A variable without an initial form.
    K& g = own_top();
    g.b = cdr(g.b);
    if (g.kind == KKind::Letrec) {
      g.a = cdr(g.a);
    } else if (g.kind == KKind::LetStar) {
      g.env = cons(cons(clause_variable(car(g.a)), Value::undefined()), g.env);
      g.a = cdr(g.a);
    } else {
      g.list = cons(Value::undefined(), g.list);
    }
    return let_next();
  }
  // Every initial value is in.
  KKind kind = f.kind;
  Value forms = taken(f.c), name = taken(f.d), clauses = taken(f.a), values = reversed(taken(f.list)),
        outer = taken(f.env);
  Value form = taken(f.frame.expression);
  pop();
  if (kind == KKind::Let && !name.is(Type::Undefined)) {
    // Named let: a closure bound to the name in its own environment, called
    // with the initial values.
    Value variables = kNil;
    for (Value v = reversed(clauses); pair_p(v); v = cdr(v)) variables = cons(clause_variable(car(v)), variables);
    Value binding = cons(name, Value::undefined());
    Value loop = make_closure(form, variables, forms, cons(binding, outer), symbol_name(name));
    set_cdr(binding, loop);
    std::vector<Value> args = list_to_vector(values);
    return call(loop, args, cons(name, values));
  }
  Value inner = outer;
  if (kind == KKind::Let) {
    for (Value v = clauses, x = values; pair_p(v); v = tail_of(v), x = tail_of(x))
      inner = cons(cons(clause_variable(head_of(v)), head_of(x)), inner);
  }
  return body(forms, body_environment(forms, inner));
}

Machine::Mode Machine::step_return() {
  const Names& n = names();
  K& top = *k_;
  switch (top.kind) {
    case KKind::Native:
      return finish(top.native(value_));
    case KKind::Seq: {
      const Value rest = top.a, env = top.env;
      if (!pair_p(tail_of(rest))) {
        pop();
      } else {
        own_top().a = tail_of(rest);
      }
      return evaluate_form(head_of(rest), env);
    }
    case KKind::If: {
      const Value then = taken(top.a), alternative = taken(top.b), env = taken(top.env);
      pop();
      if (value_.truthy()) return evaluate_form(then, env);
      if (null_p(alternative)) return deliver(Value::undefined());
      return evaluate_form(head_of(alternative), env);
    }
    case KKind::Define: {
      const Value target = taken(top.a), expr = taken(top.b), env = taken(top.env);
      pop();
      Value value = value_;
      // A lambda defined under a name takes the name.
      if (pair_p(expr) && car(expr) == n.lambda && closure_p(value)) {
        static_cast<Procedure*>(value.object())->name = symbol_name(target);
      }
      if (const Value* b = find_binding(target, env)) set_cdr(*b, value);
      else define_top_level(target, value);
      return deliver(Value::undefined());
    }
    case KKind::Set: {
      const Value target = taken(top.a), env = taken(top.env);
      pop();
      assign(target, value_, env);
      return deliver(Value::undefined());
    }
    case KKind::Let:
    case KKind::LetStar:
    case KKind::Letrec: {
      K& f = own_top();
      f.b = cdr(f.b);
      if (f.kind == KKind::Let) {
        f.list = cons(value_, f.list);
      } else if (f.kind == KKind::LetStar) {
        f.env = cons(cons(clause_variable(car(f.a)), value_), f.env);
        f.a = cdr(f.a);
      } else {
        set_cdr(car(f.a), value_);
        f.a = cdr(f.a);
      }
      return let_next();
    }
    case KKind::AndOr: {
      const bool is_and = top.flag;
      if (is_and ? !value_.truthy() : value_.truthy()) {
        pop();
        return Mode::Return;
      }
      const Value rest = top.a, env = top.env;
      if (!pair_p(tail_of(rest))) pop();
      else own_top().a = tail_of(rest);
      return evaluate_form(head_of(rest), env);
    }
    case KKind::Cond: {
      const Value clauses = top.a, form = top.b, env = top.env;
      const Value clause = head_of(clauses);
      if (value_.truthy()) {
        pop();
        return cond_consequent(tail_of(clause), form, env);
      }
      const Value rest = tail_of(clauses);
      if (!pair_p(rest)) {
        pop();
        return deliver(Value::undefined());
      }
      own_top().a = rest;
      const Value& next = head_of(rest);
      if (!pair_p(next) || !list_p(next)) ill_formed(form);
      if (head_of(next) == n.else_) {
        if (!pair_p(tail_of(next)) || !null_p(tail_of(rest))) ill_formed(form);
        return deliver(kTrue);
      }
      return evaluate_form(head_of(next), env);
    }
    case KKind::CondArrow: {
      const Value test = taken(top.a), form = taken(top.b);
      pop();
      const Value args[1] = {test};
      return call(value_, args, form);
    }
    case KKind::When: {
      const Value forms = taken(top.a), env = taken(top.env);
      const bool when = top.flag;
      pop();
      if (value_.truthy() != when || null_p(forms)) return deliver(Value::undefined());
      return body(forms, env);
    }
    case KKind::Head: {
      const Value form = taken(top.a), env = taken(top.env), proc = value_;
      pop();
      return start_call(form, env, proc);
    }
    case KKind::Args: {
      const Value remaining = tail_of(top.b);
      if (!pair_p(remaining)) {
        Value proc, form;
        Arguments args;
        take_call(value_, proc, form, args);
        return call(std::move(proc), args.view(), std::move(form));
      }
      K& f = own_top();
      gather(f, value_);
      f.b = remaining;
      return next_argument();
    }
    case KKind::Body: {
      if (!pair_p(top.a)) {
        pop();
        return Mode::Return;
      }
      // The forms of the body still to go.
      const Value rest = top.a, env = top.env;
      K& f = own_top();
      if (pair_p(cdr(rest))) {
        f.a = cdr(rest);
      } else {
        f.a = Value();
        f.env = Value();
        --f.depth;
      }
      return evaluate_form(car(rest), env);
    }
    case KKind::Map: {
      K& f = own_top();
      if (f.flag) f.list = cons(value_, f.list);
      return map_next();
    }
    case KKind::Case: {
      const Value clauses = taken(top.a), env = taken(top.env);
      pop();
      for (Value p = clauses; pair_p(p); p = cdr(p)) {
        const Value& clause = car(p);
        bool chosen = car(clause) == n.else_;
        for (Value d = car(clause); !chosen && pair_p(d); d = cdr(d)) chosen = eqv_p(car(d), value_);
        if (chosen) return body(cdr(clause), env);
      }
      return deliver(Value::undefined());
    }
  }
  return Mode::Return;
}

}  // namespace caldrakit::language_detail
