/*
 * Turns a record description into table entries: a constructor, a predicate and three accessors
 * per field, each a closure that refers to the caller's type and forwards to its methods.
 */
#include "core/record_ops.h"

#include <string>
#include <vector>

namespace caldrakit {

void define_record_operations(Operations& ops, const RecordType& type) {
  using V = const Value&;
  const std::string& name = type.name();
  const int n = int(type.field_count());
  std::vector<std::string> fields;
  for (std::size_t f = 0; f < type.field_count(); ++f) fields.push_back(type.field_name(f));
  ops.define_raw("make-" + name, fields, n, n,
                 [&type](std::span<const Value> a) { return type.make(std::vector<Value>(a.begin(), a.end())); });
  ops.define(name + "?", {"x"}, [&type](V x) { return type.is(x); });
  for (std::size_t f = 0; f < type.field_count(); ++f) {
    const std::string field = name + "-" + type.field_name(f);
    // f is copied because these closures run after the loop variable is gone; type stays a
    // reference.
    ops.define(field, {name}, [&type, f](V r) { return type.get(r, f); });
    ops.define("set-" + field + "!", {name, "value"}, [&type, f](V r, V x) { type.set(r, f, x); });
    ops.define("local-set-" + field + "!", {name, "value"}, [&type, f](V r, V x) { type.local_set(r, f, x); });
  }
}

}  // namespace caldrakit
