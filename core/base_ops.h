// What the registrations of the core library's operations share (each
// topic in a file of its own: arithmetic, numbers, predicates, lists,
// vectors, characters and strings, ports, sequences, sorting, random
// numbers, pathnames, the system, backtracking, tries): argument types and
// checks at the entry with the run-time's messages, the calls of a
// procedure argument, and the definition of an operation whose body names
// the operation in its own messages.
#pragma once

#include <span>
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

// The checks of an argument inside an operation's body, for the arguments
// taken as values.
inline void check_numbers(std::string_view op, std::span<const Value> args) {
  for (const Value& a : args)
    if (!number_p(a)) runtime_error(op, "Argument is not a NUMBER: ~s", a);
}
inline void check_list(std::string_view op, const Value& l) {
  if (!list_p(l)) runtime_error(op, "Argument is not a LIST: ~s", l);
}
inline void check_vector(std::string_view op, const Value& v) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
}

// Calls of a procedure argument with one or two values, as the library's
// function references take them.
struct P1 {
  ProcedureArg p;
  Value operator()(const Value& a) const { return p({a}); }
};
struct P2 {
  ProcedureArg p;
  Value operator()(const Value& a, const Value& b) const { return p({a, b}); }
};

// The registrations by topic, in the files their names give
// (core/arithmetic_ops.cc, ...); register_core_operations
// (core/console_ops.h) calls them all.
void register_arithmetic_operations(Operations& ops);
void register_number_operations(Operations& ops);
void register_predicate_operations(Operations& ops);
void register_list_operations(Operations& ops);
void register_vector_operations(Operations& ops);
void register_char_string_operations(Operations& ops);
void register_port_operations(Operations& ops);
void register_pathname_operations(Operations& ops);
void register_sequence_operations(Operations& ops);
void register_sort_operations(Operations& ops);
void register_random_operations(Operations& ops);
void register_system_operations(Operations& ops);
void register_backtracking_operations(Operations& ops);
void register_trie_operations(Operations& ops);
void register_set_operations(Operations& ops);             // core/sets_console_ops.cc
void register_file_system_operations(Operations& ops);     // core/file_system_console_ops.cc
void register_search_operations(Operations& ops);          // core/search_console_ops.cc

}  // namespace caldrakit
