// Event expressions: their syntax check, their evaluation over the movie
// under analysis into irredundant sets of spanning intervals, the event
// instances of a definition, and the current definition set.
//
// Expressions are values in the form they travel in, with upper-case
// symbols: (NOT P), (OR P ...), (AND [R] P ...), (BEGIN P ...),
// (DIAMOND [R] P), (SOME (V ...) P), (EVERY (V ...) P), (EQUAL? A B),
// (SUPPORTED? A), (SUPPORTS? A B), (CONTACTS? A B), (ATTACHED? A B), and
// calls (NAME A ...) of the definitions of the current set.
//
// One concept to a file: expression_check.cc (the syntax check),
// expression_evaluation.cc (the evaluation and its entries),
// occurrence_cache.cc (the results kept across calls), event_instances.cc
// (the objects and the event instances) and definitions.cc (the built-in
// definition sets and the current one).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/search.h"
#include "core/value.h"
#include "events/allen.h"
#include "events/interval.h"

namespace marlib {

struct EventTables;  // events/primitives.h

// The name of the current definition set: "default", "debugging" or
// "movak2001"; #F until a program sets it.
extern Value event_definition_set_name;

// The budget of occurrences_cache_budget below unless changed: 32 MiB.
constexpr std::size_t default_occurrences_cache_budget = std::size_t(32) << 20;

// The switches the evaluation of event expressions reads: the values of
// the console's *delta*, *fuzz* and *event-definition-set-name*, taken once
// when an evaluation or a listing starts (current_event_switches) and
// handed down with its tables.  The globals are what the console, the
// command lines and the compute server's parameters read and write;
// nothing below them reads the globals, so one set while a listing runs
// changes nothing in it.  Each value is carried as the global held it and
// checked where it is used, with the global's own error: delta by every
// primitive (check_delta), fuzz by every relation other than = (see
// diamond_allen), the set name by every call of a definition and by the
// listing (aggregate_event_types_).
// With them travel the evaluation's own two settings, which change the
// work and never a result: evaluation_shortcuts_p and
// occurrences_cache_budget below.
struct EventSwitches {
  Value delta;                // the filter's half-width
  Value fuzz;                 // the tolerance of the Allen relations
  Value definition_set_name;  // "default", "debugging" or "movak2001"
  bool shortcuts = true;      // evaluation_shortcuts_p
  std::size_t cache_budget = default_occurrences_cache_budget;  // occurrences_cache_budget

  // Whether evaluation under the two gives the same results: the same
  // width, the same tolerance (its exactness too, which the bounds keep)
  // and the same set.
  bool operator==(const EventSwitches& other) const;
};

// The globals' values now.
EventSwitches current_event_switches();

// A binding list: (symbol, value) entries, the newest at the back.
using Bindings = std::vector<std::pair<Value, Value>>;

// The intervals over which the expression holds, irredundant, over the
// tables given under the switches given, or over those of the movie under
// analysis under the globals' switches now (current_event_switches).  The
// expression is checked first; a fault stops the program with its panic.
IntervalSet occurrences_of(const EventTables& tables, const EventSwitches& switches, const Value& expression);
IntervalSet occurrences_of(const Value& expression);

// The most memory, in bytes, that the kept results of one occurrences_of
// call, or of one OccurrencesCacheScope, may take; past it results are
// computed again instead of kept (32 MiB unless changed).  Read, with the
// next, when an evaluation starts (current_event_switches).
extern std::size_t occurrences_cache_budget;
// True (the default): results are shared as OccurrencesCacheScope says, a
// conjunction stops at its first conjunct without occurrences and an EVERY
// at its first object without (after a walk that keeps the stops of a full
// evaluation).  False: every form is evaluated afresh and in full, the plain
// evaluation that the shortcuts must not change.
extern bool evaluation_shortcuts_p;
// While one of these lives, the results of sub-expressions are kept and
// shared across occurrences_of calls (each call keeps its own otherwise).
// Only for stretches in which the movie, the models and the tables do not
// change, such as one event listing.  A scope keeps the results over the
// tables given (those of the movie under analysis unless told) under the
// event switches given (the globals' values when the scope starts unless
// told): evaluation over other tables or under other switches neither
// reads nor fills it.  Scopes of the same tables and switches nest, the
// outermost one owning the results; a scope of other tables or switches
// than the one around it keeps its own while it lives.
class OccurrencesCacheScope {
 public:
  OccurrencesCacheScope();
  OccurrencesCacheScope(const EventTables& tables, const EventSwitches& switches);
  ~OccurrencesCacheScope();
  OccurrencesCacheScope(const OccurrencesCacheScope&) = delete;
  OccurrencesCacheScope& operator=(const OccurrencesCacheScope&) = delete;

 private:
  void* owned_ = nullptr;
  void* outer_ = nullptr;  // the cache around a scope of other tables
};

// The check of an expression whose free variables are `bound`: a form that
// is not well made stops with "Improper quilmar expression: ~s", a
// primitive, EQUAL? or call with another number of arguments than it takes
// with "Improper expression: ~s", a variable bound nowhere with "Unbound
// symbol: ~s", PLUS with "Not yet implemented".  check_arguments is the
// test of one form's arguments alone.
void check_syntax(const Value& expression, const std::vector<Value>& bound);
// The same with the calls looked up in the definition set of the switches
// (the form above: of the global).
void check_syntax(const Value& expression, const std::vector<Value>& bound, const EventSwitches& switches);
void check_arguments(const Value& expression, std::size_t count, const std::vector<Value>& bound);

// Parts of the evaluation under bindings made outside, which the console
// reaches with forms of its own: one form; the arguments of a primitive,
// EQUAL? or call; the conjunction of expressions from index `first` on; a
// quantifier from variable `first` on.  Those that evaluate check what they
// evaluate first; evaluate_arguments looks the symbols up as they stand.
IntervalSet occurrences_of_internal(const Value& expression, const Bindings& bindings);
std::vector<Value> evaluate_arguments(const Value& expression, const Bindings& bindings);
IntervalSet occurrences_of_and(const std::vector<AllenRelation>& relations, const std::vector<Value>& expressions,
                               std::size_t first, const Bindings& bindings);
IntervalSet occurrences_of_some(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                const Bindings& bindings);
IntervalSet occurrences_of_every(const std::vector<Value>& variables, std::size_t first, const Value& body,
                                 const Bindings& bindings);

// The object indices 0 .. n-1 of the movie (n the polygons of frame 0), of
// the tables given or of the movie under analysis.
std::vector<Value> objects(const EventTables& tables);
std::vector<Value> objects();

// Each event instance of a definition head (NAME p1 ... pn): every tuple of
// objects in lexicographic order, pairwise distinct when `distinct` (the
// search's fast switch).
caldrakit::Flow an_event(const Value& head, bool distinct, caldrakit::Cont<const Value&> k);
caldrakit::Flow an_event(const EventTables& tables, const Value& head, bool distinct,
                         caldrakit::Cont<const Value&> k);
// All of them, in that order.
std::vector<Value> all_events(const Value& head, bool distinct);
std::vector<Value> all_events(const EventTables& tables, const Value& head, bool distinct);

// The list of f's results for the elements of a list, f applied strictly
// from the first element to the last.  f may make choices: each value it
// delivers for one element is followed by the applications to the rest, so
// one call delivers a list per combination, the last element's choice
// varying fastest.  An empty list gives the empty list once.
using ElementChoice = caldrakit::FunctionRef<caldrakit::Flow(const Value&, caldrakit::Cont<const Value&>)>;
caldrakit::Flow my_map(ElementChoice f, const Value& list, caldrakit::Cont<const Value&> k);

// The current definition set: a list of (head body) definitions.  (The set
// globals below hold the plain name; this operation, which picks one of
// them by event_definition_set_name, carries a trailing underscore.)  A
// name that is none of the three stops through fuck_up.
const Value& aggregate_event_types_();
// The set the switches name, the same way.
const Value& aggregate_event_types_(const EventSwitches& switches);

// The built-in sets, built once when the library starts.
extern const Value aggregate_event_types;            // "default"
extern const Value debugging_aggregate_event_types;  // "debugging"
extern const Value movak_aggregate_event_types;      // "movak2001"

// Whether the name is one of the three set names (exact comparison); the
// programs test their option with it.
bool event_definition_set_name_p(const std::string& name);

}  // namespace marlib
