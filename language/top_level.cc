#include "language/detail/evaluator.h"

namespace caldrakit {

namespace {

// ---------------------------------------------------------------------------
// Names of the special forms.

const Names* const the_names = new Names();

[[noreturn]] void ill_formed(const Value& form) {
  evaluation_error(car(form), "Ill-formed special form: ~s", list({form}));
}

// ---------------------------------------------------------------------------
// Top-level variables: the console's own definitions, then the globals of
// the operation table, then its operations as procedure values.  Look-ups
// in the table are cached per symbol until the table changes.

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

std::unordered_map<std::uintptr_t, TableEntry>& table_cache() {
  static std::unordered_map<std::uintptr_t, TableEntry> c;
  return c;
}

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

}  // namespace

bool special_form_p(std::string_view name) {
  std::string upper = Operations::upper_case(name);
  for (const auto& [n, form] : Names::special_form_table())
    if (upper == n) return true;
  return false;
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
