// The machine (machine.cc; its calls in calls.cc).
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/search.h"
#include "core/value.h"
#include "language/detail/closures.h"
#include "language/detail/continuations.h"
#include "language/detail/direct.h"
#include "language/detail/frames.h"
#include "language/detail/top_level.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

class Machine {
 public:
  explicit Machine(KPtr k) : k_(std::move(k)) { sync(); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() { newest_frame = saved_; }

  Flow eval(Value form, Value env) {
    form_ = std::move(form);
    env_ = std::move(env);
    return run(Mode::Eval);
  }
  Flow give(Value value) {
    value_ = std::move(value);
    return run(Mode::Return);
  }
  Flow apply(const Value& proc, std::vector<Value> args, Value form) {
    Mode m = call(proc, args, std::move(form));
    return m == Mode::Done ? result_ : run(m);
  }
  // The forms of a body, the last in tail position.
  Flow eval_body(const Value& forms, const Value& env) { return run(body(forms, env)); }
  Flow apply_builtin(Builtin kind, std::vector<Value> args) {
    Mode m = builtin(kind, std::move(args));
    return m == Mode::Done ? result_ : run(m);
  }

 private:
  enum class Mode { Eval, Return, Done };

  KPtr k_;
  Value form_, env_, value_;
  // A direct form whose tree went stale while it ran: what the tree left
  // open, for the machine, and where the form was evaluated.
  std::optional<Handover> handover_;
  Value handover_env_;
  // The form to evaluate (form_) was just found not to be direct: the next
  // step does not ask again.
  bool tried_ = false;
  Flow result_ = Flow::Fail;
  ConsoleFrame* saved_ = newest_frame;

  void sync() { newest_frame = shown_from(k_.get()); }
  void set_k(KPtr k) {
    k_ = std::move(k);
    sync();
  }
  // Pushes a frame of this kind on the continuation.
  void push(KKind kind) { k_.push(kind); }
  // The top frame, for a change in place: copied first when something else
  // holds it.
  K& own_top() {
    if (k_->refs > 1) {
      K* copy = new K(*k_);  // the copy's frame is shown in place of the original
      copy->refs = 0;
      k_ = KPtr(copy);
      sync();
    }
    return *k_;
  }
  void pop() {
    k_.pop();
    sync();
  }
  // A value of the top frame, for a step that pops the frame next: moved
  // out of a frame that nothing else holds, else copied.
  Value taken(Value& v) { return k_->refs == 1 ? std::move(v) : Value(v); }
  // The call that the top frame (of a call's arguments) waits to make, now
  // that the last argument's value is in: its procedure, its form and its
  // arguments, those gathered then the last.  The frame is popped.
  void take_call(const Value& last, Value& proc, Value& form, Arguments& args);

  Flow run(Mode mode);
  Mode step_eval();
  Mode step_return();
  Mode call(Value proc, std::span<const Value> args, Value form);
  Mode builtin(Builtin kind, std::vector<Value> args);
  Mode map_next();
  Mode body(const Value& forms, const Value& env);
  // The forms after a cond clause's test that held (its value in value_):
  // none gives the test's value, "=> f" calls f on it, others are a body.
  Mode cond_consequent(const Value& forms, const Value& form, const Value& env) {
    if (null_p(forms)) return Mode::Return;
    if (car(forms) == names().arrow) {
      if (!pair_p(cdr(forms)) || !null_p(cdr(cdr(forms)))) ill_formed(form);
      push(KKind::CondArrow);
      k_->a = value_;
      k_->b = form;
      sync();
      return evaluate_form(car(cdr(forms)), env);
    }
    return body(forms, env);
  }
  Mode finish(Flow f) {
    result_ = f;
    return Mode::Done;
  }
  Mode deliver(Value v) {
    value_ = std::move(v);
    return Mode::Return;
  }
  Mode evaluate_form(Value form, Value env) {
    form_ = std::move(form);
    env_ = std::move(env);
    return Mode::Eval;
  }
  // The evaluation of a form that try_directly left to the machine: from
  // where the form's tree stopped when it went stale.
  Mode evaluate_after_trying(Value form, Value env) {
    if (handover_) [[unlikely]] return take_over();
    tried_ = true;
    return evaluate_form(std::move(form), std::move(env));
  }
  [[gnu::noinline]] Mode take_over();
  Mode let_next();
  Mode let_directly(const Value& form, const Value& bindings, const Value& forms, const Value& env);
  Mode start_call(const Value& form, const Value& env, const Value& proc);
  Mode next_argument();
  // Evaluates a direct form's tree into value_: Value when it did, Failed
  // when the search failed in it, Handed when the tree went stale in it.
  enum class Direct { Value, Failed, Handed };
  Direct directly(const Value& form, const DirectCode& code, const Value& env, const Value* head) {
    DirectRun running;
    try {
      // The name of the form's call was just found holding head.
      if (head && code.kind == DirectCode::Kind::Call && code.proc == *head) value_ = run_call(code, env);
      else value_ = run_direct(code, env);
      return Direct::Value;
    } catch (const SearchFailure&) {
      return Direct::Failed;
    } catch (Handover& h) {
      forget_tree(form, code);
      keep_handover(h, env);
      return Direct::Handed;
    }
  }
  [[gnu::noinline]] void keep_handover(Handover& h, const Value& env) {
    handover_.emplace(std::move(h));
    handover_env_ = env;
  }
  // Nothing to show while a form is evaluated in place.
  struct NoFrame {
    void operator()() const {}
  };
  // The same for any form: false, with value_ untouched, when it is not
  // direct; failed set when the search failed in it.  A form whose tree
  // went stale is not direct either: the caller's evaluation of it by the
  // machine takes over from where the tree stopped.  head_value: for a
  // call, what its name holds now, when the caller has found it.  show is
  // called before anything runs that could see the frames (an error, a
  // call): a caller whose frame would show while the form is evaluated
  // shows it only then.
  template <class Show = NoFrame>
  bool try_directly(const Value& form, const Value& env, bool& failed, const Value* head_value = nullptr,
                    Show&& show = Show()) {
    failed = false;
    if (!pair_p(form)) {
      if (!symbol_p(form)) {
        value_ = form;
      } else if (const Value* b = find_binding(form, env)) {
        value_ = tail_of(*b);
      } else {
        Cell& cell = cell_of(form);
        if (const Value* v = cell_value(cell)) {
          value_ = *v;
        } else {
          show();
          value_ = top_level_value(cell);
        }
      }
      return true;
    }
    // A call of a procedure value (as the expansions make) is never
    // direct, and a quotation needs no tree: neither needs a note.
    const Value& head = head_of(form);
    if (!symbol_p(head)) return false;
    if (head == names().quote && pair_p(tail_of(form)) && null_p(tail_of(tail_of(form)))) {
      value_ = head_of(tail_of(form));
      return true;
    }
    const DirectCode* code = direct_code(form, env);
    if (!code) return false;
    if (code->kind != DirectCode::Kind::Constant && code->kind != DirectCode::Kind::Lambda) show();
    const Direct d = directly(form, *code, env, head_value);
    failed = d == Direct::Failed;
    return d != Direct::Handed;
  }
  // The same for an argument or an initial form, which may also be a
  // lambda expression: its closure is made at once, as its own step would.
  template <class Show = NoFrame>
  [[gnu::always_inline]] bool try_in_place(const Value& form, const Value& env, bool& failed, Show&& show = Show()) {
    if (try_directly(form, env, failed, nullptr, show)) return true;
    if (handover_ || head_of(form) != names().lambda) return false;
    show();
    lambda_in_place(form, env);
    return true;
  }
  // A lambda expression that is not direct (its own step gives its error):
  // its closure into value_.
  [[gnu::noinline]] void lambda_in_place(const Value& form, const Value& env) { value_ = lambda_closure(form, env); }
};

}  // namespace caldrakit::language_detail
