// The event listing: the lines that the batch program writes as its events
// text and that the interactive Events command shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/value.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "stability/options.h"

namespace marlib {

// "(NAME colour ...)@{interval, ...}" for an event instance and its
// occurrences, the objects named by *colours* or by the colours given.
std::string format_event(const Value& event_instance, const IntervalSet& intervals);
std::string format_event(const Value& event_instance, const IntervalSet& intervals, const Value& colours);

// Gives the occurrences of each event instance, in the order of the
// instances; it is called once with every compound instance of the set.
// The compute-server path sends one request per instance and collects the
// replies afterwards.  Without one, each instance is evaluated here in turn
// and its line made at once.
using OccurrencesEvaluator = std::function<std::vector<IntervalSet>(const std::vector<Value>& instances)>;
// The evaluator that finds them here, over the tables given, under the
// event switches given.
std::vector<IntervalSet> local_occurrences(const EventTables& tables, const std::vector<Value>& instances,
                                           const EventSwitches& events);

// The listing over the tables given (a movie, its models and the tables
// `precompute` makes of them): for each definition of the event switches'
// set in its order, each instance an_event yields, the line of every
// instance that occurs; one empty line; then the primitive relations that
// hold somewhere, always evaluated here, each line's objects named by the
// tables' colours: (SUPPORTED? x) for every x,
// (SUPPORTS? x y) for every ordered pair, (CONTACTS? x y) and then
// (ATTACHED? x y) for x <= y.  `on_line`, when given, receives each line as
// soon as it is made.  The instances are those of the switches' fast
// (pairwise distinct objects); everything evaluated here is evaluated
// under `events`, whatever the globals hold meanwhile.
std::vector<std::string> event_listing(const EventTables& tables, const SearchSwitches& switches,
                                       const EventSwitches& events, const OccurrencesEvaluator& evaluator = {},
                                       const std::function<void(const std::string&)>& on_line = {});

}  // namespace marlib
