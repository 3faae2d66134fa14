// Calls of library operations, and the forms evaluated without the
// machine's frames (direct.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/value.h"
#include "language/detail/closures.h"
#include "language/detail/top_level.h"
#include "language/evaluator.h"

namespace caldrakit::language_detail {

Value call_operation(const Value& proc, const ProcInfo& info, std::span<const Value> args, const Value& form);

// The tree a direct form is taken apart into.
struct DirectCode {
  enum class Kind : std::uint8_t { Constant, Variable, Lambda, If, And, Or, Call };
  Kind kind = Kind::Constant;
  bool simple = false;   // a call of at most four constants, variables and lambda expressions
  Value value;           // the constant, the variable, or the name of the call's operation
  Cell* cell = nullptr;  // of the variable, or of the call's name
  Value proc;            // the operation of a call, as the name held it
  ProcInfo info;         // of proc
  // The call or the lambda expression, held by the form the tree belongs
  // to (which may be this one: the tree holds no count of it).
  const Object* form = nullptr;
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
const DirectCode* direct_code(const Value& form, const Value& env);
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
Value run_call(const DirectCode& c, const Value& env);

}  // namespace caldrakit::language_detail
