#include "language/detail/closures.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/printer.h"
#include "language/detail/kept_forms.h"
#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// What the collector of cycles is shown.  A closure that refers to itself
// (a named let, an internal define, a closure stored in the environment it
// closes over) holds its own reference count above zero, so the counts
// alone never free it.  Closures and promises show the collector of cycles
// of the value layer (core/value.h) the references they hold: a closure
// its body and environment, a promise its expression's closure or its
// value.  Everything else they hold (names, the shape of the form) leads
// to no cycle.  A closure keeps the references it was made with; a promise
// says when it is forced.

Closure::Closure(std::string name, const Value& shape_, const Value& body, const Value& environment)
    : Procedure(std::move(name), static_cast<const LambdaShape*>(shape_.object())->arity, ClosureCall{this}),
      held{body, environment},
      shape(shape_) {
  tag = closure_tag;
  holds_references(this);
}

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

namespace {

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
      if (symbol_p(target) && std::find(out.begin(), out.end(), target) == out.end()) {
        may_bind(target);
        out.push_back(target);
      }
    }
  }
}

// The shapes of the lambda forms evaluated, found through the form's
// address.  An entry holds its form, so that the address stays the form's
// while the entry lives, and is used for a closure made from the same form
// with the same body and the same parameters (a named let makes the list
// of its variables anew each time); the code never changes under it (see
// the notes of direct forms, direct.cc).  An entry goes once nothing else
// holds its form (kept_forms.h); a closure holds its own shape.
struct ShapeEntry {
  Value form;
  Value body;
  Value shape;  // a LambdaShape
};

AddressTable<ShapeEntry>& shapes() {
  static auto* s = new AddressTable<ShapeEntry>();
  return *s;
}

// Whether a list of parameters is the one a shape was made from.
bool same_parameters(const LambdaShape& s, const Value& parameters) {
  const Value* p = &parameters;
  for (const Value& v : s.required) {
    if (!pair_p(*p) || head_of(*p) != v) return false;
    p = &tail_of(*p);
  }
  return s.rest.is(Type::Undefined) ? null_p(*p) : *p == s.rest;
}

Value make_shape(const Value& form, const Value& parameters, const Value& body) {
  auto* shape = new LambdaShape();
  Value held = Value::adopt(shape);
  Value p = parameters;
  for (; pair_p(p); p = cdr(p)) {
    if (!symbol_p(car(p))) ill_formed(form);
    shape->required.push_back(car(p));
  }
  if (symbol_p(p)) shape->rest = p;
  else if (!null_p(p)) ill_formed(form);
  for (const Value& v : shape->required) may_bind(v);
  if (symbol_p(p)) may_bind(p);
  if (!pair_p(body) || !list_p(body)) ill_formed(form);
  scan_definitions(body, shape->internal);
  shape->arity = shape->rest.is(Type::Undefined) ? int(shape->required.size()) : -1;
  return held;
}

const Value& shape_of(const Value& form, const Value& parameters, const Value& body) {
  AddressTable<ShapeEntry>& all = shapes();
  ShapeEntry* e = all.find(form.object());
  if (e && e->body == body && same_parameters(*static_cast<const LambdaShape*>(e->shape.object()), parameters))
    return e->shape;
  Value shape = make_shape(form, parameters, body);
  if (!e) {
    before_keeping_a_form();
    e = new ShapeEntry{form, Value(), Value()};
    all.insert(form.object(), e);
  }
  e->body = body;
  e->shape = std::move(shape);
  return e->shape;
}

}  // namespace

bool shape_kept(const Object* form) { return shapes().find(form) != nullptr; }
std::size_t shapes_kept() { return shapes().size(); }
std::size_t let_go_of_unused_shapes() {
  return shapes().remove_if([](const Object* form, const ShapeEntry&) { return form_unused(form); },
                            [](ShapeEntry* e) { delete e; });
}

Value make_closure(const Value& form, const Value& parameters, const Value& body, const Value& environment,
                   std::string name) {
  return Value::adopt(new Closure(std::move(name), shape_of(form, parameters, body), body, environment));
}

// The environment of a closure's call: the bindings in front of the
// closure's own, the last first (the frame's list of them, in the order of
// the parameters, is made from it when the debugger reads the frame); and
// how many there are.
Bound bind_arguments(const Closure& closure, std::span<const Value> args) {
  const LambdaShape& c = closure.parts();
  const std::size_t n = c.required.size();
  if (args.size() < n || (c.rest.is(Type::Undefined) && args.size() > n))
    evaluation_error(intern("APPLY"), "Wrong number of arguments to ~a", list({Value(closure.name)}));
  Value environment = closure.environment();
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

namespace {
bool failing_reaches_top_level() { return search_form_depth() == 0 && choices_running == 0; }
}  // namespace

Flow fail_here() {
  if (failing_reaches_top_level()) guarded(Value(), [] { return top_level_fail(); });
  return Flow::Fail;
}

}  // namespace caldrakit::language_detail

namespace caldrakit {

bool closure_p(const Value& v) { return language_detail::closure_data(v) != nullptr; }

}  // namespace caldrakit
