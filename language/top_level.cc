/*
 * Resolves names at the top level of the evaluator: a symbol leads to a cell, which holds either a
 * definition or the answer of the operations table. A new cell is filled from the table at once,
 * and a later definition or assignment replaces that answer. Global variables keep their value
 * outside the cell and are read and written through their own get and set.
 */
#include <string>
#include <string_view>

#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// Names of the special forms.

const Names* const the_names = new Names();

// The operator of the form is reported as the source of the error, so the form must be a pair.
[[noreturn]] void ill_formed(const Value& form) {
  evaluation_error(car(form), "Ill-formed special form: ~s", list({form}));
}

// ---------------------------------------------------------------------------
// Top-level variables: a cell for each name (language/detail/top_level.h).

AddressTable<Cell>& cells() {
  // Allocated once on first use and not deleted, so cells stay usable during static destruction.
  static auto* t = new AddressTable<Cell>();
  return *t;
}

Operations* const the_operations = &console_operations();
bool outside_environments = false;

namespace {

// The kind is taken before the move, which may leave v empty.
inline void set_value(Cell& c, Value v) {
  c.kind = kind_of(v);
  c.value = std::move(v);
}

void define_in(Cell& c, const Value& value) {
  c.defined = true;
  set_value(c, value);
}

}  // namespace

// A global hides an operation of the same name. The cell's value is then left undefined, which
// sends readers on to c.global.
[[gnu::noinline]] void look_in_table(Cell& c) {
  const Operations& ops = *the_operations;
  c.version = ops.version();
  c.global = ops.find_global(symbol_name(c.symbol));
  const Operation* op = c.global ? nullptr : ops.find(symbol_name(c.symbol));
  set_value(c, op ? operation_procedure(*op) : Value::undefined());
}

// The symbol must be stored before look_in_table, which looks up its name.
[[gnu::noinline]] Cell& new_cell(const Value& symbol) {
  auto* c = new Cell();
  c->symbol = symbol;
  c->form = names().form_of(symbol);
  look_in_table(*c);
  cells().insert(symbol.object(), c);
  return *c;
}

Value top_level_value(Cell& c) {
  if (const Value* v = cell_value(c)) return *v;
  if (c.global) return c.global->get();
  evaluation_error(c.symbol, "Top-level symbol is undefined", kNil);
}

// The innermost meaning wins: a lexical binding, then the cell's value, then a global. Unlike a
// definition, an assignment to an unknown name is an error.
void assign(const Value& symbol, const Value& value, const Value& environment) {
  if (const Value* b = find_binding(symbol, environment)) {
    set_cdr(*b, value);
    return;
  }
  Cell& c = cell_of(symbol);
  if (cell_value(c)) {
    // A definition, or an operation of the table, which the definition
    // then comes before.
    define_in(c, value);
    return;
  }
  if (c.global) {
    if (!c.global->set) evaluation_error(intern("SET!"), "Variable cannot be assigned: ~s", list({symbol}));
    c.global->set(value);
    return;
  }
  evaluation_error(symbol, "Top-level symbol is undefined", kNil);
}

}  // namespace caldrakit::language_detail

namespace caldrakit {

bool special_form_p(std::string_view name) {
  std::string upper = Operations::upper_case(name);
  for (const auto& [n, form] : language_detail::Names::special_form_table())
    if (upper == n) return true;
  return false;
}

// A name not yet defined that is a settable global is written through its setter; a global without
// one is hidden by an ordinary definition.
void define_top_level(const Value& symbol, const Value& value) {
  using namespace language_detail;
  Cell& c = cell_of(symbol);
  if (!c.defined) {
    if (const GlobalVariable* g = table_global(c); g && g->set) {
      g->set(value);
      return;
    }
  }
  define_in(c, value);
}

}  // namespace caldrakit
