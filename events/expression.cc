#include "events/expression.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "events/algebra.h"
#include "events/primitives.h"
#include "events/series.h"

namespace marlib {

using caldrakit::Flow;
using caldrakit::intern;
using caldrakit::kFalse;
using caldrakit::panic;

Value event_definition_set_name = kFalse;
std::size_t occurrences_cache_budget = std::size_t(32) << 20;
bool evaluation_shortcuts_p = true;

namespace {

struct Symbols {
  Value not_ = intern("NOT"), or_ = intern("OR"), and_ = intern("AND"), begin = intern("BEGIN"),
        diamond = intern("DIAMOND"), some = intern("SOME"), every = intern("EVERY"),
        equal_p = intern("EQUAL?"), plus = intern("PLUS"), supported_p = intern("SUPPORTED?"),
        supports_p = intern("SUPPORTS?"), contacts_p = intern("CONTACTS?"),
        attached_p = intern("ATTACHED?");
};
const Symbols& sym() {
  static const Symbols s;
  return s;
}

// The elements of a proper list, or false when it is not one.
bool proper_elements(const Value& v, std::vector<Value>& out) {
  out.clear();
  Value p = v;
  while (caldrakit::pair_p(p)) {
    out.push_back(caldrakit::car(p));
    p = caldrakit::cdr(p);
  }
  return caldrakit::null_p(p);
}

std::vector<Value> elements(const Value& v) { return caldrakit::list_to_vector(v); }

// Whether v is a relation list: a proper list of relation symbols.
bool relation_list_p(const Value& v, std::vector<AllenRelation>* relations = nullptr) {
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

const std::vector<AllenRelation>& default_diamond_relations() {
  using R = AllenRelation;
  static const std::vector<AllenRelation> rs = {R::equal, R::o, R::oi, R::s, R::si, R::f, R::fi, R::d, R::di};
  return rs;
}

[[noreturn]] void improper(const Value& e) { panic("Improper quilmar expression: ~s", e); }

bool member_p(const Value& x, const std::vector<Value>& xs) {
  for (const Value& y : xs)
    if (y == x) return true;
  return false;
}

// The first definition of the current set named `name`, or #F.
Value find_definition(const Value& name) {
  for (Value p = aggregate_event_types_(); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& definition = caldrakit::car(p);
    if (caldrakit::car(caldrakit::car(definition)) == name) return definition;
  }
  return kFalse;
}

const Value& lookup(const Value& variable, const Bindings& bindings) {
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
    if (it->first == variable) return it->second;
  // The check makes this unreachable.
  caldrakit::fuck_up();
}

IntervalSet concatenate(IntervalSet a, const IntervalSet& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

bool event_definition_set_name_p(const std::string& name) {
  return name == "movak2001" || name == "debugging" || name == "default";
}

const Value& aggregate_event_types_() {
  if (caldrakit::string_p(event_definition_set_name)) {
    const std::string& name = caldrakit::string_chars(event_definition_set_name);
    if (name == "movak2001") return movak_aggregate_event_types;
    if (name == "debugging") return debugging_aggregate_event_types;
    if (name == "default") return aggregate_event_types;
  }
  caldrakit::fuck_up();
}

// ---------------------------------------------------------------------------
// The check.

void check_arguments(const Value& e, std::size_t count, const std::vector<Value>& bound) {
  std::vector<Value> es = elements(e);
  if (es.size() - 1 != count) panic("Improper expression: ~s", e);
  for (std::size_t n = 1; n < es.size(); ++n)
    if (caldrakit::symbol_p(es[n]) && !member_p(es[n], bound)) panic("Unbound symbol: ~s", es[n]);
}

void check_syntax(const Value& e, const std::vector<Value>& bound) {
  const Symbols& s = sym();
  std::vector<Value> es;
  if (!proper_elements(e, es) || es.empty() || !caldrakit::symbol_p(es[0])) improper(e);
  const Value& head = es[0];
  if (head == s.not_) {
    if (es.size() != 2) improper(e);
    check_syntax(es[1], bound);
  } else if (head == s.or_) {
    for (std::size_t n = 1; n < es.size(); ++n) check_syntax(es[n], bound);
  } else if (head == s.every || head == s.some) {
    std::vector<Value> variables;
    if (es.size() != 3 || !proper_elements(es[1], variables)) improper(e);
    for (const Value& v : variables)
      if (!caldrakit::symbol_p(v)) improper(e);
    std::vector<Value> inner = variables;
    inner.insert(inner.end(), bound.begin(), bound.end());
    check_syntax(es[2], inner);
  } else if (head == s.and_) {
    bool relations = es.size() >= 2 && relation_list_p(es[1]);
    if (!((es.size() >= 3 && relations) || (es.size() >= 2 && !relations))) improper(e);
    for (std::size_t n = relations ? 2 : 1; n < es.size(); ++n) check_syntax(es[n], bound);
  } else if (head == s.begin) {
    if (es.size() < 2) improper(e);
    for (std::size_t n = 1; n < es.size(); ++n) check_syntax(es[n], bound);
  } else if (head == s.diamond) {
    if (!((es.size() == 3 && relation_list_p(es[1])) || es.size() == 2)) improper(e);
    check_syntax(es.back(), bound);
  } else if (head == s.plus) {
    panic("Not yet implemented");
  } else if (head == s.equal_p) {
    check_arguments(e, 2, bound);
  } else if (head == s.supported_p) {
    check_arguments(e, 1, bound);
  } else if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
    check_arguments(e, 2, bound);
  } else {
    Value definition = find_definition(head);
    if (!definition.truthy()) improper(e);
    std::vector<Value> parameters = elements(caldrakit::cdr(caldrakit::car(definition)));
    check_arguments(e, parameters.size(), bound);
    check_syntax(caldrakit::car(caldrakit::cdr(definition)), parameters);
  }
}

// ---------------------------------------------------------------------------
// Evaluation.  Every form's result is made irredundant on its way out, the
// results of the forms rewritten into others included.

std::vector<Value> evaluate_arguments(const Value& e, const Bindings& bindings) {
  std::vector<Value> out;
  for (Value p = caldrakit::cdr(e); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& a = caldrakit::car(p);
    out.push_back(caldrakit::symbol_p(a) ? lookup(a, bindings) : a);
  }
  return out;
}

namespace {

// Results of sub-expressions.  Evaluation reads globals only, so while they
// stay as they are a result can be shared: within one occurrences_of call
// always, across calls while an OccurrencesCacheScope lives.  A form's
// result depends on nothing but those globals and the values of its free
// variables, so it is kept under the form and those values alone: the body
// of (SOME (X) (SOME (X) (SUPPORTED? X))) is evaluated once for each object,
// whatever is bound around the outer SOME.  The walk that runs the stops of a
// full evaluation (validate, below) remembers the forms it has visited the
// same way.
//
// What the cache holds is counted against occurrences_cache_budget; once
// that is spent, results are computed again instead of kept, which gives the
// same answers.
struct EvaluationCache {
  std::unordered_map<std::string, IntervalSet> results;
  std::unordered_set<std::string> validated;
  std::unordered_map<std::uintptr_t, std::vector<Value>> free_variables;
  std::vector<Value> keep;  // what the keys point at stays alive
  std::size_t bytes = 0;

  // Takes `more` bytes of the budget when they fit.
  bool reserve(std::size_t more) {
    if (bytes + more > occurrences_cache_budget) return false;
    bytes += more;
    return true;
  }
  void keep_alive(const Value& v) {
    if (v.is_heap()) keep.push_back(v);
  }
};
EvaluationCache* active_cache = nullptr;

// What one kept entry costs beside its key and its data: the hash node, the
// string and vector headers, the allocator's own words.
constexpr std::size_t entry_overhead = 96;

void add_free_variable(std::vector<Value>& out, const Value& v) {
  if (!member_p(v, out)) out.push_back(v);
}

const std::vector<Value>& free_variables(const Value& e);

// The free variables of a checked form, in the order of first appearance:
// the symbols among the arguments of primitives, EQUAL? and calls, less the
// variables of the quantifiers around them.  (A definition's body sees only
// its parameters.)
std::vector<Value> compute_free_variables(const Value& e) {
  const Symbols& s = sym();
  std::vector<Value> es = elements(e);
  const Value& head = es[0];
  std::vector<Value> out;
  auto operands = [&](std::size_t first) {
    for (std::size_t n = first; n < es.size(); ++n)
      for (const Value& v : free_variables(es[n])) add_free_variable(out, v);
  };
  if (head == s.not_ || head == s.or_ || head == s.begin) {
    operands(1);
  } else if (head == s.every || head == s.some) {
    std::vector<Value> variables = elements(es[1]);
    for (const Value& v : free_variables(es[2]))
      if (!member_p(v, variables)) add_free_variable(out, v);
  } else if (head == s.and_) {
    operands(relation_list_p(es[1]) ? 2 : 1);
  } else if (head == s.diamond) {
    operands(es.size() - 1);
  } else {
    // EQUAL?, the primitives and calls of definitions.
    for (std::size_t n = 1; n < es.size(); ++n)
      if (caldrakit::symbol_p(es[n])) add_free_variable(out, es[n]);
  }
  return out;
}

// The list is the cache's own, or else valid until the next call.
const std::vector<Value>& free_variables(const Value& e) {
  static std::vector<Value> scratch;
  if (active_cache) {
    auto found = active_cache->free_variables.find(e.raw());
    if (found != active_cache->free_variables.end()) return found->second;
  }
  std::vector<Value> fv = compute_free_variables(e);
  if (active_cache && active_cache->reserve(entry_overhead + fv.size() * sizeof(Value) + sizeof(Value))) {
    active_cache->keep_alive(e);
    return active_cache->free_variables.emplace(e.raw(), std::move(fv)).first->second;
  }
  scratch = std::move(fv);
  return scratch;
}

// The form and the values of its free variables.  The values looked up are
// added to `values` so that the caller can keep them alive.
std::string cache_key(const Value& e, const Bindings& bindings, std::vector<Value>& values) {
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
    values.push_back(lookup(v, bindings));
    put(values.back());
  }
  return key;
}

// Keeps alive what a new key of the cache refers to.
void keep_key_alive(EvaluationCache& cache, const Value& e, const std::vector<Value>& values) {
  cache.keep_alive(e);
  for (const Value& v : values) cache.keep_alive(v);
}

IntervalSet primitive(const std::function<bool(int)>& predicate) {
  return maximal_spanning_intervals_that(predicate);
}

// (AND R P ...) from element `first` on, as one irredundant result: what
// occurrences_of_internal gives for the rewritten forms of AND and BEGIN.
IntervalSet conjunction(const std::vector<AllenRelation>& relations, const std::vector<Value>& es,
                        std::size_t first, const Bindings& bindings) {
  return make_irredundant(occurrences_of_and(relations, es, first, bindings));
}

// (DIAMOND R P): the diamonds of P's occurrences under each relation.
IntervalSet diamond(const std::vector<AllenRelation>& relations, const Value& p, const Bindings& bindings) {
  IntervalSet out;
  if (relations.empty()) return out;
  IntervalSet occurrences = occurrences_of_internal(p, bindings);
  for (AllenRelation r : relations) out = concatenate(std::move(out), diamond_allen(r, occurrences));
  return out;
}

// The binding list of a definition's body: its parameters alone (the check
// makes sure the body names nothing else).
Bindings parameter_bindings(const Value& definition, const std::vector<Value>& values) {
  std::vector<Value> parameters = elements(caldrakit::cdr(caldrakit::car(definition)));
  Bindings inner;
  for (std::size_t n = parameters.size(); n-- > 0;) inner.emplace_back(parameters[n], values[n]);
  return inner;
}

IntervalSet evaluate_form(const Value& e, const Bindings& bindings) {
  const Symbols& s = sym();
  std::vector<Value> es = elements(e);
  const Value& head = es[0];
  if (head == s.not_) return complement_of(occurrences_of_internal(es[1], bindings));
  if (head == s.or_) {
    IntervalSet out;
    for (std::size_t n = 1; n < es.size(); ++n) out = concatenate(std::move(out), occurrences_of_internal(es[n], bindings));
    return out;
  }
  if (head == s.every || head == s.some) {
    std::vector<Value> variables = elements(es[1]);
    return head == s.every ? occurrences_of_every(variables, 0, es[2], bindings)
                           : occurrences_of_some(variables, 0, es[2], bindings);
  }
  if (head == s.and_) {
    std::vector<AllenRelation> relations;
    if (relation_list_p(es[1], &relations)) return occurrences_of_and(relations, es, 2, bindings);
    // (AND P ...) is (AND (=) P ...).
    return conjunction({AllenRelation::equal}, es, 1, bindings);
  }
  if (head == s.begin) return conjunction({AllenRelation::m}, es, 1, bindings);  // (AND (M) P ...)
  if (head == s.diamond) {
    if (es.size() == 2) return make_irredundant(diamond(default_diamond_relations(), es[1], bindings));
    std::vector<AllenRelation> relations;
    relation_list_p(es[1], &relations);
    return diamond(relations, es[2], bindings);
  }
  if (head == s.equal_p) {
    std::vector<Value> a = evaluate_arguments(e, bindings);
    return caldrakit::num_eq(a[0], a[1]) ? all_intervals() : IntervalSet{};
  }
  if (head == s.supported_p) {
    std::vector<Value> a = evaluate_arguments(e, bindings);
    return primitive([&](int t) { return supported_p(a[0], t); });
  }
  if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
    std::vector<Value> a = evaluate_arguments(e, bindings);
    if (head == s.supports_p) return primitive([&](int t) { return supports_p_(a[0], a[1], t); });
    if (head == s.contacts_p) return primitive([&](int t) { return contacts_p_(a[0], a[1], t); });
    return primitive([&](int t) { return attached_p_(a[0], a[1], t); });
  }
  // A definition: its body with the parameters bound to the arguments.
  Value definition = find_definition(head);
  return occurrences_of_internal(caldrakit::car(caldrakit::cdr(definition)),
                                 parameter_bindings(definition, evaluate_arguments(e, bindings)));
}

// The evaluator below skips the operands of a conjunction once one of them
// has no occurrences.  So that an expression still stops exactly where a
// complete evaluation would, this walk first visits every form in the
// evaluation's order and runs what can stop: the arguments of EQUAL?, the
// objects of the quantifiers, and the primitives (whose results it keeps).
void validate(const Value& e, const Bindings& bindings) {
  // A form visited before under the same values has run its stops already,
  // and nothing it reads has changed since.
  if (active_cache) {
    std::vector<Value> values;
    std::string key = cache_key(e, bindings, values);
    if (active_cache->validated.count(key)) return;
    if (active_cache->reserve(entry_overhead + key.size() + values.size() * sizeof(Value))) {
      keep_key_alive(*active_cache, e, values);
      active_cache->validated.insert(std::move(key));
    }
  }
  const Symbols& s = sym();
  std::vector<Value> es = elements(e);
  const Value& head = es[0];
  auto conjunction_operands = [&](bool relations_nonempty, std::size_t first) {
    if (es.size() - first > 1 && !relations_nonempty) return;
    for (std::size_t n = first; n < es.size(); ++n) validate(es[n], bindings);
  };
  if (head == s.not_) {
    validate(es[1], bindings);
  } else if (head == s.or_) {
    for (std::size_t n = 1; n < es.size(); ++n) validate(es[n], bindings);
  } else if (head == s.every || head == s.some) {
    std::vector<Value> variables = elements(es[1]);
    std::function<void(std::size_t, const Bindings&)> each = [&](std::size_t first, const Bindings& b) {
      if (first == variables.size()) return validate(es[2], b);
      Bindings inner = b;
      inner.emplace_back(variables[first], Value());
      for (const Value& o : objects()) {
        inner.back().second = o;
        each(first + 1, inner);
      }
    };
    each(0, bindings);
  } else if (head == s.and_) {
    std::vector<AllenRelation> relations;
    if (relation_list_p(es[1], &relations))
      conjunction_operands(!relations.empty(), 2);
    else
      conjunction_operands(true, 1);
  } else if (head == s.begin) {
    conjunction_operands(true, 1);
  } else if (head == s.diamond) {
    std::vector<AllenRelation> relations;
    if (es.size() == 2 || (relation_list_p(es[1], &relations) && !relations.empty())) validate(es.back(), bindings);
  } else if (head == s.equal_p) {
    std::vector<Value> a = evaluate_arguments(e, bindings);
    caldrakit::num_eq(a[0], a[1]);
  } else if (head == s.supported_p || head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
    occurrences_of_internal(e, bindings);
  } else {
    Value definition = find_definition(head);
    validate(caldrakit::car(caldrakit::cdr(definition)),
             parameter_bindings(definition, evaluate_arguments(e, bindings)));
  }
}

}  // namespace

OccurrencesCacheScope::OccurrencesCacheScope() {
  if (!active_cache && evaluation_shortcuts_p) {
    owned_ = new EvaluationCache;
    active_cache = static_cast<EvaluationCache*>(owned_);
  }
}

OccurrencesCacheScope::~OccurrencesCacheScope() {
  if (owned_) {
    delete static_cast<EvaluationCache*>(owned_);
    active_cache = nullptr;
  }
}

IntervalSet occurrences_of_internal(const Value& e, const Bindings& bindings) {
  if (!active_cache) return make_irredundant(evaluate_form(e, bindings));
  std::vector<Value> values;
  std::string key = cache_key(e, bindings, values);
  auto found = active_cache->results.find(key);
  if (found != active_cache->results.end()) return found->second;
  IntervalSet result = make_irredundant(evaluate_form(e, bindings));
  if (active_cache->reserve(entry_overhead + key.size() + values.size() * sizeof(Value) +
                            result.size() * sizeof(ExtendedSpanningInterval))) {
    keep_key_alive(*active_cache, e, values);
    active_cache->results.emplace(std::move(key), result);
  }
  return result;
}

IntervalSet occurrences_of_and(const std::vector<AllenRelation>& relations, const std::vector<Value>& expressions,
                               std::size_t first, const Bindings& bindings) {
  if (expressions.size() - first == 1) return occurrences_of_internal(expressions[first], bindings);
  IntervalSet out;
  if (relations.empty()) return out;
  // A conjunct without occurrences leaves none to span.
  IntervalSet p = occurrences_of_internal(expressions[first], bindings);
  if (p.empty() && evaluation_shortcuts_p) return out;
  IntervalSet rest = occurrences_of_and(relations, expressions, first + 1, bindings);
  if (rest.empty()) return out;
  for (AllenRelation r : relations) out = concatenate(std::move(out), span_allen(p, r, rest));
  return make_irredundant(out);
}

IntervalSet occurrences_of_some(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                const Bindings& bindings) {
  if (first == variables.size()) return occurrences_of_internal(body, bindings);
  IntervalSet out;
  Bindings inner = bindings;
  inner.emplace_back(variables[first], Value());
  for (const Value& o : objects()) {
    inner.back().second = o;
    out = concatenate(std::move(out), occurrences_of_some(variables, first + 1, body, inner));
  }
  return make_irredundant(out);
}

IntervalSet occurrences_of_every(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                 const Bindings& bindings) {
  if (first == variables.size()) return occurrences_of_internal(body, bindings);
  std::vector<Value> os = objects();
  std::vector<IntervalSet> each;
  Bindings inner = bindings;
  inner.emplace_back(variables[first], Value());
  for (const Value& o : os) {
    inner.back().second = o;
    each.push_back(occurrences_of_every(variables, first + 1, body, inner));
    if (each.back().empty() && evaluation_shortcuts_p) return {};  // the intersection is empty
  }
  // From the last object back to the first.
  IntervalSet acc = all_intervals();
  for (std::size_t n = each.size(); n-- > 0;) acc = make_irredundant(intersection_of(each[n], acc));
  return acc;
}

IntervalSet occurrences_of(const Value& expression) {
  check_syntax(expression, {});
  OccurrencesCacheScope cache;
  if (evaluation_shortcuts_p) validate(expression, {});
  return occurrences_of_internal(expression, {});
}

// ---------------------------------------------------------------------------
// Objects and event instances.

std::vector<Value> objects() {
  if (polygon_movie.empty())
    caldrakit::runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", caldrakit::kFalse);
  std::vector<Value> out;
  const long n = static_cast<long>(polygon_movie.front().size());
  for (long k = 0; k < n; ++k) out.push_back(Value(k));
  return out;
}

namespace {

Flow choose_arguments(const Value& name, const std::vector<Value>& remaining, std::size_t count,
                      std::vector<Value>& chosen, bool distinct, caldrakit::Cont<const Value&> k) {
  if (chosen.size() == count) {
    std::vector<Value> instance = {name};
    instance.insert(instance.end(), chosen.begin(), chosen.end());
    return k(caldrakit::list_from(instance));
  }
  return caldrakit::a_member_of<Value>(remaining, [&](const Value& o) {
    chosen.push_back(o);
    Flow flow;
    if (distinct) {
      std::vector<Value> rest;
      for (const Value& r : remaining)
        if (!(r == o)) rest.push_back(r);
      flow = choose_arguments(name, rest, count, chosen, distinct, k);
    } else {
      flow = choose_arguments(name, remaining, count, chosen, distinct, k);
    }
    chosen.pop_back();
    return flow;
  });
}

}  // namespace

Flow an_event(const Value& head, caldrakit::Cont<const Value&> k) {
  std::vector<Value> h = elements(head);
  std::vector<Value> chosen;
  return choose_arguments(h[0], objects(), h.size() - 1, chosen, fast_p, k);
}

std::vector<Value> all_events(const Value& head) {
  return caldrakit::collect_all<Value>([&](caldrakit::Cont<const Value&> k) { return an_event(head, k); });
}

}  // namespace marlib
