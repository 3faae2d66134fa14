// The kept results of sub-expressions, shared by the evaluation machine.
// Not for use outside the event expressions.
//
// Evaluation reads its tables and its event switches only, so while they
// stay as they are a result can be shared: within one occurrences_of call
// always, across calls while an OccurrencesCacheScope of those tables and
// switches lives.  A form's result depends on nothing but those and the
// values of its free variables, so it is kept under
// the form and those values alone: the body of
// (SOME (X) (SOME (X) (SUPPORTED? X))) is evaluated once for each object,
// whatever is bound around the outer SOME.  The walk that runs the stops of
// a full evaluation (the machine's validate) remembers the forms it has
// visited the same way.
//
// What the cache holds is counted against its switches' cache_budget; once
// that is spent, results are computed again instead of kept, which gives
// the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "events/detail/expression_forms.h"
#include "events/interval.h"

namespace marlib::expression_detail {

struct EvaluationCache {
  const EventTables* tables = nullptr;  // whose results these are
  EventSwitches switches;               // and under which
  std::unordered_map<std::string, IntervalSet> results;
  std::unordered_set<std::string> validated;
  std::unordered_map<std::uintptr_t, std::vector<Value>> free_variables;
  std::vector<Value> keep;  // what the keys point at stays alive
  std::size_t bytes = 0;

  // Whether its results are those of evaluation over the tables under the
  // switches.
  bool serves(const EventTables& over, const EventSwitches& under) const {
    return tables == &over && switches == under;
  }
  // Takes `more` bytes of the budget (its switches' cache_budget) when they
  // fit.
  bool reserve(std::size_t more) {
    if (bytes + more > switches.cache_budget) return false;
    bytes += more;
    return true;
  }
  void keep_alive(const Value& v) {
    if (v.is_heap()) keep.push_back(v);
  }
};

// The cache of the OccurrencesCacheScope that lives, or null: the
// outermost one, or the innermost of other tables or switches than those
// around it.
extern EvaluationCache* active_cache;

// What one kept entry costs beside its key and its data: the hash node, the
// string and vector headers, the allocator's own words.
constexpr std::size_t entry_overhead = 96;

// The free variables of a checked form, in the order of first appearance:
// the symbols among the arguments of primitives, EQUAL? and calls, less the
// variables of the quantifiers around them.  (A definition's body sees only
// its parameters.)  The list is the cache's own, or else valid until the
// next call.
const std::vector<Value>& free_variables(const Value& e);

// The form and the values of its free variables.  The values looked up are
// added to `values` so that the caller can keep them alive.
std::string cache_key(const Value& e, const Env& env, std::vector<Value>& values);

// Keeps alive what a new key of the cache refers to.
void keep_key_alive(EvaluationCache& cache, const Value& e, const std::vector<Value>& values);

}  // namespace marlib::expression_detail
