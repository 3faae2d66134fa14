// What the registrations of the base procedures (numbers, lists,
// characters and strings, vectors, characters on ports) share: argument
// types checked at the entry with the run-time's messages, and the
// definition of an operation whose body names the operation in its own
// messages.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/operations.h"

namespace caldrakit {

// A character ("Argument not a CHAR: ~s").
struct CharArg {
  unsigned char c;
};
template <>
struct Arg<CharArg> {
  static CharArg from(const Value& v, std::string_view op) {
    if (!char_p(v)) runtime_error(op, "Argument not a CHAR: ~s", v);
    return CharArg{v.char_value()};
  }
};

// A pair ("Argument not a PAIR: ~s", as car and cdr say).
struct PairArg {
  Value v;
};
template <>
struct Arg<PairArg> {
  static PairArg from(const Value& v, std::string_view op) {
    if (!pair_p(v)) runtime_error(op, "Argument not a PAIR: ~s", v);
    return PairArg{v};
  }
};

// A proper list ("Argument is not a LIST: ~s").
struct ListArg {
  Value v;
};
template <>
struct Arg<ListArg> {
  static ListArg from(const Value& v, std::string_view op) {
    if (!list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
    return ListArg{v};
  }
};

// A vector ("Argument is not a VECTOR: ~s").
struct VectorArg {
  Value v;
};
template <>
struct Arg<VectorArg> {
  static VectorArg from(const Value& v, std::string_view op) {
    if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
    return VectorArg{v};
  }
};

// A string as the value itself, to read or change in place ("Argument is
// not a STRING: ~s").
struct StringArg {
  Value v;
  const std::string& chars() const { return string_chars(v); }
};
template <>
struct Arg<StringArg> {
  static StringArg from(const Value& v, std::string_view op) {
    if (!string_p(v)) runtime_error(op, "Argument is not a STRING: ~s", v);
    return StringArg{v};
  }
};

// Defines `name` with the callable that make(NAME) gives, NAME being the
// operation's name in capitals, for the messages of its body.
template <class Make>
void define_named(Operations& ops, std::string name, std::vector<std::string> parameters, Make make) {
  std::string upper = Operations::upper_case(name);
  ops.define(std::move(name), std::move(parameters), make(upper));
}
template <class Make>
void define_raw_named(Operations& ops, std::string name, std::vector<std::string> parameters, int min_args,
                      int max_args, Make make) {
  std::string upper = Operations::upper_case(name);
  ops.define_raw(std::move(name), std::move(parameters), min_args, max_args, make(upper));
}

// "Index is not in bounds: ~s" of `op` unless 0 <= i < size.
inline void check_bounds(std::string_view op, std::int64_t i, std::size_t size) {
  if (i < 0 || std::uint64_t(i) >= size) runtime_error(op, "Index is not in bounds: ~s", Value(long(i)));
}

void register_number_operations(Operations& ops);
void register_list_operations(Operations& ops);
void register_char_string_operations(Operations& ops);
void register_vector_operations(Operations& ops);
void register_port_char_operations(Operations& ops);

}  // namespace caldrakit
