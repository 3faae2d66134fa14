#include "language/evaluator.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "core/printer.h"
#include "core/search.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// The frame chain.

namespace {
ConsoleFrame* newest_frame = nullptr;
}


FramePush::FramePush(Value name, Value expression, Value environment)
    : frame_{std::move(name), std::move(expression), std::move(environment), newest_frame,
             Value(), nullptr, 0, ConsoleFrame::Pending::None} {
  newest_frame = &frame_;
}

FramePush::~FramePush() { newest_frame = frame_.older; }

// ---------------------------------------------------------------------------
// The hooks of the console.

namespace {

[[noreturn]] void plain_error(const Value& id, std::string_view message, const Value& arguments) {
  runtime_error_message(display_to_string(id), format_to_string(message, list_to_vector(arguments)));
}

void no_interrupt() {}

EvaluationErrorReporter error_reporter = plain_error;
InterruptPoll interrupt_poll = no_interrupt;

void poll_for_interrupt() { interrupt_poll(); }

}  // namespace

void set_evaluation_hooks(EvaluationErrorReporter report, InterruptPoll poll) {
  error_reporter = report ? report : plain_error;
  interrupt_poll = poll ? poll : no_interrupt;
}

void evaluation_error(const Value& id, std::string_view message, const Value& arguments) {
  error_reporter(id, message, arguments);
  // A reporter that returns is not allowed to go on with the evaluation.
  plain_error(id, message, arguments);
}

namespace {

// ---------------------------------------------------------------------------
// Names of the special forms.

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
const Names* const the_names = new Names();
inline const Names& names() { return *the_names; }

[[noreturn]] void ill_formed(const Value& form) {
  evaluation_error(car(form), "Ill-formed special form: ~s", list({form}));
}

// ---------------------------------------------------------------------------
// The C++ stack.  The evaluation itself runs in a loop over continuation
// frames on the heap; the C++ stack grows only where one evaluation runs
// inside another: a choice point running the rest of the computation for
// each of its values, a library operation calling a closure.  Before the
// stack runs out the evaluation stops with "Recursion too deep" of EVAL,
// while a good part of it is still free for the debugger and the messages.

char* stack_floor() {
  thread_local char* floor = [] {
    pthread_attr_t attr;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    if (!base || size == 0) return static_cast<char*>(nullptr);
    std::size_t reserve = std::max<std::size_t>(size / 8, std::size_t(1) << 20);
    if (reserve > size / 2) reserve = size / 2;
    return static_cast<char*>(base) + reserve;
  }();
  return floor;
}

[[noreturn]] void too_deep() { evaluation_error(intern("EVAL"), "Recursion too deep", kNil); }

void check_stack() {
  char here;
  char* floor = stack_floor();
  if (floor && &here < floor) too_deep();
}

// The most continuation frames one evaluation may hold: a recursion that is
// not in tail position stops here with "Recursion too deep".
constexpr std::size_t max_frames = 1'000'000;

// ---------------------------------------------------------------------------
// Top-level variables: the console's own definitions, then the globals of
// the operation table, then its operations as procedure values.  Look-ups
// in the table are cached per symbol until the table changes.

struct Definition {
  Value symbol;
  Value value;
};
std::unordered_map<std::uintptr_t, Definition>& definitions() {
  static std::unordered_map<std::uintptr_t, Definition> d;
  return d;
}
// Changes when a definition is added or they are all forgotten (the
// entries of the map stay where they are while it grows).
std::uint64_t definitions_version = 1;

// Changes when a definition that held a procedure is given a new value
// (what a form's note found rests on it).
std::uint64_t procedures_replaced = 0;

void replace_definition(Definition& d, const Value& value) {
  if (procedure_p(d.value)) ++procedures_replaced;
  d.value = value;
}

void add_definition(const Value& symbol, const Value& value) {
  definitions()[symbol.raw()] = Definition{symbol, value};
  ++definitions_version;
}

struct TableEntry {
  std::uint64_t version = 0;
  Value symbol;
  const GlobalVariable* global = nullptr;
  Value operation;  // the operation's procedure value, or undefined
  std::uint64_t definitions_seen = 0;
  Definition* definition = nullptr;  // the console's own, which comes first
  Form form = Form::None;  // the special form the name starts
};
std::unordered_map<std::uintptr_t, TableEntry>& table_cache() {
  static std::unordered_map<std::uintptr_t, TableEntry> c;
  return c;
}

// The entry of a symbol, found through the symbol itself (the entries of
// the map stay where they are while it grows, and symbols are never freed).
[[gnu::always_inline]] inline TableEntry& entry_of(const Value& symbol) {
  auto* s = static_cast<Symbol*>(symbol.object());
  if (!s->evaluator_entry) {
    TableEntry& e = table_cache()[symbol.raw()];
    e.form = names().form_of(symbol);
    s->evaluator_entry = &e;
  }
  return *static_cast<TableEntry*>(s->evaluator_entry);
}

// The special form a symbol names, or None.
inline Form form_of(const Value& symbol) { return entry_of(symbol).form; }

Operations* const the_operations = &console_operations();

const TableEntry& table_entry(const Value& symbol) {
  TableEntry& e = entry_of(symbol);
  const Operations& ops = *the_operations;
  if (e.symbol == symbol && e.version == ops.version()) return e;
  e.version = ops.version();
  e.symbol = symbol;
  e.global = ops.find_global(symbol_name(symbol));
  const Operation* op = e.global ? nullptr : ops.find(symbol_name(symbol));
  e.operation = op ? operation_procedure(*op) : Value::undefined();
  return e;
}

// What a symbol names at the top level: its definition, else its entry in
// the table; one look-up.
const TableEntry& top_level_entry(const Value& symbol) {
  TableEntry& e = const_cast<TableEntry&>(table_entry(symbol));
  if (e.definitions_seen != definitions_version) {
    e.definitions_seen = definitions_version;
    auto& d = definitions();
    auto it = d.find(symbol.raw());
    e.definition = it == d.end() ? nullptr : &it->second;
  }
  return e;
}

// The parts of a value known to be a pair.
inline const Value& head_of(const Value& p) { return static_cast<const Pair*>(p.object())->car; }
inline const Value& tail_of(const Value& p) { return static_cast<const Pair*>(p.object())->cdr; }

// The binding pair of a symbol in an environment, or nullptr.
const Value* find_binding(const Value& symbol, const Value& environment) {
  for (const Value* p = &environment; pair_p(*p); p = &tail_of(*p)) {
    const Value& b = head_of(*p);
    if (pair_p(b) && head_of(b) == symbol) return &b;
  }
  return nullptr;
}

Value lookup(const Value& symbol, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) return tail_of(*b);
  const TableEntry& e = top_level_entry(symbol);
  if (e.definition) return e.definition->value;
  if (e.global) return e.global->get();
  if (!e.operation.is(Type::Undefined)) return e.operation;
  evaluation_error(symbol, "Top-level symbol is undefined", kNil);
}

void assign(const Value& symbol, const Value& value, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) {
    set_cdr(*b, value);
    return;
  }
  auto& d = definitions();
  if (auto it = d.find(symbol.raw()); it != d.end()) {
    replace_definition(it->second, value);
    return;
  }
  const TableEntry& e = table_entry(symbol);
  if (e.global) {
    if (!e.global->set) evaluation_error(intern("SET!"), "Variable cannot be assigned: ~s", list({symbol}));
    e.global->set(value);
    return;
  }
  if (!e.operation.is(Type::Undefined)) {
    add_definition(symbol, value);
    return;
  }
  evaluation_error(symbol, "Top-level symbol is undefined", kNil);
}

// ---------------------------------------------------------------------------
// Closures.

// A closure's data is an object of the heap like any other value, so that
// the collector of cycles (below) sees the references it holds.
struct ClosureData : Opaque {
  std::vector<Value> required;
  Value rest;      // the symbol of the remaining arguments, or undefined
  Value body;      // a non-empty list of forms
  std::vector<Value> internal;  // the variables the body defines
  Value environment;
  mutable std::string name;  // LAMBDA until a define names it
  ClosureData();
  void each_reference(ReferenceVisit visit, void* context) override;
};

struct ClosureCall {
  Value data;  // a ClosureData
  Value operator()(std::span<const Value> args) const;
};

// What a procedure is to the evaluator, found once for each procedure.
enum class ProcKind : std::uint8_t { Unknown, Other, Closure, Plain, Nondeterministic, Apply, Map, ForEach };
ProcKind proc_kind(const Procedure& p);

const ClosureData* closure_data(const Value& v) {
  if (!procedure_p(v)) return nullptr;
  const Procedure& p = *static_cast<Procedure*>(v.object());
  if (proc_kind(p) != ProcKind::Closure) return nullptr;
  return static_cast<const ClosureData*>(p.fn.target<ClosureCall>()->data.object());
}

// ---------------------------------------------------------------------------
// Reclaiming cycles.  A closure that refers to itself (a named let, an
// internal define, a closure stored in the environment it closes over)
// holds its own reference count above zero, so the counts alone never free
// it.  Closures, their data and promises show the collector of cycles of
// the value layer (core/value.h) the references they hold: the procedure
// its data, the data its body and environment, a promise its expression's
// closure or its value.  Everything else they hold (names, parameters)
// leads to no cycle.  A closure and its data keep the references they were
// made with; a promise says when it is forced.

ClosureData::ClosureData() { holds_references(this); }

void ClosureData::each_reference(ReferenceVisit visit, void* context) {
  visit(body, context);
  visit(environment, context);
}

Value* closure_references(Procedure& p) {
  ClosureCall* c = p.fn.target<ClosureCall>();
  return c ? &c->data : nullptr;
}

const bool closures_followed = (set_procedure_references(closure_references), true);

// A promise of delay: the procedure of its expression until forced, then
// the value.
struct Promise : Opaque {
  bool forced = false;
  Value thunk;  // the closure of the expression, then the value
  Promise() { holds_references(this); }
  void each_reference(ReferenceVisit visit, void* context) override { visit(thunk, context); }
};

// The variables that the `define` forms at the head of a body name (a
// `begin` of the body is looked into too).
void scan_definitions(const Value& body, std::vector<Value>& out) {
  const Names& n = names();
  for (Value p = body; pair_p(p); p = cdr(p)) {
    const Value& f = car(p);
    if (!pair_p(f)) continue;
    if (car(f) == n.begin) {
      scan_definitions(cdr(f), out);
    } else if (car(f) == n.define && pair_p(cdr(f))) {
      Value target = car(cdr(f));
      while (pair_p(target)) target = car(target);
      if (symbol_p(target) && std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
    }
  }
}

Value make_closure(const Value& form, const Value& parameters, const Value& body, const Value& environment,
                   std::string name) {
  Value held = Value::adopt(new ClosureData());
  ClosureData* data = static_cast<ClosureData*>(held.object());
  Value p = parameters;
  for (; pair_p(p); p = cdr(p)) {
    if (!symbol_p(car(p))) ill_formed(form);
    data->required.push_back(car(p));
  }
  if (symbol_p(p)) data->rest = p;
  else if (!null_p(p)) ill_formed(form);
  if (!pair_p(body) || !list_p(body)) ill_formed(form);
  data->body = body;
  scan_definitions(body, data->internal);
  data->environment = environment;
  data->name = name;
  int arity = data->rest.is(Type::Undefined) ? int(data->required.size()) : -1;
  Value proc = make_procedure(std::move(name), arity, ClosureCall{std::move(held)});
  holds_references(proc.object());
  return proc;
}

// The bindings of a closure's call, and the environment of its body.
struct Bound {
  Value environment;
  std::size_t count;  // the bindings of the call, in front of the environment
};

std::string procedure_name(const Value& proc);

// The environment of a closure's call: the bindings in front of the
// closure's own, the last first (the frame's list of them, in the order of
// the parameters, is made from it when the debugger reads the frame); and
// how many there are.
Bound bind_arguments(const ClosureData& c, const Value& proc, std::span<const Value> args) {
  const std::size_t n = c.required.size();
  if (args.size() < n || (c.rest.is(Type::Undefined) && args.size() > n))
    evaluation_error(intern("APPLY"), "Wrong number of arguments to ~a", list({Value(procedure_name(proc))}));
  Value environment = c.environment;
  for (std::size_t k = 0; k < n; ++k) environment = cons(cons(c.required[k], args[k]), std::move(environment));
  std::size_t count = n;
  if (!c.rest.is(Type::Undefined)) {
    Value rest = kNil;
    for (std::size_t k = args.size(); k > n; --k) rest = cons(args[k - 1], std::move(rest));
    environment = cons(cons(c.rest, std::move(rest)), std::move(environment));
    ++count;
  }
  for (const Value& v : c.internal) environment = cons(cons(v, Value::undefined()), std::move(environment));
  count += c.internal.size();
  return Bound{std::move(environment), count};
}

// A let-style body: the variables it defines are bound (to nothing yet) in
// front of the environment.
Value body_environment(const Value& body, Value environment) {
  const Names& n = names();
  bool defines = false;
  for (const Value* p = &body; !defines && pair_p(*p); p = &tail_of(*p)) {
    const Value& f = head_of(*p);
    defines = pair_p(f) && (head_of(f) == n.define || head_of(f) == n.begin);
  }
  if (!defines) return environment;
  std::vector<Value> internal;
  scan_definitions(body, internal);
  for (const Value& v : internal) environment = cons(cons(v, Value::undefined()), environment);
  return environment;
}

Value reversed(Value l) {
  Value r = kNil;
  for (; pair_p(l); l = cdr(l)) r = cons(car(l), r);
  return r;
}

std::string procedure_name(const Value& proc) {
  return procedure_p(proc) ? static_cast<Procedure*>(proc.object())->name : write_to_string(proc);
}

// The name of a procedure as the debugger's frames show it: a string value,
// made once for each name.
Value shown_name(const Value& proc) {
  if (!procedure_p(proc)) return Value(write_to_string(proc));
  static std::unordered_map<std::string, Value> made;
  const std::string& name = static_cast<Procedure*>(proc.object())->name;
  auto it = made.find(name);
  if (it == made.end()) it = made.emplace(name, Value(name)).first;
  return it->second;
}

// The symbols of an operation's parameters (upper case, as the reader
// gives them), made once for each operation.
const std::vector<Value>& parameter_symbols(const Operation& op) {
  struct Made {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<Value> symbols;
  };
  static std::unordered_map<const Operation*, Made> made;
  Made& m = made[&op];
  if (m.name != op.name || m.parameters != op.parameters) {
    m.name = op.name;
    m.parameters = op.parameters;
    m.symbols.clear();
    for (const std::string& p : op.parameters) m.symbols.push_back(intern(Operations::upper_case(p)));
  }
  return m.symbols;
}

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
  void push_back(Value v) {
    if (n_ < in_place) {
      new (few() + n_) Value(std::move(v));
      ++n_;
      return;
    }
    if (n_ == in_place) {
      more_.assign(std::make_move_iterator(few()), std::make_move_iterator(few() + in_place));
      std::destroy_n(few(), in_place);
    }
    more_.push_back(std::move(v));
    ++n_;
  }
  std::span<const Value> view() const {
    return n_ > in_place ? std::span<const Value>(more_) : std::span<const Value>(few(), n_);
  }

 private:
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
// the evaluation: failing outside every search form is the top-level fail
// only when none is.
int choices_running = 0;

struct ChoiceScope {
  ChoiceScope() { ++choices_running; }
  ~ChoiceScope() { --choices_running; }
};

bool failing_reaches_top_level() { return search_form_depth() == 0 && choices_running == 0; }

Flow fail_here() {
  if (failing_reaches_top_level()) guarded(Value(), [] { return top_level_fail(); });
  return Flow::Fail;
}

// The operations the evaluator runs itself: apply, map and for-each call
// their procedure in the evaluation (so that its choices and its tail calls
// are the evaluation's own).  A library operation that calls one of them
// runs it through the evaluator too (BuiltinCall, below).
enum class Builtin { None, Apply, Map, ForEach };

struct BuiltinCall {
  Builtin kind;
  Value operator()(std::span<const Value> args) const;
};

// With the kind: whether it is an operation that names its parameters.
constexpr std::uint8_t names_parameters_bit = 0x80;

ProcKind proc_kind(const Procedure& p) {
  if (p.evaluator_kind != 0) return ProcKind(p.evaluator_kind & ~names_parameters_bit);
  ProcKind kind = ProcKind::Other;
  std::uint8_t names = 0;
  if (p.fn.target<ClosureCall>()) {
    kind = ProcKind::Closure;
  } else if (const OperationCall* oc = p.fn.target<OperationCall>()) {
    if (!oc->op.parameters.empty()) names = names_parameters_bit;
    const_cast<Procedure&>(p).evaluator_primitive = std::uint8_t(oc->op.primitive);
    if (const BuiltinCall* b = oc->op.fn.target<BuiltinCall>()) {
      kind = b->kind == Builtin::Apply ? ProcKind::Apply : b->kind == Builtin::Map ? ProcKind::Map : ProcKind::ForEach;
    } else {
      kind = oc->op.nd ? ProcKind::Nondeterministic : ProcKind::Plain;
    }
  } else if (p.fn.target<NondeterministicCall>()) {
    kind = ProcKind::Nondeterministic;
  }
  const_cast<Procedure&>(p).evaluator_kind = std::uint8_t(kind) | names;
  return kind;
}

Builtin builtin_of(const Procedure& p) {
  switch (proc_kind(p)) {
    case ProcKind::Apply:
      return Builtin::Apply;
    case ProcKind::Map:
      return Builtin::Map;
    case ProcKind::ForEach:
      return Builtin::ForEach;
    default:
      return Builtin::None;
  }
}

bool nondeterministic_p(const Procedure& p) { return proc_kind(p) == ProcKind::Nondeterministic; }

// ---------------------------------------------------------------------------
// Forms written in terms of others: do as a named let, quasiquote as the
// calls that build its value.  The calls are of procedure values placed in
// the expansion itself, so that no definition of the user's changes them.

Value expand_do(const Value& form) {
  const Names& n = names();
  const Value& rest = cdr(form);
  if (!pair_p(rest) || !list_p(rest) || !pair_p(cdr(rest))) ill_formed(form);
  const Value clauses = car(rest), exit = car(cdr(rest)), commands = cdr(cdr(rest));
  if (!list_p(clauses) || !pair_p(exit) || !list_p(exit)) ill_formed(form);
  std::vector<Value> bindings, steps;
  for (Value p = clauses; pair_p(p); p = cdr(p)) {
    const Value& clause = car(p);
    if (!pair_p(clause) || !list_p(clause) || !symbol_p(car(clause))) ill_formed(form);
    std::size_t k = length(clause);
    if (k < 2 || k > 3) ill_formed(form);
    bindings.push_back(list({car(clause), car(cdr(clause))}));
    steps.push_back(k == 3 ? car(cdr(cdr(clause))) : car(clause));
  }
  // (let do-loop ((var init) ...)
  //   (if test (begin expression ...) (begin command ... (do-loop step ...))))
  Value again = cons(n.do_loop, list_from(steps));
  std::vector<Value> body = list_to_vector(commands);
  body.push_back(again);
  Value choice = list({n.if_, car(exit), cons(n.begin, cdr(exit)), cons(n.begin, list_from(body))});
  return list({n.let, n.do_loop, list_from(bindings), choice});
}

Value list_copy_onto(const char* op, const Value& l, const Value& tail) {
  if (!list_p(l)) runtime_error(op, "Argument is not a LIST: ~s", l);
  std::vector<Value> items = list_to_vector(l);
  Value r = tail;
  for (std::size_t k = items.size(); k > 0; --k) r = cons(items[k - 1], r);
  return r;
}

struct Builders {
  Value cons_ = make_procedure("CONS", 2, [](std::span<const Value> a) { return cons(a[0], a[1]); });
  Value append = make_procedure(
      "APPEND", 2, [](std::span<const Value> a) { return list_copy_onto("APPEND", a[0], a[1]); });
  Value list_to_vector_ = make_procedure("LIST->VECTOR", 1, [](std::span<const Value> a) {
    if (!list_p(a[0])) runtime_error("LIST->VECTOR", "Argument is not a LIST: ~s", a[0]);
    return make_vector(list_to_vector(a[0]));
  });
};

const Builders& builders() {
  static const Builders b;
  return b;
}

// The expansion of a template part: the expression that builds it, and
// whether the part is constant (the expression is then its quotation).  An
// unquoted expression is never constant, even when it is itself a
// quotation.
struct Expansion {
  Value expression;
  bool constant;
};

// The expansion of a template at a nesting depth of quasiquote (1 the
// outermost): a constant part stays quoted.
Expansion expand_template(const Value& form, const Value& x, int depth) {
  const Names& n = names();
  const Builders& b = builders();
  auto constant = [&] { return Expansion{list({n.quote, x}), true}; };
  if (vector_p(x)) {
    Expansion items = expand_template(form, list_from(vector_elements(x)), depth);
    if (items.constant) return constant();
    return Expansion{list({b.list_to_vector_, items.expression}), false};
  }
  if (!pair_p(x)) return constant();
  const Value head = car(x);
  auto one_argument = [&] {
    if (!pair_p(cdr(x)) || !null_p(cdr(cdr(x)))) ill_formed(form);
    return car(cdr(x));
  };
  auto keep_word = [&](int inner) {
    Expansion inside = expand_template(form, one_argument(), inner);
    if (inside.constant) return constant();
    return Expansion{
        list({b.cons_, list({n.quote, head}), list({b.cons_, inside.expression, list({n.quote, kNil})})}), false};
  };
  if (head == n.unquote) {
    if (depth == 1) return Expansion{one_argument(), false};
    return keep_word(depth - 1);
  }
  if (head == n.quasiquote) return keep_word(depth + 1);
  if (head == n.unquote_splicing) {
    if (depth == 1) ill_formed(form);  // not inside a list
    return keep_word(depth - 1);
  }
  if (pair_p(head) && car(head) == n.unquote_splicing && depth == 1) {
    if (!pair_p(cdr(head)) || !null_p(cdr(cdr(head)))) ill_formed(form);
    Expansion tail = expand_template(form, cdr(x), depth);
    return Expansion{list({b.append, car(cdr(head)), tail.expression}), false};
  }
  Expansion a = expand_template(form, head, depth), d = expand_template(form, cdr(x), depth);
  if (a.constant && d.constant) return constant();
  return Expansion{list({b.cons_, a.expression, d.expression}), false};
}

Value make_promise(const Value& thunk) {
  auto* p = new Promise();
  p->thunk = thunk;
  return Value::adopt(p);
}

Value force(const Value& v) {
  if (!v.is(Type::Opaque)) return v;
  auto* p = dynamic_cast<Promise*>(static_cast<Opaque*>(v.object()));
  if (!p) return v;
  if (p->forced) return p->thunk;
  Value thunk = p->thunk;
  Value value = caldrakit::call(thunk, {});
  // A promise forced again while its expression ran keeps the first value.
  if (!p->forced) {
    p->forced = true;
    p->thunk = value;
    references_changed(p);
  }
  return p->thunk;
}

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
  Args,     // the arguments of a call (shown by the debugger)
  Body,     // a closure's call (shown by the debugger)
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
  ~KPtr() { reset(); }
  void reset();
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

  K(KKind kind_, KPtr next_, Cont<const Value&> native_);
  K(const K&) = default;

  // Frames are made and dropped at every step: the freed ones are kept for
  // the next (up to a bound).
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
};

namespace {
struct FreeK {
  FreeK* next;
};
FreeK* free_ks = nullptr;
std::size_t free_k_count = 0;
// A deep recursion's worth (a merge of 100,000 numbers), and no more: what
// is kept here stays with the process once the recursion has returned.
constexpr std::size_t max_free_ks = 1 << 18;
}  // namespace

void* K::operator new(std::size_t size) {
  if (free_ks && size == sizeof(K)) {
    FreeK* f = free_ks;
    free_ks = f->next;
    --free_k_count;
    return f;
  }
  return ::operator new(size);
}

void K::operator delete(void* p) noexcept {
  if (free_k_count < max_free_ks) {
    auto* f = static_cast<FreeK*>(p);
    f->next = free_ks;
    free_ks = f;
    ++free_k_count;
    return;
  }
  ::operator delete(p);
}

ConsoleFrame* shown_from(const K* k) { return k->shows ? const_cast<ConsoleFrame*>(&k->frame) : k->frame.older; }

// A continuation that goes nowhere, for the frames that never deliver to
// theirs.
Flow nowhere(const Value&) { return Flow::Fail; }

K::K(KKind kind_, KPtr next_, Cont<const Value&> native_)
    : kind(kind_), next(std::move(next_)), native(native_) {
  if (next.get()) {
    depth = next->depth + 1;
    frame.older = shown_from(next.get());
  } else {
    frame.older = newest_frame;
  }
}

KPtr::KPtr(K* k) : k_(k) { ++k_->refs; }
KPtr::KPtr(const KPtr& o) : k_(o.k_) {
  if (k_) ++k_->refs;
}
// Frees a chain iteratively, so that a deep one does not exhaust the stack.
void KPtr::reset() {
  K* k = k_;
  k_ = nullptr;
  while (k && --k->refs == 0) {
    K* next = k->next.k_;
    k->next.k_ = nullptr;
    delete k;
    k = next;
  }
}

KPtr make_k(KKind kind, const KPtr& next) {
  KPtr k(new K(kind, next, nowhere));
  if (k->depth > max_frames) too_deep();
  return k;
}

KPtr make_native(Cont<const Value&> native) { return KPtr(new K(KKind::Native, KPtr(), native)); }

// The values of a call's arguments gathered in its frame: the first two in
// c and d, the others on the list, newest first.
void gather(K& f, Value v) {
  if (f.held == 0) {
    f.c = std::move(v);
    f.held = 1;
  } else if (f.held == 1) {
    f.d = std::move(v);
    f.held = 2;
  } else {
    f.list = cons(std::move(v), std::move(f.list));
  }
}

// The arguments of the call: those gathered, then the last.
void gathered_arguments(const K& f, const Value& last, Arguments& args) {
  std::size_t n = f.held + 1;
  for (const Value* p = &f.list; pair_p(*p); p = &tail_of(*p)) ++n;
  args.resize(n);
  if (f.held > 0) args[0] = f.c;
  if (f.held > 1) args[1] = f.d;
  args[n - 1] = last;
  std::size_t k = n - 1;
  for (const Value* p = &f.list; pair_p(*p); p = &tail_of(*p)) args[--k] = head_of(*p);
}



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
// goes on from there as it would have from the start (Handover, below).

struct DirectCode {
  enum class Kind : std::uint8_t { Constant, Variable, If, And, Or, Call };
  Kind kind = Kind::Constant;
  Value value;          // the constant, the variable, or the name of the call's operation
  Value proc;           // the operation of a call
  const Object* form = nullptr;  // the call (held by the form the tree belongs to)
  Value rest;           // of an if, and or or: the forms after its name
  bool simple = false;  // a call of at most four constants and variables
  std::vector<DirectCode> parts;
};

struct Stamp {
  std::uint64_t definitions = 0, replaced = 0, table = 0, code = 0;
};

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

struct DirectRun {
  DirectRun() { ++direct_running; }
  ~DirectRun() {
    if (--direct_running == 0 && !let_go().empty()) let_go().clear();
  }
};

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

inline Value held_form(const DirectCode& c) {
  Object* f = const_cast<Object*>(c.form);
  ++f->refcount;
  return Value::adopt(f);
}

inline bool leaf_p(const DirectCode& c) {
  return c.kind == DirectCode::Kind::Constant || c.kind == DirectCode::Kind::Variable;
}

Value run_direct(const DirectCode& c, const Value& env, const Stamp& stamp);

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

// ---------------------------------------------------------------------------
// The machine.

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
  void push(KKind kind) { k_ = make_k(kind, k_); }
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
  void pop() { set_k(KPtr(k_->next)); }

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
  Mode start_call(const Value& form, const Value& env, Value proc);
  Mode next_argument();
  // Evaluates a direct form's tree into value_: Value when it did, Failed
  // when the search failed in it, Handed when the tree went stale in it.
  enum class Direct { Value, Failed, Handed };
  Direct directly(const DirectCode& code, const Value& env, const Stamp& stamp) {
    try {
      DirectRun running;
      value_ = run_direct(code, env, stamp);
      return Direct::Value;
    } catch (const SearchFailure&) {
      return Direct::Failed;
    } catch (Handover& h) {
      keep_handover(h, env);
      return Direct::Handed;
    }
  }
  [[gnu::noinline]] void keep_handover(Handover& h, const Value& env) {
    handover_.emplace(std::move(h));
    handover_env_ = env;
  }
  // The same for any form: false, with value_ untouched, when it is not
  // direct; failed set when the search failed in it.  A form whose tree
  // went stale is not direct either: the caller's evaluation of it by the
  // machine takes over from where the tree stopped.
  bool try_directly(const Value& form, const Value& env, bool& failed) {
    failed = false;
    if (!pair_p(form)) {
      value_ = symbol_p(form) ? lookup(form, env) : form;
      return true;
    }
    std::unique_ptr<DirectCode> scratch;
    Stamp stamp;
    const DirectCode* code = direct_code(form, env, scratch, stamp);
    if (!code) return false;
    const Direct d = directly(*code, env, stamp);
    failed = d == Direct::Failed;
    return d != Direct::Handed;
  }
  // The same for an argument or an initial form, which may also be a
  // lambda expression: its closure is made at once, as its own step would.
  bool try_in_place(const Value& form, const Value& env, bool& failed) {
    if (pair_p(form) && symbol_p(head_of(form)) && form_of(head_of(form)) == Form::Lambda) {
      const Value& rest = tail_of(form);
      if (!pair_p(rest)) ill_formed(form);
      value_ = make_closure(form, head_of(rest), tail_of(rest), env, "LAMBDA");
      failed = false;
      return true;
    }
    return try_directly(form, env, failed);
  }
};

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
        f.frame.pending = ConsoleFrame::Pending::Name;
        f.frame.source = o.proc;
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
// the body.
Machine::Mode Machine::body(const Value& forms, const Value& env) {
  if (!pair_p(cdr(forms))) return evaluate_form(car(forms), env);
  push(KKind::Seq);
  k_->a = cdr(forms);
  k_->env = env;
  sync();
  return evaluate_form(car(forms), env);
}

// The variable of a let-family binding clause, and its initial form
// (undefined without one).
inline const Value& clause_variable(const Value& clause) { return symbol_p(clause) ? clause : head_of(clause); }
inline Value clause_init(const Value& clause) {
  if (symbol_p(clause) || !pair_p(tail_of(clause))) return Value::undefined();
  return head_of(tail_of(clause));
}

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
  const Value head = car(form);
  const Form kind = symbol_p(head) ? form_of(head) : Form::None;
  switch (kind) {
    case Form::Quote: {
      if (!pair_p(cdr(form)) || !null_p(cdr(cdr(form)))) ill_formed(form);
      return deliver(car(cdr(form)));
    }
    case Form::If: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !pair_p(cdr(rest))) ill_formed(form);
      const Value& alternative = cdr(cdr(rest));
      if (!null_p(alternative) && !(pair_p(alternative) && null_p(cdr(alternative)))) ill_formed(form);
      if (bool failed; try_directly(car(rest), env, failed)) {
        if (failed) return finish(Flow::Fail);
        if (value_.truthy()) return evaluate_form(car(cdr(rest)), env);
        if (null_p(alternative)) return deliver(Value::undefined());
        return evaluate_form(car(alternative), env);
      }
      push(KKind::If);
      k_->a = car(cdr(rest));
      k_->b = alternative;
      k_->env = env;
      sync();
      return evaluate_after_trying(car(rest), env);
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
    case Form::Lambda: {
      const Value& rest = cdr(form);
      if (!pair_p(rest)) ill_formed(form);
      return deliver(make_closure(form, car(rest), cdr(rest), env, "LAMBDA"));
    }
    case Form::Let:
    case Form::LetStar:
    case Form::Letrec: {
      Value rest = cdr(form);
      if (!pair_p(rest)) ill_formed(form);
      Value name;  // of a named let
      if (kind == Form::Let && symbol_p(car(rest))) {
        name = car(rest);
        rest = cdr(rest);
        if (!pair_p(rest)) ill_formed(form);
      }
      const Value bindings = car(rest), forms = cdr(rest);
      if (!list_p(bindings) || !pair_p(forms) || !list_p(forms)) ill_formed(form);
      for (const Value* p = &bindings; pair_p(*p); p = &tail_of(*p)) {
        const Value& b = head_of(*p);
        if (symbol_p(b)) continue;
        if (!pair_p(b) || !symbol_p(head_of(b)) || !list_p(b) || length(b) > 2) ill_formed(form);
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
      const Value& forms = cdr(form);
      if (!list_p(forms)) ill_formed(form);
      if (null_p(forms)) return deliver(Value::boolean(kind == Form::And));
      const bool is_and = kind == Form::And;
      // The forms before the last that need no frame, here.
      Value p = forms;
      for (;;) {
        bool failed;
        if (!pair_p(cdr(p)) || !try_directly(car(p), env, failed)) break;
        if (failed) return finish(Flow::Fail);
        if (is_and ? !value_.truthy() : value_.truthy()) return Mode::Return;
        p = cdr(p);
      }
      if (!pair_p(cdr(p))) return evaluate_form(car(p), env);
      push(KKind::AndOr);
      k_->a = cdr(p);
      k_->flag = is_and;
      k_->env = env;
      sync();
      return evaluate_after_trying(car(p), env);
    }
    case Form::Cond: {
      const Value& clauses = cdr(form);
      if (!list_p(clauses)) ill_formed(form);
      if (null_p(clauses)) return deliver(Value::undefined());
      // The clauses whose tests need no frame, here.
      Value p = clauses;
      for (; pair_p(p); p = cdr(p)) {
        const Value& clause = car(p);
        if (!pair_p(clause) || !list_p(clause)) ill_formed(form);
        if (car(clause) == n.else_) {
          if (!pair_p(cdr(clause)) || !null_p(cdr(p))) ill_formed(form);
          value_ = kTrue;
        } else {
          bool failed;
          if (!try_directly(car(clause), env, failed)) break;
          if (failed) return finish(Flow::Fail);
          if (!value_.truthy()) continue;
        }
        return cond_consequent(cdr(clause), form, env);
      }
      if (!pair_p(p)) return deliver(Value::undefined());
      push(KKind::Cond);
      k_->a = p;
      k_->b = form;
      k_->env = env;
      sync();
      // This clause's test.
      return evaluate_after_trying(car(car(p)), env);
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
        detail::FormScope scope;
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
      return evaluate_form(expand_do(form), env);
    case Form::Quasiquote: {
      const Value& rest = cdr(form);
      if (!pair_p(rest) || !null_p(cdr(rest))) ill_formed(form);
      return evaluate_form(expand_template(form, car(rest), 1).expression, env);
    }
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
  if (symbol_p(head)) {
    Value proc;
    if (!resolve(head, env, proc)) return start_call(form, env, lookup(head, env));
    if (!tried && plain_operation_p(proc)) {
      if (bool failed; try_directly(form, env, failed)) {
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
Machine::Mode Machine::start_call(const Value& form, const Value& env, Value proc) {
  if (!pair_p(cdr(form))) return call(proc, std::span<const Value>(), form);
  // The arguments that need no frame of the machine, here, with the call's
  // frame shown while they are evaluated; from the first that does, a frame
  // of the machine takes the rest.
  Arguments args;
  const Value* p = &tail_of(form);
  {
    FramePush shown(Value(), form);
    shown.frame().pending = ConsoleFrame::Pending::Name;
    shown.frame().source = proc;
    for (; pair_p(*p); p = &tail_of(*p)) {
      bool failed;
      if (!try_in_place(head_of(*p), env, failed)) break;
      if (failed) return finish(Flow::Fail);
      args.push_back(value_);
    }
  }
  if (!pair_p(*p)) return call(proc, args.view(), form);
  push(KKind::Args);
  K& f = *k_;
  f.shows = true;
  f.frame.pending = ConsoleFrame::Pending::Name;
  f.frame.source = proc;
  f.frame.expression = form;
  f.a = proc;
  f.b = *p;
  f.list = kNil;
  for (const Value& v : args.view()) gather(f, v);
  f.env = env;
  sync();
  return evaluate_after_trying(head_of(*p), env);
}

// The argument forms still to go of the call in the top frame (b, never
// empty): those that need no frame of their own are evaluated here.
Machine::Mode Machine::next_argument() {
  for (;;) {
    const Value argument = car(k_->b), env = k_->env;
    bool failed;
    if (!try_in_place(argument, env, failed)) return evaluate_after_trying(argument, env);
    if (failed) return finish(Flow::Fail);
    const Value remaining = cdr(k_->b);
    if (!pair_p(remaining)) {
      const Value proc = k_->a, form = k_->frame.expression;
      Arguments args;
      gathered_arguments(*k_, value_, args);
      pop();
      return call(proc, args.view(), form);
    }
    K& f = own_top();
    gather(f, value_);
    f.b = remaining;
  }
}

// The next initial value of a let-family form (the top frame), or, when
// every one is in, its body.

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
  Value forms = f.c, name = f.d, clauses = f.a, values = reversed(f.list), outer = f.env;
  Value form = f.frame.expression;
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
      if (!pair_p(cdr(rest))) {
        pop();
      } else {
        own_top().a = cdr(rest);
      }
      return evaluate_form(car(rest), env);
    }
    case KKind::If: {
      const Value then = top.a, alternative = top.b, env = top.env;
      pop();
      if (value_.truthy()) return evaluate_form(then, env);
      if (null_p(alternative)) return deliver(Value::undefined());
      return evaluate_form(car(alternative), env);
    }
    case KKind::Define: {
      const Value target = top.a, expr = top.b, env = top.env;
      pop();
      Value value = value_;
      // A lambda defined under a name takes the name.
      if (pair_p(expr) && car(expr) == n.lambda && closure_p(value)) {
        static_cast<Procedure*>(value.object())->name = symbol_name(target);
        closure_data(value)->name = symbol_name(target);
      }
      if (const Value* b = find_binding(target, env)) set_cdr(*b, value);
      else define_top_level(target, value);
      return deliver(Value::undefined());
    }
    case KKind::Set: {
      const Value target = top.a, env = top.env;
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
      if (!pair_p(cdr(rest))) pop();
      else own_top().a = cdr(rest);
      return evaluate_form(car(rest), env);
    }
    case KKind::Cond: {
      const Value clauses = top.a, form = top.b, env = top.env;
      const Value clause = car(clauses);
      if (value_.truthy()) {
        pop();
        return cond_consequent(cdr(clause), form, env);
      }
      const Value rest = cdr(clauses);
      if (!pair_p(rest)) {
        pop();
        return deliver(Value::undefined());
      }
      own_top().a = rest;
      const Value& next = car(rest);
      if (!pair_p(next) || !list_p(next)) ill_formed(form);
      if (car(next) == n.else_) {
        if (!pair_p(cdr(next)) || !null_p(cdr(rest))) ill_formed(form);
        return deliver(kTrue);
      }
      return evaluate_form(car(next), env);
    }
    case KKind::CondArrow: {
      const Value test = top.a, form = top.b;
      pop();
      const Value args[1] = {test};
      return call(value_, args, form);
    }
    case KKind::When: {
      const Value forms = top.a, env = top.env;
      const bool when = top.flag;
      pop();
      if (value_.truthy() != when || null_p(forms)) return deliver(Value::undefined());
      return body(forms, env);
    }
    case KKind::Head: {
      const Value form = top.a, env = top.env;
      pop();
      return start_call(form, env, value_);
    }
    case KKind::Args: {
      const Value remaining = cdr(top.b);
      if (!pair_p(remaining)) {
        const Value proc = top.a, form = top.frame.expression;
        Arguments args;
        gathered_arguments(top, value_, args);
        pop();
        return call(proc, args.view(), form);
      }
      K& f = own_top();
      gather(f, value_);
      f.b = remaining;
      return next_argument();
    }
    case KKind::Body:
      pop();
      return Mode::Return;
    case KKind::Map: {
      K& f = own_top();
      if (f.flag) f.list = cons(value_, f.list);
      return map_next();
    }
    case KKind::Case: {
      const Value clauses = top.a, env = top.env;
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
  if (const ClosureData* c = closure_data(proc)) {
    Bound bound = bind_arguments(*c, proc, args);
    // A call in tail position replaces the frame of the call it ends.
    if (k_->kind == KKind::Body) k_ = KPtr(k_->next);
    push(KKind::Body);
    K& f = *k_;
    f.shows = true;
    f.frame.pending = ConsoleFrame::Pending::ClosureBindings;
    f.frame.source = bound.environment;
    f.frame.count = std::uint32_t(bound.count);
    f.frame.expression = form;
    f.frame.environment = bound.environment;
    sync();
    return body(c->body, bound.environment);
  }
  if (!procedure_p(proc)) evaluation_error(intern("APPLY"), "Argument is not a PROCEDURE: ~s", list({proc}));
  Procedure* p = static_cast<Procedure*>(proc.object());
  if (Builtin kind = builtin_of(*p); kind != Builtin::None)
    return builtin(kind, std::vector<Value>(args.begin(), args.end()));
  if (nondeterministic_p(*p)) {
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
    result = call_operation(proc, args, form);
  } catch (const SearchFailure&) {
    return finish(Flow::Fail);
  }
  return deliver(std::move(result));
}

// The value of an evaluation that is wanted once (a form at the top level,
// a closure called by a library operation): its first value.  With none,
// the evaluation fails where it runs: out of the enclosing search form, or
// the top-level fail outside every one.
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

Value BuiltinCall::operator()(std::span<const Value> args) const {
  return first_result([&](Machine& m) { m.apply_builtin(kind, std::vector<Value>(args.begin(), args.end())); });
}

Value ClosureCall::operator()(std::span<const Value> args) const {
  // Called from outside the evaluator (a library operation calling its
  // procedure argument): a frame of its own, showing the call.
  const std::string& name = static_cast<const ClosureData*>(data.object())->name;
  std::vector<Value> shown(args.begin(), args.end());
  Value form = cons(intern(name), list_from(shown));
  Value self = make_procedure(name, -1, *this);
  return first_result([&](Machine& m) { m.apply(self, std::vector<Value>(args.begin(), args.end()), form); });
}

// A closure called for every value (a generator of the library calling a
// procedure that makes choices).
bool closure_nondeterministic(const Value& proc, std::span<const Value> args, Cont<const Value&> k, Flow* flow) {
  const ClosureData* c = closure_data(proc);
  if (!c) return false;
  std::vector<Value> shown(args.begin(), args.end());
  Value form = cons(intern(c->name), list_from(shown));
  Machine m(make_native(k));
  *flow = m.apply(proc, std::vector<Value>(args.begin(), args.end()), form);
  return true;
}

// What a frame shows, worked out now that the chain is read.
void complete_frame(ConsoleFrame& f) {
  switch (f.pending) {
    case ConsoleFrame::Pending::None:
      return;
    case ConsoleFrame::Pending::Name:
      f.name = shown_name(f.source);
      break;
    case ConsoleFrame::Pending::OperationBindings: {
      const OperationCall* oc = static_cast<const Procedure*>(f.source.object())->fn.target<OperationCall>();
      const std::vector<Value>& symbols = parameter_symbols(oc->op);
      Value bindings = kNil;
      for (std::size_t k = std::min<std::size_t>(f.count, symbols.size()); k > 0; --k)
        bindings = cons(cons(symbols[k - 1], f.values[k - 1]), bindings);
      f.name = bindings;
      f.environment = bindings;
      f.values = nullptr;
      break;
    }
    case ConsoleFrame::Pending::ClosureBindings: {
      // The environment has them the last first.
      Value bindings = kNil;
      const Value* p = &f.source;
      for (std::size_t k = 0; k < f.count && pair_p(*p); ++k, p = &tail_of(*p)) bindings = cons(head_of(*p), bindings);
      f.name = bindings;
      break;
    }
  }
  f.pending = ConsoleFrame::Pending::None;
  f.source = Value();
}

const bool hook_installed = [] {
  set_nondeterministic_hook(&closure_nondeterministic);
  return true;
}();

}  // namespace

Value evaluate(const Value& form, const Value& environment) {
  (void)hook_installed;
  return first_result([&](Machine& m) { m.eval(form, environment); });
}

bool closure_p(const Value& v) { return closure_data(v) != nullptr; }

ConsoleFrame* newest_console_frame() {
  for (ConsoleFrame* f = newest_frame; f; f = f->older) complete_frame(*f);
  return newest_frame;
}

bool special_form_p(std::string_view name) {
  std::string upper = Operations::upper_case(name);
  for (const auto& [n, form] : Names::special_form_table())
    if (upper == n) return true;
  return false;
}

void register_evaluator_operations(Operations& ops) {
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

void define_top_level(const Value& symbol, const Value& value) {
  auto& d = definitions();
  if (auto it = d.find(symbol.raw()); it != d.end()) {
    replace_definition(it->second, value);
    return;
  }
  const TableEntry& e = table_entry(symbol);
  if (e.global && e.global->set) {
    e.global->set(value);
    return;
  }
  add_definition(symbol, value);
}

}  // namespace caldrakit
