/*
 * Packs numbers as raw machine bytes behind a pair of type symbol and storage. A Family constant
 * gives each element type its name, width and conversions, and the generic functions take it as
 * their first argument; the macro at the end wraps them as the public functions of each type.
 * Single reads and writes go through element(), which checks the array and index and returns the
 * address to decode or encode. Filling and list conversion are built on these, so they share the
 * checks.
 */
#include "core/typed_arrays.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/error.h"

namespace caldrakit {

namespace {

// Native storage handed over by native code.
struct NativeStorage : Opaque {
  void* address;
  // Counted in elements, not bytes, so element() uses it without dividing by the width.
  std::size_t count;
  NativeStorage(void* a, std::size_t n) : address(a), count(n) {}
};

const NativeStorage* native_storage(const Value& v) {
  if (!v.is(Type::Opaque)) return nullptr;
  return dynamic_cast<const NativeStorage*>(static_cast<const Opaque*>(v.object()));
}

// An integer value as its low bits: floating-point numbers are truncated
// toward zero first.
std::uint64_t low_bits(const char* op, const Value& v) {
  // A negative integer keeps its two's complement bits: -1 has all 64 set, of which a byte store
  // keeps 255.
  if (integer_p(v)) return static_cast<std::uint64_t>(v.fixnum_value());
  double d = number_value(v);
  // NaN, infinities and numbers beyond the int64 range must be refused first, as converting them
  // is undefined. 300.7 passes and becomes 300.
  if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0)
    runtime_error(op, "Argument is out of range: ~s", v);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::trunc(d)));
}

// symbol fills itself in from name, so name must stay declared before it. width must equal the
// size of the type that decode and encode handle, since element() computes addresses from it.
struct Family {
  const char* name;  // the type symbol's name, also the prefix of messages
  std::size_t width;
  Value (*decode)(const unsigned char*);
  void (*encode)(const char* op, const Value&, unsigned char*);
  Value symbol = intern(name);

  const Value& type_symbol() const { return symbol; }
};

template <class C>
C load(const unsigned char* p) {
  // memcpy works at any address; the bytes of a string storage need not be aligned for C.
  C c;
  std::memcpy(&c, p, sizeof c);
  return c;
}
template <class C>
void store(C c, unsigned char* p) {
  std::memcpy(p, &c, sizeof c);
}

template <class C>
Value decode_integer(const unsigned char* p) {
  return make_integer(static_cast<std::int64_t>(load<C>(p)));
}
template <class C>
void encode_integer(const char* op, const Value& v, unsigned char* p) {
  // The cast keeps the low bits only: 300 stored as a byte becomes 300 - 256 = 44.
  store(static_cast<C>(low_bits(op, v)), p);
}
Value decode_float(const unsigned char* p) { return Value(static_cast<double>(load<float>(p))); }
void encode_float(const char*, const Value& v, unsigned char* p) {
  store(static_cast<float>(number_value(v)), p);
}
Value decode_double(const unsigned char* p) { return Value(load<double>(p)); }
void encode_double(const char*, const Value& v, unsigned char* p) { store(number_value(v), p); }

const Family byte_family{"BYTE-ARRAY", 1, decode_integer<std::uint8_t>,
                         encode_integer<std::uint8_t>};
const Family shortunsigned_family{"SHORTUNSIGNED-ARRAY", 2,
                                  decode_integer<std::uint16_t>, encode_integer<std::uint16_t>};
// Reads as signed but writes as unsigned: -1 is stored as 4294967295, the same 32 bits, and comes
// back as -1.
const Family int_family{"INT-ARRAY", 4, decode_integer<std::int32_t>,
                        encode_integer<std::uint32_t>};
const Family longunsigned_family{"LONGUNSIGNED-ARRAY", 4,
                                 decode_integer<std::uint32_t>, encode_integer<std::uint32_t>};
const Family float_family{"FLOAT-ARRAY", 4, decode_float, encode_float};
const Family double_family{"DOUBLE-ARRAY", 8, decode_double, encode_double};

bool is_array(const Family& f, const Value& v) { return pair_p(v) && car(v) == f.type_symbol(); }

void check_array(const Family& f, const Value& v) {
  if (!is_array(f, v)) panic("Type error");
}

// The bytes of element `index`, checked against the storage.
unsigned char* element(const Family& f, const char* op, const Value& array, const Value& index) {
  check_array(f, array);
  std::int64_t i = integer_value(index);
  const Value& storage = cdr(array);
  unsigned char* base;
  std::size_t count;
  if (string_p(storage)) {
    std::string& bytes = string_chars_mut(storage);
    base = reinterpret_cast<unsigned char*>(bytes.data());
    // Rounds down: a 10-byte string holds 2 INT-ARRAY elements, and its last 2 bytes cannot be
    // reached.
    count = bytes.size() / f.width;
  } else if (const NativeStorage* n = native_storage(storage)) {
    base = static_cast<unsigned char*>(n->address);
    count = n->count;
  } else {
    panic("Type error");
  }
  if (i < 0 || static_cast<std::uint64_t>(i) >= count) runtime_error(op, "Argument is out of range: ~s", index);
  return base + static_cast<std::size_t>(i) * f.width;
}

std::string op_name(const Family& f, const char* prefix, const char* suffix) {
  return std::string(prefix) + f.name + suffix;
}

Value make_array(const Family& f, const Value& count) {
  std::int64_t n = integer_value(count);
  // Checked before the cast below, which would turn -1 into a huge size.
  if (n < 0) runtime_error(op_name(f, "MAKE-", ""), "Argument is out of range: ~s", count);
  // The contents are zero until set.
  return cons(f.type_symbol(), make_string(std::string(static_cast<std::size_t>(n) * f.width, '\0')));
}

Value array_set(const Family& f, const Value& array, const Value& index, const Value& v) {
  std::string op = op_name(f, "", "-SET!");
  // element() runs before encode, so a bad index is reported ahead of a bad value, and a value
  // that fails to convert leaves the old bytes in place.
  f.encode(op.c_str(), v, element(f, op.c_str(), array, index));
  // The value as given, not as stored: setting 300 in a byte array returns 300.
  return v;
}

Value make_array(const Family& f, const Value& count, const Value& fill) {
  Value a = make_array(f, count);
  for (std::int64_t i = 0; i < count.fixnum_value(); ++i) array_set(f, a, Value(static_cast<long long>(i)), fill);
  return a;
}

Value array_ref(const Family& f, const Value& array, const Value& index) {
  std::string op = op_name(f, "", "-REF");
  return f.decode(element(f, op.c_str(), array, index));
}

Value array_length(const Family& f, const Value& array) {
  check_array(f, array);
  const Value& storage = cdr(array);
  if (!string_p(storage)) panic("Length not specified");
  std::size_t bytes = string_chars(storage).size();
  if (bytes % f.width == 0) return make_integer(static_cast<std::int64_t>(bytes / f.width));
  // 10 bytes as an INT-ARRAY give a length of 2.5, a floating-point number.
  return Value(double(bytes) / double(f.width));
}

Value list_to_array(const Family& f, const Value& list) {
  std::size_t n = 0;
  // A first pass sizes the storage. Both loops stop at the first non-pair, so the tail 3 in (1 2 .
  // 3) is ignored.
  for (const Value* p = &list; pair_p(*p); p = &cdr(*p)) ++n;
  Value a = make_array(f, make_integer(static_cast<std::int64_t>(n)));
  std::int64_t i = 0;
  for (const Value* p = &list; pair_p(*p); p = &cdr(*p), ++i) array_set(f, a, Value(static_cast<long long>(i)), car(*p));
  return a;
}

Value array_to_list(const Family& f, const Value& array) {
  Value length = array_length(f, array);
  // A storage whose size is not a whole number of elements lists its whole
  // elements only.
  std::int64_t n = integer_p(length) ? length.fixnum_value() : static_cast<std::int64_t>(number_value(length));
  Value result = kNil;
  // From the last element down, as each cons puts its element in front and the list must end up in
  // index order.
  for (std::int64_t i = n - 1; i >= 0; --i) result = cons(array_ref(f, array, Value(static_cast<long long>(i))), result);
  return result;
}

}  // namespace

// The symbol is not checked here: it must be one of the family symbols for the predicates to
// recognise the array, and address must hold count elements of that family's width.
Value native_typed_array(const Value& type_symbol, void* address, std::size_t count) {
  return cons(type_symbol, Value::adopt(new NativeStorage(address, count)));
}

// T is pasted into the names, so each use needs a constant called T_family above and a matching
// declaration in the header.
#define CALDRA_DEFINE_TYPED_ARRAY_FAMILY(T)                                                     \
  Value make_##T##_array(const Value& count) { return make_array(T##_family, count); }          \
  Value make_##T##_array(const Value& count, const Value& fill) {                               \
    return make_array(T##_family, count, fill);                                                 \
  }                                                                                             \
  bool T##_array_p(const Value& v) { return is_array(T##_family, v); }                          \
  Value T##_array_ref(const Value& array, const Value& index) {                                 \
    return array_ref(T##_family, array, index);                                                 \
  }                                                                                             \
  Value T##_array_set(const Value& array, const Value& index, const Value& v) {                 \
    return array_set(T##_family, array, index, v);                                              \
  }                                                                                             \
  Value T##_array_length(const Value& array) { return array_length(T##_family, array); }        \
  Value list_to_##T##_array(const Value& list) { return list_to_array(T##_family, list); }      \
  Value T##_array_to_list(const Value& array) { return array_to_list(T##_family, array); }

CALDRA_DEFINE_TYPED_ARRAY_FAMILY(byte)
CALDRA_DEFINE_TYPED_ARRAY_FAMILY(shortunsigned)
CALDRA_DEFINE_TYPED_ARRAY_FAMILY(int)
CALDRA_DEFINE_TYPED_ARRAY_FAMILY(longunsigned)
CALDRA_DEFINE_TYPED_ARRAY_FAMILY(float)
CALDRA_DEFINE_TYPED_ARRAY_FAMILY(double)

}  // namespace caldrakit
