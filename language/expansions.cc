#include "language/detail/expansions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
#include "language/detail/address_table.h"
#include "language/detail/kept_forms.h"
#include "language/detail/top_level.h"

namespace caldrakit::language_detail {

// ---------------------------------------------------------------------------
// Forms written in terms of others: do as a named let, quasiquote as the
// calls that build its value.  The calls are of procedure values placed in
// the expansion itself, so that no definition of the user's changes them.

Value expand_do(const Value& form) {
  const Names& n = names();
  const Value& rest = cdr(form);
  if (!pair_p(rest) || !list_p(rest) || !pair_p(cdr(rest))) ill_formed(form);
  const Value clauses = car(rest), exit = car(cdr(rest)), commands = cdr(cdr(rest));
  if (!list_p(clauses) || !pair_p(exit) || !list_p(exit)) ill_formed(form);
  std::vector<Value> bindings, steps;
  for (Value p = clauses; pair_p(p); p = cdr(p)) {
    const Value& clause = car(p);
    if (!pair_p(clause) || !list_p(clause) || !symbol_p(car(clause))) ill_formed(form);
    std::size_t k = length(clause);
    if (k < 2 || k > 3) ill_formed(form);
    bindings.push_back(list({car(clause), car(cdr(clause))}));
    steps.push_back(k == 3 ? car(cdr(cdr(clause))) : car(clause));
  }
  // (let do-loop ((var init) ...)
  //   (if test (begin expression ...) (begin command ... (do-loop step ...))))
  // where a begin of one form is that form.
  Value again = cons(n.do_loop, list_from(steps));
  const Value& results = cdr(exit);
  Value result = pair_p(results) && null_p(cdr(results)) ? car(results) : cons(n.begin, results);
  Value next = again;
  if (!null_p(commands)) {
    std::vector<Value> body = list_to_vector(commands);
    body.push_back(again);
    next = cons(n.begin, list_from(body));
  }
  Value choice = list({n.if_, car(exit), result, next});
  return list({n.let, n.do_loop, list_from(bindings), choice});
}

namespace {

Value list_copy_onto(const char* op, const Value& l, const Value& tail) {
  if (!list_p(l)) runtime_error(op, "Argument is not a LIST: ~s", l);
  std::vector<Value> items = list_to_vector(l);
  Value r = tail;
  for (std::size_t k = items.size(); k > 0; --k) r = cons(items[k - 1], r);
  return r;
}

struct Builders {
  Value cons_ = make_procedure("CONS", 2, [](std::span<const Value> a) { return cons(a[0], a[1]); });
  Value append = make_procedure(
      "APPEND", 2, [](std::span<const Value> a) { return list_copy_onto("APPEND", a[0], a[1]); });
  Value list_to_vector_ = make_procedure("LIST->VECTOR", 1, [](std::span<const Value> a) {
    if (!list_p(a[0])) runtime_error("LIST->VECTOR", "Argument is not a LIST: ~s", a[0]);
    return make_vector(list_to_vector(a[0]));
  });
};

const Builders& builders() {
  static const Builders b;
  return b;
}

}  // namespace

// The expansion of a template at a nesting depth of quasiquote (1 the
// outermost): a constant part stays quoted.  The template is walked with a
// stack of its own on the heap, not by recursion, so that a template of any
// depth (quasiquotes nested a million deep, a list as long) is expanded
// without exhausting the native stack.
Expansion expand_template(const Value& form, const Value& template_, int depth) {
  const Names& n = names();
  const Builders& b = builders();
  // What is left to do: a part to expand, or the expansion of a part to
  // finish from those of its parts, which are on `done`, the last on top.
  enum class Step : std::uint8_t {
    Expand,
    Vector,  // a vector, from that of the list of its elements
    Word,    // (word x) kept as it is, from that of (x)
    Splice,  // ((unquote-splicing e) . rest), from that of rest; `spliced` is e
    Pair,    // (a . d), from those of a and then d
  };
  struct Task {
    Step step;
    Value x;
    int depth = 0;
    Value spliced;
  };
  std::vector<Task> todo;
  std::vector<Expansion> done;
  auto constant = [&](const Value& x) { return Expansion{list({n.quote, x}), true}; };
  auto pop = [&] {
    Expansion e = std::move(done.back());
    done.pop_back();
    return e;
  };
  todo.push_back(Task{Step::Expand, template_, depth, Value()});
  while (!todo.empty()) {
    Task t = std::move(todo.back());
    todo.pop_back();
    const Value& x = t.x;
    switch (t.step) {
      case Step::Expand: {
        if (vector_p(x)) {
          todo.push_back(Task{Step::Vector, x, 0, Value()});
          todo.push_back(Task{Step::Expand, list_from(vector_elements(x)), t.depth, Value()});
          break;
        }
        if (!pair_p(x)) {
          done.push_back(constant(x));
          break;
        }
        const Value& head = car(x);
        auto one_argument = [&] {
          if (!pair_p(cdr(x)) || !null_p(cdr(cdr(x)))) ill_formed(form);
          return car(cdr(x));
        };
        // A word kept at a deeper level: the list of its argument is
        // expanded at the word's inner level as any list is, so that a
        // splice there goes into that list ((unquote (unquote-splicing x))
        // gives (unquote a b) for x (a b)).
        auto keep_word = [&](int inner) {
          one_argument();
          todo.push_back(Task{Step::Word, x, 0, Value()});
          todo.push_back(Task{Step::Expand, cdr(x), inner, Value()});
        };
        if (head == n.unquote) {
          if (t.depth == 1) done.push_back(Expansion{one_argument(), false});
          else keep_word(t.depth - 1);
        } else if (head == n.quasiquote) {
          keep_word(t.depth + 1);
        } else if (head == n.unquote_splicing) {
          if (t.depth == 1) ill_formed(form);  // not inside a list
          keep_word(t.depth - 1);
        } else if (pair_p(head) && car(head) == n.unquote_splicing && t.depth == 1) {
          if (!pair_p(cdr(head)) || !null_p(cdr(cdr(head)))) ill_formed(form);
          todo.push_back(Task{Step::Splice, x, 0, car(cdr(head))});
          todo.push_back(Task{Step::Expand, cdr(x), t.depth, Value()});
        } else {
          // The head is expanded first, then the rest.
          todo.push_back(Task{Step::Pair, x, 0, Value()});
          todo.push_back(Task{Step::Expand, cdr(x), t.depth, Value()});
          todo.push_back(Task{Step::Expand, head, t.depth, Value()});
        }
        break;
      }
      case Step::Vector: {
        Expansion items = pop();
        done.push_back(items.constant ? constant(x) : Expansion{list({b.list_to_vector_, items.expression}), false});
        break;
      }
      case Step::Word: {
        Expansion arguments = pop();
        if (arguments.constant) done.push_back(constant(x));
        else done.push_back(Expansion{list({b.cons_, list({n.quote, car(x)}), arguments.expression}), false});
        break;
      }
      case Step::Splice: {
        Expansion tail = pop();
        done.push_back(Expansion{list({b.append, t.spliced, tail.expression}), false});
        break;
      }
      case Step::Pair: {
        Expansion d = pop(), a = pop();
        if (a.constant && d.constant) done.push_back(constant(x));
        else done.push_back(Expansion{list({b.cons_, a.expression, d.expression}), false});
        break;
      }
    }
  }
  return pop();
}

// The expansions of the do and quasiquote forms evaluated, found through
// the form's address, so that a form evaluated again (a do in the body of
// a procedure called a million times) is expanded once, and the closures
// and direct trees made from its expansion are those of one form.  An
// entry holds its form, so that the address stays the form's while the
// entry lives, and goes once nothing else holds the form (kept_forms.h);
// the code never changes under it (see the notes of direct forms,
// direct.cc).  An evaluation running an expansion holds it.
namespace {

struct ExpansionEntry {
  Value form;
  Value expansion;
};

AddressTable<ExpansionEntry>& expansions() {
  static auto* e = new AddressTable<ExpansionEntry>();
  return *e;
}

Value expanded(const Value& form, Value (*expand)(const Value&)) {
  AddressTable<ExpansionEntry>& all = expansions();
  if (const ExpansionEntry* e = all.find(form.object())) return e->expansion;
  Value expansion = expand(form);
  before_keeping_a_form();
  all.insert(form.object(), new ExpansionEntry{form, expansion});
  return expansion;
}

Value expand_quasiquote(const Value& form) {
  const Value& rest = cdr(form);
  if (!pair_p(rest) || !null_p(cdr(rest))) ill_formed(form);
  return expand_template(form, car(rest), 1).expression;
}

}  // namespace

bool expansion_kept(const Object* form) { return expansions().find(form) != nullptr; }
std::size_t expansions_kept() { return expansions().size(); }
std::size_t let_go_of_unused_expansions() {
  return expansions().remove_if([](const Object* form, const ExpansionEntry&) { return form_unused(form); },
                                [](ExpansionEntry* e) { delete e; });
}

Value do_expansion(const Value& form) { return expanded(form, expand_do); }
Value quasiquote_expansion(const Value& form) { return expanded(form, expand_quasiquote); }

}  // namespace caldrakit::language_detail
