#include "language/detail/direct.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "language/detail/closures.h"
#include "language/detail/frames.h"
#include "language/detail/kept_forms.h"
#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// Calls of library operations, and the forms evaluated without the
// machine's frames.

// The commonest operations on the arguments they take without a question,
// run here; false for anything else, which the operation itself takes (with
// its own messages).
namespace {

bool in_place(Primitive p, std::span<const Value> a, Value& out) {
  const std::size_t n = a.size();
  auto fixnums = [&] { return n == 2 && a[0].is_fixnum() && a[1].is_fixnum(); };
  switch (p) {
    case Primitive::Car:
      if (n != 1 || !pair_p(a[0])) return false;
      out = head_of(a[0]);
      return true;
    case Primitive::Cdr:
      if (n != 1 || !pair_p(a[0])) return false;
      out = tail_of(a[0]);
      return true;
    case Primitive::Cons:
      if (n != 2) return false;
      out = cons(a[0], a[1]);
      return true;
    case Primitive::NullP:
      if (n != 1) return false;
      out = Value::boolean(null_p(a[0]));
      return true;
    case Primitive::PairP:
      if (n != 1) return false;
      out = Value::boolean(pair_p(a[0]));
      return true;
    case Primitive::Not:
      if (n != 1) return false;
      out = Value::boolean(!a[0].truthy());
      return true;
    case Primitive::EqP:
      if (n != 2) return false;
      out = Value::boolean(a[0] == a[1]);
      return true;
    case Primitive::Add:
      if (!fixnums()) return false;
      out = make_integer(a[0].fixnum_value() + a[1].fixnum_value());
      return true;
    case Primitive::Sub:
      if (!fixnums()) return false;
      out = make_integer(a[0].fixnum_value() - a[1].fixnum_value());
      return true;
    case Primitive::Mul:
      if (!fixnums()) return false;
      out = make_integer(a[0].fixnum_value() * a[1].fixnum_value());
      return true;
    case Primitive::NumEq:
      if (!fixnums()) return false;
      out = Value::boolean(a[0].fixnum_value() == a[1].fixnum_value());
      return true;
    case Primitive::Lt:
      if (!fixnums()) return false;
      out = Value::boolean(a[0].fixnum_value() < a[1].fixnum_value());
      return true;
    case Primitive::Gt:
      if (!fixnums()) return false;
      out = Value::boolean(a[0].fixnum_value() > a[1].fixnum_value());
      return true;
    case Primitive::Le:
      if (!fixnums()) return false;
      out = Value::boolean(a[0].fixnum_value() <= a[1].fixnum_value());
      return true;
    case Primitive::Ge:
      if (!fixnums()) return false;
      out = Value::boolean(a[0].fixnum_value() >= a[1].fixnum_value());
      return true;
    case Primitive::MakeVector:
      if (n < 1 || n > 2 || !a[0].is_fixnum() || a[0].fixnum_value() < 0) return false;
      out = make_vector(std::size_t(a[0].fixnum_value()), n == 2 ? a[1] : kFalse);
      return true;
    case Primitive::VectorRef: {
      if (n != 2 || !vector_p(a[0]) || !a[1].is_fixnum()) return false;
      const std::vector<Value>& e = static_cast<const Vector*>(a[0].object())->elements;
      const std::int64_t k = a[1].fixnum_value();
      if (k < 0 || std::uint64_t(k) >= e.size()) return false;
      out = e[k];
      return true;
    }
    case Primitive::VectorSet: {
      if (n != 3 || !vector_p(a[0]) || !a[1].is_fixnum()) return false;
      const std::int64_t k = a[1].fixnum_value();
      if (k < 0 || std::uint64_t(k) >= static_cast<const Vector*>(a[0].object())->elements.size()) return false;
      vector_set(a[0], k, a[2]);
      out = Value::undefined();
      return true;
    }
    case Primitive::None:
      break;
  }
  return false;
}

}  // namespace

// Calls a library operation in a frame of its own, which shows the bindings
// of its parameters when it names them.  A failure of the search comes out
// as SearchFailure.
Value call_operation(const Value& proc, const ProcInfo& info, std::span<const Value> args, const Value& form) {
  if (info.primitive != Primitive::None) {
    if (Value v; in_place(info.primitive, args, v)) return v;
  }
  FramePush frame(Value(), form);
  ConsoleFrame& f = frame.frame();
  f.source = proc;
  if (info.names_parameters) {
    f.pending = ConsoleFrame::Pending::OperationBindings;
    f.values = args.data();
    f.count = std::uint32_t(args.size());
  } else {
    f.pending = ConsoleFrame::Pending::Name;
  }
  poll_for_interrupt();
  Value result = guarded(proc, [&] { return caldrakit::call(proc, args); });
  poll_for_interrupt();
  return result;
}

// Whether a form may be evaluated directly, with no frame of the machine:
// a constant, a variable, a quotation, a lambda expression (its closure
// made in place), or a call of a plain library operation whose arguments
// are such forms (up to a small depth).  Nothing in it can make a choice,
// call a closure or take the rest of the evaluation, so the machine's
// frames would only have held its parts.
//
// Such a form is taken apart once into a tree of its parts, each call with
// the cell of its name and the operation the name held.  The tree is kept
// beside the form (a note, found through the form's address) and used
// whatever has changed since, under one rule:
//
//   A call of the tree is made from the tree only while its name holds
//   the procedure the tree was made for (`holds`: the innermost binding of
//   the environment the tree runs in, else the name's top-level cell).
//
// Otherwise the calls and tests still open around it are handed to the
// machine, which goes on from there as it would have from the start
// (Handover, language/detail/direct.h), and the form is taken apart
// anew at its next use.
// The rule sees every way a name changes, before the tree runs or while it
// runs: a definition or set! at the top level, a change of the operation
// table, a variable of the environment that has the name or is assigned
// (an operation of the tree calling a closure that renames what the tree
// calls further on).  Variables are looked up as the tree reaches them, as
// the machine does.  A form that is not direct has a note saying so, which
// holds while the name the verdict rests on (the call found not to be of a
// plain operation) holds no plain operation: the note keeps nothing the
// name held, so that it keeps no value of the user's alive.
//
// The code never changes under a note, so no note watches its pairs: the
// forms evaluated come from the reader (which shares no structure) and from
// the expansions of do and quasiquote, and no pair of them reaches a user
// (a quotation gives its datum, which is never evaluated; the constant
// parts of a quasiquote are its template's; there is no eval).  A note
// holds its form, so that the form's address is its own while the note
// lives, and goes once nothing else holds the form (kept_forms.h): its
// tree refers to the form and its parts by address only.

// What the verdict on a form that is not direct rests on: the name of the
// call found not to be of a plain operation; no cell when the form is
// never direct.
namespace {

struct Verdict {
  Value name;
  Cell* cell = nullptr;
};

struct Note {
  Value form;                        // held: see above
  std::unique_ptr<DirectCode> code;  // null: not direct
  Verdict verdict;                   // of a form that is not direct
  bool stale = false;                // a call of the tree found its name changed
};

AddressTable<Note>* const the_notes = new AddressTable<Note>();
inline AddressTable<Note>& notes() { return *the_notes; }

}  // namespace

int direct_running = 0;

namespace {

struct LetGo {
  std::vector<std::unique_ptr<DirectCode>> trees;
  std::vector<std::unique_ptr<Note>> notes;
};
LetGo& let_go() {
  static auto* g = new LetGo();
  return *g;
}
}  // namespace

bool anything_let_go = false;

namespace {

void retire(std::unique_ptr<DirectCode> code) {
  if (!code || direct_running == 0) return;
  let_go().trees.push_back(std::move(code));
  anything_let_go = true;
}
void retire(std::unique_ptr<Note> note) {
  if (direct_running == 0) return;
  let_go().notes.push_back(std::move(note));
  anything_let_go = true;
}

}  // namespace

void free_let_go() {
  anything_let_go = false;
  LetGo& g = let_go();
  g.trees.clear();
  g.notes.clear();
}

namespace {

// The note of a form, made when it has none.
Note& note_of(const Value& form) {
  AddressTable<Note>& all = notes();
  if (Note* n = all.find(form.object())) return *n;
  before_keeping_a_form();
  auto* n = new Note();
  n->form = form;
  all.insert(form.object(), n);
  return *n;
}

// A part of a tree that calls nothing and cannot go stale: a constant, a
// variable or a lambda expression.
inline bool leaf_p(const DirectCode& c) {
  return c.kind == DirectCode::Kind::Constant || c.kind == DirectCode::Kind::Variable ||
         c.kind == DirectCode::Kind::Lambda;
}

// Takes a form apart into out; false when it is not direct, with what the
// verdict rests on in why.
bool take_apart(const Value& form, const Value& env, int depth, DirectCode& out, Verdict& why) {
  if (!pair_p(form)) {
    out.kind = DirectCode::Kind::Constant;
    if (symbol_p(form)) {
      out.kind = DirectCode::Kind::Variable;
      out.cell = &cell_of(form);
    }
    out.value = form;
    return true;
  }
  const Value& head = head_of(form);
  if (!symbol_p(head) || depth > 3) return false;
  Cell& cell = cell_of(head);
  const Form kind = cell.form;
  if (kind == Form::Quote) {
    if (!pair_p(tail_of(form)) || !null_p(tail_of(tail_of(form)))) return false;
    out.kind = DirectCode::Kind::Constant;
    out.value = head_of(tail_of(form));
    return true;
  }
  if (kind == Form::Lambda) {
    // A lambda expression that its own step would take without an error
    // (parameters of symbols, a body that is a list of forms): its closure
    // is made in place, which makes no choice and calls nothing.
    const Value& rest = tail_of(form);
    if (!pair_p(rest)) return false;
    const Value* p = &head_of(rest);
    for (; pair_p(*p); p = &tail_of(*p))
      if (!symbol_p(head_of(*p))) return false;
    if (!symbol_p(*p) && !null_p(*p)) return false;
    if (!pair_p(tail_of(rest)) || !list_p(tail_of(rest))) return false;
    out.kind = DirectCode::Kind::Lambda;
    out.form = form.object();
    return true;
  }
  if (kind == Form::And || kind == Form::Or || kind == Form::If) {
    // Made of such forms only (an if with a test and one or two branches).
    out.kind = kind == Form::And ? DirectCode::Kind::And : kind == Form::Or ? DirectCode::Kind::Or : DirectCode::Kind::If;
    out.rest = tail_of(form);
    const Value* p = &tail_of(form);
    for (; pair_p(*p); p = &tail_of(*p)) {
      out.parts.emplace_back();
      if (!take_apart(head_of(*p), env, depth + 1, out.parts.back(), why)) return false;
    }
    return null_p(*p) && (kind != Form::If || out.parts.size() == 2 || out.parts.size() == 3);
  }
  if (kind != Form::None) return false;
  Value proc;
  if (!plain_now(head, cell, env, proc)) {
    why = Verdict{head, &cell};
    return false;
  }
  out.kind = DirectCode::Kind::Call;
  out.value = head;
  out.cell = &cell;
  out.info = proc_info(*static_cast<const Procedure*>(proc.object()));
  out.proc = std::move(proc);
  out.form = form.object();
  const Value* p = &tail_of(form);
  for (; pair_p(*p); p = &tail_of(*p)) {
    out.parts.emplace_back();
    if (!take_apart(head_of(*p), env, depth + 1, out.parts.back(), why)) return false;
  }
  out.simple = out.parts.size() <= 4 && std::all_of(out.parts.begin(), out.parts.end(), leaf_p);
  return null_p(*p);
}

// With CALDRAKIT_MACHINE_ONLY set in the environment (to anything but
// empty or 0), no form is ever taken apart into a tree: what the direct
// path would evaluate, the machine evaluates step by step, which must give
// the same values, errors and frames.  The language's tests run both ways.
const bool machine_only = [] {
  const char* v = std::getenv("CALDRAKIT_MACHINE_ONLY");
  return v && *v && std::string_view(v) != "0";
}();

// The form (a pair) taken apart anew, into its note (null: none yet): its
// tree when it is direct, else null.
[[gnu::noinline]] const DirectCode* direct_code_anew(const Value& form, const Value& env, Note* note) {
  auto code = std::make_unique<DirectCode>();
  Verdict why;
  const bool direct = !machine_only && take_apart(form, env, 0, *code, why);
  Note& n = note ? *note : note_of(form);
  retire(std::move(n.code));
  n.stale = false;
  if (direct) {
    n.code = std::move(code);
    n.verdict = Verdict{};
  } else {
    n.verdict = std::move(why);
  }
  return n.code.get();
}

}  // namespace

bool note_kept(const Object* form) { return notes().find(form) != nullptr; }
std::size_t notes_kept() { return notes().size(); }
std::size_t let_go_of_unused_notes() {
  return notes().remove_if([](const Object* form, const Note&) { return form_unused(form); },
                           [](Note* n) { retire(std::unique_ptr<Note>(n)); });
}

// The tree of a form (a pair) that is direct, else null.
const DirectCode* direct_code(const Value& form, const Value& env) {
  Note* note = notes().find(form.object());
  if (note && !note->stale) [[likely]] {
    if (note->code) return note->code.get();
    const Verdict& v = note->verdict;
    if (!v.cell || !plain_p(v.name, *v.cell, env)) return nullptr;
  }
  return direct_code_anew(form, env, note);
}

// After a call of a form's tree found its name changed: the form is taken
// apart anew at its next use (unless that has happened already).
void forget_tree(const Value& form, const DirectCode& code) {
  if (Note* n = notes().find(form.object()); n && n->code.get() == &code) n->stale = true;
}

namespace {

inline Value held_form(const DirectCode& c) {
  Object* f = const_cast<Object*>(c.form);
  ++f->refcount;
  return Value::adopt(f);
}

// A part of an if, and or or that is not in tail position: a stale call in
// it leaves this form open.
Value run_inner_part(const DirectCode& c, std::size_t k, const Value& env) {
  const DirectCode& part = c.parts[k];
  if (leaf_p(part)) return run_direct(part, env);
  try {
    return run_direct(part, env);
  } catch (Handover& h) {
    h.open.push_back(Handover::Open{c.kind, c.rest, Value(), {}, k});
    throw;
  }
}

}  // namespace

// The value of a direct form's tree.  While the arguments of a call are
// evaluated its frame shows, as the machine's frame would.
Value run_direct(const DirectCode& c, const Value& env) {
  switch (c.kind) {
    case DirectCode::Kind::Constant:
      return c.value;
    case DirectCode::Kind::Variable:
      return lookup(c.value, *c.cell, env);
    case DirectCode::Kind::Lambda:
      return lambda_closure(held_form(c), env);
    case DirectCode::Kind::If:
      if (run_inner_part(c, 0, env).truthy()) return run_direct(c.parts[1], env);
      return c.parts.size() == 3 ? run_direct(c.parts[2], env) : Value::undefined();
    case DirectCode::Kind::And:
    case DirectCode::Kind::Or: {
      const bool is_and = c.kind == DirectCode::Kind::And;
      Value v = Value::boolean(is_and);
      const std::size_t n = c.parts.size();
      for (std::size_t k = 0; k < n; ++k) {
        v = k + 1 < n ? run_inner_part(c, k, env) : run_direct(c.parts[k], env);
        if (v.truthy() != is_and) break;
      }
      return v;
    }
    case DirectCode::Kind::Call:
      break;
  }
  // The rule of the direct path (above).
  if (!holds(c.value, *c.cell, env, c.proc)) throw Handover{held_form(c), {}};
  return run_call(c, env);
}

Value run_call(const DirectCode& c, const Value& env) {
  const Value& proc = c.proc;
  if (c.simple) {
    // Arguments that cannot fail (constants, variables bound in the
    // environment or at the top level, lambda expressions) need no frame
    // while they are found.
    Value a[4];
    const std::size_t n = c.parts.size();
    bool found = true;
    for (std::size_t k = 0; found && k < n; ++k) {
      const DirectCode& part = c.parts[k];
      if (part.kind == DirectCode::Kind::Constant) a[k] = part.value;
      else if (part.kind == DirectCode::Kind::Variable) found = resolve(part.value, *part.cell, env, a[k]);
      else a[k] = lambda_closure(held_form(part), env);
    }
    if (found) {
      const std::span<const Value> args(a, n);
      if (c.info.primitive != Primitive::None) {
        if (Value v; in_place(c.info.primitive, args, v)) return v;
      }
      return call_operation(proc, c.info, args, held_form(c));
    }
  }
  const Value form = held_form(c);
  Arguments args;
  if (!c.parts.empty()) {
    FramePush shown(Value(), form);
    shown.frame().pending = ConsoleFrame::Pending::Name;
    shown.frame().source = proc;
    std::size_t k = 0;
    try {
      for (; k < c.parts.size(); ++k) args.push_back(run_direct(c.parts[k], env));
    } catch (Handover& h) {
      const std::span<const Value> found = args.view();
      h.open.push_back(Handover::Open{c.kind, form, proc, std::vector<Value>(found.begin(), found.end()), k});
      throw;
    }
  }
  return call_operation(proc, c.info, args.view(), form);
}

}  // namespace caldrakit::language_detail
