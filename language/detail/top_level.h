// Names of the special forms and top-level variables (top_level.cc), and
// the look-up of a variable in an environment.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/operations.h"
#include "language/detail/address_table.h"
#include "language/detail/procedures.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

enum class Form {
  None, Quote, If, Define, Set, Lambda, Let, LetStar, Letrec, Begin, And, Or, Cond, When, Unless,
  CollectAll, FirstValue, RunForEffects, Do, Case, Delay, Quasiquote
};

struct Names {
  Value define = intern("DEFINE"), begin = intern("BEGIN"), lambda = intern("LAMBDA"), else_ = intern("ELSE"),
        arrow = intern("=>"), quote = intern("QUOTE"), if_ = intern("IF"), let = intern("LET"),
        and_ = intern("AND"), or_ = intern("OR"),
        quasiquote = intern("QUASIQUOTE"), unquote = intern("UNQUOTE"),
        unquote_splicing = intern("UNQUOTE-SPLICING");
  // The name of do's loop: a symbol of no table, which no program can
  // write, so that no name of the program's is taken by it or hides it.
  Value do_loop = Value::adopt(new Symbol("do-loop"));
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
  // Whether any environment may bind the name: set before the first
  // binding of it is made (a parameter, a variable of a let-family form or
  // of an internal definition; an environment handed to evaluate counts
  // for every name: outside_environments), and kept.  A name that none binds (+, car, a procedure
  // defined at the top level) is found without walking the environment,
  // however deep it is.
  bool bound_locally = false;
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

// Notes that an environment is to bind the name (Cell::bound_locally).
inline void may_bind(const Value& symbol) { cell_of(symbol).bound_locally = true; }
// Whether an environment made outside the evaluator has been evaluated
// in: any name may be bound then.
extern bool outside_environments;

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

// The same with the name's cell: nullptr at once for a name that no
// environment binds.
[[gnu::always_inline]] inline const Value* find_binding(const Value& symbol, const Cell& cell,
                                                        const Value& environment) {
  return cell.bound_locally || outside_environments ? find_binding(symbol, environment) : nullptr;
}

// The value of a variable (with its cell, when the caller has it); an
// error when it names nothing.
inline Value lookup(const Value& symbol, Cell& cell, const Value& environment) {
  if (const Value* b = find_binding(symbol, cell, environment)) return tail_of(*b);
  return top_level_value(cell);
}
inline Value lookup(const Value& symbol, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) return tail_of(*b);
  return top_level_value(cell_of(symbol));
}

// What a variable names, without an error when nothing: false then, and
// for a global of the table, which is read through its getter in its turn.
[[gnu::always_inline]] inline bool resolve(const Value& symbol, Cell& cell, const Value& environment, Value& out) {
  if (const Value* b = find_binding(symbol, cell, environment)) {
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
  if (const Value* b = find_binding(symbol, cell, environment)) {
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
  if (const Value* b = find_binding(symbol, cell, environment)) return kind_of(tail_of(*b)) == ProcKind::Plain;
  return cell_value(cell) && cell.kind == ProcKind::Plain;
}

// Whether a name holds a procedure now.
[[gnu::always_inline]] inline bool holds(const Value& symbol, Cell& cell, const Value& environment, const Value& proc) {
  if (const Value* b = find_binding(symbol, cell, environment)) return tail_of(*b) == proc;
  const Value* v = cell_value(cell);
  return v && *v == proc;
}

// set! of a variable.
void assign(const Value& symbol, const Value& value, const Value& environment);

}  // namespace caldrakit::language_detail
