// Typed arrays: numbers packed in native machine form in a byte buffer.
//
// A typed array is a pair: its first half is the element type's symbol
// (BYTE-ARRAY, SHORTUNSIGNED-ARRAY, INT-ARRAY, LONGUNSIGNED-ARRAY,
// FLOAT-ARRAY, DOUBLE-ARRAY), its second half the storage: a string of
// n * width bytes holding element i at byte offset i * width in the
// machine's byte order, or a block of native memory handed over by native
// code (`native_typed_array`), which has no length.
//
//   family         width  reading gives           writing stores
//   byte           1      0 .. 255                the low 8 bits of an integer
//   shortunsigned  2      0 .. 65535              the low 16 bits
//   int            4      -2^31 .. 2^31 - 1       the low 32 bits
//   longunsigned   4      0 .. 2^32 - 1           the low 32 bits
//   float          4      the single as a double  the number rounded to single
//   double         8      the value               the number
//
// Element values outside the integer range of values come back as
// floating-point numbers.  A floating-point number written into an integer
// family is first truncated toward zero.
//
// Every access checks its index against the storage: an index outside it is
// a run-time error of the operation ("Argument is out of range"), never a
// read or write outside the buffer.  The operations other than the
// predicate panic with "Type error" on a value that is not an array of their
// family; the length of an array whose storage is not a byte string panics
// with "Length not specified".
#pragma once

#include <cstddef>

#include "core/value.h"

namespace caldrakit {

// Storage outside the value heap: `count` elements at `address`, owned by
// the native code that made it, which must keep it alive while the array is
// in use.  The count bounds every access but is not a length: the length
// operations panic with "Length not specified", as for any storage that is
// not a byte string.
Value native_typed_array(const Value& type_symbol, void* address, std::size_t count);

#define CALDRA_DECLARE_TYPED_ARRAY_FAMILY(T)                      \
  Value make_##T##_array(const Value& count);                     \
  Value make_##T##_array(const Value& count, const Value& fill);  \
  bool T##_array_p(const Value& v);                               \
  Value T##_array_ref(const Value& array, const Value& index);    \
  Value T##_array_set(const Value& array, const Value& index, const Value& v); \
  Value T##_array_length(const Value& array);                     \
  Value list_to_##T##_array(const Value& list);                   \
  Value T##_array_to_list(const Value& array);

CALDRA_DECLARE_TYPED_ARRAY_FAMILY(byte)
CALDRA_DECLARE_TYPED_ARRAY_FAMILY(shortunsigned)
CALDRA_DECLARE_TYPED_ARRAY_FAMILY(int)
CALDRA_DECLARE_TYPED_ARRAY_FAMILY(longunsigned)
CALDRA_DECLARE_TYPED_ARRAY_FAMILY(float)
CALDRA_DECLARE_TYPED_ARRAY_FAMILY(double)

#undef CALDRA_DECLARE_TYPED_ARRAY_FAMILY

}  // namespace caldrakit
