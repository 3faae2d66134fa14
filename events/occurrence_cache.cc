// The kept results of sub-expressions (see detail/occurrence_cache.h): the
// cache's scope, the free variables of a form and the key a result is kept
// under.
#include "events/detail/occurrence_cache.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "events/primitives.h"

namespace marlib {

// Lets the result of a sub-expression be found again by the form itself and the values its free
// variables have. An OccurrencesCacheScope puts a cache in active_cache; while it is there,
// free_variables stores its answers in that cache, and cache_key joins the form with the looked-up
// values into a string. Keys hold raw bits only, so keep_key_alive must hold the same values for
// as long as the entry is kept. The end of the scope puts back the cache that was active before.
std::size_t occurrences_cache_budget = default_occurrences_cache_budget;

namespace expression_detail {

EvaluationCache* active_cache = nullptr;

namespace {

// Variables stay in the order of their first appearance, without repeats. cache_key writes their
// values in this order.
void add_free_variable(std::vector<Value>& out, const Value& v) {
  if (!member_p(v, out)) out.push_back(v);
}

// The operands of a checked form whose free variables are its own: all of
// them but a quantifier's variables and the relations.
void free_variable_operands(const std::vector<Value>& es, std::vector<Value>& out) {
  const Symbols& s = sym();
  const Value& head = es[0];
  out.clear();
  // A form with a head not listed below keeps first at es.size(), so nothing is copied and the
  // caller reads its symbols directly.
  std::size_t first = es.size();
  if (head == s.not_ || head == s.or_ || head == s.begin)
    first = 1;
  else if (head == s.every || head == s.some)
    first = 2;
  else if (head == s.and_)
    first = relation_list_p(es[1]) ? 2 : 1;
  else if (head == s.diamond)
    first = es.size() - 1;
  for (std::size_t n = first; n < es.size(); ++n) out.push_back(es[n]);
}

}  // namespace

// The forms inside are worked out first, innermost first, each once; those
// the cache has no room for are kept here for the call.
const std::vector<Value>& free_variables(const Value& e) {
  static std::unordered_map<std::uintptr_t, std::vector<Value>> scratch;
  // Without room in a cache, the reference returned by an earlier call points in here, so this
  // call ends its validity.
  scratch.clear();
  auto known = [](const Value& f) -> const std::vector<Value>* {
    if (active_cache) {
      auto found = active_cache->free_variables.find(f.raw());
      if (found != active_cache->free_variables.end()) return &found->second;
    }
    auto found = scratch.find(f.raw());
    return found == scratch.end() ? nullptr : &found->second;
  };
  if (const std::vector<Value>* fv = known(e)) return *fv;
  const Symbols& s = sym();
  struct Pending {
    Value e;
    bool operands_done;
  };
  // An explicit stack replaces recursion. Each form is taken up twice: first to queue its
  // operands, then, once theirs are known, to join them.
  std::vector<Pending> pending{{e, false}};
  std::vector<Value> es, operands;
  while (!pending.empty()) {
    Pending task = pending.back();
    pending.pop_back();
    // A form that occurs in two places can be pending twice; the second time it is already known.
    if (known(task.e)) continue;
    es = elements(task.e);
    free_variable_operands(es, operands);
    if (!task.operands_done) {
      pending.push_back({task.e, true});
      for (std::size_t n = operands.size(); n-- > 0;) pending.push_back({operands[n], false});
      continue;
    }
    std::vector<Value> fv;
    const Value& head = es[0];
    // A quantifier binds its variables: over the variable x, a body with x and z free leaves only
    // z.
    if (head == s.every || head == s.some) {
      std::vector<Value> variables = elements(es[1]);
      for (const Value& v : *known(es[2]))
        if (!member_p(v, variables)) add_free_variable(fv, v);
    } else if (!operands.empty()) {
      for (const Value& operand : operands)
        for (const Value& v : *known(operand)) add_free_variable(fv, v);
    } else {
      // EQUAL?, the primitives and calls of definitions.
      for (std::size_t n = 1; n < es.size(); ++n)
        if (caldrakit::symbol_p(es[n])) add_free_variable(fv, es[n]);
    }
    if (active_cache && active_cache->reserve(entry_overhead + fv.size() * sizeof(Value) + sizeof(Value))) {
      // The map is keyed by raw bits, so the form must live as long as its entry.
      active_cache->keep_alive(task.e);
      active_cache->free_variables.emplace(task.e.raw(), std::move(fv));
    } else {
      scratch.emplace(task.e.raw(), std::move(fv));
    }
  }
  return *known(e);
}

// The form comes first, then one word per free variable: with two variables and 8-byte words the
// key has 24 bytes. The looked-up values are also left in values, ready for keep_key_alive.
std::string cache_key(const Value& e, const Env& env, std::vector<Value>& values) {
  const std::vector<Value>& fv = free_variables(e);
  values.clear();
  std::string key;
  key.reserve(sizeof(std::uintptr_t) * (1 + fv.size()));
  auto put = [&key](const Value& v) {
    std::uintptr_t bits = v.raw();
    key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
  };
  put(e);
  for (const Value& v : fv) {
    values.push_back(lookup(v, env));
    put(values.back());
  }
  return key;
}

void keep_key_alive(EvaluationCache& cache, const Value& e, const std::vector<Value>& values) {
  cache.keep_alive(e);
  for (const Value& v : values) cache.keep_alive(v);
}

}  // namespace expression_detail

using expression_detail::active_cache;
using expression_detail::EvaluationCache;

OccurrencesCacheScope::OccurrencesCacheScope() : OccurrencesCacheScope(event_tables, current_event_switches()) {}

OccurrencesCacheScope::OccurrencesCacheScope(const EventTables& tables, const EventSwitches& switches) {
  // A nested scope over the same tables and switches shares the active cache and owns nothing.
  // With shortcuts off no cache is made.
  if ((!active_cache || !active_cache->serves(tables, switches)) && switches.shortcuts) {
    auto* cache = new EvaluationCache;
    // The cache keeps the address of the tables, so they must outlive the scope.
    cache->tables = &tables;
    cache->switches = switches;
    owned_ = cache;
    outer_ = active_cache;
    active_cache = cache;
  }
}

// Only the scope that made a cache deletes it. Scopes must end in the reverse order of their
// making, or active_cache would return to the wrong one.
OccurrencesCacheScope::~OccurrencesCacheScope() {
  if (owned_) {
    delete static_cast<EvaluationCache*>(owned_);
    active_cache = static_cast<EvaluationCache*>(outer_);
  }
}

}  // namespace marlib
