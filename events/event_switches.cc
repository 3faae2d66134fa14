// The switches of the evaluation of event expressions (see expression.h):
// the globals' values taken once, and when two records give the same
// results.
#include <cmath>
#include <optional>

#include "events/allen.h"
#include "events/expression.h"
#include "events/series.h"

namespace marlib {

namespace {

bool same_width(const Value& a, const Value& b) {
  const std::optional<long> wa = delta_from_value(a), wb = delta_from_value(b);
  if (wa && wb) return *wa == *wb;
  return a == b;
}

bool same_tolerance(const Value& a, const Value& b) {
  if (caldrakit::number_p(a) && caldrakit::number_p(b)) {
    const Num na = caldrakit::num_from_value(a), nb = caldrakit::num_from_value(b);
    // Equal numbers of the same exactness; a negative zero apart from zero
    // (the bounds made with it print otherwise).
    return na.exact == nb.exact && na.v == nb.v && std::signbit(na.v) == std::signbit(nb.v);
  }
  return a == b;
}

bool same_set(const Value& a, const Value& b) {
  if (caldrakit::string_p(a) && caldrakit::string_p(b)) return caldrakit::string_chars(a) == caldrakit::string_chars(b);
  return a == b;
}

}  // namespace

bool EventSwitches::operator==(const EventSwitches& other) const {
  return same_width(delta, other.delta) && same_tolerance(fuzz, other.fuzz) &&
         same_set(definition_set_name, other.definition_set_name);
}

EventSwitches current_event_switches() {
  return {delta, fuzz, event_definition_set_name, evaluation_shortcuts_p, occurrences_cache_budget};
}

}  // namespace marlib
