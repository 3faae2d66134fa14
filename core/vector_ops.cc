// Vectors: making them, their length and elements, converting them to and
// from lists, subvectors, the integers below a count, and filling.
#include <vector>

#include "core/base_ops.h"
#include "core/sequences.h"

namespace caldrakit {

// Fills the table it is given with the vector operations, each a small lambda over the value layer
// or a sequence helper. Arguments arrive either as a raw span, where the count varies, or already
// converted to the lambda's parameter types. Lambdas that take self report bad arguments under the
// operation's own name.
void register_vector_operations(Operations& ops) {
  ops.define_raw("vector", {}, 0, -1, [](std::span<const Value> a) {
    return make_vector(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define_raw("make-vector", {"k", "fill"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    std::int64_t n = Arg<std::int64_t>::from(a[0], self.upper);
    if (n < 0) runtime_error(self.upper, "Argument is not a non-negative INTEGER: ~s", a[0]);
    // The sign test must come before this cast: -1 would turn into a huge size. All slots share
    // the one fill value, so a pair given as fill is the same pair everywhere.
    return make_vector(std::size_t(n), a.size() > 1 ? a[1] : kFalse);
  });
  ops.define("vector-length", {"vector"}, [](OperationName self, const Value& v) {
    // Checked ahead of vector_length, whose own type error would not name this operation.
    check_vector(self.upper, v);
    return std::int64_t(vector_length(v));
  });
  ops.define("vector-ref", {"vector", "k"}, [](const Value& v, std::int64_t k) { return vector_ref(v, k); });
  ops.define("vector-set!", {"vector", "k", "x"}, [](const Value& v, std::int64_t k, const Value& x) {
    vector_set(v, k, x);
  });
  ops.define("vector->list", {"vector"}, [](OperationName self, const Value& v) {
    check_vector(self.upper, v);
    return list_from(vector_elements(v));
  });
  ops.define("list->vector", {"list"}, [](const Value& l) { return make_vector(list_to_vector(l)); });
  ops.define("subvector", {"vector", "start", "end"},
             [](OperationName self, const Value& v, std::int64_t s, std::int64_t e) {
               check_vector(self.upper, v);
               // With e >= s >= 0 settled first, the unsigned cast cannot wrap. For length 3, (3,
               // 3) passes and (2, 4) fails.
               if (s < 0 || e < s || std::uint64_t(e) > vector_length(v))
                 runtime_error(self.upper, "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
               return subvector(v, s, e);
             });
  ops.define("enumerate-vector", {"n"}, [](OperationName self, std::int64_t n) {
    if (n < 0) runtime_error(self.upper, "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
    return enumerate_vector(n);
  });
  // Marks find their operation by name, so renaming a definition above means renaming it here.
  ops.mark_primitive("make-vector", Primitive::MakeVector);
  ops.mark_primitive("vector-ref", Primitive::VectorRef);
  ops.mark_primitive("vector-set!", Primitive::VectorSet);
  // Overwrites the elements in place, so every holder of the vector sees the change; an empty one
  // is left as is.
  ops.define("vector-fill!", {"vector", "fill"}, [](VectorArg v, const Value& fill) {
    for (Value& x : vector_elements(v.v)) x = fill;
  });
}

}  // namespace caldrakit
