// Record types: a record of type R with n fields is a vector of n + 1
// elements headed by R's type symbol, so that it is written and read like
// any other value.
//
// Declare a record type with a field list macro and one definition:
//
//   #define TRIE_NODE_FIELDS(F, R) F(R, table, "table") F(R, value, "value")
//   CALDRA_DEFINE_RECORD(trie_node, "trie-node", TRIE_NODE_FIELDS)
//
// which yields make_trie_node(table, value), trie_node_p(v), the getters
// trie_node_table(r), the setters set_trie_node_table(r, v) and the
// backtrackable setters local_set_trie_node_table(r, v).  A getter or setter
// applied to anything but a trie-node panics with its own name in capitals
// followed by " error" ("TRIE-NODE-TABLE error", "SET-TRIE-NODE-TABLE! error",
// "LOCAL-SET-TRIE-NODE-TABLE! error").
//
// The C++ name of a field is given beside its name in the record: a field
// named `p` is spelled `p_` in C++ (F(R, p_, "p")), since its getter would
// otherwise collide with the predicate R_p.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/value.h"

namespace caldrakit {

class RecordType {
 public:
  RecordType(std::string name, std::initializer_list<const char*> fields);
  const std::string& name() const { return name_; }
  const Value& symbol() const { return symbol_; }
  std::size_t field_count() const { return fields_.size(); }
  const std::string& field_name(std::size_t i) const { return fields_[i]; }

  bool is(const Value& v) const;
  Value make(std::vector<Value> fields) const;
  const Value& get(const Value& r, std::size_t field) const;
  void set(const Value& r, std::size_t field, Value v) const;
  void local_set(const Value& r, std::size_t field, Value v) const;

 private:
  std::string name_;
  std::vector<std::string> fields_;
  Value symbol_;
  std::vector<std::string> get_errors_, set_errors_, local_errors_;
};

// The text a getter, setter or backtrackable setter panics with.
std::string record_accessor_error(const std::string& record, const std::string& field, int kind);

}  // namespace caldrakit

#define CALDRA_RECORD_FIELD_NAME_(R, f, lf) lf,
#define CALDRA_RECORD_FIELD_ENUM_(R, f, lf) R##_field_##f,
#define CALDRA_RECORD_FIELD_FNS_(R, f, lf)                                         \
  inline const ::caldrakit::Value& R##_##f(const ::caldrakit::Value& r) {          \
    return R##_record_type().get(r, R##_field_##f);                                \
  }                                                                                \
  inline void set_##R##_##f(const ::caldrakit::Value& r, ::caldrakit::Value v) {   \
    R##_record_type().set(r, R##_field_##f, std::move(v));                         \
  }                                                                                \
  inline void local_set_##R##_##f(const ::caldrakit::Value& r, ::caldrakit::Value v) { \
    R##_record_type().local_set(r, R##_field_##f, std::move(v));                   \
  }

#define CALDRA_DEFINE_RECORD(R, lisp_name, FIELDS)                                      \
  inline const ::caldrakit::RecordType& R##_record_type() {                             \
    static const ::caldrakit::RecordType t(lisp_name, {FIELDS(CALDRA_RECORD_FIELD_NAME_, R)}); \
    return t;                                                                           \
  }                                                                                     \
  enum R##_fields : std::size_t { FIELDS(CALDRA_RECORD_FIELD_ENUM_, R) R##_field_count_ }; \
  template <class... A>                                                                 \
  ::caldrakit::Value make_##R(A&&... a) {                                               \
    static_assert(sizeof...(A) == R##_field_count_, "wrong number of fields for " lisp_name); \
    return R##_record_type().make({::caldrakit::Value(std::forward<A>(a))...});         \
  }                                                                                     \
  inline bool R##_p(const ::caldrakit::Value& v) { return R##_record_type().is(v); }    \
  FIELDS(CALDRA_RECORD_FIELD_FNS_, R)
