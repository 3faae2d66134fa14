/*
 * Evaluates the console's Lisp forms. evaluate starts eval with an empty frame slot; eval loops
 * over forms in tail position and calls evaluate for the others, so C++ recursion grows with
 * nesting and not with tail calls. Names resolve through the environment, a list of binding pairs,
 * then the console's definitions, then the cached operation table. A closure is a procedure
 * wrapping a ClosureCall: eval runs its body in its own loop, while calls from elsewhere enter
 * through the call operator. FramePush objects form the chain of calls in progress.
 */
#include "toolkit/evaluator.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "core/printer.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// The frame chain.

namespace {
// Head of the chain. It points into FramePush objects, so an entry lasts just as long as its
// object.
ConsoleFrame* newest_frame = nullptr;
}

ConsoleFrame* newest_console_frame() { return newest_frame; }

// The frame takes the current head as its older link, then becomes the head. As newest_frame then
// holds its address, the object has to stay where it was built; eval builds its slot in place with
// emplace.
FramePush::FramePush(Value name, Value expression, Value environment)
    : frame_{std::move(name), std::move(expression), std::move(environment), newest_frame} {
  newest_frame = &frame_;
}

// Frames have to end in the reverse of the order they began, because the head goes back to this
// frame's older link whatever it is now. Unwinding by an exception runs this too.
FramePush::~FramePush() { newest_frame = frame_.older; }

namespace {

// ---------------------------------------------------------------------------
// Names of the special forms.

enum class Form { None, Quote, If, Define, Set, Lambda, Let, LetStar, Letrec, Begin, And, Or, Cond, When, Unless };

// forms is keyed by a symbol's raw word, which identifies the symbol just while it is alive; hence
// the list that holds on to them.
struct Names {
  Value define = intern("DEFINE"), begin = intern("BEGIN"), lambda = intern("LAMBDA"), else_ = intern("ELSE"),
        arrow = intern("=>");
  std::unordered_map<std::uintptr_t, Form> forms;
  std::vector<Value> keep;  // the symbols of `forms`, kept alive
  Names() {
    const std::pair<const char*, Form> table[] = {
        {"QUOTE", Form::Quote},   {"IF", Form::If},         {"DEFINE", Form::Define},   {"SET!", Form::Set},
        {"LAMBDA", Form::Lambda}, {"LET", Form::Let},       {"LET*", Form::LetStar},    {"LETREC", Form::Letrec},
        {"LETREC*", Form::Letrec}, {"BEGIN", Form::Begin},  {"AND", Form::And},         {"OR", Form::Or},
        {"COND", Form::Cond},     {"WHEN", Form::When},     {"UNLESS", Form::Unless}};
    for (const auto& [name, form] : table) {
      Value s = intern(name);
      forms.emplace(s.raw(), form);
      keep.push_back(s);
    }
  }
  Form form_of(const Value& head) const {
    auto it = forms.find(head.raw());
    return it == forms.end() ? Form::None : it->second;
  }
};

const Names& names() {
  static const Names n;
  return n;
}

// The last pair of a non-empty list (a value, so that it outlives a change
// of the variable it was taken from).
Value last_pair(Value p) {
  while (pair_p(cdr(p))) p = cdr(p);
  return p;
}

[[noreturn]] void ill_formed(const Value& form) {
  console_error(car(form), "Ill-formed special form: ~s", list({form}));
}

// ---------------------------------------------------------------------------
// The stack: a call that is not in tail position recurses in C++; the
// evaluation stops while a good part of the stack is still free, so that
// the debugger and the messages have room.

char* stack_floor() {
  // Worked out once per thread. The stack grows down towards base, so the floor lies reserve bytes
  // above it: a stack of 64 MiB keeps 8 MiB, one of 8 MiB keeps 1 MiB, and one of 256 KiB keeps
  // 128 KiB, because half the size is the limit.
  thread_local char* floor = [] {
    pthread_attr_t attr;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    // Without the stack's bounds the floor is null, and check_stack then accepts any depth.
    if (!base || size == 0) return static_cast<char*>(nullptr);
    std::size_t reserve = std::max<std::size_t>(size / 8, std::size_t(1) << 20);
    if (reserve > size / 2) reserve = size / 2;
    return static_cast<char*>(base) + reserve;
  }();
  return floor;
}

// The address of a local variable stands for the current depth. eval checks on entry and not in
// its loop, whose turns do not deepen the stack.
void check_stack() {
  char here;
  char* floor = stack_floor();
  if (floor && &here < floor) console_error(intern("EVAL"), "Recursion too deep", kNil);
}

// ---------------------------------------------------------------------------
// Top-level variables: the console's own definitions, then the globals of
// the operation table, then its operations as procedure values.  Look-ups
// in the table are cached per symbol until the table changes.

struct Definition {
  // Keeps the symbol alive while its raw word is the key of the map.
  Value symbol;
  Value value;
};
std::unordered_map<std::uintptr_t, Definition>& definitions() {
  static std::unordered_map<std::uintptr_t, Definition> d;
  return d;
}

struct TableEntry {
  std::uint64_t version = 0;
  Value symbol;
  const GlobalVariable* global = nullptr;
  Value operation;  // the operation's procedure value, or undefined
};
std::unordered_map<std::uintptr_t, TableEntry>& table_cache() {
  static std::unordered_map<std::uintptr_t, TableEntry> c;
  return c;
}

// The reference survives later insertions, because an unordered_map does not move its elements. A
// new entry has no symbol yet, so the first look-up fills it in; afterwards it is refilled when
// the table's version differs.
const TableEntry& table_entry(const Value& symbol) {
  Operations& ops = console_operations();
  TableEntry& e = table_cache()[symbol.raw()];
  if (e.symbol == symbol && e.version == ops.version()) return e;
  e.version = ops.version();
  e.symbol = symbol;
  e.global = ops.find_global(symbol_name(symbol));
  // A global hides an operation of the same name, which is then not looked for.
  const Operation* op = e.global ? nullptr : ops.find(symbol_name(symbol));
  e.operation = op ? operation_procedure(*op) : Value::undefined();
  return e;
}

// The binding pair of a symbol in an environment, or nullptr.
const Value* find_binding(const Value& symbol, const Value& environment) {
  // Newer bindings stand further to the front, so the first match hides older ones. The result
  // points at the pair's place inside the environment and is valid while that list lives; changing
  // the pair changes the variable for every closure that shares it.
  for (const Value* p = &environment; pair_p(*p); p = &cdr(*p)) {
    const Value& b = car(*p);
    if (pair_p(b) && car(b) == symbol) return &b;
  }
  return nullptr;
}

Value lookup(const Value& symbol, const Value& environment) {
  // A variable whose definition has not run yet is bound to undefined, and reading it gives that
  // value without an error.
  if (const Value* b = find_binding(symbol, environment)) return cdr(*b);
  auto& d = definitions();
  if (auto it = d.find(symbol.raw()); it != d.end()) return it->second.value;
  const TableEntry& e = table_entry(symbol);
  if (e.global) return e.global->get();
  if (!e.operation.is(Type::Undefined)) return e.operation;
  console_error(symbol, "Top-level symbol is undefined", kNil);
}

void assign(const Value& symbol, const Value& value, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) {
    set_cdr(*b, value);
    return;
  }
  auto& d = definitions();
  if (auto it = d.find(symbol.raw()); it != d.end()) {
    it->second.value = value;
    return;
  }
  const TableEntry& e = table_entry(symbol);
  if (e.global) {
    if (!e.global->set) console_error(intern("SET!"), "Variable cannot be assigned: ~s", list({symbol}));
    e.global->set(value);
    return;
  }
  if (!e.operation.is(Type::Undefined)) {
    // Assigning to an operation's name leaves the table as it is and adds a console definition,
    // which lookup tries first.
    d[symbol.raw()] = Definition{symbol, value};
    return;
  }
  console_error(symbol, "Top-level symbol is undefined", kNil);
}

// ---------------------------------------------------------------------------
// Closures.

struct ClosureData {
  std::vector<Value> required;
  Value rest;      // the symbol of the remaining arguments, or undefined
  Value body;      // a non-empty list of forms
  std::vector<Value> internal;  // the variables the body defines
  Value environment;
  // Mutable because a define renames the closure through the const pointer that closure_data
  // returns.
  mutable std::string name;  // LAMBDA until a define names it
};

// The function object inside a closure's Procedure. Copies share one ClosureData, and closure_data
// recognises a closure by finding this type in fn.
struct ClosureCall {
  std::shared_ptr<const ClosureData> data;
  Value operator()(std::span<const Value> args) const;
};

// The pointer is borrowed from the procedure: a caller has to keep the Value for as long as it
// uses the data.
const ClosureData* closure_data(const Value& v) {
  if (!procedure_p(v)) return nullptr;
  const ClosureCall* c = static_cast<Procedure*>(v.object())->fn.target<ClosureCall>();
  return c ? c->data.get() : nullptr;
}

// The variables that the `define` forms at the head of a body name (a
// `begin` of the body is looked into too).
void scan_definitions(const Value& body, std::vector<Value>& out) {
  const Names& n = names();
  // Goes through the whole body but enters no form except BEGIN, so a DEFINE inside an IF or a
  // WHEN is not collected. For (define (f x) ...) the target steps from (f x) to f, and a name
  // defined twice is recorded once.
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

// Parameters (a b . r) give a and b as required and r as rest; a lone symbol in place of the list
// takes all the arguments. The body is scanned for definitions here, once, and not at each call.
Value make_closure(const Value& form, const Value& parameters, const Value& body, const Value& environment,
                   std::string name) {
  auto data = std::make_shared<ClosureData>();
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
  // A closure with a rest parameter has arity -1 however many it requires; bind_arguments checks
  // the minimum.
  int arity = data->rest.is(Type::Undefined) ? int(data->required.size()) : -1;
  return make_procedure(std::move(name), arity, ClosureCall{std::move(data)});
}

// The bindings of a closure's call, and the environment of its body.
struct Bound {
  Value bindings;
  Value environment;
};

// The same pairs go into both results, so a SET! during the call also shows in the frame's list of
// bindings.
Bound bind_arguments(const ClosureData& c, const std::string& name, std::span<const Value> args) {
  const std::size_t n = c.required.size();
  if (args.size() < n || (c.rest.is(Type::Undefined) && args.size() > n))
    console_error(intern("APPLY"), "Wrong number of arguments to ~a", list({Value(name)}));
  std::vector<Value> pairs;
  pairs.reserve(n + 1 + c.internal.size());
  for (std::size_t k = 0; k < n; ++k) pairs.push_back(cons(c.required[k], args[k]));
  if (!c.rest.is(Type::Undefined)) {
    Value rest = kNil;
    // Built from the last argument back, so the list keeps the call's order: (a . r) called with
    // 1, 2 and 3 binds a to 1 and r to (2 3). With nothing left over, r is the empty list.
    for (std::size_t k = args.size(); k > n; --k) rest = cons(args[k - 1], rest);
    pairs.push_back(cons(c.rest, rest));
  }
  for (const Value& v : c.internal) pairs.push_back(cons(v, Value::undefined()));
  // The closure's own environment is extended, not the caller's: scope is lexical. Pairs added
  // later stand further to the front, so a variable the body defines hides a parameter of the same
  // name and begins undefined.
  Value environment = c.environment;
  for (const Value& b : pairs) environment = cons(b, environment);
  return Bound{list_from(pairs), environment};
}

// A let-style body: the variables it defines are bound (to nothing yet) in
// front of the environment.
Value body_environment(const Value& body, Value environment) {
  std::vector<Value> internal;
  scan_definitions(body, internal);
  for (const Value& v : internal) environment = cons(cons(v, Value::undefined()), environment);
  return environment;
}

// ---------------------------------------------------------------------------
// Calls.

std::string procedure_name(const Value& proc) {
  // A value that is not a procedure is written out instead, so the frame of a mistaken call still
  // has something to show.
  return procedure_p(proc) ? static_cast<Procedure*>(proc.object())->name : write_to_string(proc);
}

// Calls a procedure that is not a closure, in a frame of its own that the
// caller has pushed (its name becomes the bindings of the operation's
// parameters).  Failures of the operation become errors of the console.
Value call_procedure(ConsoleFrame& frame, const Value& proc, std::span<const Value> args) {
  if (procedure_p(proc)) {
    Procedure* p = static_cast<Procedure*>(proc.object());
    if (const OperationCall* oc = p->fn.target<OperationCall>(); oc && !oc->op.parameters.empty()) {
      // Pairs parameter names with arguments as far as the shorter of the two goes. The list
      // replaces the name the caller put in the frame and serves as its environment as well.
      std::vector<Value> bindings;
      for (std::size_t k = 0; k < args.size() && k < oc->op.parameters.size(); ++k)
        bindings.push_back(cons(intern(Operations::upper_case(oc->op.parameters[k])), args[k]));
      frame.name = list_from(bindings);
      frame.environment = frame.name;
    }
  }
  poll_interrupt();
  Value result;
  // An InternalError is reported under its own tag, another standard exception under the name of
  // the called procedure.
  try {
    result = call(proc, args);
  } catch (const InternalError& e) {
    console_error(intern(e.tag), "~a", list({Value(e.what())}));
  } catch (const std::exception& e) {
    console_error(intern(procedure_name(proc)), "~a", list({Value(e.what())}));
  }
  poll_interrupt();
  return result;
}

// The evaluation of one form, in a loop for the forms in tail position.
// `slot` is the frame of the closure call this evaluation runs the body
// of (or empty): a closure called in tail position replaces its contents.
Value eval(Value form, Value env, std::optional<FramePush>& slot) {
  check_stack();
  const Names& n = names();
  // Each turn either returns or leaves the next form, and its environment, in form and env, so a
  // closure that calls itself last repeats on one C++ frame. The poll sits inside the loop because
  // such a run may never leave it.
  for (;;) {
    poll_interrupt();
    if (symbol_p(form)) return lookup(form, env);
    // What is neither a symbol nor a pair stands for itself, the empty list included.
    if (!pair_p(form)) return form;
    const Value head = car(form);
    // Special forms are recognised before any variable is looked up: a form headed by IF is the
    // special form even where a variable IF is bound.
    const Form kind = symbol_p(head) ? n.form_of(head) : Form::None;
    switch (kind) {
      case Form::Quote: {
        if (!pair_p(cdr(form)) || !null_p(cdr(cdr(form)))) ill_formed(form);
        return car(cdr(form));
      }
      case Form::If: {
        const Value& rest = cdr(form);
        // The whole shape is checked before the test is evaluated, so an ill-formed IF stops
        // without side effects.
        if (!pair_p(rest) || !pair_p(cdr(rest))) ill_formed(form);
        const Value& alternative = cdr(cdr(rest));
        if (!null_p(alternative) && !(pair_p(alternative) && null_p(cdr(alternative)))) ill_formed(form);
        if (evaluate(car(rest), env).truthy()) {
          form = car(cdr(rest));
        } else {
          if (null_p(alternative)) return Value::undefined();
          form = car(alternative);
        }
        continue;
      }
      case Form::Define: {
        const Value& rest = cdr(form);
        if (!pair_p(rest) || !list_p(rest)) ill_formed(form);
        Value target = car(rest), value;
        if (pair_p(target)) {
          // (define (name . parameters) body ...)
          if (!symbol_p(car(target))) ill_formed(form);
          value = make_closure(form, cdr(target), cdr(rest), env, symbol_name(car(target)));
          target = car(target);
        } else {
          if (!symbol_p(target) || length(rest) > 2) ill_formed(form);
          value = null_p(cdr(rest)) ? Value::undefined() : evaluate(car(cdr(rest)), env);
          // A lambda defined under a name takes the name.
          if (pair_p(cdr(rest)) && pair_p(car(cdr(rest))) && car(car(cdr(rest))) == n.lambda && closure_p(value)) {
            // The name is kept in two places: procedure_name reads the Procedure's, ClosureCall's
            // operator the closure data's. Just a LAMBDA written in the define itself is renamed;
            // after (define g f) the closure is still called f.
            static_cast<Procedure*>(value.object())->name = symbol_name(target);
            closure_data(value)->name = symbol_name(target);
          }
        }
        // A variable collected by scan_definitions already has a binding, which is filled in here;
        // a name without one in env is defined at top level.
        if (const Value* b = find_binding(target, env)) set_cdr(*b, value);
        else define_top_level(target, value);
        return Value::undefined();
      }
      case Form::Set: {
        const Value& rest = cdr(form);
        if (!pair_p(rest) || !symbol_p(car(rest)) || !pair_p(cdr(rest)) || !null_p(cdr(cdr(rest)))) ill_formed(form);
        assign(car(rest), evaluate(car(cdr(rest)), env), env);
        return Value::undefined();
      }
      case Form::Lambda: {
        const Value& rest = cdr(form);
        if (!pair_p(rest)) ill_formed(form);
        return make_closure(form, car(rest), cdr(rest), env, "LAMBDA");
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
        const Value bindings = car(rest), body = cdr(rest);
        if (!list_p(bindings) || !pair_p(body) || !list_p(body)) ill_formed(form);
        std::vector<Value> variables, inits;
        for (Value p = bindings; pair_p(p); p = cdr(p)) {
          const Value& b = car(p);
          if (symbol_p(b)) {
            variables.push_back(b);
            inits.push_back(Value::undefined());
            continue;
          }
          if (!pair_p(b) || !symbol_p(car(b)) || !list_p(b) || length(b) > 2) ill_formed(form);
          variables.push_back(car(b));
          inits.push_back(null_p(cdr(b)) ? Value::undefined() : car(cdr(b)));
        }
        // An undefined init marks a variable written without one, as both are in (let (x (y))
        // ...): it is bound to undefined and nothing is evaluated.
        auto init_value = [&](const Value& init, const Value& e) {
          return init.is(Type::Undefined) ? Value::undefined() : evaluate(init, e);
        };
        if (!name.is(Type::Undefined)) {
          // Named let: a closure bound to the name in its own environment,
          // called with the initial values (evaluated outside).
          std::vector<Value> args;
          for (const Value& i : inits) args.push_back(init_value(i, env));
          // The binding has to exist before the closure, whose environment includes it; set_cdr
          // then puts the closure in, and the body can call itself by name.
          Value binding = cons(name, Value::undefined());
          Value loop = make_closure(form, list_from(variables), body, cons(binding, env), symbol_name(name));
          set_cdr(binding, loop);
          form = cons(name, list_from(args));  // as the frame shows it
          const ClosureData& c = *closure_data(loop);
          Bound bound = bind_arguments(c, symbol_name(name), args);
          // When this evaluation already runs a closure's body, the loop takes over that frame;
          // otherwise it gets a new one. The assignments below serve both cases.
          if (!slot) slot.emplace(bound.bindings, form, bound.environment);
          ConsoleFrame& f = slot->frame();
          f.name = bound.bindings;
          f.expression = form;
          f.environment = bound.environment;
          env = bound.environment;
          for (Value p = c.body; pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), env);
          form = car(last_pair(c.body));
          continue;
        }
        Value inner = env;
        // With an outer x of 5, (let ((x 1) (y x)) y) gives 5, because the values are all computed
        // in env before the first is bound. LET* evaluates each init in the environment built so
        // far and gives 1.
        if (kind == Form::Let) {
          std::vector<Value> values;
          for (const Value& i : inits) values.push_back(init_value(i, env));
          for (std::size_t k = 0; k < variables.size(); ++k) inner = cons(cons(variables[k], values[k]), inner);
        } else if (kind == Form::LetStar) {
          for (std::size_t k = 0; k < variables.size(); ++k)
            inner = cons(cons(variables[k], init_value(inits[k], inner)), inner);
        } else {
          // The cells are in the environment before the first init is evaluated, so closures made
          // by the inits can refer to one another. An init that reads a later variable directly
          // gets undefined.
          std::vector<Value> cells;
          for (const Value& v : variables) {
            cells.push_back(cons(v, Value::undefined()));
            inner = cons(cells.back(), inner);
          }
          for (std::size_t k = 0; k < variables.size(); ++k) set_cdr(cells[k], init_value(inits[k], inner));
        }
        env = body_environment(body, inner);
        // Forms before the last run through evaluate for their effects; the last is left to the
        // next turn of the loop, which puts it in tail position.
        for (Value p = body; pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), env);
        form = car(last_pair(body));
        continue;
      }
      case Form::Begin: {
        const Value& body = cdr(form);
        if (!list_p(body)) ill_formed(form);
        if (null_p(body)) return Value::undefined();
        for (Value p = body; pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), env);
        form = car(last_pair(body));
        continue;
      }
      case Form::And:
      case Form::Or: {
        const Value& body = cdr(form);
        if (!list_p(body)) ill_formed(form);
        if (null_p(body)) return Value::boolean(kind == Form::And);
        bool done = false;
        Value p = body;
        // Stops short of the last operand, which the next turn evaluates in tail position. When an
        // earlier one decides, form carries its value and is returned as it is: (or 3 (f)) gives 3
        // and f is not called.
        for (; pair_p(cdr(p)); p = cdr(p)) {
          Value v = evaluate(car(p), env);
          if (kind == Form::And ? !v.truthy() : v.truthy()) {
            done = true;
            form = v;
            break;
          }
        }
        if (done) return form;
        form = car(p);
        continue;
      }
      case Form::Cond: {
        const Value& clauses = cdr(form);
        if (!list_p(clauses)) ill_formed(form);
        bool chosen = false;
        for (Value p = clauses; pair_p(p); p = cdr(p)) {
          const Value& clause = car(p);
          if (!pair_p(clause) || !list_p(clause)) ill_formed(form);
          Value test;
          if (car(clause) == n.else_) {
            // ELSE needs a body and has to be the last clause; this is found out when the clause
            // is reached, after the earlier tests have run.
            if (!pair_p(cdr(clause)) || !null_p(cdr(p))) ill_formed(form);
            test = kTrue;
          } else {
            test = evaluate(car(clause), env);
          }
          if (!test.truthy()) continue;
          chosen = true;
          const Value& body = cdr(clause);
          // A clause of a test alone gives the test's value.
          if (null_p(body)) return test;
          if (car(body) == n.arrow) {
            if (!pair_p(cdr(body)) || !null_p(cdr(cdr(body)))) ill_formed(form);
            Value proc = evaluate(car(cdr(body)), env);
            // This call is not a turn of the loop: even a closure goes through call_procedure
            // under a frame of its own, so the C++ stack deepens.
            FramePush frame(Value(procedure_name(proc)), form);
            Value args[] = {test};
            return call_procedure(frame.frame(), proc, args);
          }
          for (Value q = body; pair_p(cdr(q)); q = cdr(q)) evaluate(car(q), env);
          form = car(last_pair(body));
          break;
        }
        if (!chosen) return Value::undefined();
        continue;
      }
      case Form::When:
      case Form::Unless: {
        const Value& rest = cdr(form);
        if (!pair_p(rest) || !list_p(rest)) ill_formed(form);
        bool test = evaluate(car(rest), env).truthy();
        // WHEN goes on with a true test and UNLESS with a false one; comparing the test with "is
        // this WHEN" covers both.
        if (test != (kind == Form::When) || null_p(cdr(rest))) return Value::undefined();
        for (Value p = cdr(rest); pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), env);
        form = car(last_pair(cdr(rest)));
        continue;
      }
      case Form::None:
        break;
    }

    // A call.
    if (!list_p(form)) console_error(intern("APPLY"), "Argument is not a LIST: ~s", list({form}));
    // The operator is evaluated first, then the arguments from left to right. A frame for the call
    // is in place during the arguments, so a failure in one of them shows the call it belongs to.
    Value proc = evaluate(head, env);
    const ClosureData* c = closure_data(proc);
    const std::string name = procedure_name(proc);
    std::vector<Value> args;
    if (c && !slot) {
      // The first closure call of this evaluation: its frame stays.
      slot.emplace(Value(name), form);
      for (Value p = cdr(form); pair_p(p); p = cdr(p)) args.push_back(evaluate(car(p), env));
    } else {
      // Pushed on top of the slot's frame, which still describes the body being run while its
      // arguments are evaluated. For other procedures this is also the frame of the call; for a
      // closure it goes at the end of the block, before the slot is rewritten.
      FramePush frame(Value(name), form);
      for (Value p = cdr(form); pair_p(p); p = cdr(p)) args.push_back(evaluate(car(p), env));
      if (!c) return call_procedure(frame.frame(), proc, args);
    }
    // A closure: its frame replaces the one of this evaluation.
    Bound bound = bind_arguments(*c, name, args);
    ConsoleFrame& f = slot->frame();
    f.name = bound.bindings;
    f.expression = form;
    f.environment = bound.environment;
    env = bound.environment;
    Value body = c->body;
    for (Value p = body; pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), env);
    form = car(last_pair(body));
  }
}

Value ClosureCall::operator()(std::span<const Value> args) const {
  // Called from outside the evaluator (a library operation calling its
  // procedure argument): a frame of its own, showing the call.
  std::vector<Value> shown(args.begin(), args.end());
  Value form = cons(intern(data->name), list_from(shown));
  std::optional<FramePush> slot;
  // Until the arguments are bound the frame shows the closure's name, so a wrong number of
  // arguments is reported with the call in view.
  slot.emplace(Value(data->name), form);
  Bound bound = bind_arguments(*data, data->name, args);
  ConsoleFrame& f = slot->frame();
  f.name = bound.bindings;
  f.environment = bound.environment;
  for (Value p = data->body; pair_p(cdr(p)); p = cdr(p)) evaluate(car(p), bound.environment);
  // Handing the slot on lets a tail call in the last form reuse this frame instead of adding one.
  return eval(car(last_pair(data->body)), bound.environment, slot);
}

}  // namespace

Value evaluate(const Value& form, const Value& environment) {
  // Starts empty, so a frame is added when a closure is first called; leaving, by return or by
  // exception, takes it off the chain.
  std::optional<FramePush> slot;
  return eval(form, environment, slot);
}

bool closure_p(const Value& v) { return closure_data(v) != nullptr; }

void define_top_level(const Value& symbol, const Value& value) {
  auto& d = definitions();
  if (auto it = d.find(symbol.raw()); it != d.end()) {
    it->second.value = value;
    return;
  }
  // SET! refuses a global without a setter; a definition of such a name, or of an operation's,
  // goes into the console's own table and hides the other.
  const TableEntry& e = table_entry(symbol);
  if (e.global && e.global->set) {
    e.global->set(value);
    return;
  }
  d[symbol.raw()] = Definition{symbol, value};
}

// Names that a console definition had hidden get their table meaning back; values already set on
// the table's globals stay.
void clear_top_level() { definitions().clear(); }

}  // namespace caldrakit
