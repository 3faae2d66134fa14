// What kind of value a value is, truth, and sameness: the type predicates,
// not and xor, identity, and eq?, eqv? and equal?.  The kinds of numbers
// are in core/arithmetic_ops.cc.
#include "core/base_ops.h"
#include "core/list_accessors.h"

namespace caldrakit {

namespace {

using V = const Value&;

}  // namespace

void register_predicate_operations(Operations& ops) {
  // The kinds of values.
  ops.define("null?", {"x"}, [](const Value& x) { return null_p(x); });
  ops.define("pair?", {"x"}, [](const Value& x) { return pair_p(x); });
  ops.define("list?", {"x"}, [](const Value& x) { return list_p(x); });
  ops.define("vector?", {"x"}, [](const Value& x) { return vector_p(x); });
  ops.define("string?", {"x"}, [](const Value& x) { return string_p(x); });
  ops.define("symbol?", {"x"}, [](const Value& x) { return symbol_p(x); });
  ops.define("char?", {"x"}, [](const Value& x) { return char_p(x); });
  ops.define("boolean?", {"x"}, [](const Value& x) { return boolean_p(x); });
  ops.define("procedure?", {"x"}, [](const Value& x) { return procedure_p(x); });

  // Truth and sameness.
  ops.define("not", {"x"}, [](bool x) { return !x; });
  ops.define("xor", {"a", "b"}, [](V a, V b) { return xor_(a, b); });
  ops.define("identity", {"x"}, [](V x) { return identity(x); });
  ops.define("eq?", {"x", "y"}, [](const Value& x, const Value& y) { return eq_p(x, y); });
  ops.define("eqv?", {"x", "y"}, [](const Value& x, const Value& y) { return eqv_p(x, y); });
  ops.define("equal?", {"x", "y"}, [](const Value& x, const Value& y) { return equal_p(x, y); });
  ops.mark_primitive("null?", Primitive::NullP);
  ops.mark_primitive("pair?", Primitive::PairP);
  ops.mark_primitive("not", Primitive::Not);
  ops.mark_primitive("eq?", Primitive::EqP);
}

}  // namespace caldrakit
