#include "language/detail/evaluator.h"

#include <algorithm>

#include "core/printer.h"

namespace caldrakit {

namespace {

// ---------------------------------------------------------------------------
// Closures: the data of a procedure made by the evaluator.

const ClosureData* closure_data(const Value& v) {
  if (!procedure_p(v)) return nullptr;
  const ClosureCall* c = static_cast<Procedure*>(v.object())->fn.target<ClosureCall>();
  return c ? static_cast<const ClosureData*>(c->data.object()) : nullptr;
}

// ---------------------------------------------------------------------------
// What the collector of cycles is shown.  A closure that refers to itself
// (a named let, an internal define, a closure stored in the environment it
// closes over) holds its own reference count above zero, so the counts
// alone never free it.  Closures, their data and promises show the
// collector of cycles of the value layer (core/value.h) the references they
// hold: the procedure its data, the data its body and environment, a
// promise its expression's closure or its value.  Everything else they hold
// (names, parameters) leads to no cycle.  A closure and its data keep the
// references they were made with; a promise says when it is forced.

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

// ---------------------------------------------------------------------------
// Promises.

namespace {

// A promise of delay: the procedure of its expression until forced, then
// the value.
struct Promise : Opaque {
  bool forced = false;
  Value thunk;  // the closure of the expression, then the value
  Promise() { holds_references(this); }
  void each_reference(ReferenceVisit visit, void* context) override { visit(thunk, context); }
};

}  // namespace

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
// A closure made, and the environment of its call.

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

// ---------------------------------------------------------------------------
// Names of procedures and of parameters, as the debugger's frames show them.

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

// ---------------------------------------------------------------------------
// The choices running.

// The number of choice points and nondeterministic calls now running in
// the evaluation: failing outside every search form is the top-level fail
// only when none is.
int choices_running = 0;

bool failing_reaches_top_level() { return search_form_depth() == 0 && choices_running == 0; }

Flow fail_here() {
  if (failing_reaches_top_level()) guarded(Value(), [] { return top_level_fail(); });
  return Flow::Fail;
}

// ---------------------------------------------------------------------------
// What a procedure is to the evaluator.

// Read from the procedure's function each time (a procedure holds nothing
// of the evaluator's); the cells keep the kind of the value they hold.
ProcInfo operation_info(const Procedure& p) {
  ProcInfo info;
  if (const OperationCall* oc = p.fn.target<OperationCall>()) {
    const Operation& op = oc->op;
    info.primitive = op.primitive;
    info.names_parameters = !op.parameters.empty();
    if (op.nd) {
      info.kind = ProcKind::Nondeterministic;
    } else if (const BuiltinCall* b = op.fn.target<BuiltinCall>()) {
      info.kind = b->kind == Builtin::Apply ? ProcKind::Apply : b->kind == Builtin::Map ? ProcKind::Map : ProcKind::ForEach;
    } else {
      info.kind = ProcKind::Plain;
    }
  } else if (p.fn.target<NondeterministicCall>()) {
    info.kind = ProcKind::Nondeterministic;
  }
  return info;
}

ProcInfo proc_info(const Procedure& p) {
  if (p.fn.target<ClosureCall>()) return ProcInfo{ProcKind::Closure};
  return operation_info(p);
}

ProcKind proc_kind(const Procedure& p) { return proc_info(p).kind; }

Builtin builtin_of(ProcKind kind) {
  switch (kind) {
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

}  // namespace

bool closure_p(const Value& v) { return closure_data(v) != nullptr; }

}  // namespace caldrakit
