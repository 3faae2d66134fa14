/*
 * Keeps tables of operations and global variables under upper-case names, and calls procedure
 * values either for one value or through a continuation that receives each value in turn. A plain
 * call looks a symbol up in the console's table, checks the argument count and runs the function.
 * call_nondeterministic prefers a nondeterministic function where the procedure has one, and
 * otherwise makes a plain call and passes its single value on. In the other direction,
 * first_value_of lets a plain call run a nondeterministic function. A search without a value is
 * Flow::Fail on one side and a SearchFailure exception on the other.
 */
#include "core/operations.h"

#include <cctype>
#include <optional>

namespace caldrakit {

std::string Operations::upper_case(std::string_view name) {
  std::string out(name);
  // toupper is undefined for a negative char value, hence the cast to unsigned char.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void Operations::define_raw(std::string name, std::vector<std::string> parameters, int min_args,
                            int max_args, OperationFn fn) {
  std::string key = upper_case(name);
  // The key is made before name is moved from, and is copied here because the next line moves it
  // into the table. A new definition starts with Primitive::None, so mark_primitive has to come
  // after it.
  Operation op{std::move(name), key, std::move(parameters), min_args, max_args, std::move(fn), {}, Primitive::None};
  operations_.insert_or_assign(std::move(key), std::move(op));
  ++version_;
}

void Operations::define_global(std::string name, std::function<Value()> get,
                               std::function<void(const Value&)> set) {
  std::string key = upper_case(name);
  globals_.insert_or_assign(std::move(key), GlobalVariable{std::move(name), std::move(get), std::move(set)});
  ++version_;
}

void Operations::define_nondeterministic(std::string name, std::vector<std::string> parameters, int min_args,
                                         int max_args, NondeterministicFn nd) {
  std::string key = upper_case(name);
  // The lambda takes its own copy of nd before nd is moved into the operation, so the entry can be
  // called both ways: fn gives the first value, nd gives them through a continuation.
  OperationFn fn = [nd](std::span<const Value> args) { return first_value_of(nd, args); };
  Operation op{std::move(name), key, std::move(parameters), min_args, max_args, std::move(fn), std::move(nd), Primitive::None};
  operations_.insert_or_assign(std::move(key), std::move(op));
  ++version_;
}

void Operations::mark_primitive(std::string_view name, Primitive p) {
  auto it = operations_.find(upper_case(name));
  // An unknown name is ignored and leaves version_ as it was.
  if (it == operations_.end()) return;
  it->second.primitive = p;
  ++version_;
}

// The result points into the table, so a caller that may trigger a redefinition or removal has to
// copy the operation first, as call does.
const Operation* Operations::find(std::string_view name) const {
  auto it = operations_.find(upper_case(name));
  return it == operations_.end() ? nullptr : &it->second;
}

const GlobalVariable* Operations::find_global(std::string_view name) const {
  auto it = globals_.find(upper_case(name));
  return it == globals_.end() ? nullptr : &it->second;
}

bool Operations::remove(std::string_view name) {
  ++version_;
  return operations_.erase(upper_case(name)) > 0;
}

Value Operations::apply(const Operation& op, std::span<const Value> args) {
  int n = int(args.size());
  // A negative max_args means no upper limit.
  if (n < op.min_args || (op.max_args >= 0 && n > op.max_args))
    runtime_error("APPLY", "Wrong number of arguments to ~a", Value(op.upper_name));
  return op.fn(args);
}

std::vector<const Operation*> Operations::operations() const {
  std::vector<const Operation*> out;
  for (const auto& [key, op] : operations_) out.push_back(&op);
  return out;
}

std::vector<const GlobalVariable*> Operations::globals() const {
  std::vector<const GlobalVariable*> out;
  for (const auto& [key, g] : globals_) out.push_back(&g);
  return out;
}

Operations& console_operations() {
  static Operations table;
  return table;
}

Value operation_procedure(const Operation& op) {
  // Arity -1 turns off the fixed count test in call, since an operation accepts a range from
  // min_args to max_args.
  return make_procedure(op.upper_name, -1, OperationCall{op});
}

// A symbol is resolved here, once; a symbol that names no operation gets the same error as any
// other non-procedure.
Value procedure_value(const Value& v, std::string_view op) {
  if (procedure_p(v)) return v;
  if (symbol_p(v))
    if (const Operation* found = console_operations().find(symbol_name(v))) return operation_procedure(*found);
  runtime_error(op, "Argument is not a PROCEDURE: ~s", v);
}

// The one entry point for calling a procedure value (declared in
// core/value.h); here because a symbol is looked up in the console's table.
Value call(const Value& proc, std::span<const Value> args) {
  if (symbol_p(proc)) {
    if (const Operation* found = console_operations().find(symbol_name(proc))) {
      Operation op = *found;  // the call may change the table
      return Operations::apply(op, args);
    }
  }
  // A symbol not found in the table also arrives here and is reported as not a procedure.
  if (!procedure_p(proc)) runtime_error("APPLY", "Argument is not a PROCEDURE: ~s", proc);
  auto* p = static_cast<Procedure*>(proc.object());
  if (p->arity >= 0 && std::size_t(p->arity) != args.size())
    runtime_error("APPLY", "Wrong number of arguments to ~a", Value(p->name));
  return p->fn(args);
}
Value call(const Value& proc, std::initializer_list<Value> args) {
  return call(proc, std::span<const Value>(args.begin(), args.size()));
}

namespace {
NondeterministicHook nondeterministic_hook = nullptr;

void check_arity(const Operation& op, std::size_t n) {
  if (int(n) < op.min_args || (op.max_args >= 0 && int(n) > op.max_args))
    runtime_error("APPLY", "Wrong number of arguments to ~a", Value(op.upper_name));
}
}  // namespace

void set_nondeterministic_hook(NondeterministicHook hook) { nondeterministic_hook = hook; }

Value first_value_of(const NondeterministicFn& nd, std::span<const Value> args) {
  // The search runs with the continuation k that first_value supplies; an empty result means that
  // nd produced no value.
  std::optional<Value> v = first_value<Value>([&](Cont<const Value&> k) { return nd(args, k); });
  if (!v) throw SearchFailure{};  // outside every form first_value has already failed at the top level
  return *v;
}

Value make_nondeterministic_procedure(std::string name, int arity, NondeterministicFn nd) {
  return make_procedure(std::move(name), arity, NondeterministicCall{std::move(nd)});
}

Value make_nondeterministic_procedure(std::string name, int arity, std::vector<Value> held,
                                      HoldingNondeterministicFn nd) {
  auto* p = new HoldingProcedure(std::move(name), arity, std::move(held));
  // fn is set after construction because it needs p. It holds p as a plain pointer to the object
  // that contains it, so it must not be called once that object is gone.
  p->fn = NondeterministicCall{[p, nd](std::span<const Value> args, Cont<const Value&> k) { return nd(p->held, args, k); }};
  return Value::adopt(p);
}

// Tries the nondeterministic routes in order: a symbol's operation, a wrapped operation, a
// NondeterministicCall, then the hook. An operation without nd fits none of the first three; as a
// symbol it goes directly to the plain call, as a procedure value it is offered to the hook first.
Flow call_nondeterministic(const Value& proc, std::span<const Value> args, Cont<const Value&> k) {
  if (symbol_p(proc)) {
    if (const Operation* found = console_operations().find(symbol_name(proc))) {
      if (found->nd) {
        Operation op = *found;  // the call may change the table
        check_arity(op, args.size());
        return op.nd(args, k);
      }
    }
  } else if (procedure_p(proc)) {
    auto* p = static_cast<Procedure*>(proc.object());
    if (const OperationCall* oc = p->fn.target<OperationCall>(); oc && oc->op.nd) {
      check_arity(oc->op, args.size());
      return oc->op.nd(args, k);
    }
    if (const NondeterministicCall* nc = p->fn.target<NondeterministicCall>()) {
      if (p->arity >= 0 && std::size_t(p->arity) != args.size())
        runtime_error("APPLY", "Wrong number of arguments to ~a", Value(p->name));
      return nc->nd(args, k);
    }
    Flow flow;
    // flow is read only when the hook returns true, so a hook that returns true must have set it.
    if (nondeterministic_hook && nondeterministic_hook(proc, args, k, &flow)) return flow;
  }
  Value v;
  try {
    v = call(proc, args);
  } catch (const SearchFailure&) {
    return Flow::Fail;
  }
  // k runs outside the try block, so a SearchFailure thrown by the continuation passes through to
  // the caller and is not taken for a failure of proc.
  return k(v);
}

// The old operation is copied before the new definition, which overwrites the entry that old
// points to. A replacement with nd goes through define_nondeterministic, which builds fn from nd,
// so the replacement's own fn is not used.
OperationOverride::OperationOverride(Operations& table, Operation replacement)
    : table_(table), name_(replacement.name) {
  if (const Operation* old = table.find(name_)) {
    had_old_ = true;
    old_ = *old;
  }
  if (replacement.nd)
    table.define_nondeterministic(replacement.name, std::move(replacement.parameters), replacement.min_args,
                                  replacement.max_args, std::move(replacement.nd));
  else
    table.define_raw(replacement.name, std::move(replacement.parameters), replacement.min_args,
                     replacement.max_args, std::move(replacement.fn));
}

// Defines the saved operation again, or removes the name if there was none before. The table must
// outlive this object, and overrides of the same name must end in reverse order, or an earlier
// replacement would be put back.
OperationOverride::~OperationOverride() {
  if (had_old_ && old_.nd)
    table_.define_nondeterministic(old_.name, std::move(old_.parameters), old_.min_args, old_.max_args,
                                   std::move(old_.nd));
  else if (had_old_)
    table_.define_raw(old_.name, std::move(old_.parameters), old_.min_args, old_.max_args, std::move(old_.fn));
  else
    table_.remove(name_);
}

}  // namespace caldrakit
