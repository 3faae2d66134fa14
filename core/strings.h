// Small string operations: prefix and suffix tests, reversal, and the
// fields of a line (maximal runs of characters other than white space:
// the space and the codes 9 to 13).  Comparisons are exact, character by
// character.
//
// Each operation works on std::string_view; the overloads over values take
// string values and answer with values (strings, lists of strings).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace caldrakit {

bool prefix_p(std::string_view p, std::string_view s);
bool suffix_p(std::string_view p, std::string_view s);
std::string string_reverse(std::string_view s);
// p equals d, or begins with d followed by "/".
bool directory_prefix_p(std::string_view d, std::string_view p);

// The pieces one after another in a new string.  For strings built from
// literals and strings made on the way: "x" + f() inserts "x" in front of
// f()'s string, which GCC 12 takes for an overlapping copy (-Wrestrict).
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string s;
  s.reserve((std::string_view(pieces).size() + ... + 0));
  (s.append(std::string_view(pieces)), ...);
  return s;
}

bool whitespace_p(char c);
std::int64_t number_of_fields(std::string_view s);
// Field number n (from 0); n negative or not below the number of fields is
// the run-time error of a walk that runs off the end of the string.
std::string field_ref(std::string_view s, std::int64_t n);
std::vector<std::string> fields(std::string_view s);

// Over string values (exactly Value, so that a literal picks the overloads
// above).
template <std::same_as<Value> V>
bool prefix_p(const V& p, const V& s) {
  return prefix_p(std::string_view(string_chars(p)), std::string_view(string_chars(s)));
}
template <std::same_as<Value> V>
bool suffix_p(const V& p, const V& s) {
  return suffix_p(std::string_view(string_chars(p)), std::string_view(string_chars(s)));
}
template <std::same_as<Value> V>
Value string_reverse(const V& s) {
  return make_string(string_reverse(std::string_view(string_chars(s))));
}
template <std::same_as<Value> V>
bool directory_prefix_p(const V& d, const V& p) {
  return directory_prefix_p(std::string_view(string_chars(d)), std::string_view(string_chars(p)));
}
template <std::same_as<Value> V>
std::int64_t number_of_fields(const V& s) {
  return number_of_fields(std::string_view(string_chars(s)));
}
template <std::same_as<Value> V>
Value field_ref(const V& s, std::int64_t n) {
  return make_string(field_ref(std::string_view(string_chars(s)), n));
}
template <std::same_as<Value> V>
Value fields(const V& s) {
  std::vector<Value> out;
  for (auto& f : fields(std::string_view(string_chars(s)))) out.push_back(make_string(std::move(f)));
  return list_from(out);
}

}  // namespace caldrakit
