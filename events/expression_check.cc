// The syntax check of event expressions: every form well made, every
// variable bound, every call naming a definition of the current set.
#include <utility>
#include <vector>

#include "core/error.h"
#include "events/detail/expression_forms.h"
#include "events/expression.h"

namespace marlib {

using caldrakit::panic;
using namespace expression_detail;

namespace {

// The variables bound around a form while it is checked, each quantifier's
// list an entry.
using Bound = Chain<std::vector<Value>>;

// An enclosing list that names the symbol anywhere is enough, so an inner quantifier may reuse an
// outer variable's name.
bool bound_p(const Value& symbol, const Bound& bound) {
  return bound.find([&](const std::vector<Value>& vs) { return member_p(symbol, vs); }) != nullptr;
}

// The form must hold at least its head, since the size less one would wrap on an empty list. The
// count is tested before the symbols, so a form with both faults reports the count. Arguments that
// are not symbols pass unexamined.
void check_arguments_in(const Value& e, std::size_t count, const Bound& bound) {
  std::vector<Value> es = elements(e);
  if (es.size() - 1 != count) panic("Improper expression: ~s", e);
  for (std::size_t n = 1; n < es.size(); ++n)
    if (caldrakit::symbol_p(es[n]) && !bound_p(es[n], bound)) panic("Unbound symbol: ~s", es[n]);
}

Bound bound_of(const std::vector<Value>& variables) {
  Bound b;
  if (!variables.empty()) b = b.with(variables);
  return b;
}

}  // namespace

void check_arguments(const Value& e, std::size_t count, const std::vector<Value>& bound) {
  check_arguments_in(e, count, bound_of(bound));
}

// Every form in the order of a depth-first walk, a form before what it
// holds, as a recursive walk would meet them.
void check_syntax(const Value& expression, const std::vector<Value>& bound_variables) {
  check_syntax(expression, bound_variables, current_event_switches());
}

void check_syntax(const Value& expression, const std::vector<Value>& bound_variables, const EventSwitches& switches) {
  const Symbols& s = sym();
  struct Pending {
    Value e;
    Bound bound;
  };
  std::vector<Pending> pending{{expression, bound_of(bound_variables)}};
  std::vector<Value> es;
  while (!pending.empty()) {
    // Moved out before the pop because the pushes below may reallocate the stack, while e and
    // bound must stay valid until the round ends.
    Pending task = std::move(pending.back());
    pending.pop_back();
    const Value& e = task.e;
    const Bound& bound = task.bound;
    // Operands first..end - 1 next, in their order.
    auto then_check = [&](std::size_t first, std::size_t end, const Bound& b) {
      // Pushed last to first, so the first operand is popped next: for (AND P Q), P and all it
      // holds are checked before Q.
      for (std::size_t n = end; n-- > first;) pending.push_back({es[n], b});
    };
    if (!proper_elements(e, es) || es.empty() || !caldrakit::symbol_p(es[0])) improper(e);
    const Value head = es[0];
    if (head == s.not_) {
      if (es.size() != 2) improper(e);
      then_check(1, 2, bound);
    } else if (head == s.or_) {
      then_check(1, es.size(), bound);
    } else if (head == s.every || head == s.some) {
      std::vector<Value> variables;
      if (es.size() != 3 || !proper_elements(es[1], variables)) improper(e);
      for (const Value& v : variables)
        if (!caldrakit::symbol_p(v)) improper(e);
      // The variables join the scope of the body alone; forms already waiting keep the chain they
      // were pushed with.
      then_check(2, 3, bound.with(std::move(variables)));
    } else if (head == s.and_) {
      bool relations = es.size() >= 2 && relation_list_p(es[1]);
      // A relation list needs an expression after it, so (AND (=)) is improper while (AND P)
      // passes. The evaluation indexes operands relying on this.
      if (!((es.size() >= 3 && relations) || (es.size() >= 2 && !relations))) improper(e);
      then_check(relations ? 2 : 1, es.size(), bound);
    } else if (head == s.begin) {
      if (es.size() < 2) improper(e);
      then_check(1, es.size(), bound);
    } else if (head == s.diamond) {
      // With two elements the second is the operand, even if it looks like a relation list.
      if (!((es.size() == 3 && relation_list_p(es[1])) || es.size() == 2)) improper(e);
      then_check(es.size() - 1, es.size(), bound);
    } else if (head == s.plus) {
      panic("Not yet implemented");
    } else if (head == s.equal_p) {
      check_arguments_in(e, 2, bound);
    } else if (head == s.supported_p) {
      check_arguments_in(e, 1, bound);
    } else if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
      check_arguments_in(e, 2, bound);
    } else {
      Value definition = find_definition(head, switches);
      if (!definition.truthy()) improper(e);
      std::vector<Value> parameters = elements(caldrakit::cdr(caldrakit::car(definition)));
      check_arguments_in(e, parameters.size(), bound);
      // The body sees only its parameters, not the caller's variables, matching the bindings the
      // evaluation gives it. Definitions must not call themselves, even through others: each call
      // pushes the body again, so the loop would not end.
      pending.push_back({caldrakit::car(caldrakit::cdr(definition)), bound_of(parameters)});
    }
  }
}

}  // namespace marlib
