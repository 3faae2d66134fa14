// What the files of the evaluator share: the types and routines that one
// of them makes and others use.  Only the evaluator's own files include it,
// and they are compiled as one unit (language/CMakeLists.txt): what is
// declared here is internal to that unit, as the evaluator's own, and its
// small routines are inlined across the files as within one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "core/search.h"
#include "language/evaluator.h"

namespace caldrakit {
namespace {

// ---------------------------------------------------------------------------
// The frame chain, the hooks of the console and the C++ stack (frames.cc).

// The newest frame of the chain, complete or not.
extern ConsoleFrame* newest_frame;

// Called at every step of the evaluation.
extern InterruptPoll interrupt_poll;
inline void poll_for_interrupt() { interrupt_poll(); }

// Stops the evaluation with "Recursion too deep" of EVAL.
[[noreturn]] void too_deep();
// Stops it that way when the C++ stack is nearly used up.
void check_stack();

// The most continuation frames one evaluation may hold: a recursion that is
// not in tail position stops here with "Recursion too deep".
constexpr std::size_t max_frames = 1'000'000;

// ---------------------------------------------------------------------------
// Names of the special forms (top_level.cc).

enum class Form {
  None, Quote, If, Define, Set, Lambda, Let, LetStar, Letrec, Begin, And, Or, Cond, When, Unless,
  CollectAll, FirstValue, RunForEffects, Do, Case, Delay, Quasiquote
};

struct Names {
  Value define = intern("DEFINE"), begin = intern("BEGIN"), lambda = intern("LAMBDA"), else_ = intern("ELSE"),
        arrow = intern("=>"), quote = intern("QUOTE"), if_ = intern("IF"), let = intern("LET"),
        and_ = intern("AND"), or_ = intern("OR"),
        quasiquote = intern("QUASIQUOTE"), unquote = intern("UNQUOTE"),
        unquote_splicing = intern("UNQUOTE-SPLICING"), do_loop = intern("do-loop");
  std::unordered_map<std::uintptr_t, Form> forms;
  std::vector<Value> keep;  // the symbols of `forms`, kept alive
  Names() {
    for (const auto& [name, form] : special_form_table()) {
      Value s = intern(name);
      forms.emplace(s.raw(), form);
      keep.push_back(s);
    }
  }
  static std::vector<std::pair<const char*, Form>> special_form_table() {
    return {{"QUOTE", Form::Quote},     {"IF", Form::If},
            {"DEFINE", Form::Define},   {"SET!", Form::Set},
            {"LAMBDA", Form::Lambda},   {"LET", Form::Let},
            {"LET*", Form::LetStar},    {"LETREC", Form::Letrec},
            {"LETREC*", Form::Letrec},  {"BEGIN", Form::Begin},
            {"AND", Form::And},         {"OR", Form::Or},
            {"COND", Form::Cond},       {"WHEN", Form::When},
            {"UNLESS", Form::Unless},   {"COLLECT-ALL", Form::CollectAll},
            {"FIRST-VALUE", Form::FirstValue}, {"RUN-FOR-EFFECTS", Form::RunForEffects},
            {"DO", Form::Do},           {"CASE", Form::Case},
            {"DELAY", Form::Delay},     {"QUASIQUOTE", Form::Quasiquote}};
  }
  Form form_of(const Value& head) const {
    auto it = forms.find(head.raw());
    return it == forms.end() ? Form::None : it->second;
  }
};

// Made before the first evaluation, read at every step.
extern const Names* const the_names;
inline const Names& names() { return *the_names; }

[[noreturn]] void ill_formed(const Value& form);

// ---------------------------------------------------------------------------
// Tables keyed by an object's address: open addressing, so that a look-up
// is a few instructions.  The table holds no count of its keys: each entry
// holds its own key, so that the address stays the key's for as long as the
// entry lives.

template <class Entry>
class AddressTable {
 public:
  Entry* find(const Object* o) const {
    if (count_ == 0) return nullptr;
    for (std::size_t i = home(o);; i = (i + 1) & mask_) {
      if (slots_[i].key == o) return slots_[i].entry;
      if (!slots_[i].key) return nullptr;
    }
  }
  // Adds the entry of o, which has none.
  void insert(const Object* o, Entry* entry) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(o);
    while (slots_[i].key) i = (i + 1) & mask_;
    slots_[i] = Slot{o, entry};
    ++count_;
  }
  std::size_t size() const { return count_; }
  // Hands every entry to take and leaves the table empty.
  template <class Take>
  void clear(Take&& take) {
    for (Slot& s : slots_) {
      if (s.key) take(s.entry);
      s = Slot{};
    }
    count_ = 0;
  }

 private:
  struct Slot {
    const Object* key = nullptr;
    Entry* entry = nullptr;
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

// What a procedure is to the evaluator (closures.cc).
enum class ProcKind : std::uint8_t { Other, Closure, Plain, Nondeterministic, Apply, Map, ForEach };
ProcKind proc_kind(const Procedure& p);
inline ProcKind kind_of(const Value& v) {
  return procedure_p(v) ? proc_kind(*static_cast<const Procedure*>(v.object())) : ProcKind::Other;
}

// ---------------------------------------------------------------------------
// Top-level variables (top_level.cc).  Each name has a cell, made the first
// time the name is looked up and kept for good.  What a name means at the
// top level is the console's own definition of it, else the table's global
// of that name, else the table's operation as a procedure value: `define`
// and `set!` at the top level write the definition (or assign the global),
// and what the table holds is found again when the table has changed since
// the cell last looked.  cell_value is the one place a cell is read.

struct Cell {
  Value symbol;            // held, so that the cell's key stays this symbol's address
  Form form = Form::None;  // the special form the name starts
  bool defined = false;    // whether the console has a definition of the name
  ProcKind kind = ProcKind::Other;  // of value
  // The definition; without one, the table's operation as a procedure
  // value (undefined: none), as the table was at `version`.
  Value value;
  const GlobalVariable* global = nullptr;  // the table's global, as it was at `version`
  std::uint64_t version = 0;
};

AddressTable<Cell>& cells();
extern Operations* const the_operations;
// Finds the table's global or operation of the cell's name anew.
void look_in_table(Cell& c);
Cell& new_cell(const Value& symbol);

// The cell of a symbol.
[[gnu::always_inline]] inline Cell& cell_of(const Value& symbol) {
  if (Cell* c = cells().find(symbol.object())) return *c;
  return new_cell(symbol);
}

// The special form a symbol names, or None.
inline Form form_of(const Value& symbol) { return cell_of(symbol).form; }

// The table's global of a name without a definition, as the table is now.
inline const GlobalVariable* table_global(Cell& c) {
  if (c.version != the_operations->version()) [[unlikely]] look_in_table(c);
  return c.global;
}

// What a top-level name holds now; nullptr for a global of the table
// (read through its getter, c.global) and for a name that holds nothing.
[[gnu::always_inline]] inline const Value* cell_value(Cell& c) {
  if (!c.defined && (table_global(c) || c.value.is(Type::Undefined))) return nullptr;
  return &c.value;
}

// The value of a top-level name, or the error of an undefined one.
Value top_level_value(Cell& c);

// The parts of a value known to be a pair.
inline const Value& head_of(const Value& p) { return static_cast<const Pair*>(p.object())->car; }
inline const Value& tail_of(const Value& p) { return static_cast<const Pair*>(p.object())->cdr; }

// The binding pair of a symbol in an environment, or nullptr.
[[gnu::always_inline]] inline const Value* find_binding(const Value& symbol, const Value& environment) {
  for (const Value* p = &environment; pair_p(*p); p = &tail_of(*p)) {
    const Value& b = head_of(*p);
    if (pair_p(b) && head_of(b) == symbol) return &b;
  }
  return nullptr;
}

// The value of a variable (with its cell, when the caller has it); an
// error when it names nothing.
inline Value lookup(const Value& symbol, Cell& cell, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) return tail_of(*b);
  return top_level_value(cell);
}
inline Value lookup(const Value& symbol, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) return tail_of(*b);
  return top_level_value(cell_of(symbol));
}

// What a variable names, without an error when nothing: false then, and
// for a global of the table, which is read through its getter in its turn.
[[gnu::always_inline]] inline bool resolve(const Value& symbol, Cell& cell, const Value& environment, Value& out) {
  if (const Value* b = find_binding(symbol, environment)) {
    out = tail_of(*b);
    return true;
  }
  const Value* v = cell_value(cell);
  if (!v) return false;
  out = *v;
  return true;
}

// The same for the name of a call, with what its value is as a procedure.
inline bool resolve_call(const Value& symbol, Cell& cell, const Value& environment, Value& out, ProcKind& kind) {
  if (const Value* b = find_binding(symbol, environment)) {
    out = tail_of(*b);
    kind = kind_of(out);
    return true;
  }
  const Value* v = cell_value(cell);
  if (!v) return false;
  out = *v;
  kind = cell.kind;
  return true;
}

// Whether the name of a call holds a plain operation now (a library
// operation that delivers one value: not a closure, not apply, map or
// for-each, not a choice point), which is out then.
inline bool plain_now(const Value& symbol, Cell& cell, const Value& environment, Value& out) {
  ProcKind kind;
  return resolve_call(symbol, cell, environment, out, kind) && kind == ProcKind::Plain;
}

// The same without the operation.
[[gnu::always_inline]] inline bool plain_p(const Value& symbol, Cell& cell, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) return kind_of(tail_of(*b)) == ProcKind::Plain;
  return cell_value(cell) && cell.kind == ProcKind::Plain;
}

// Whether a name holds a procedure now.
[[gnu::always_inline]] inline bool holds(const Value& symbol, Cell& cell, const Value& environment, const Value& proc) {
  if (const Value* b = find_binding(symbol, environment)) return tail_of(*b) == proc;
  const Value* v = cell_value(cell);
  return v && *v == proc;
}

// set! of a variable.
void assign(const Value& symbol, const Value& value, const Value& environment);

// ---------------------------------------------------------------------------
// Closures, promises and what a procedure is to the evaluator (closures.cc).

// What a lambda form's parameters and body give every closure made from
// it: worked out once for each form (closures.cc), held by its closures.
struct LambdaShape : Opaque {
  std::vector<Value> required;
  Value rest;                   // the symbol of the remaining arguments, or undefined
  std::vector<Value> internal;  // the variables the body defines
  int arity = 0;                // -1: any number of arguments
};

struct Closure;

// The function of a closure, for a library operation that calls it.
struct ClosureCall {
  Closure* self;
  Value operator()(std::span<const Value> args) const;
};

// A closure is one object: the procedure, with its body and environment
// (which the collector of cycles is shown) and the shape of its form.  Its
// name is the procedure's: LAMBDA until a define names it.
struct Closure : Procedure {
  Value held[2];  // the body (a non-empty list of forms) and the environment
  Value shape;    // a LambdaShape
  Closure(std::string name, const Value& shape, const Value& body, const Value& environment);
  std::span<Value> references() override { return held; }
  const Value& body() const { return held[0]; }
  const Value& environment() const { return held[1]; }
  const LambdaShape& parts() const { return *static_cast<const LambdaShape*>(shape.object()); }
};

// The tag of a closure (Procedure::tag); closures.cc says what the tags of
// other procedures hold.
constexpr std::uint16_t known_tag = 0x8000;
constexpr std::uint16_t closure_tag = known_tag | std::uint16_t(ProcKind::Closure);

// A closure, or null for any other value.
inline Closure* closure_data(const Value& v) {
  if (!procedure_p(v)) return nullptr;
  Procedure* p = static_cast<Procedure*>(v.object());
  return p->tag == closure_tag ? static_cast<Closure*>(p) : nullptr;
}

Value make_closure(const Value& form, const Value& parameters, const Value& body, const Value& environment,
                   std::string name);
// The closure of a lambda expression, (LAMBDA parameters . body).
inline Value lambda_closure(const Value& form, const Value& environment) {
  const Value& rest = tail_of(form);
  if (!pair_p(rest)) ill_formed(form);
  return make_closure(form, head_of(rest), tail_of(rest), environment, "LAMBDA");
}

// The bindings of a closure's call, and the environment of its body.
struct Bound {
  Value environment;
  std::size_t count;  // the bindings of the call, in front of the environment
};

std::string procedure_name(const Value& proc);
Bound bind_arguments(const Closure& c, std::span<const Value> args);
// A let-style body: the variables it defines are bound (to nothing yet) in
// front of the environment.
Value body_environment(const Value& body, Value environment);
Value reversed(Value l);

// The name of a procedure as the debugger's frames show it.
Value shown_name(const Value& proc);
// The symbols of an operation's parameters.
const std::vector<Value>& parameter_symbols(const Operation& op);

// The arguments of a call, library failures, choices, and what a procedure
// is to the evaluator.

// The arguments of a call: a few in place, more on the heap.  Only the
// places in use hold a value.
class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  ~Arguments() {
    if (n_ <= in_place) std::destroy_n(few(), n_);
  }
  // n places, each undefined; only on empty arguments.
  void resize(std::size_t n) {
    if (n > in_place) more_.resize(n);
    else std::uninitialized_value_construct_n(few(), n);
    n_ = n;
  }
  Value& operator[](std::size_t k) { return n_ > in_place ? more_[k] : few()[k]; }
  [[gnu::always_inline]] void push_back(Value v) {
    if (n_ < in_place) [[likely]] {
      new (few() + n_) Value(std::move(v));
      ++n_;
      return;
    }
    push_back_more(std::move(v));
  }
  std::span<const Value> view() const {
    return n_ > in_place ? std::span<const Value>(more_) : std::span<const Value>(few(), n_);
  }

 private:
  [[gnu::noinline]] void push_back_more(Value v) {
    if (n_ == in_place) {
      more_.assign(std::make_move_iterator(few()), std::make_move_iterator(few() + in_place));
      std::destroy_n(few(), in_place);
    }
    more_.push_back(std::move(v));
    ++n_;
  }
  static constexpr std::size_t in_place = 6;
  Value* few() { return std::launder(reinterpret_cast<Value*>(few_)); }
  const Value* few() const { return std::launder(reinterpret_cast<const Value*>(few_)); }
  alignas(Value) unsigned char few_[in_place * sizeof(Value)];
  std::vector<Value> more_;
  std::size_t n_ = 0;
};

// Library failures of an operation become errors of the console.
template <class F>
auto guarded(const Value& proc, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const InternalError& e) {
    evaluation_error(intern(e.tag), "~a", list({Value(e.what())}));
  } catch (const std::exception& e) {
    evaluation_error(intern(procedure_name(proc)), "~a", list({Value(e.what())}));
  }
}

// The number of choice points and nondeterministic calls now running in
// the evaluation.
extern int choices_running;

struct ChoiceScope {
  ChoiceScope() { ++choices_running; }
  ~ChoiceScope() { --choices_running; }
};

// Failing here: the top-level fail outside every search form and choice.
Flow fail_here();

// The operations the evaluator runs itself: apply, map and for-each call
// their procedure in the evaluation (so that its choices and its tail calls
// are the evaluation's own).  A library operation that calls one of them
// runs it through the evaluator too (BuiltinCall, below).
enum class Builtin { None, Apply, Map, ForEach };

struct BuiltinCall {
  Builtin kind;
  Value operator()(std::span<const Value> args) const;
};

// What a procedure is to the evaluator, read from its function: a closure,
// an operation of the table (with what its Operation says: whether it
// chooses, whether the evaluator may run it in place, whether it names its
// parameters), a choice point the library made, or anything else.
struct ProcInfo {
  ProcKind kind = ProcKind::Other;
  Primitive primitive = Primitive::None;
  bool names_parameters = false;
};
ProcInfo proc_info(const Procedure& p);

Builtin builtin_of(ProcKind kind);

// A promise of delay, and its value.
Value make_promise(const Value& thunk);
Value force(const Value& v);

// ---------------------------------------------------------------------------
// Forms written in terms of others (expansions.cc).

Value expand_do(const Value& form);

// The expansion of a template part: the expression that builds it, and
// whether the part is constant (the expression is then its quotation).  An
// unquoted expression is never constant, even when it is itself a
// quotation.
struct Expansion {
  Value expression;
  bool constant;
};

Expansion expand_template(const Value& form, const Value& x, int depth);

// ---------------------------------------------------------------------------
// Continuations: frames on the heap, each waiting for the value of the form
// being evaluated.  A frame is never changed once something else refers to
// it, so a continuation that a choice point holds can be resumed as often
// as the choice point has values; a frame that only the running evaluation
// holds is reused in place.

enum class KKind : std::uint8_t {
  Native,   // the end of this evaluation: its value goes to a C++ continuation
  Seq,      // the remaining forms of a body
  If,       // the branches
  Define,   // the target of a define
  Set,      // the variable of a set!
  Let,      // the initial values of a let (or named let)
  LetStar,  // of a let*
  Letrec,   // of a letrec
  AndOr,    // the remaining forms of an and / or
  Cond,     // the clauses from the one whose test is evaluated
  CondArrow,  // the procedure of a (test => procedure) clause
  When,     // the body of a when / unless
  Head,     // the operator of a call
  Args,     // the arguments of a call (shown by the debugger, named by a)
  Body,     // a closure's call (shown by the debugger); when its body ends
            // the call, the forms of the body still to go (a, in env)
  Map,      // the next call of map or for-each
  Case,     // the clauses of a case
};

struct K;

class KPtr {
 public:
  KPtr() = default;
  explicit KPtr(K* k);
  KPtr(const KPtr& o);
  KPtr(KPtr&& o) noexcept : k_(o.k_) { o.k_ = nullptr; }
  KPtr& operator=(KPtr o) noexcept {
    std::swap(k_, o.k_);
    return *this;
  }
  ~KPtr() {
    if (k_) reset();
  }
  void reset();
  // A new frame of this kind in place of the one held, which the new
  // frame holds as its next instead; "Recursion too deep" past the most
  // frames.
  void push(KKind kind);
  // Holds the frame's next instead; the frame is freed when nothing else
  // holds it.
  void pop();
  K* get() const { return k_; }
  K* operator->() const { return k_; }
  K& operator*() const { return *k_; }

 private:
  K* k_ = nullptr;
};

struct K {
  int refs = 0;
  std::uint32_t depth = 0;
  KKind kind;
  bool shows = false;   // a frame of the debugger's chain
  bool flag = false;    // and (true) / or; when (true) / unless; map (true) / for-each
  std::uint8_t held = 0;  // of a call's arguments: how many of the values gathered are in c and d
  KPtr next;
  ConsoleFrame frame;   // when shows: what the debugger shows; its older frame is
                        // the newest shown frame under this one in any case
  Value a, b, c, d, env;
  Value list;  // values gathered so far, newest first
  Cont<const Value&> native;

  // A frame with no next: older is the newest frame of the chain now.
  K(KKind kind_, Cont<const Value&> native_);
  K(const K&) = default;

  // Frames are made and dropped at every step: the freed ones are kept for
  // the next (up to a bound).
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
};

inline ConsoleFrame* shown_from(const K* k) { return k->shows ? const_cast<ConsoleFrame*>(&k->frame) : k->frame.older; }

// The frame whose debugger's part is f (of a Callee frame).
static_assert(std::is_standard_layout_v<K>);
inline const K& holding_frame(const ConsoleFrame& f) {
  return *reinterpret_cast<const K*>(reinterpret_cast<const char*>(&f) - offsetof(K, frame));
}

KPtr make_native(Cont<const Value&> native);

// The values of a call's arguments gathered in its frame.
void gather(K& f, Value v);

// ---------------------------------------------------------------------------
// Calls of library operations, and the forms evaluated without the
// machine's frames (direct.cc).

Value call_operation(const Value& proc, const ProcInfo& info, std::span<const Value> args, const Value& form);

// The tree a direct form is taken apart into.
struct DirectCode {
  enum class Kind : std::uint8_t { Constant, Variable, Lambda, If, And, Or, Call };
  Kind kind = Kind::Constant;
  bool simple = false;   // a call of at most four constants, variables and lambda expressions
  Value value;           // the constant, the variable, the lambda expression, or the name of the call's operation
  Cell* cell = nullptr;  // of the variable, or of the call's name
  Value proc;            // the operation of a call, as the name held it
  ProcInfo info;         // of proc
  const Object* form = nullptr;  // the call (held by the form the tree belongs to)
  Value rest;            // of an if, and or or: the forms after its name
  std::vector<DirectCode> parts;
};

// Trees and notes let go while a tree may still run are freed once none
// runs.
extern int direct_running;
extern bool anything_let_go;
void free_let_go();

struct DirectRun {
  DirectRun() { ++direct_running; }
  ~DirectRun() {
    if (--direct_running == 0 && anything_let_go) [[unlikely]] free_let_go();
  }
};

// The tree of a form (a pair) that is direct, else null.
[[gnu::always_inline]] inline const DirectCode* direct_code(const Value& form, const Value& env);
// After a call of a form's tree found its name changed: the form is taken
// apart anew at its next use.
void forget_tree(const Value& form, const DirectCode& code);

// A direct form's tree found stale while it runs, at the entry of a call:
// the call (form), to be evaluated by the machine, and the calls and tests
// still open around it, the innermost first.
struct Handover {
  struct Open {
    DirectCode::Kind kind;      // Call, If, And or Or
    Value forms;                // the call itself; of an if, and or or: the forms after its name
    Value proc;                 // of a call
    std::vector<Value> values;  // of a call: its arguments found so far
    std::size_t part = 0;       // the argument (of a call) or the form (of an and / or) running
  };
  Value form;
  std::vector<Open> open;
};

Value run_direct(const DirectCode& c, const Value& env);
// The same for the tree of a call whose name holds the procedure the tree
// was made for.
[[gnu::always_inline]] inline Value run_call(const DirectCode& c, const Value& env);

// ---------------------------------------------------------------------------
// The machine (machine.cc; its calls in calls.cc).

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

}  // namespace
}  // namespace caldrakit
