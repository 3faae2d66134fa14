// The evaluation of event expressions over the movie under analysis: a
// machine that keeps one record per open form on a stack of its own, the
// walk that runs the stops of a full evaluation before the shortcuts skip
// forms, and the entries into both.  Every form's result is made
// irredundant on its way out, the results of the forms rewritten into
// others included.
#include "events/expression.h"

#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "events/algebra.h"
#include "events/detail/expression_forms.h"
#include "events/detail/occurrence_cache.h"
#include "events/primitives.h"
#include "events/series.h"

namespace marlib {

using namespace expression_detail;

bool evaluation_shortcuts_p = true;

namespace {

const std::vector<AllenRelation>& default_diamond_relations() {
  using R = AllenRelation;
  static const std::vector<AllenRelation> rs = {R::equal, R::o, R::oi, R::s, R::si, R::f, R::fi, R::d, R::di};
  return rs;
}

IntervalSet concatenate(IntervalSet a, const IntervalSet& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

std::vector<Value> evaluate_arguments(const Value& e, const Bindings& bindings) {
  // The bindings come from outside, so no check has seen them: a symbol
  // they do not bind is the caller's fault, told as the check tells it.
  const Env env = env_of(bindings);
  for (Value p = caldrakit::cdr(e); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value& a = caldrakit::car(p);
    if (caldrakit::symbol_p(a) && !env.find([&](const std::pair<Value, Value>& b) { return b.first == a; }))
      panic("Unbound symbol: ~s", a);
  }
  return arguments_in(e, env);
}

namespace {

IntervalSet primitive(const EventTables& tables, const EventSwitches& switches,
                      const std::function<bool(int)>& predicate) {
  return maximal_spanning_intervals_that(static_cast<int>(tables.movie.size()), switches.delta, predicate);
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
// finished, with the result in `result_`.  The order of the work, and so of
// every stop, every primitive's evaluation and every use of the cache, is
// that of a recursive evaluation that works out a form's operands one after
// the other, in their order, and then the form's result from theirs.
class Machine {
 public:
  Machine(const EventTables& tables, const EventSwitches& switches)
      : tables_(tables),
        switches_(switches),
        cache_(switches.shortcuts && active_cache && active_cache->serves(tables, switches) ? active_cache : nullptr) {}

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
  const EventTables& tables_;
  const EventSwitches switches_;
  // The kept results, when the cache that lives is that of these tables
  // and switches.
  EvaluationCache* cache_;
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

  // One form (occurrences_of_internal): the kept result of the form under
  // the values of its free variables, or the form's own result (start_form
  // and what its operands give) made irredundant, and kept.
  void step_occurrences() {
    Record& r = stack_.back();
    if (r.then == Then::START) {
      if (cache_) {
        r.key = cache_key(r.e, r.env, r.key_values);
        auto found = cache_->results.find(r.key);
        if (found != cache_->results.end()) return finish(found->second);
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
        for (AllenRelation a : r.extra().relations)
          out = concatenate(std::move(out), diamond_allen(a, result_, switches_.fuzz));
        raw = r.then == Then::DIAMOND ? std::move(out) : make_irredundant(out);
        break;
      }
    }
    form_done(r, std::move(raw));
  }

  // The form's result before it is made irredundant: kept, and handed on.
  void form_done(Record& r, IntervalSet raw) {
    IntervalSet result = make_irredundant(raw);
    if (cache_ && cache_->reserve(entry_overhead + r.key.size() + r.key_values.size() * sizeof(Value) +
                                              result.size() * sizeof(ExtendedSpanningInterval))) {
      keep_key_alive(*cache_, r.e, r.key_values);
      cache_->results.emplace(std::move(r.key), result);
    }
    finish(std::move(result));
  }

  // The form's own step: at once the result of a form that reads no form
  // inside (EQUAL?, the primitives, an empty OR, a DIAMOND with an empty
  // relation list); for any other, the first form inside, pushed, and what
  // is to be done with its result.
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
      return form_done(r, primitive(tables_, switches_, [&](int t) { return supported_p(tables_, a[0], t); }));
    }
    if (head == s.supports_p || head == s.contacts_p || head == s.attached_p) {
      std::vector<Value> a = arguments_in(r.e, env);
      if (head == s.supports_p)
        return form_done(r, primitive(tables_, switches_, [&](int t) { return supports_p_(tables_, a[0], a[1], t); }));
      if (head == s.contacts_p)
        return form_done(r, primitive(tables_, switches_, [&](int t) { return contacts_p_(tables_, a[0], a[1], t); }));
      return form_done(r, primitive(tables_, switches_, [&](int t) { return attached_p_(tables_, a[0], a[1], t); }));
    }
    // A definition: its body with the parameters bound to the arguments.
    Value definition = find_definition(head, switches_);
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
      if (x.parts.back().empty() && switches_.shortcuts) return finish({});
      const Value operand = es[r.next++];
      const Env env = r.env;
      return push_occurrences(operand, env);
    }
    IntervalSet rest = std::move(x.parts.back());
    for (std::size_t k = x.parts.size() - 1; k-- > 0;) {
      if (rest.empty()) return finish({});
      IntervalSet out;
      for (AllenRelation a : x.relations)
        out = concatenate(std::move(out), span_allen(x.parts[k], a, rest, switches_.fuzz));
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
      x.objects = objects(tables_);
    } else if (r.then == Then::KEEP) {
      return finish(std::move(result_));
    } else if (r.every) {
      x.parts.push_back(std::move(result_));
      if (x.parts.back().empty() && switches_.shortcuts) return finish({});  // the intersection is empty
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
    if (cache_) {
      std::vector<Value> values;
      std::string key = cache_key(r.e, r.env, values);
      if (cache_->validated.count(key)) return stack_.pop_back();
      if (cache_->reserve(entry_overhead + key.size() + values.size() * sizeof(Value))) {
        keep_key_alive(*cache_, r.e, values);
        cache_->validated.insert(std::move(key));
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
      std::vector<Value> os = objects(tables_);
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
      Value definition = find_definition(head, switches_);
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

void check_quantifier(const std::vector<Value>& variables, const Value& body, const Bindings& bindings,
                      const EventSwitches& switches) {
  for (const Value& v : variables)
    if (!caldrakit::symbol_p(v)) improper(v);
  std::vector<Value> bound = variables_of(bindings);
  bound.insert(bound.end(), variables.begin(), variables.end());
  check_syntax(body, bound, switches);
}

}  // namespace

// The console's entries take the globals' switches once, for the check and
// the evaluation alike.
IntervalSet occurrences_of_internal(const Value& e, const Bindings& bindings) {
  const EventSwitches switches = current_event_switches();
  check_syntax(e, variables_of(bindings), switches);
  return Machine(event_tables, switches).occurrences(e, env_of(bindings));
}

IntervalSet occurrences_of_and(const std::vector<AllenRelation>& relations, const std::vector<Value>& expressions,
                               std::size_t first, const Bindings& bindings) {
  const EventSwitches switches = current_event_switches();
  const std::vector<Value> bound = variables_of(bindings);
  for (std::size_t k = first; k < expressions.size(); ++k) check_syntax(expressions[k], bound, switches);
  return Machine(event_tables, switches).conjunction(relations, expressions, first, env_of(bindings));
}

IntervalSet occurrences_of_some(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                const Bindings& bindings) {
  const EventSwitches switches = current_event_switches();
  check_quantifier(variables, body, bindings, switches);
  return Machine(event_tables, switches).quantifier(false, variables, first, body, env_of(bindings));
}

IntervalSet occurrences_of_every(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                 const Bindings& bindings) {
  const EventSwitches switches = current_event_switches();
  check_quantifier(variables, body, bindings, switches);
  return Machine(event_tables, switches).quantifier(true, variables, first, body, env_of(bindings));
}

IntervalSet occurrences_of(const EventTables& tables, const EventSwitches& switches, const Value& expression) {
  check_syntax(expression, {}, switches);
  OccurrencesCacheScope cache(tables, switches);
  if (switches.shortcuts) Machine(tables, switches).validate(expression, {});
  return Machine(tables, switches).occurrences(expression, {});
}

IntervalSet occurrences_of(const Value& expression) {
  return occurrences_of(event_tables, current_event_switches(), expression);
}

}  // namespace marlib
