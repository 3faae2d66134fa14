// The event expressions' internal declarations, shared by their files: the
// head symbols of the forms, taking a form apart, the definition a call
// names, and the bindings under which a form is read.  Not for use outside
// the event expressions.
//
// The expressions live one concept to a file: expression_check.cc (the
// syntax check), occurrence_cache.cc (the kept results of sub-expressions
// and the free variables they are kept under, see occurrence_cache.h),
// expression_evaluation.cc (the evaluation machine and the entries into
// it), event_instances.cc (the objects and the event instances of a
// definition) and definitions.cc (the built-in definition sets and the
// current one).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/error.h"
#include "events/allen.h"
#include "events/detail/chain.h"
#include "events/expression.h"

namespace marlib::expression_detail {

struct Symbols {
  Value not_ = caldrakit::intern("NOT"), or_ = caldrakit::intern("OR"), and_ = caldrakit::intern("AND"),
        begin = caldrakit::intern("BEGIN"), diamond = caldrakit::intern("DIAMOND"), some = caldrakit::intern("SOME"),
        every = caldrakit::intern("EVERY"), equal_p = caldrakit::intern("EQUAL?"), plus = caldrakit::intern("PLUS"),
        supported_p = caldrakit::intern("SUPPORTED?"), supports_p = caldrakit::intern("SUPPORTS?"),
        contacts_p = caldrakit::intern("CONTACTS?"), attached_p = caldrakit::intern("ATTACHED?");
};
inline const Symbols& sym() {
  static const Symbols s;
  return s;
}

// The elements of a proper list, or false when it is not one.
inline bool proper_elements(const Value& v, std::vector<Value>& out) {
  out.clear();
  Value p = v;
  while (caldrakit::pair_p(p)) {
    out.push_back(caldrakit::car(p));
    p = caldrakit::cdr(p);
  }
  return caldrakit::null_p(p);
}

inline std::vector<Value> elements(const Value& v) { return caldrakit::list_to_vector(v); }

// Whether v is a relation list: a proper list of relation symbols.
inline bool relation_list_p(const Value& v, std::vector<AllenRelation>* relations = nullptr) {
  std::vector<Value> es;
  if (!proper_elements(v, es)) return false;
  if (relations) relations->clear();
  for (const Value& e : es) {
    AllenRelation r;
    if (!allen_relation_symbol_p(e, &r)) return false;
    if (relations) relations->push_back(r);
  }
  return true;
}

[[noreturn]] inline void improper(const Value& e) { caldrakit::panic("Improper quilmar expression: ~s", e); }

inline bool member_p(const Value& x, const std::vector<Value>& xs) {
  for (const Value& y : xs)
    if (y == x) return true;
  return false;
}

// The first definition named `name` of the set the switches name, or #F.
inline Value find_definition(const Value& name, const EventSwitches& switches) {
  for (Value p = aggregate_event_types_(switches); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& definition = caldrakit::car(p);
    if (caldrakit::car(caldrakit::car(definition)) == name) return definition;
  }
  return caldrakit::kFalse;
}

// Variable bindings, the newest first.
using Env = Chain<std::pair<Value, Value>>;

inline Env env_of(const Bindings& bindings) {
  Env env;
  for (const auto& b : bindings) env = env.with(b);
  return env;
}

inline const Value& lookup(const Value& variable, const Env& env) {
  if (const auto* b = env.find([&](const std::pair<Value, Value>& e) { return e.first == variable; })) return b->second;
  // The check makes this unreachable.
  caldrakit::fuck_up();
}

// The arguments of a primitive, EQUAL? or a call: a symbol's value under
// the bindings, any other argument itself.
inline std::vector<Value> arguments_in(const Value& e, const Env& env) {
  std::vector<Value> out;
  for (Value p = caldrakit::cdr(e); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& a = caldrakit::car(p);
    out.push_back(caldrakit::symbol_p(a) ? lookup(a, env) : a);
  }
  return out;
}

}  // namespace marlib::expression_detail
