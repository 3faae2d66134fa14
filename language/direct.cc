#include "language/detail/evaluator.h"

#include <algorithm>
#include <bit>

namespace caldrakit {

namespace {

// ---------------------------------------------------------------------------
// Calls of library operations, and the forms evaluated without the
// machine's frames.

// The commonest operations on the arguments they take without a question,
// run here; false for anything else, which the operation itself takes (with
// its own messages).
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

// Calls a library operation in a frame of its own, which shows the bindings
// of its parameters when it names them.  A failure of the search comes out
// as SearchFailure.
Value call_operation(const Value& proc, std::span<const Value> args, const Value& form) {
  const Procedure* p = static_cast<const Procedure*>(proc.object());
  proc_kind(*p);
  if (p->evaluator_primitive != 0) {
    if (Value v; in_place(Primitive(p->evaluator_primitive), args, v)) return v;
  }
  const bool binds = (p->evaluator_kind & names_parameters_bit) != 0;
  FramePush frame(Value(), form);
  ConsoleFrame& f = frame.frame();
  f.source = proc;
  if (binds) {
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

// What a variable names, without an error when nothing: false then.
bool resolve(const Value& symbol, const Value& environment, Value& out) {
  if (const Value* b = find_binding(symbol, environment)) {
    out = tail_of(*b);
    return true;
  }
  const TableEntry& e = top_level_entry(symbol);
  if (e.definition) {
    out = e.definition->value;
    return true;
  }
  if (e.global) return false;  // read through the global's getter, in its turn
  if (e.operation.is(Type::Undefined)) return false;
  out = e.operation;
  return true;
}

// Whether a procedure value is a library operation that delivers one value
// (not a closure, not apply, map or for-each, not a choice point).
bool plain_operation_p(const Value& proc) {
  return procedure_p(proc) && proc_kind(*static_cast<const Procedure*>(proc.object())) == ProcKind::Plain;
}

// Whether a form may be evaluated directly, with no frame of the machine:
// a constant, a variable, a quotation, or a call of a plain library
// operation whose arguments are such forms (up to a small depth).  Nothing
// in it can make a choice, call a closure or take the rest of the
// evaluation, so the machine's frames would only have held its parts.
//
// Such a form is taken apart once into a tree of its parts, with the
// operations its calls name; the tree is kept beside the form (a note,
// found through the form's address) and used again for as long as the
// definitions, the table and the form itself stay as they were and no
// variable of the environment takes an operation's name.  A form that
// is not direct has a note saying so, under the same conditions.
//
// What the tree found may change while it runs: an operation it calls may
// call a closure that redefines a name the tree calls further on.  A call
// of the tree reached after such a change is not made from the tree: the
// calls and tests still open around it are handed to the machine, which
// goes on from there as it would have from the start (Handover,
// language/detail/evaluator.h).

namespace {

// Changes when a pair of a form taken apart is changed.
std::uint64_t code_version = 1;

Stamp stamp_now() { return Stamp{definitions_version, procedures_replaced, the_operations->version(), code_version}; }
bool fresh(const Stamp& s) {
  return s.definitions == definitions_version && s.replaced == procedures_replaced &&
         s.table == the_operations->version() && s.code == code_version;
}

constexpr std::uint8_t code_mark = 1;  // a pair of a form taken apart
constexpr std::uint8_t note_mark = 2;  // a form with a note

struct Note {
  Stamp stamp;
  std::vector<Value> names;            // of the operations the verdict rests on
  std::unique_ptr<DirectCode> code;    // null: not direct
};

// The notes, by the address of their form: open addressing, so that a
// look-up is a few instructions.
class NoteTable {
 public:
  Note* find(const Object* o) const {
    if (count_ == 0) return nullptr;
    for (std::size_t i = home(o);; i = (i + 1) & mask_) {
      if (slots_[i].key == o) return slots_[i].note;
      if (!slots_[i].key) return nullptr;
    }
  }
  // The note of o, made when it has none.
  Note& get(const Object* o) {
    if (Note* n = find(o)) return *n;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(o);
    while (slots_[i].key) i = (i + 1) & mask_;
    slots_[i] = Slot{o, new Note()};
    ++count_;
    return *slots_[i].note;
  }
  // Takes o's note out of the table.
  std::unique_ptr<Note> take(const Object* o) {
    if (count_ == 0) return nullptr;
    std::size_t i = home(o);
    while (slots_[i].key != o) {
      if (!slots_[i].key) return nullptr;
      i = (i + 1) & mask_;
    }
    std::unique_ptr<Note> n(slots_[i].note);
    slots_[i] = Slot{};
    --count_;
    // The entries after it that would no longer be found move back.
    for (std::size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
      if (((j - home(slots_[j].key)) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        slots_[j] = Slot{};
        i = j;
      }
    }
    return n;
  }

 private:
  struct Slot {
    const Object* key = nullptr;
    Note* note = nullptr;
  };
  std::size_t home(const Object* o) const {
    return std::size_t((reinterpret_cast<std::uintptr_t>(o) >> 3) * 0x9E3779B97F4A7C15ull >> shift_);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    for (const Slot& s : old) {
      if (!s.key) continue;
      std::size_t i = home(s.key);
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t count_ = 0;
};

NoteTable& notes() {
  static auto* n = new NoteTable();
  return *n;
}

}  // namespace

// Trees let go while one may still run are freed once none runs.
int direct_running = 0;
std::vector<std::unique_ptr<DirectCode>>& let_go() {
  static auto* g = new std::vector<std::unique_ptr<DirectCode>>();
  return *g;
}
void retire(std::unique_ptr<DirectCode> code) {
  if (!code) return;
  if (direct_running > 0) let_go().push_back(std::move(code));
}

namespace {

void watch_pair(Object* pair, bool freed) {
  if (!freed) ++code_version;
  if (pair->evaluator_marks & note_mark) {
    if (std::unique_ptr<Note> note = notes().take(pair)) retire(std::move(note->code));
  }
  pair->evaluator_marks = 0;
}

const bool pair_watch_installed = [] {
  set_pair_watch(&watch_pair);
  return true;
}();

// Takes a form apart into out; false when it is not direct.  The names of
// the operations go to names; local is set when one of them is a variable
// of the environment.
bool take_apart(const Value& form, const Value& env, int depth, DirectCode& out, std::vector<Value>& names,
                bool& local) {
  if (!pair_p(form)) {
    out.kind = symbol_p(form) ? DirectCode::Kind::Variable : DirectCode::Kind::Constant;
    out.value = form;
    return true;
  }
  const Value& head = head_of(form);
  if (!symbol_p(head) || depth > 3) return false;
  form.object()->evaluator_marks |= code_mark;
  const Form kind = form_of(head);
  if (kind == Form::Quote) {
    if (!pair_p(tail_of(form)) || !null_p(tail_of(tail_of(form)))) return false;
    tail_of(form).object()->evaluator_marks |= code_mark;
    out.kind = DirectCode::Kind::Constant;
    out.value = head_of(tail_of(form));
    return true;
  }
  if (kind == Form::And || kind == Form::Or || kind == Form::If) {
    // Made of such forms only (an if with a test and one or two branches).
    out.kind = kind == Form::And ? DirectCode::Kind::And : kind == Form::Or ? DirectCode::Kind::Or : DirectCode::Kind::If;
    out.rest = tail_of(form);
    const Value* p = &tail_of(form);
    for (; pair_p(*p); p = &tail_of(*p)) {
      p->object()->evaluator_marks |= code_mark;
      out.parts.emplace_back();
      if (!take_apart(head_of(*p), env, depth + 1, out.parts.back(), names, local)) return false;
    }
    return null_p(*p) && (kind != Form::If || out.parts.size() == 2 || out.parts.size() == 3);
  }
  if (kind != Form::None) return false;
  if (std::find(names.begin(), names.end(), head) == names.end()) names.push_back(head);
  if (const Value* binding = find_binding(head, env)) {
    // A set! of the variable while the tree runs makes the tree stale.
    local = true;
    binding->object()->evaluator_marks |= code_mark;
  }
  Value proc;
  if (!resolve(head, env, proc) || !plain_operation_p(proc)) return false;
  out.kind = DirectCode::Kind::Call;
  out.value = head;
  out.proc = proc;
  out.form = form.object();
  const Value* p = &tail_of(form);
  for (; pair_p(*p); p = &tail_of(*p)) {
    p->object()->evaluator_marks |= code_mark;
    out.parts.emplace_back();
    if (!take_apart(head_of(*p), env, depth + 1, out.parts.back(), names, local)) return false;
  }
  out.simple = out.parts.size() <= 4 && std::all_of(out.parts.begin(), out.parts.end(), [](const DirectCode& part) {
    return part.kind == DirectCode::Kind::Constant || part.kind == DirectCode::Kind::Variable;
  });
  return null_p(*p);
}

// Whether a variable of the environment has one of the names.
bool binds_any(const Value& env, const std::vector<Value>& names) {
  for (const Value* p = &env; pair_p(*p); p = &tail_of(*p)) {
    const Value& b = head_of(*p);
    if (!pair_p(b)) continue;
    const Value& v = head_of(b);
    for (const Value& n : names)
      if (v == n) return true;
  }
  return false;
}

}  // namespace

// The tree of a form (a pair) that is direct, else null.  A tree that
// rests on a variable of the environment is made anew in scratch.
const DirectCode* direct_code(const Value& form, const Value& env, std::unique_ptr<DirectCode>& scratch,
                              Stamp& stamp) {
  Object* o = form.object();
  auto& all = notes();
  if (o->evaluator_marks & note_mark) {
    const Note* note = all.find(o);
    if (note && fresh(note->stamp) && !binds_any(env, note->names)) {
      stamp = note->stamp;
      return note->code.get();
    }
  }
  auto code = std::make_unique<DirectCode>();
  std::vector<Value> names;
  bool local = false;
  const bool direct = take_apart(form, env, 0, *code, names, local);
  stamp = stamp_now();
  if (local) {
    if (!direct) return nullptr;
    scratch = std::move(code);
    return scratch.get();
  }
  Note& note = all.get(o);
  o->evaluator_marks |= note_mark;
  retire(std::move(note.code));
  note.stamp = stamp;
  note.names = std::move(names);
  if (direct) note.code = std::move(code);
  return note.code.get();
}

namespace {

inline Value held_form(const DirectCode& c) {
  Object* f = const_cast<Object*>(c.form);
  ++f->refcount;
  return Value::adopt(f);
}

inline bool leaf_p(const DirectCode& c) {
  return c.kind == DirectCode::Kind::Constant || c.kind == DirectCode::Kind::Variable;
}

// A part of an if, and or or that is not in tail position: a stale call in
// it leaves this form open.
Value run_inner_part(const DirectCode& c, std::size_t k, const Value& env, const Stamp& stamp) {
  const DirectCode& part = c.parts[k];
  if (leaf_p(part)) return run_direct(part, env, stamp);
  try {
    return run_direct(part, env, stamp);
  } catch (Handover& h) {
    h.open.push_back(Handover::Open{c.kind, c.rest, Value(), {}, k});
    throw;
  }
}

}  // namespace

// The value of a direct form's tree.  While the arguments of a call are
// evaluated its frame shows, as the machine's frame would.
Value run_direct(const DirectCode& c, const Value& env, const Stamp& stamp) {
  switch (c.kind) {
    case DirectCode::Kind::Constant:
      return c.value;
    case DirectCode::Kind::Variable:
      return lookup(c.value, env);
    case DirectCode::Kind::If:
      if (run_inner_part(c, 0, env, stamp).truthy()) return run_direct(c.parts[1], env, stamp);
      return c.parts.size() == 3 ? run_direct(c.parts[2], env, stamp) : Value::undefined();
    case DirectCode::Kind::And:
    case DirectCode::Kind::Or: {
      const bool is_and = c.kind == DirectCode::Kind::And;
      Value v = Value::boolean(is_and);
      const std::size_t n = c.parts.size();
      for (std::size_t k = 0; k < n; ++k) {
        v = k + 1 < n ? run_inner_part(c, k, env, stamp) : run_direct(c.parts[k], env, stamp);
        if (v.truthy() != is_and) break;
      }
      return v;
    }
    case DirectCode::Kind::Call:
      break;
  }
  // The operation the tree found is the one the name gives only while the
  // tree is fresh.
  if (!fresh(stamp)) throw Handover{held_form(c), {}};
  const Value& proc = c.proc;
  if (c.simple) {
    // Arguments that cannot fail (constants, variables bound in the
    // environment or at the top level) need no frame while they are found.
    Value a[4];
    const std::size_t n = c.parts.size();
    bool found = true;
    for (std::size_t k = 0; found && k < n; ++k) {
      const DirectCode& part = c.parts[k];
      if (part.kind == DirectCode::Kind::Constant) a[k] = part.value;
      else found = resolve(part.value, env, a[k]);
    }
    if (found) {
      const std::span<const Value> args(a, n);
      const auto* p = static_cast<const Procedure*>(proc.object());
      if (p->evaluator_primitive != 0) {
        if (Value v; in_place(Primitive(p->evaluator_primitive), args, v)) return v;
      }
      return call_operation(proc, args, held_form(c));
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
      for (; k < c.parts.size(); ++k) args.push_back(run_direct(c.parts[k], env, stamp));
    } catch (Handover& h) {
      const std::span<const Value> found = args.view();
      h.open.push_back(Handover::Open{c.kind, form, proc, std::vector<Value>(found.begin(), found.end()), k});
      throw;
    }
  }
  return call_operation(proc, args.view(), form);
}

}  // namespace
}  // namespace caldrakit
