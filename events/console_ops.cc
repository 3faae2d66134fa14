/*
 * Makes the event code callable from the console. register_event_operations fills the given table
 * with operations that convert console values to typed arguments, call the C++ function and
 * convert the result back; the helpers above it do the conversions and report wrong shapes under
 * the operation's name. Interval sets travel as lists of records, and frame series are returned as
 * vectors. The globals are getter and setter pairs over C++ variables, so scripts and C++ code
 * share one state, and what an operation reads from it must be set beforehand.
 */
#include "events/console_ops.h"

#include <string>
#include <vector>

#include "core/error.h"
#include "core/record_ops.h"
#include "events/algebra.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "events/series.h"
#include "events/compute_services.h"

namespace marlib {

namespace {

using caldrakit::Arg;
using caldrakit::OperationName;
using caldrakit::Operations;
using caldrakit::runtime_error;
using V = const Value&;

Value set_value(const IntervalSet& s) { return interval_set_to_value(s); }
// op is the upper-case operation name, passed along so that the error names the operation the user
// called and not this helper.
IntervalSet set_of(V v, const char* op) {
  if (!caldrakit::list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
  return interval_set_from_value(v);
}
// For operations on a single record; unlike set_of it makes no check of its own and leaves the
// argument to the conversion.
ExtendedSpanningInterval record_of(V v) { return extended_spanning_interval_from_value(v); }

// A frame series: a vector (or list) of booleans.
FrameSeries series_of(V v, const char* op) {
  // Either container is first flattened to one vector of values, so the filters need not know
  // which was given. An empty one gives an empty series.
  std::vector<Value> e;
  if (caldrakit::vector_p(v)) e = caldrakit::vector_elements(v);
  else if (caldrakit::list_p(v)) e = caldrakit::list_to_vector(v);
  else runtime_error(op, "Argument is not a VECTOR: ~s", v);
  FrameSeries s;
  // Elements need not be booleans: whatever counts as true becomes 1 and the rest 0, so a series
  // that goes in and out again comes back as plain booleans.
  for (const Value& x : e) s.push_back(x.truthy() ? 1 : 0);
  return s;
}
Value series_value(const FrameSeries& s) {
  std::vector<Value> out;
  for (char x : s) out.push_back(Value::boolean(x != 0));
  return caldrakit::make_vector(std::move(out));
}

// An empty table reads as #F, and table_of turns a false value back into an empty table, so
// storing what was read keeps an empty table empty.
Value table_global(const RelationTable& t) { return t.empty() ? caldrakit::kFalse : relation_table_to_value(t); }
RelationTable table_of(const Value& v) { return v.truthy() ? relation_table_from_value(v) : RelationTable{}; }

std::vector<Value> list_of(V v, const char* op) {
  if (!caldrakit::list_p(v)) runtime_error(op, "Argument is not a LIST: ~s", v);
  return caldrakit::list_to_vector(v);
}

// Bindings as an association list of (variable . object).
Bindings bindings_of(V v, const char* op) {
  // The object is the whole cdr, so the pair must be dotted: (x . a) binds x to a, whereas (x a)
  // would bind it to the list (a). Order and repeated variables are kept as given.
  Bindings b;
  for (const Value& pair : list_of(v, op)) {
    if (!caldrakit::pair_p(pair)) runtime_error(op, "Argument is not a PAIR: ~s", pair);
    b.emplace_back(caldrakit::car(pair), caldrakit::cdr(pair));
  }
  return b;
}

}  // namespace

// The parameter types of a lambda state what its arguments are converted to before the body runs.
// A lambda that begins with OperationName receives the operation's own name there, which is not
// one of the console arguments; the listed parameter names cover the rest.
void register_event_operations(Operations& ops) {
  // ---- Extended spanning intervals.
  caldrakit::define_record_operations(ops, extended_spanning_interval_record_type());
  // The flags are matched by position: c, d, e and z stand for gamma?, delta?, epsilon? and zeta?,
  // in the order that extended_spanning_intervals takes them.
  ops.define("extended-spanning-intervals", {"i", "j", "k", "l", "alpha?", "beta?", "gamma?", "delta?", "epsilon?", "zeta?"},
             [](caldrakit::Num i, caldrakit::Num j, caldrakit::Num k, caldrakit::Num l, bool a, bool b, bool c, bool d,
                bool e, bool z) { return set_value(extended_spanning_intervals(i, j, k, l, a, b, c, d, e, z)); });
  ops.define("spanning-intervals", {"i", "j", "alpha?", "beta?", "gamma?", "delta?"},
             [](caldrakit::Num i, caldrakit::Num j, bool a, bool b, bool c, bool d) {
               return set_value(spanning_intervals(i, j, a, b, c, d));
             });
  ops.define("intervals", {"i", "j", "alpha?", "beta?"},
             [](caldrakit::Num i, caldrakit::Num j, bool a, bool b) { return set_value(intervals(i, j, a, b)); });
  ops.define("all-intervals", {}, [] { return set_value(all_intervals()); });
  ops.define("extended-spanning-interval->string", {"interval"},
             [](V u) { return extended_spanning_interval_to_string(record_of(u)); });

  // ---- The algebra.
  ops.define("intersection-of", {"set1", "set2"}, [](OperationName self, V a, V b) {
    return set_value(intersection_of(set_of(a, self.upper), set_of(b, self.upper)));
  });
  ops.define("complement-of", {"set"},
             [](OperationName self, V a) { return set_value(complement_of(set_of(a, self.upper))); });
  // This and resolution-of take two single records, while the operations around them take whole
  // sets.
  ops.define("subsumes?", {"u", "v"}, [](V u, V v) { return subsumes_p(record_of(u), record_of(v)); });
  ops.define("resolution-of", {"u", "v"}, [](V u, V v) { return set_value(resolution_of(record_of(u), record_of(v))); });
  ops.define("span", {"set1", "set2"}, [](OperationName self, V a, V b) {
    return set_value(span(set_of(a, self.upper), set_of(b, self.upper)));
  });
  ops.define("make-irredundant", {"set"},
             [](OperationName self, V a) { return set_value(make_irredundant(set_of(a, self.upper))); });
  ops.define("close-under-resolution-and-subsumption", {"resolve", "subsumes", "values"},
             [](OperationName self, caldrakit::ProcedureArg resolve, caldrakit::ProcedureArg subsumes, V values) {
               // The template runs on plain console values, with both steps supplied by the
               // script. The value added last comes first: (a b) with no resolvents and no
               // subsumption returns (b a). The loop ends when its queue is empty, so a resolve
               // that keeps yielding values nothing subsumes never returns.
               std::vector<Value> result = close_under_resolution_and_subsumption(
                   [&](const Value& x, const Value& y) {
                     // Resolvents must come back as a list, empty when there are none; anything
                     // else stops with an error under this operation's name.
                     return list_of(resolve({x, y}), self.upper);
                   },
                   [&](const Value& x, const Value& y) {
                     return subsumes({x, y}).truthy();
                   },
                   list_of(values, self.upper));
               return caldrakit::list_from(result);
             });
  ops.define("remove-subsumed-values", {"subsumes", "values"},
             [](OperationName self, caldrakit::ProcedureArg subsumes, V values) {
               // Of equal values the first survives, and the order is reversed: (1 2 1) under
               // numeric equality gives (2 1), because the second 1 is already subsumed when it is
               // reached.
               std::vector<Value> result = remove_subsumed_values(
                   [&](const Value& x, const Value& y) {
                     return subsumes({x, y}).truthy();
                   },
                   list_of(values, self.upper));
               return caldrakit::list_from(result);
             });

  // ---- Allen relations.
  ops.define_global("*fuzz*", [] { return fuzz; }, [](V v) { fuzz = v; });
  // The tolerance is whatever *fuzz* holds at the call. Its setter accepts any value, so one that
  // is not a number shows up here, as an error for relations other than =.
  ops.define("diamond-allen", {"relation", "set"},
             [](OperationName self, V r, V s) { return set_value(diamond_allen(r, set_of(s, self.upper))); });
  ops.define("invert-allen", {"relation"}, [](V r) { return invert_allen(r); });
  ops.define("span-allen", {"set1", "relation", "set2"}, [](OperationName self, V a, V r, V b) {
    // The symbol is converted here because span_allen takes the enumerator; an unknown symbol
    // stops through fuck_up.
    return set_value(span_allen(set_of(a, self.upper), allen_relation_from_symbol(r), set_of(b, self.upper)));
  });

  // ---- Frame series.
  ops.define_global("*delta*", [] { return delta; }, [](V v) { delta = v; });
  // The predicate is a console procedure called with a frame number; any true result counts, not
  // just #T.
  ops.define("maximal-spanning-intervals-that", {"predicate"}, [](caldrakit::ProcedureArg p) {
    return set_value(maximal_spanning_intervals_that([&p](int t) { return p({Value(t)}).truthy(); }));
  });
  // The pulse filters share one pattern: a vector or list goes in with a width, and a vector comes
  // out whichever was given.
  ops.define("averaging-pulse-filter", {"series", "width"}, [](OperationName self, V s, long w) {
    return series_value(averaging_pulse_filter(series_of(s, self.upper), w));
  });
  ops.define("recursive-averaging-pulse-filter", {"series", "width"}, [](OperationName self, V s, long w) {
    return series_value(recursive_averaging_pulse_filter(series_of(s, self.upper), w));
  });
  ops.define("upward-pulse-filter", {"series", "width"}, [](OperationName self, V s, long w) {
    return series_value(upward_pulse_filter(series_of(s, self.upper), w));
  });
  ops.define("downward-pulse-filter", {"series", "width"}, [](OperationName self, V s, long w) {
    return series_value(downward_pulse_filter(series_of(s, self.upper), w));
  });
  ops.define("pulse-filter", {"series", "width"},
             [](OperationName self, V s, long w) { return series_value(pulse_filter(series_of(s, self.upper), w)); });
  ops.define("maximal-spanning-intervals", {"series"},
             [](OperationName self, V s) { return set_value(maximal_spanning_intervals(series_of(s, self.upper))); });

  // ---- The movie under analysis and the force-dynamic tables.
  ops.define_global(
      "*polygon-movie*",
      [] { return polygon_movie.empty() ? caldrakit::kFalse : caldrakit::polygon_movie_to_value(polygon_movie); },
      [](V v) { polygon_movie = v.truthy() ? caldrakit::polygon_movie_from_value(v) : PolygonMovie{}; });
  // As with the movie above, no models at all reads as #F, and assigning a false value clears
  // them. The getter converts the whole structure on each read, so a script that needs it
  // repeatedly does better to keep the value.
  ops.define_global(
      "*kinematic-models*",
      [] { return kinematic_models.empty() ? caldrakit::kFalse : movie_models_to_value(kinematic_models); },
      [](V v) {
        kinematic_models = v.truthy() ? movie_models_from_value(v) : std::vector<std::vector<KinematicModel>>{};
      });
  // Assigning replaces the contact lists alone; relation tables already stored stay as they were.
  ops.define_global(
      "*contacts*", [] { return contacts_.empty() ? caldrakit::kFalse : frame_contacts_to_value(contacts_); },
      [](V v) { contacts_ = v.truthy() ? frame_contacts_from_value(v) : std::vector<ContactList>{}; });
  // Mind the similar names: supports_p, contacts_p and attached_p are stored tables, the same
  // names with a trailing underscore are the queries defined further down, and contacts_ is the
  // list of contacts by frame.
  ops.define_global("*supports?*", [] { return table_global(supports_p); }, [](V v) { supports_p = table_of(v); });
  ops.define_global("*contacts?*", [] { return table_global(contacts_p); }, [](V v) { contacts_p = table_of(v); });
  ops.define_global("*attached?*", [] { return table_global(attached_p); }, [](V v) { attached_p = table_of(v); });
  // The options are fetched at each call, not at registration. The result is converted directly,
  // so an empty table is not replaced by #F here as it is when the global is read.
  ops.define("precompute!", {}, [] { return relation_table_to_value(precompute(current_options())); });
  ops.define("precompute-contacts!", {}, [] { return frame_contacts_to_value(precompute_contacts(current_options())); });
  ops.define("precompute-supports?!", {},
             [] { return relation_table_to_value(precompute_supports_p(current_options())); });
  ops.define("precompute-contacts?!", {}, [] { return relation_table_to_value(precompute_contacts_p(current_options())); });
  ops.define("precompute-attached?!", {}, [] { return relation_table_to_value(precompute_attached_p()); });
  // Polygons and model come from the caller but the contacts come from the shared contacts_, so
  // *contacts* has to match the given frame before this is called.
  ops.define("compute-supports?", {"frame", "x", "y", "polygons", "model"}, [](int t, int x, int y, V p, V m) {
    return compute_supports_p(contacts_, t, x, y, caldrakit::polygon_frame_from_value(p),
                              kinematic_model_from_value(m), current_options());
  });
  ops.define("download-contacts!", {"contacts"}, [](V c) { return download_contacts(frame_contacts_from_value(c)); });
  ops.define("supported?", {"x", "t"}, [](V x, int t) { return supported_p(x, t); });
  ops.define("supports?", {"x", "y", "t"}, [](V x, V y, int t) { return supports_p_(x, y, t); });
  ops.define("contacts?", {"x", "y", "t"}, [](V x, V y, int t) { return contacts_p_(x, y, t); });
  ops.define("attached?", {"x", "y", "t"}, [](V x, V y, int t) { return attached_p_(x, y, t); });

  // ---- Event expressions.
  ops.define_global(
      "*event-definition-set-name*", [] { return event_definition_set_name; },
      [](V v) {
        // The string test comes first because string_chars needs a string. A refused name stops
        // before the assignment, leaving the earlier name in force.
        if (!caldrakit::string_p(v) || !event_definition_set_name_p(caldrakit::string_chars(v)))
          runtime_error("SET!", "Not an event definition set name: ~s", v);
        event_definition_set_name = v;
      });
  ops.define("occurrences-of", {"expression"}, [](V e) { return occurrences_of_value(e); });
  ops.define("check-syntax", {"expression", "bound"},
             [](OperationName self, V e, V b) { check_syntax(e, list_of(b, self.upper)); });
  ops.define("check-arguments", {"expression", "count", "bound"}, [](OperationName self, V e, std::int64_t n, V b) {
    // Must precede the cast: -1 converted to std::size_t would become a huge count.
    if (n < 0) runtime_error(self.upper, "Argument is not a non-negative INTEGER: ~s", Value(n));
    check_arguments(e, std::size_t(n), list_of(b, self.upper));
  });
  ops.define("occurrences-of-internal", {"expression", "bindings"}, [](OperationName self, V e, V b) {
    // The variables in the expression take their objects from the association list, for example
    // ((x . a) (y . b)); an empty list means no variable is bound.
    return set_value(occurrences_of_internal(e, bindings_of(b, self.upper)));
  });
  ops.define("evaluate-arguments", {"expression", "bindings"}, [](OperationName self, V e, V b) {
    return caldrakit::list_from(evaluate_arguments(e, bindings_of(b, self.upper)));
  });
  ops.define(
      "occurrences-of-and", {"relations", "expressions", "first", "bindings"},
      [](OperationName self, V r, V e, std::int64_t first, V b) {
        std::vector<AllenRelation> relations;
        // Converted one by one in list order; a symbol that names no relation stops before any
        // expression is evaluated.
        for (const Value& s : list_of(r, self.upper)) relations.push_back(allen_relation_from_symbol(s));
        std::vector<Value> expressions = list_of(e, self.upper);
        // first may equal the number of expressions: with three, 0 to 3 pass and 4 is refused. The
        // negative test has to come first, since the cast would hide the sign.
        if (first < 0 || std::size_t(first) > expressions.size())
          runtime_error(self.upper, "Index is not in bounds: ~s", Value(first));
        return set_value(occurrences_of_and(relations, expressions, std::size_t(first), bindings_of(b, self.upper)));
      });
  // Defines a quantifier operation around f, so both share their checks. The inner lambda copies
  // op and f because it is kept after this call returns; op is held as a pointer, so it must be a
  // string literal or live as long. It has to be the upper-case form of name, or errors would name
  // another operation.
  auto quantifier = [&ops](const char* name, const char* op, auto f) {
    ops.define(name, {"variables", "first", "body", "bindings"}, [op, f](V vs, std::int64_t first, V body, V b) {
      std::vector<Value> variables = list_of(vs, op);
      if (first < 0 || std::size_t(first) > variables.size()) runtime_error(op, "Index is not in bounds: ~s", Value(first));
      return set_value(f(variables, std::size_t(first), body, bindings_of(b, op)));
    });
  };
  quantifier("occurrences-of-some", "OCCURRENCES-OF-SOME",
             [](const std::vector<Value>& v, std::size_t f, V body, const Bindings& b) {
               return occurrences_of_some(v, f, body, b);
             });
  quantifier("occurrences-of-every", "OCCURRENCES-OF-EVERY",
             [](const std::vector<Value>& v, std::size_t f, V body, const Bindings& b) {
               return occurrences_of_every(v, f, body, b);
             });
  ops.define("objects", {}, [] { return caldrakit::list_from(objects()); });
  // Each event instance of a definition head, one per value; and the map
  // whose procedure may make choices.
  ops.define_nondeterministic("an-event", {"head"}, 1, 1,
                              [](OperationName self, std::span<const Value> a, caldrakit::Cont<const Value&> k) {
                                // pair_p rules out the empty list and list_p an improper one such
                                // as (a . b), so the head has a first element and a proper tail.
                                if (!caldrakit::pair_p(a[0]) || !caldrakit::list_p(a[0]))
                                  runtime_error(self.upper, "Argument is not a non-empty LIST: ~s", a[0]);
                                // Events are handed to the continuation k rather than gathered
                                // into a list, and the return value is passed on unchanged.
                                return an_event(a[0], fast_p, k);
                              });
  ops.define_nondeterministic("my-map", {"procedure", "list"}, 2, 2,
                              [](OperationName self, std::span<const Value> a, caldrakit::Cont<const Value&> k) {
                                // Obtained once, before the list is walked. The lambda below
                                // captures it by reference, so that lambda is valid only while
                                // this call is active.
                                const Value f = caldrakit::procedure_value(a[0], self.upper);
                                if (!caldrakit::list_p(a[1]))
                                  runtime_error(self.upper, "Argument is not a LIST: ~s", a[1]);
                                // Two continuations are in play: deliver receives the results of f
                                // for one element, while k receives the values of the map itself.
                                return my_map(
                                    [&](const Value& x, caldrakit::Cont<const Value&> deliver) {
                                      return caldrakit::call_nondeterministic(f, {x}, deliver);
                                    },
                                    a[1], k);
                              });
  ops.define("aggregate-event-types", {}, [] { return aggregate_event_types_(); });
  // An event instance with its intervals as a line of the events text.
  ops.define("format-event", {"event", "intervals"},
             [](OperationName self, V e, V s) { return format_event(e, set_of(s, self.upper)); });
}

}  // namespace marlib
