// Arrays of any number of dimensions as nested vectors: a one-dimensional
// array is a plain vector, a two-dimensional one has the layout of a matrix.
#pragma once

#include <initializer_list>
#include <span>

#include "core/value.h"

namespace caldrakit {

// make-array dimensions [fill]: every entry the fill, or the empty list
// without one.  Panics "First argument to MAKE-ARRAY must be non-empty list"
// and "Too many arguments to MAKE-ARRAY".
Value make_array(const Value& dimensions);
Value make_array(const Value& dimensions, const Value& fill);
Value make_array(const Value& dimensions, std::span<const Value> optional);
// Each index but the last selects a sub-array; fewer indices than
// dimensions read or replace a whole sub-array.  No index at all panics
// "Too few arguments to ARRAY-REF" / "Too few arguments to ARRAY-SET!".
Value array_ref(const Value& array, std::span<const Value> indices);
Value array_ref(const Value& array, std::initializer_list<Value> indices);
Value array_set(const Value& array, const Value& value, std::span<const Value> indices);  // returns value
Value array_set(const Value& array, const Value& value, std::initializer_list<Value> indices);

}  // namespace caldrakit
