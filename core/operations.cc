#include "core/operations.h"

#include <cctype>

namespace caldrakit {

std::string Operations::upper_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void Operations::define_raw(std::string name, std::vector<std::string> parameters, int min_args,
                            int max_args, OperationFn fn) {
  std::string key = upper_case(name);
  Operation op{std::move(name), key, std::move(parameters), min_args, max_args, std::move(fn)};
  operations_.insert_or_assign(std::move(key), std::move(op));
  ++version_;
}

void Operations::define_global(std::string name, std::function<Value()> get,
                               std::function<void(const Value&)> set) {
  std::string key = upper_case(name);
  globals_.insert_or_assign(std::move(key), GlobalVariable{std::move(name), std::move(get), std::move(set)});
  ++version_;
}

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
  return make_procedure(op.upper_name, -1, OperationCall{op});
}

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
  if (!procedure_p(proc)) runtime_error("APPLY", "Argument is not a PROCEDURE: ~s", proc);
  auto* p = static_cast<Procedure*>(proc.object());
  if (p->arity >= 0 && std::size_t(p->arity) != args.size())
    runtime_error("APPLY", "Wrong number of arguments to ~a", Value(p->name));
  return p->fn(args);
}
Value call(const Value& proc, std::initializer_list<Value> args) {
  return call(proc, std::span<const Value>(args.begin(), args.size()));
}

OperationOverride::OperationOverride(Operations& table, Operation replacement)
    : table_(table), name_(replacement.name) {
  if (const Operation* old = table.find(name_)) {
    had_old_ = true;
    old_ = *old;
  }
  table.define_raw(replacement.name, std::move(replacement.parameters), replacement.min_args,
                   replacement.max_args, std::move(replacement.fn));
}

OperationOverride::~OperationOverride() {
  if (had_old_)
    table_.define_raw(old_.name, std::move(old_.parameters), old_.min_args, old_.max_args, std::move(old_.fn));
  else
    table_.remove(name_);
}

}  // namespace caldrakit
