/*
 * Reads lists by position and supplies small helpers over numbers, truth values and procedures.
 * The accessors check for a pair before taking it apart and report the whole list on failure. They
 * return references into the list's cells, not copies.
 */
#include "core/list_accessors.h"

#include <cmath>

#include "core/error.h"

namespace caldrakit {

const Value& list_ref(const Value& l, std::size_t n) {
  const Value* p = &l;
  for (std::size_t i = 0; i < n; ++i) {
    if (!pair_p(*p)) runtime_error("LIST-REF", "Argument is not a long enough LIST: ~s", l);
    p = &cdr(*p);
  }
  // The loop checks only the pairs before position n: a two-element list with n = 2 fails here.
  if (!pair_p(*p)) runtime_error("LIST-REF", "Argument is not a long enough LIST: ~s", l);
  return car(*p);
}

const Value& rest(const Value& l) {
  if (!pair_p(l)) runtime_error("REST", "Argument is not a non-empty LIST: ~s", l);
  return cdr(l);
}

const Value& last(const Value& l) {
  if (!pair_p(l)) runtime_error("LAST", "Argument is not a non-empty LIST: ~s", l);
  const Value* p = &l;
  while (pair_p(cdr(*p))) p = &cdr(*p);
  return car(*p);
}

Value sqr(const Value& x) { return mul(x, x); }

Value xor_(const Value& a, const Value& b) {
  // When a is false, b itself comes back, not a boolean made from it.
  if (!a.truthy()) return b;
  return Value::boolean(!b.truthy());
}

bool nan_p(double x) { return x != x; }
bool nan_p(const Value& x) {
  if (!number_p(x)) runtime_error("NAN?", "Argument is not a NUMBER: ~s", x);
  return flonum_p(x) && nan_p(flonum_value(x));
}

Value identity_procedure() {
  static const Value p = make_procedure("IDENTITY", 1, [](std::span<const Value> a) { return a[0]; });
  return p;
}

Value compose(const std::vector<Value>& procedures) {
  if (procedures.empty()) return identity_procedure();
  return make_procedure("COMPOSE", 1, procedures, [](std::span<const Value> held, std::span<const Value> a) {
    Value x = a[0];
    // Runs first to last: add-one then double turns 3 into 8.
    for (const Value& p : held) x = call(p, {x});
    return x;
  });
}

}  // namespace caldrakit
