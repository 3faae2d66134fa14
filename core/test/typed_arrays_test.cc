/*
 * Exercises arrays of C numeric types represented as a pair of a type symbol and its storage,
 * either a string of raw bytes or a block of native memory. Values are converted to the element
 * type on a store and back to a Value on a read, so the tests concentrate on wrapping, rounding
 * and the point where an integer becomes floating. The rest covers lengths, list conversion and
 * the fatal errors for wrong types and indices.
 */
#include "core/typed_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

Value v(const char* text) { return read_from_string(text); }
std::string text(const Value& x) { return write_to_string(x); }

TEST(TypedArrays, ByteFillAndLowBits) {
  Value a = make_byte_array(Value(3), Value(7));
  EXPECT_EQ(text(byte_array_to_list(a)), "(7 7 7)");
  // The setter returns the value it was given, not the stored one: 300 comes back, while the byte
  // keeps 300 - 256 = 44.
  EXPECT_EQ(byte_array_set(a, Value(0), Value(300)), Value(300));
  EXPECT_EQ(byte_array_ref(a, Value(0)), Value(44));
  byte_array_set(a, Value(1), Value(-1));
  EXPECT_EQ(byte_array_ref(a, Value(1)), Value(255));
  byte_array_set(a, Value(2), Value(257.9));  // truncated, then the low bits
  EXPECT_EQ(byte_array_ref(a, Value(2)), Value(1));
}

TEST(TypedArrays, IntStorageIsNativeLittleEndian) {
  Value a = list_to_int_array(v("(-1 2)"));
  EXPECT_EQ(car(a), intern("INT-ARRAY"));
  // The explicit length of 8 is required because the expected bytes contain zeros, at which a
  // plain C string would end.
  EXPECT_EQ(string_chars(cdr(a)), std::string("\xff\xff\xff\xff\x02\x00\x00\x00", 8));
  EXPECT_EQ(int_array_ref(a, Value(0)), Value(-1));
  // The same bytes as unsigned 32-bit elements; the value leaves the integer
  // range and becomes a floating-point number.
  Value u = cons(intern("LONGUNSIGNED-ARRAY"), cdr(a));
  EXPECT_EQ(text(longunsigned_array_ref(u, Value(0))), "4294967295.");
  EXPECT_EQ(text(longunsigned_array_to_list(u)), "(4294967295. 2)");
}

TEST(TypedArrays, ElementRanges) {
  Value s = make_shortunsigned_array(Value(1));
  // Sixteen bits keep 65537 - 65536 = 1.
  shortunsigned_array_set(s, Value(0), Value(65537));
  EXPECT_EQ(shortunsigned_array_ref(s, Value(0)), Value(1));
  Value i = make_int_array(Value(1));
  // 2147483648 is one more than a signed 32-bit element can hold and wraps to the most negative
  // value. That lies outside the small integer range, so it reads back as floating point, whereas
  // 536870911, the largest small integer, stays exact.
  int_array_set(i, Value(0), Value(2147483648.0));
  EXPECT_EQ(text(int_array_ref(i, Value(0))), "-2147483648.");
  int_array_set(i, Value(0), Value(536870911));
  EXPECT_EQ(int_array_ref(i, Value(0)), Value(536870911));
}

TEST(TypedArrays, FloatRoundsToSingleDoubleKeepsTheValue) {
  Value f = make_float_array(Value(1));
  float_array_set(f, Value(0), Value(0.1));
  Value r = float_array_ref(f, Value(0));
  // The value read back is the single-precision neighbour of 0.1 widened to double, which differs
  // from the double 0.1.
  EXPECT_EQ(flonum_value(r), static_cast<double>(0.1f));
  EXPECT_NE(flonum_value(r), 0.1);
  Value d = list_to_double_array(v("(0.1 2)"));
  EXPECT_EQ(flonum_value(double_array_ref(d, Value(0))), 0.1);
  // Floating arrays return floating values even for a whole number, hence "2." for the stored 2.
  EXPECT_EQ(text(double_array_ref(d, Value(1))), "2.");
}

TEST(TypedArrays, LengthsAndLists) {
  EXPECT_EQ(double_array_length(make_double_array(Value(5))), Value(5));
  EXPECT_EQ(text(byte_array_to_list(make_byte_array(Value(0)))), "()");
  // Walking stops at the first tail that is not a pair.
  EXPECT_EQ(text(byte_array_to_list(list_to_byte_array(v("(1 2 . 3)")))), "(1 2)");
  // Storage that is not a whole number of elements.
  Value odd = cons(intern("INT-ARRAY"), make_string("abcde"));
  // Five bytes divided by four per element give 1.25. The list conversion still yields just the
  // one complete element.
  EXPECT_EQ(text(int_array_length(odd)), "1.25");
  EXPECT_EQ(length(int_array_to_list(odd)), 1u);
}

TEST(TypedArrays, PredicateLooksOnlyAtTheTypeSymbol) {
  // The storage is the number 5, yet the predicate accepts the pair because it tests the symbol
  // and nothing behind it.
  Value fake = cons(intern("DOUBLE-ARRAY"), Value(5));
  EXPECT_TRUE(double_array_p(fake));
  EXPECT_FALSE(int_array_p(fake));
  EXPECT_FALSE(double_array_p(make_vector({intern("DOUBLE-ARRAY")})));
  EXPECT_FALSE(byte_array_p(kNil));
}

TEST(TypedArrays, NativeStorageIsBoundedButHasNoLength) {
  double block[3] = {1.5, 2.5, 3.5};
  Value a = native_typed_array(intern("DOUBLE-ARRAY"), block, 3);
  EXPECT_EQ(flonum_value(double_array_ref(a, Value(2))), 3.5);
  // The array refers to the caller's block instead of copying it, so the store shows up in
  // block[0] and the block must outlive the array.
  double_array_set(a, Value(0), Value(-4));
  EXPECT_EQ(block[0], -4.0);
  EXPECT_EXIT(double_array_ref(a, Value(3)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* DOUBLE-ARRAY-REF Argument is out of range: 3\n");
  // The element count passed at creation limits indexing, but asking for the length is still a
  // fatal error.
  EXPECT_EXIT(
      {
        program = Value("ostrel");
        double_array_length(a);
      },
      testing::ExitedWithCode(255), "^ostrel: Length not specified\n$");
}

TEST(TypedArraysDeathTest, TypeErrors) {
  // Carries a valid type symbol over unusable storage, so it fails the symbol check of other
  // families and the storage check of its own.
  Value fake = cons(intern("DOUBLE-ARRAY"), Value(5));
  struct Case {
    const char* name;
    // Lambdas convert to a plain function pointer only without captures, which is why the fake
    // array is passed as an argument.
    void (*run)(const Value&);
    const char* message;
  };
  const Case cases[] = {
      {"ref of another family", [](const Value& f) { int_array_ref(f, Value(0)); }, "Type error"},
      {"set of another family", [](const Value& f) { int_array_set(f, Value(0), Value(1)); }, "Type error"},
      {"length of another family", [](const Value& f) { int_array_length(f); }, "Type error"},
      {"list of another family", [](const Value& f) { int_array_to_list(f); }, "Type error"},
      {"ref of bogus storage", [](const Value& f) { double_array_ref(f, Value(0)); }, "Type error"},
      {"length of bogus storage", [](const Value& f) { double_array_length(f); }, "Length not specified"},
      {"list of bogus storage", [](const Value& f) { double_array_to_list(f); }, "Length not specified"},
      {"ref of a non-pair", [](const Value&) { byte_array_ref(Value(3), Value(0)); }, "Type error"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          program = Value("quilmar");
          c.run(fake);
        },
        testing::ExitedWithCode(255), std::string("^quilmar: ") + c.message + "\n$")
        << c.name;
  }
}

TEST(TypedArraysDeathTest, IndexOutsideTheStorage) {
  // Two elements allow indices 0 and 1, so 2 and -1 are the nearest failures on either side.
  Value a = make_int_array(Value(2), Value(0));
  EXPECT_EXIT(int_array_ref(a, Value(2)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* INT-ARRAY-REF Argument is out of range: 2\n");
  EXPECT_EXIT(int_array_set(a, Value(-1), Value(0)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* INT-ARRAY-SET! Argument is out of range: -1\n");
  EXPECT_EXIT(byte_array_ref(make_byte_array(Value(0)), Value(0)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* BYTE-ARRAY-REF Argument is out of range: 0\n");
  // A fractional index is stopped by the integer check, before any bounds comparison, and the
  // message names INTEGER instead of the accessor.
  EXPECT_EXIT(int_array_ref(a, Value(0.5)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* INTEGER Argument is not an INTEGER: 0.5\n");
  EXPECT_EXIT(make_byte_array(Value(-1)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* MAKE-BYTE-ARRAY Argument is out of range: -1\n");
  // NaN has no integer value to store. The pattern stops before the printed number and so does not
  // depend on how NaN is written.
  EXPECT_EXIT(int_array_set(a, Value(0), Value(nan)), testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* INT-ARRAY-SET! Argument is out of range: ");
}

}  // namespace
}  // namespace caldrakit
