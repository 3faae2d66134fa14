// What a search undoes when it fails back past it: the backtrackable
// setters of pairs, strings and vectors, and the logic variables with
// their noticers and assertions.
#include "core/base_ops.h"
#include "core/logic_variables.h"
#include "core/record_ops.h"
#include "core/trail.h"

namespace caldrakit {

namespace {

using V = const Value&;

}  // namespace

void register_backtracking_operations(Operations& ops) {
  // Backtrackable setters: undone when a search fails back past them.
  ops.define("local-set-car!", {"pair", "x"}, [](OperationName self, V p, V x) {
    if (!pair_p(p)) runtime_error(self.upper, "Argument is not a PAIR: ~s", p);
    local_set_car(p, x);
  });
  ops.define("local-set-cdr!", {"pair", "x"}, [](OperationName self, V p, V x) {
    if (!pair_p(p)) runtime_error(self.upper, "Argument is not a PAIR: ~s", p);
    local_set_cdr(p, x);
  });
  ops.define("local-string-set!", {"string", "k", "char"}, [](OperationName self, V s, std::int64_t k, V c) {
    if (!string_p(s)) runtime_error(self.upper, "Argument is not a STRING: ~s", s);
    check_bounds(self.upper, k, string_chars(s).size());
    if (!char_p(c)) runtime_error(self.upper, "Argument is not a CHARACTER: ~s", c);
    local_string_set(s, k, c);
  });
  ops.define("local-vector-set!", {"vector", "k", "x"}, [](OperationName self, V v, std::int64_t k, V x) {
    check_vector(self.upper, v);
    check_bounds(self.upper, k, vector_length(v));
    local_vector_set(v, k, x);
  });

  // Logic variables.
  define_record_operations(ops, logic_variable_record_type());
  ops.define("create-logic-variable", {}, [] { return create_logic_variable(); });
  ops.define("value-of", {"x"}, [](V x) { return value_of(x); });
  ops.define("ground?", {"x"}, [](V x) { return ground_p(x); });
  ops.define("known?-equalv", {"x", "y"}, [](V x, V y) { return known_p_equalv(x, y); });
  // The three that can fail are choice points of one alternative: a
  // failure backtracks the console's search (and outside every choice and
  // form it is the top-level fail).
  ops.define_nondeterministic("attach-noticer!", {"x", "noticer"}, 2, 2,
                              [](OperationName self, std::span<const Value> a, Cont<const Value&> k) {
                                Value noticer = procedure_value(a[1], self.upper);
                                return attach_noticer(a[0], noticer, [&] { return k(kTrue); });
                              });
  ops.define_nondeterministic("assert!-equalv", {"x", "y"}, 2, 2, [](std::span<const Value> a, Cont<const Value&> k) {
    return assert_equalv(a[0], a[1], [&] { return k(kTrue); });
  });
  ops.define_nondeterministic("assert!-notv-equalv", {"x", "y"}, 2, 2, [](std::span<const Value> a, Cont<const Value&> k) {
    return assert_notv_equalv(a[0], a[1], [&] { return k(kTrue); });
  });
}

}  // namespace caldrakit
