/*
 * Binds logic variables, checks equality through their bindings and keeps disequalities alive by
 * means of noticers. Chains of bindings are followed before a value is examined, and pairs are
 * walked along the cdr in a loop, with recursion for the cars and for vector elements. The
 * internal algorithms report failure as a plain false; the public functions at the end turn that
 * into a failure of the search or into Flow::Fail. Bindings and noticer lists change through the
 * local setters, so the trail can undo them.
 */
#include "core/logic_variables.h"

#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/operations.h"
#include "core/printer.h"
#include "core/search.h"

namespace caldrakit {

namespace {

// Fails in the sense of the search and tells the caller so.
bool failed() {
  (void)fail();
  return false;
}

// An unbound variable is its own binding, so following a chain without this test would never end.
bool bound_p(const Value& v) { return !(logic_variable_binding(v) == v); }

// The value a chain of bound variables ends in.
Value dereference(Value x) {
  while (logic_variable_p(x) && bound_p(x)) {
    // The binding is held in a local first, since x may be what keeps the object it is read from
    // alive.
    Value next = logic_variable_binding(x);
    x = std::move(next);
  }
  return x;
}

bool same_atom(const Value& x, const Value& y) {
  if (x == y) return true;
  return flonum_p(x) && flonum_p(y) && flonum_value(x) == flonum_value(y);
}

// Runs a noticer for its first value: false when it has none (it failed).
bool run_noticer(const Value& noticer) {
  // Stop ends the noticer's run after one value. The flow returned is dropped, so this Stop does
  // not end the search around it.
  bool succeeded = false;
  (void)call_nondeterministic(noticer, {}, [&](const Value&) {
    succeeded = true;
    return Flow::Stop;
  });
  return succeeded;
}

// Whether the unbound variable v is reachable in y.
bool occurs_p(const Value& v, const Value& y0) {
  Value y = dereference(y0);
  while (true) {
    if (y == v) return true;
    if (pair_p(y)) {
      if (occurs_p(v, car(y))) return true;
      Value next = dereference(cdr(y));
      y = std::move(next);
      continue;
    }
    // A logic variable is itself a vector; without the second test an unbound one would be
    // searched through its own fields.
    if (vector_p(y) && !logic_variable_p(y)) {
      for (const Value& e : vector_elements(y))
        if (occurs_p(v, e)) return true;
    }
    return false;
  }
}

}  // namespace

Value create_logic_variable() {
  ++logic_variable_counter;
  std::string name = format_string("?~s", logic_variable_counter);
  // A symbol of its own, outside the table of interned symbols, so no symbol
  // read from text is ever this one.
  Value symbol = Value::adopt(new Symbol(std::move(name)));
  Value v = make_logic_variable(kFalse, symbol, kNil);
  // The variable can refer to itself only once it exists; until this line it counts as bound to
  // kFalse.
  set_logic_variable_binding(v, v);
  return v;
}

Value value_of(const Value& x0) {
  Value x = dereference(x0);
  if (pair_p(x)) {
    // Along the spine without recursion, so that a long list is no danger.
    std::vector<Value> heads;
    while (pair_p(x)) {
      heads.push_back(value_of(car(x)));
      Value next = dereference(cdr(x));
      x = std::move(next);
    }
    // What ends the spine becomes the tail, so an improper list stays improper, while (1 . ?0)
    // with ?0 bound to (2) gives (1 2).
    Value result = value_of(x);
    for (auto h = heads.rbegin(); h != heads.rend(); ++h) result = cons(std::move(*h), std::move(result));
    return result;
  }
  if (vector_p(x) && !logic_variable_p(x)) {
    std::vector<Value> elements;
    for (const Value& e : vector_elements(x)) elements.push_back(value_of(e));
    return make_vector(std::move(elements));
  }
  return x;
}

bool ground_p(const Value& x0) {
  Value x = dereference(x0);
  while (pair_p(x)) {
    if (!ground_p(car(x))) return false;
    Value next = dereference(cdr(x));
    x = std::move(next);
  }
  // Must come before the vector test, which a variable would pass too.
  if (logic_variable_p(x)) return false;
  if (vector_p(x)) {
    for (const Value& e : vector_elements(x))
      if (!ground_p(e)) return false;
  }
  return true;
}

// False means only "not known equal": two different unbound variables give false, though a later
// binding may make them equal.
bool known_p_equalv(const Value& x0, const Value& y0) {
  Value x = x0, y = y0;
  while (true) {
    if (same_atom(x, y)) return true;
    if (logic_variable_p(x) && bound_p(x)) {
      Value next = logic_variable_binding(x);
      x = std::move(next);
      continue;
    }
    if (logic_variable_p(y) && bound_p(y)) {
      Value next = logic_variable_binding(y);
      y = std::move(next);
      continue;
    }
    if (pair_p(x) && pair_p(y)) {
      if (!known_p_equalv(car(x), car(y))) return false;
      Value nx = cdr(x), ny = cdr(y);
      x = std::move(nx);
      y = std::move(ny);
      continue;
    }
    if (vector_p(x) && vector_p(y) && !logic_variable_p(x) && !logic_variable_p(y)) {
      const auto& ex = vector_elements(x);
      const auto& ey = vector_elements(y);
      if (ex.size() != ey.size()) return false;
      for (std::size_t i = 0; i < ex.size(); ++i)
        if (!known_p_equalv(ex[i], ey[i])) return false;
      return true;
    }
    return false;
  }
}

namespace {

// The algorithms, false when they cannot succeed; they never fail in the
// sense of the search themselves.
bool attach(const Value& x0, const Value& noticer) {
  Value x = dereference(x0);
  while (pair_p(x)) {
    if (!attach(car(x), noticer)) return false;
    Value next = dereference(cdr(x));
    x = std::move(next);
  }
  if (logic_variable_p(x)) {
    // The noticer goes on the list before its first run. A variable met twice, as in (?0 ?0),
    // receives it twice.
    local_set_logic_variable_noticers(x, cons(noticer, logic_variable_noticers(x)));
    return run_noticer(noticer);
  }
  if (vector_p(x)) {
    for (const Value& e : vector_elements(x))
      if (!attach(e, noticer)) return false;
  }
  return true;
}

// A false result can leave bindings behind: (?0 1) against (5 2) binds ?0 to 5 before 1 and 2
// differ. Undoing them is left to the callers.
bool unify(const Value& x0, const Value& y0) {
  Value x = x0, y = y0;
  while (true) {
    if (logic_variable_p(x) && logic_variable_p(y) && bound_p(y)) {
      Value next = logic_variable_binding(y);
      y = std::move(next);
      continue;
    }
    if (logic_variable_p(x)) {
      if (bound_p(x)) {
        Value next = logic_variable_binding(x);
        x = std::move(next);
        continue;
      }
      // Has to precede the occurs check, which would find x in itself and reject a variable
      // unified with itself.
      if (y == x) return true;
      if (occurs_p(x, y)) return false;
      Value noticers = logic_variable_noticers(x);
      // Binding comes before the noticers run, so that they see the new equality: with ?0 kept
      // different from 3, binding ?0 to 3 makes the noticer fail.
      local_set_logic_variable_binding(x, y);
      for (const Value* n = &noticers; pair_p(*n); n = &cdr(*n)) {
        if (!run_noticer(car(*n))) return false;
        // The condition may still be open when y contains variables. If ?0 must differ from 3 and
        // is bound to ?1, the noticer moves on to ?1, where a later 3 is caught.
        if (!attach(y, car(*n))) return false;
      }
      return true;
    }
    if (logic_variable_p(y)) {
      // Here x is no variable, so after the swap the branch above handles the pair and the swap
      // cannot repeat.
      std::swap(x, y);
      continue;
    }
    if (pair_p(x) && pair_p(y)) {
      if (!unify(car(x), car(y))) return false;
      Value nx = cdr(x), ny = cdr(y);
      x = std::move(nx);
      y = std::move(ny);
      continue;
    }
    if (vector_p(x) && vector_p(y) && vector_length(x) == vector_length(y)) {
      for (std::size_t i = 0; i < vector_length(x); ++i) {
        Value ex = vector_ref(x, static_cast<std::int64_t>(i));
        Value ey = vector_ref(y, static_cast<std::int64_t>(i));
        if (!unify(ex, ey)) return false;
      }
      return true;
    }
    // Vectors of different lengths also end here and compare unequal.
    return same_atom(x, y);
  }
}

bool disunify(const Value& x, const Value& y) {
  if (known_p_equalv(x, y)) return false;
  // The noticer holds the two variables, each of which holds it.
  Value noticer = make_nondeterministic_procedure(
      "NOTICER", 0, {x, y}, [](std::span<const Value> held, std::span<const Value>, Cont<const Value&> k) {
        return known_p_equalv(held[0], held[1]) ? Flow::Fail : k(kTrue);
      });
  // With no unbound variable on either side nothing is attached, as the difference is then final.
  return attach(x, noticer) && attach(y, noticer);
}

// A step in continuation style: the continuation once after a success; the
// trail as it was after a failure.
template <class Step>
Flow one_alternative(Step step, Cont0 k) {
  // The mark is taken before the step, so a failure of the step or of the continuation also
  // removes partial bindings. After Stop the bindings stay in place.
  std::size_t mark = trail_mark();
  if (step() && k() == Flow::Stop) return Flow::Stop;
  backtrack_to(mark);
  return Flow::Fail;
}

}  // namespace

// These three set no trail mark; partial changes are undone when the search itself backtracks.
bool attach_noticer(const Value& x, const Value& noticer) { return attach(x, noticer) || failed(); }
bool assert_equalv(const Value& x, const Value& y) { return unify(x, y) || failed(); }
bool assert_notv_equalv(const Value& x, const Value& y) { return disunify(x, y) || failed(); }

Flow attach_noticer(const Value& x, const Value& noticer, Cont0 k) {
  return one_alternative([&] { return attach(x, noticer); }, k);
}
Flow assert_equalv(const Value& x, const Value& y, Cont0 k) {
  return one_alternative([&] { return unify(x, y); }, k);
}
Flow assert_notv_equalv(const Value& x, const Value& y, Cont0 k) {
  return one_alternative([&] { return disunify(x, y); }, k);
}

}  // namespace caldrakit
