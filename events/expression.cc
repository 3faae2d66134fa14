#include "events/expression.h"

#include <cstdint>
#include <functional>
#include <memory>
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
// Walks without recursion.  Expressions come from files and from the peers
// of a compute server, nested as deep as their text allows: the check, the
// free variables, the walk of the stops and the evaluation below keep their
// pending work on the heap, one record per open form, never on the stack,
// so that nesting is bounded by memory alone.

namespace {

// A chain of entries, the newest first, shared by the chains made from it.
// A long chain is taken apart in a loop, not by one destructor calling the
// next.
template <class Entry>
struct Chain {
  struct Node {
    Entry entry;
    mutable std::shared_ptr<const Node> parent;
    ~Node() {
      std::shared_ptr<const Node> p = std::move(parent);
      while (p && p.use_count() == 1) p = std::move(p->parent);
    }
  };
  std::shared_ptr<const Node> head;

  Chain with(Entry e) const { return Chain{std::make_shared<const Node>(Node{std::move(e), head})}; }
  template <class F>
  const Entry* find(F&& matches) const {
    for (const Node* n = head.get(); n; n = n->parent.get())
      if (matches(n->entry)) return &n->entry;
    return nullptr;
  }
};

// The variables bound around a form while it is checked, each quantifier's
// list an entry.
using Bound = Chain<std::vector<Value>>;

bool bound_p(const Value& symbol, const Bound& bound) {
  return bound.find([&](const std::vector<Value>& vs) { return member_p(symbol, vs); }) != nullptr;
}

void check_arguments_in(const Value& e, std::size_t count, const Bound& bound) {
  std::vector<Value> es = elements(e);
  if (es.size() - 1 != count) panic("Improper expression: ~s", e);
  for (std::size_t n = 1; n < es.size(); ++n)
    if (caldrakit::symbol_p(es[n]) && !bound_p(es[n], bound)) panic("Unbound symbol: ~s", es[n]);
}

Bound bound_of(const std::vector<Value>& variables) {
  Bound b;
  if (!variables.empty()) b = b.with(variables);
  return b;
}

// Variable bindings, the newest first.
using Env = Chain<std::pair<Value, Value>>;

Env env_of(const Bindings& bindings) {
  Env env;
  for (const auto& b : bindings) env = env.with(b);
  return env;
}

const Value& lookup(const Value& variable, const Env& env) {
  if (const auto* b = env.find([&](const std::pair<Value, Value>& e) { return e.first == variable; })) return b->second;
  // The check makes this unreachable.
  caldrakit::fuck_up();
}

std::vector<Value> arguments_in(const Value& e, const Env& env) {
  std::vector<Value> out;
  for (Value p = caldrakit::cdr(e); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& a = caldrakit::car(p);
    out.push_back(caldrakit::symbol_p(a) ? lookup(a, env) : a);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The check: every form in the order of a depth-first walk, a form before
// what it holds, as a recursive walk would meet them.

void check_arguments(const Value& e, std::size_t count, const std::vector<Value>& bound) {
  check_arguments_in(e, count, bound_of(bound));
}

void check_syntax(const Value& expression, const std::vector<Value>& bound_variables) {
  const Symbols& s = sym();
  struct Pending {
    Value e;
    Bound bound;
  };
  std::vector<Pending> pending{{expression, bound_of(bound_variables)}};
  std::vector<Value> es;
  while (!pending.empty()) {
    Pending task = std::move(pending.back());
    pending.pop_back();
    const Value& e = task.e;
    const Bound& bound = task.bound;
    // Operands first..end - 1 next, in their order.
    auto then_check = [&](std::size_t first, std::size_t end, const Bound& b) {
      for (std::size_t n = end; n-- > first;) pending.push_back({es[n], b});
    };
    if (!proper_elements(e, es) || es.empty() || !caldrakit::symbol_p(es[0])) improper(e);
    const Value head = es[0];
    if (head == s.not_) {
      if (es.size() != 2) improper(e);
      then_check(1, 2, bound);
    } else if (head == s.or_) {
      then_check(1, es.size(), bound);
    } else if (head == s.every || head == s.some) {
      std::vector<Value> variables;
      if (es.size() != 3 || !proper_elements(es[1], variables)) improper(e);
      for (const Value& v : variables)
        if (!caldrakit::symbol_p(v)) improper(e);
      then_check(2, 3, bound.with(std::move(variables)));
    } else if (head == s.and_) {
      bool relations = es.size() >= 2 && relation_list_p(es[1]);
      if (!((es.size() >= 3 && relations) || (es.size() >= 2 && !relations))) improper(e);
      then_check(relations ? 2 : 1, es.size(), bound);
    } else if (head == s.begin) {
      if (es.size() < 2) improper(e);
      then_check(1, es.size(), bound);
    } else if (head == s.diamond) {
      if (!((es.size() == 3 && relation_list_p(es[1])) || es.size() == 2)) improper(e);
      then_check(es.size() - 1, es.size(), bound);
    } else if (head == s.plus) {
      panic("Not yet implemented");
    } else if (head == s.equal_p) {
      check_arguments_in(e, 2, bound);
    } else if (head == s.supported_p) {
      check_arguments_in(e, 1, bound);
    } else if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
      check_arguments_in(e, 2, bound);
    } else {
      Value definition = find_definition(head);
      if (!definition.truthy()) improper(e);
      std::vector<Value> parameters = elements(caldrakit::cdr(caldrakit::car(definition)));
      check_arguments_in(e, parameters.size(), bound);
      pending.push_back({caldrakit::car(caldrakit::cdr(definition)), bound_of(parameters)});
    }
  }
}

// ---------------------------------------------------------------------------
// Evaluation.  Every form's result is made irredundant on its way out, the
// results of the forms rewritten into others included.

std::vector<Value> evaluate_arguments(const Value& e, const Bindings& bindings) {
  return arguments_in(e, env_of(bindings));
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

// The operands of a checked form whose free variables are its own: all of
// them but a quantifier's variables and the relations.
void free_variable_operands(const std::vector<Value>& es, std::vector<Value>& out) {
  const Symbols& s = sym();
  const Value& head = es[0];
  out.clear();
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

// The free variables of a checked form, in the order of first appearance:
// the symbols among the arguments of primitives, EQUAL? and calls, less the
// variables of the quantifiers around them.  (A definition's body sees only
// its parameters.)  The list is the cache's own, or else valid until the
// next call.  The forms inside are worked out first, innermost first, each
// once; those the cache has no room for are kept here for the call.
const std::vector<Value>& free_variables(const Value& e) {
  static std::unordered_map<std::uintptr_t, std::vector<Value>> scratch;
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
  std::vector<Pending> pending{{e, false}};
  std::vector<Value> es, operands;
  while (!pending.empty()) {
    Pending task = pending.back();
    pending.pop_back();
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
      active_cache->keep_alive(task.e);
      active_cache->free_variables.emplace(task.e.raw(), std::move(fv));
    } else {
      scratch.emplace(task.e.raw(), std::move(fv));
    }
  }
  return *known(e);
}

// The form and the values of its free variables.  The values looked up are
// added to `values` so that the caller can keep them alive.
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

// Keeps alive what a new key of the cache refers to.
void keep_key_alive(EvaluationCache& cache, const Value& e, const std::vector<Value>& values) {
  cache.keep_alive(e);
  for (const Value& v : values) cache.keep_alive(v);
}

IntervalSet primitive(const std::function<bool(int)>& predicate) {
  return maximal_spanning_intervals_that(predicate);
}

// The binding list of a definition's body: its parameters alone (the check
// makes sure the body names nothing else).
Env parameter_env(const Value& definition, const std::vector<Value>& values) {
  std::vector<Value> parameters = elements(caldrakit::cdr(caldrakit::car(definition)));
  Env inner;
  for (std::size_t n = parameters.size(); n-- > 0;) inner = inner.with({parameters[n], values[n]});
  return inner;
}

// The walk.  Each record on the machine's stack is one open form of the
// evaluation (occurrences_of_internal of a form, occurrences_of_and from an
// operand on, a quantifier from one variable on) or of the walk of stops
// (validate); the record on top runs until it needs the result of a form
// inside, which it then pushes, and picks up again, once that record has
// finished, with the result in `result`.  The order of the work, and so of
// every stop, every primitive's evaluation and every use of the cache, is
// that of the recursive definitions whose steps the comments name.
class Machine {
 public:
  IntervalSet occurrences(const Value& e, const Env& env) {
    push_occurrences(e, env);
    return run();
  }
  IntervalSet conjunction(std::vector<AllenRelation> relations, std::vector<Value> es, std::size_t first,
                          const Env& env) {
    push_and(std::move(relations), std::make_shared<const std::vector<Value>>(std::move(es)), first, env);
    return run();
  }
  IntervalSet quantifier(bool every, std::vector<Value> variables, std::size_t first, const Value& body,
                         const Env& env) {
    push_quantifier(every, std::make_shared<const std::vector<Value>>(std::move(variables)), first, body, env);
    return run();
  }
  void validate(const Value& e, const Env& env) {
    push_validate(e, env);
    run();
  }

 private:
  enum class Kind : unsigned char { OCCURRENCES, AND, QUANTIFIER, VALIDATE, VALIDATE_TUPLES };
  // What an OCCURRENCES record does with the result of its form inside.
  enum class Then : unsigned char {
    START,
    KEEP,                 // the form's result is that result (a call, a quantifier, an AND)
    KEEP_IRREDUNDANT,     // made irredundant first (AND without relations, BEGIN)
    COMPLEMENT,           // NOT
    CONCATENATE,          // OR, one operand after the other
    DIAMOND,              // DIAMOND: the diamonds under each relation
    DIAMOND_IRREDUNDANT,  // DIAMOND without relations, made irredundant
  };
  using Values = std::shared_ptr<const std::vector<Value>>;
  // What only some records need, apart, so that a deep nest of the others
  // takes little memory a level.
  struct Extra {
    std::vector<AllenRelation> relations;
    std::vector<Value> objects;
    std::vector<std::size_t> tuple;  // VALIDATE_TUPLES: the object of each variable
    IntervalSet acc;
    std::vector<IntervalSet> parts;
  };
  struct Record {
    explicit Record(Kind k) : kind(k) {}
    Kind kind;
    Then then = Then::START;
    bool every = false;
    bool started = false;
    Value e;  // the form; a quantifier's body
    Env env;
    Values es;  // the form's elements; an AND's expressions; a quantifier's variables
    std::size_t first = 0, next = 0;
    std::unique_ptr<Extra> x;
    std::string key;  // the cache's key of an OCCURRENCES record, and the values in it
    std::vector<Value> key_values;

    Extra& extra() {
      if (!x) x = std::make_unique<Extra>();
      return *x;
    }
  };
  std::vector<Record> stack_;
  IntervalSet result_;

  void push_occurrences(const Value& e, const Env& env) {
    Record r(Kind::OCCURRENCES);
    r.e = e;
    r.env = env;
    stack_.push_back(std::move(r));
  }
  void push_and(std::vector<AllenRelation> relations, Values es, std::size_t first, const Env& env) {
    Record r(Kind::AND);
    r.extra().relations = std::move(relations);
    r.es = std::move(es);
    r.first = first;
    r.env = env;
    stack_.push_back(std::move(r));
  }
  void push_quantifier(bool every, Values variables, std::size_t first, const Value& body, const Env& env) {
    Record r(Kind::QUANTIFIER);
    r.every = every;
    r.es = std::move(variables);
    r.first = first;
    r.e = body;
    r.env = env;
    stack_.push_back(std::move(r));
  }
  void push_validate(const Value& e, const Env& env) {
    Record r(Kind::VALIDATE);
    r.e = e;
    r.env = env;
    stack_.push_back(std::move(r));
  }
  void finish(IntervalSet result) {
    result_ = std::move(result);
    stack_.pop_back();
  }

  IntervalSet run() {
    while (!stack_.empty()) {
      switch (stack_.back().kind) {
        case Kind::OCCURRENCES:
          step_occurrences();
          break;
        case Kind::AND:
          step_and();
          break;
        case Kind::QUANTIFIER:
          step_quantifier();
          break;
        case Kind::VALIDATE:
          step_validate();
          break;
        case Kind::VALIDATE_TUPLES:
          step_validate_tuples();
          break;
      }
    }
    return std::move(result_);
  }

  // occurrences_of_internal: the kept result of the form under the values
  // of its free variables, or the form's own result (evaluate_form) made
  // irredundant, and kept.
  void step_occurrences() {
    Record& r = stack_.back();
    if (r.then == Then::START) {
      if (active_cache) {
        r.key = cache_key(r.e, r.env, r.key_values);
        auto found = active_cache->results.find(r.key);
        if (found != active_cache->results.end()) return finish(found->second);
      }
      return start_form(r);
    }
    IntervalSet raw;
    switch (r.then) {
      case Then::START:
        break;
      case Then::KEEP:
        raw = std::move(result_);
        break;
      case Then::KEEP_IRREDUNDANT:
        raw = make_irredundant(result_);
        break;
      case Then::COMPLEMENT:
        raw = complement_of(result_);
        break;
      case Then::CONCATENATE:
        r.extra().acc = concatenate(std::move(r.extra().acc), result_);
        if (r.next < r.es->size()) {
          const Value operand = (*r.es)[r.next++];
          const Env env = r.env;
          return push_occurrences(operand, env);
        }
        raw = std::move(r.extra().acc);
        break;
      case Then::DIAMOND:
      case Then::DIAMOND_IRREDUNDANT: {
        IntervalSet out;
        for (AllenRelation a : r.extra().relations) out = concatenate(std::move(out), diamond_allen(a, result_));
        raw = r.then == Then::DIAMOND ? std::move(out) : make_irredundant(out);
        break;
      }
    }
    form_done(r, std::move(raw));
  }

  // The form's result before it is made irredundant: kept, and handed on.
  void form_done(Record& r, IntervalSet raw) {
    IntervalSet result = make_irredundant(raw);
    if (active_cache && active_cache->reserve(entry_overhead + r.key.size() + r.key_values.size() * sizeof(Value) +
                                              result.size() * sizeof(ExtendedSpanningInterval))) {
      keep_key_alive(*active_cache, r.e, r.key_values);
      active_cache->results.emplace(std::move(r.key), result);
    }
    finish(std::move(result));
  }

  // evaluate_form: the forms that are worked out here, and the first form
  // inside of those that need one.
  void start_form(Record& r) {
    const Symbols& s = sym();
    auto es = std::make_shared<const std::vector<Value>>(elements(r.e));
    const std::vector<Value>& v = *es;
    const Value head = v[0];
    const Env env = r.env;
    if (head == s.not_) {
      r.then = Then::COMPLEMENT;
      return push_occurrences(v[1], env);
    }
    if (head == s.or_) {
      if (v.size() == 1) return form_done(r, {});
      r.then = Then::CONCATENATE;
      r.es = es;
      r.next = 2;
      return push_occurrences(v[1], env);
    }
    if (head == s.every || head == s.some) {
      r.then = Then::KEEP;
      return push_quantifier(head == s.every, std::make_shared<const std::vector<Value>>(elements(v[1])), 0, v[2],
                             env);
    }
    if (head == s.and_) {
      std::vector<AllenRelation> relations;
      if (relation_list_p(v[1], &relations)) {
        r.then = Then::KEEP;
        return push_and(std::move(relations), es, 2, env);
      }
      // (AND P ...) is (AND (=) P ...).
      r.then = Then::KEEP_IRREDUNDANT;
      return push_and({AllenRelation::equal}, es, 1, env);
    }
    if (head == s.begin) {  // (AND (M) P ...)
      r.then = Then::KEEP_IRREDUNDANT;
      return push_and({AllenRelation::m}, es, 1, env);
    }
    if (head == s.diamond) {
      if (v.size() == 2) {
        r.extra().relations = default_diamond_relations();
        r.then = Then::DIAMOND_IRREDUNDANT;
      } else {
        relation_list_p(v[1], &r.extra().relations);
        r.then = Then::DIAMOND;
      }
      // No relation: no occurrences, and the operand is not evaluated.
      if (r.extra().relations.empty()) return form_done(r, {});
      return push_occurrences(v.back(), env);
    }
    if (head == s.equal_p) {
      std::vector<Value> a = arguments_in(r.e, env);
      return form_done(r, caldrakit::num_eq(a[0], a[1]) ? all_intervals() : IntervalSet{});
    }
    if (head == s.supported_p) {
      std::vector<Value> a = arguments_in(r.e, env);
      return form_done(r, primitive([&](int t) { return supported_p(a[0], t); }));
    }
    if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
      std::vector<Value> a = arguments_in(r.e, env);
      if (head == s.supports_p) return form_done(r, primitive([&](int t) { return supports_p_(a[0], a[1], t); }));
      if (head == s.contacts_p) return form_done(r, primitive([&](int t) { return contacts_p_(a[0], a[1], t); }));
      return form_done(r, primitive([&](int t) { return attached_p_(a[0], a[1], t); }));
    }
    // A definition: its body with the parameters bound to the arguments.
    Value definition = find_definition(head);
    r.then = Then::KEEP;
    const Env inner = parameter_env(definition, arguments_in(r.e, env));
    return push_occurrences(caldrakit::car(caldrakit::cdr(definition)), inner);
  }

  // occurrences_of_and from operand `first` on: the operands in order, up to
  // the first without occurrences (with the shortcuts), then the spans from
  // the last operand back: the span of operand k with what follows it is
  // that of the rest, which is the last operand alone at the end.
  void step_and() {
    Record& r = stack_.back();
    Extra& x = r.extra();
    const std::vector<Value>& es = *r.es;
    if (!r.started) {
      r.started = true;
      r.next = r.first;
      if (es.size() - r.first == 1) {
        r.then = Then::KEEP;  // the operand's own result
        const Value operand = es[r.first];
        const Env env = r.env;
        return push_occurrences(operand, env);
      }
      if (x.relations.empty()) return finish({});
      const Value operand = es[r.next++];
      const Env env = r.env;
      return push_occurrences(operand, env);
    }
    if (r.then == Then::KEEP) return finish(std::move(result_));
    x.parts.push_back(std::move(result_));
    // A conjunct without occurrences leaves none to span.
    if (r.next < es.size()) {
      if (x.parts.back().empty() && evaluation_shortcuts_p) return finish({});
      const Value operand = es[r.next++];
      const Env env = r.env;
      return push_occurrences(operand, env);
    }
    IntervalSet rest = std::move(x.parts.back());
    for (std::size_t k = x.parts.size() - 1; k-- > 0;) {
      if (rest.empty()) return finish({});
      IntervalSet out;
      for (AllenRelation a : x.relations) out = concatenate(std::move(out), span_allen(x.parts[k], a, rest));
      rest = make_irredundant(out);
    }
    finish(std::move(rest));
  }

  // occurrences_of_some and occurrences_of_every from variable `first` on:
  // the body's result once every variable is bound, otherwise the results
  // for each object bound to variable `first`, in order, joined (SOME) or
  // intersected from the last object back to the first (EVERY, which stops
  // at the first object without occurrences with the shortcuts).
  void step_quantifier() {
    Record& r = stack_.back();
    Extra& x = r.extra();
    const std::vector<Value>& variables = *r.es;
    if (!r.started) {
      r.started = true;
      if (r.first == variables.size()) {
        r.then = Then::KEEP;
        const Value body = r.e;
        const Env env = r.env;
        return push_occurrences(body, env);
      }
      x.objects = objects();
    } else if (r.then == Then::KEEP) {
      return finish(std::move(result_));
    } else if (r.every) {
      x.parts.push_back(std::move(result_));
      if (x.parts.back().empty() && evaluation_shortcuts_p) return finish({});  // the intersection is empty
    } else {
      x.acc = concatenate(std::move(x.acc), result_);
    }
    if (r.next < x.objects.size()) {
      const Env inner = r.env.with({variables[r.first], x.objects[r.next++]});
      r.then = Then::CONCATENATE;  // not KEEP: a result for one object
      const Values vs = r.es;
      const bool every = r.every;
      const std::size_t first = r.first + 1;
      const Value body = r.e;
      // With every variable bound the result is the body's own.
      if (first == vs->size()) return push_occurrences(body, inner);
      return push_quantifier(every, vs, first, body, inner);
    }
    if (!r.every) return finish(make_irredundant(x.acc));
    IntervalSet acc = all_intervals();
    for (std::size_t n = x.parts.size(); n-- > 0;) acc = make_irredundant(intersection_of(x.parts[n], acc));
    finish(std::move(acc));
  }

  // The evaluator skips the operands of a conjunction once one of them has
  // no occurrences.  So that an expression still stops exactly where a
  // complete evaluation would, this walk first visits every form in the
  // evaluation's order and runs what can stop: the arguments of EQUAL?, the
  // objects of the quantifiers, and the primitives (whose results it keeps).
  void step_validate() {
    Record& r = stack_.back();
    if (r.started) {
      // The operands next..end of the form, one after the other.
      if (r.next == r.es->size()) return stack_.pop_back();
      const Value operand = (*r.es)[r.next++];
      const Env env = r.env;
      return push_validate(operand, env);
    }
    r.started = true;
    // A form visited before under the same values has run its stops already,
    // and nothing it reads has changed since.
    if (active_cache) {
      std::vector<Value> values;
      std::string key = cache_key(r.e, r.env, values);
      if (active_cache->validated.count(key)) return stack_.pop_back();
      if (active_cache->reserve(entry_overhead + key.size() + values.size() * sizeof(Value))) {
        keep_key_alive(*active_cache, r.e, values);
        active_cache->validated.insert(std::move(key));
      }
    }
    const Symbols& s = sym();
    std::vector<Value> es = elements(r.e);
    const Value head = es[0];
    auto operands = [&](std::size_t first) {
      r.es = std::make_shared<const std::vector<Value>>(es.begin() + long(first), es.end());
      r.next = 0;
    };
    // (AND R P Q ...) with no relation evaluates no operand.
    auto conjunction_operands = [&](bool relations_nonempty, std::size_t first) {
      if (es.size() - first > 1 && !relations_nonempty) return stack_.pop_back();
      operands(first);
    };
    if (head == s.not_ || head == s.or_) {
      operands(1);
    } else if (head == s.every || head == s.some) {
      std::vector<Value> variables = elements(es[1]);
      const Value body = es[2];
      const Env env = r.env;
      stack_.pop_back();
      if (variables.empty()) return push_validate(body, env);
      std::vector<Value> os = objects();
      if (os.empty()) return;
      Record t(Kind::VALIDATE_TUPLES);
      t.e = body;
      t.env = env;
      t.es = std::make_shared<const std::vector<Value>>(std::move(variables));
      t.extra().objects = std::move(os);
      stack_.push_back(std::move(t));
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
      if (es.size() == 2 || (relation_list_p(es[1], &relations) && !relations.empty()))
        operands(es.size() - 1);
      else
        stack_.pop_back();
    } else if (head == s.equal_p) {
      std::vector<Value> a = arguments_in(r.e, r.env);
      caldrakit::num_eq(a[0], a[1]);
      stack_.pop_back();
    } else if (head == s.supported_p || head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
      // Evaluated (and kept) in place of the visit; nothing waits for it.
      const Value e = r.e;
      const Env env = r.env;
      stack_.pop_back();
      push_occurrences(e, env);
    } else {
      Value definition = find_definition(head);
      const Env inner = parameter_env(definition, arguments_in(r.e, r.env));
      stack_.pop_back();
      push_validate(caldrakit::car(caldrakit::cdr(definition)), inner);
    }
  }

  // A quantifier's body under every tuple of objects, in lexicographic order
  // (the first variable's object changing slowest).
  void step_validate_tuples() {
    Record& r = stack_.back();
    Extra& x = r.extra();
    const std::vector<Value>& variables = *r.es;
    if (!r.started) {
      r.started = true;
      x.tuple.assign(variables.size(), 0);
    } else {
      std::size_t k = x.tuple.size();
      while (k > 0 && ++x.tuple[k - 1] == x.objects.size()) x.tuple[--k] = 0;
      if (k == 0) return stack_.pop_back();
    }
    Env inner = r.env;
    for (std::size_t k = 0; k < variables.size(); ++k) inner = inner.with({variables[k], x.objects[x.tuple[k]]});
    const Value body = r.e;
    push_validate(body, inner);
  }
};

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

// The entries below evaluate part of an expression under bindings made
// outside (the console reaches them with forms of its own), so they check
// what they evaluate as occurrences_of checks its expression: the
// evaluation relies on well-formed forms and bound variables, and a
// malformed one is the same clear error instead of a read past its end.
namespace {

std::vector<Value> variables_of(const Bindings& bindings) {
  std::vector<Value> out;
  for (const auto& b : bindings) out.push_back(b.first);
  return out;
}

void check_quantifier(const std::vector<Value>& variables, const Value& body, const Bindings& bindings) {
  for (const Value& v : variables)
    if (!caldrakit::symbol_p(v)) improper(v);
  std::vector<Value> bound = variables_of(bindings);
  bound.insert(bound.end(), variables.begin(), variables.end());
  check_syntax(body, bound);
}

}  // namespace

IntervalSet occurrences_of_internal(const Value& e, const Bindings& bindings) {
  check_syntax(e, variables_of(bindings));
  return Machine().occurrences(e, env_of(bindings));
}

IntervalSet occurrences_of_and(const std::vector<AllenRelation>& relations, const std::vector<Value>& expressions,
                               std::size_t first, const Bindings& bindings) {
  const std::vector<Value> bound = variables_of(bindings);
  for (std::size_t k = first; k < expressions.size(); ++k) check_syntax(expressions[k], bound);
  return Machine().conjunction(relations, expressions, first, env_of(bindings));
}

IntervalSet occurrences_of_some(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                const Bindings& bindings) {
  check_quantifier(variables, body, bindings);
  return Machine().quantifier(false, variables, first, body, env_of(bindings));
}

IntervalSet occurrences_of_every(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                 const Bindings& bindings) {
  check_quantifier(variables, body, bindings);
  return Machine().quantifier(true, variables, first, body, env_of(bindings));
}

IntervalSet occurrences_of(const Value& expression) {
  check_syntax(expression, {});
  OccurrencesCacheScope cache;
  if (evaluation_shortcuts_p) Machine().validate(expression, {});
  return Machine().occurrences(expression, {});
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

namespace {
// The results so far are held in reverse, a new list per step, so that no
// alternative sees another's.
Flow map_from(ElementChoice f, const std::vector<Value>& elements, std::size_t i, const Value& reversed,
              caldrakit::Cont<const Value&> k) {
  if (i == elements.size()) {
    Value out = caldrakit::kNil;
    for (Value p = reversed; caldrakit::pair_p(p); p = caldrakit::cdr(p)) out = caldrakit::cons(caldrakit::car(p), out);
    return k(out);
  }
  return f(elements[i], [&](const Value& r) { return map_from(f, elements, i + 1, caldrakit::cons(r, reversed), k); });
}
}  // namespace

Flow my_map(ElementChoice f, const Value& list, caldrakit::Cont<const Value&> k) {
  return map_from(f, caldrakit::list_to_vector(list), 0, caldrakit::kNil, k);
}

std::vector<Value> all_events(const Value& head) {
  return caldrakit::collect_all<Value>([&](caldrakit::Cont<const Value&> k) { return an_event(head, k); });
}

}  // namespace marlib
