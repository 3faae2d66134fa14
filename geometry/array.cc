/*
 * Builds, reads and updates arrays stored as vectors inside vectors. Construction recurses once
 * per dimension, while access walks down one index at a time from the outermost vector. The
 * overloads taking optional arguments or brace lists end in the same few functions.
 */
#include "geometry/array.h"

#include <vector>

#include "core/error.h"

namespace caldrakit {

namespace {
// Makes the vector for one level. Dimensions (2 3) give an outer vector of two, each entry a
// separately built vector of three fills, so replacing an entry in one row leaves the other row
// alone.
Value build(const std::vector<Value>& dims, std::size_t level, const Value& fill) {
  std::int64_t n = integer_value(dims[level]);
  // Must precede the cast to std::size_t, which would turn a negative count into a huge one.
  if (n < 0) runtime_error("MAKE-VECTOR", "Argument is out of range: ~s", dims[level]);
  if (level + 1 == dims.size()) return make_vector(std::size_t(n), fill);
  std::vector<Value> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(build(dims, level + 1, fill));
  return make_vector(std::move(out));
}
}  // namespace

Value make_array(const Value& dimensions, const Value& fill) {
  if (!list_p(dimensions) || null_p(dimensions)) panic("First argument to MAKE-ARRAY must be non-empty list");
  return build(list_to_vector(dimensions), 0, fill);
}

Value make_array(const Value& dimensions) { return make_array(dimensions, kNil); }

Value make_array(const Value& dimensions, std::span<const Value> optional) {
  // Repeated here so that bad dimensions are reported ahead of surplus arguments.
  if (!list_p(dimensions) || null_p(dimensions)) panic("First argument to MAKE-ARRAY must be non-empty list");
  if (optional.size() > 1) panic("Too many arguments to MAKE-ARRAY");
  return make_array(dimensions, optional.empty() ? kNil : optional[0]);
}

Value array_ref(const Value& array, std::span<const Value> indices) {
  if (indices.empty()) panic("Too few arguments to ARRAY-REF");
  Value current = array;
  for (const Value& i : indices) current = vector_ref(current, integer_value(i));
  return current;
}

Value array_ref(const Value& array, std::initializer_list<Value> indices) {
  return array_ref(array, std::span<const Value>(indices.begin(), indices.size()));
}

Value array_set(const Value& array, const Value& value, std::span<const Value> indices) {
  if (indices.empty()) panic("Too few arguments to ARRAY-SET!");
  Value current = array;
  // Stops one index early, because the last index names the slot to replace in the vector reached
  // so far. The check above also protects back(), which is undefined on an empty span.
  for (std::size_t k = 0; k + 1 < indices.size(); ++k) current = vector_ref(current, integer_value(indices[k]));
  vector_set(current, integer_value(indices.back()), value);
  return value;
}

Value array_set(const Value& array, const Value& value, std::initializer_list<Value> indices) {
  return array_set(array, value, std::span<const Value>(indices.begin(), indices.size()));
}

}  // namespace caldrakit
