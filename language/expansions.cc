#include "language/detail/expansions.h"

#include <cstddef>
#include <vector>

#include "core/error.h"
#include "core/operations.h"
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
  Value again = cons(n.do_loop, list_from(steps));
  std::vector<Value> body = list_to_vector(commands);
  body.push_back(again);
  Value choice = list({n.if_, car(exit), cons(n.begin, cdr(exit)), cons(n.begin, list_from(body))});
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
// outermost): a constant part stays quoted.
Expansion expand_template(const Value& form, const Value& x, int depth) {
  const Names& n = names();
  const Builders& b = builders();
  auto constant = [&] { return Expansion{list({n.quote, x}), true}; };
  if (vector_p(x)) {
    Expansion items = expand_template(form, list_from(vector_elements(x)), depth);
    if (items.constant) return constant();
    return Expansion{list({b.list_to_vector_, items.expression}), false};
  }
  if (!pair_p(x)) return constant();
  const Value head = car(x);
  auto one_argument = [&] {
    if (!pair_p(cdr(x)) || !null_p(cdr(cdr(x)))) ill_formed(form);
    return car(cdr(x));
  };
  auto keep_word = [&](int inner) {
    Expansion inside = expand_template(form, one_argument(), inner);
    if (inside.constant) return constant();
    return Expansion{
        list({b.cons_, list({n.quote, head}), list({b.cons_, inside.expression, list({n.quote, kNil})})}), false};
  };
  if (head == n.unquote) {
    if (depth == 1) return Expansion{one_argument(), false};
    return keep_word(depth - 1);
  }
  if (head == n.quasiquote) return keep_word(depth + 1);
  if (head == n.unquote_splicing) {
    if (depth == 1) ill_formed(form);  // not inside a list
    return keep_word(depth - 1);
  }
  if (pair_p(head) && car(head) == n.unquote_splicing && depth == 1) {
    if (!pair_p(cdr(head)) || !null_p(cdr(cdr(head)))) ill_formed(form);
    Expansion tail = expand_template(form, cdr(x), depth);
    return Expansion{list({b.append, car(cdr(head)), tail.expression}), false};
  }
  Expansion a = expand_template(form, head, depth), d = expand_template(form, cdr(x), depth);
  if (a.constant && d.constant) return constant();
  return Expansion{list({b.cons_, a.expression, d.expression}), false};
}

}  // namespace caldrakit::language_detail
