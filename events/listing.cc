/*
 * Turns event occurrences into lines of text. event_listing goes through the instances of the
 * aggregate event types, then a blank line, then the primitive events built from the objects, and
 * keeps only instances that occur somewhere. Occurrences come from occurrences_of, or for the
 * aggregate part from the caller's evaluator if one is given. Each line goes to the optional
 * callback as it is made and is also returned.
 */
#include "events/listing.h"

#include "events/expression.h"
#include "models/event_text.h"

namespace marlib {

namespace {

std::vector<std::string> interval_texts(const IntervalSet& intervals) {
  std::vector<std::string> texts;
  texts.reserve(intervals.size());
  for (const auto& u : intervals) texts.push_back(extended_spanning_interval_to_string(u));
  return texts;
}

}  // namespace

// The texts select the overload taking strings, so this does not call itself.
std::string format_event(const Value& event_instance, const IntervalSet& intervals) {
  return format_event(event_instance, interval_texts(intervals));
}

std::string format_event(const Value& event_instance, const IntervalSet& intervals, const Value& colours) {
  return format_event(event_instance, interval_texts(intervals), colours);
}

// Result n belongs to instances[n], and empty sets are kept so that the positions still match.
std::vector<IntervalSet> local_occurrences(const EventTables& tables, const std::vector<Value>& instances,
                                           const EventSwitches& events) {
  std::vector<IntervalSet> out;
  out.reserve(instances.size());
  for (const Value& instance : instances) out.push_back(occurrences_of(tables, events, instance));
  return out;
}

std::vector<std::string> event_listing(const EventTables& tables, const SearchSwitches& switches,
                                       const EventSwitches& events, const OccurrencesEvaluator& evaluator,
                                       const std::function<void(const std::string&)>& on_line) {
  OccurrencesCacheScope cache(tables, events);  // nothing changes while the listing runs
  std::vector<std::string> lines;
  auto emit = [&](std::string line) {
    // The callback has to run before the move, which gives the string away.
    if (on_line) on_line(line);
    lines.push_back(std::move(line));
  };
  auto emit_occurring = [&](const std::vector<Value>& instances, const std::vector<IntervalSet>& results) {
    // The evaluator must return one set per instance in the same order; a shorter result makes
    // at() throw.
    for (std::size_t n = 0; n < instances.size(); ++n)
      if (!results.at(n).empty()) emit(format_event(instances[n], results[n], tables.colours));
  };

  std::vector<Value> instances;
  for (Value p = aggregate_event_types_(events); caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    std::vector<Value> more = all_events(tables, caldrakit::car(caldrakit::car(p)), switches.fast);
    // With an evaluator the instances are only gathered here, so that it gets them all in one call
    // after the loop. Without one, lines come out as each instance is worked out.
    if (evaluator) {
      instances.insert(instances.end(), more.begin(), more.end());
    } else {
      for (const Value& instance : more) {
        IntervalSet result = occurrences_of(tables, events, instance);
        if (!result.empty()) emit(format_event(instance, result, tables.colours));
      }
    }
  }
  if (evaluator) emit_occurring(instances, evaluator(instances));
  emit("");

  using caldrakit::intern;
  using caldrakit::list;
  const std::vector<Value> os = objects(tables);
  std::vector<Value> primitives;
  for (const Value& x : os) primitives.push_back(list({intern("SUPPORTED?"), x}));
  for (const Value& x : os)
    for (const Value& y : os) primitives.push_back(list({intern("SUPPORTS?"), x, y}));
  // Starting b at a lists each unordered pair once, including an object with itself, while
  // SUPPORTS? takes both orders. Three objects give 3 + 9 + 6 + 6 = 24 primitives.
  for (std::size_t a = 0; a < os.size(); ++a)
    for (std::size_t b = a; b < os.size(); ++b) primitives.push_back(list({intern("CONTACTS?"), os[a], os[b]}));
  for (std::size_t a = 0; a < os.size(); ++a)
    for (std::size_t b = a; b < os.size(); ++b) primitives.push_back(list({intern("ATTACHED?"), os[a], os[b]}));
  for (const Value& instance : primitives) {
    IntervalSet result = occurrences_of(tables, events, instance);
    if (!result.empty()) emit(format_event(instance, result, tables.colours));
  }
  return lines;
}

}  // namespace marlib
