/*
 * Turns object indices into names and a recognised event into one line of text. The short
 * overloads pass on the current colours; format_event then names each index through colour_of, so
 * an index error there ends the formatting too.
 */
#include "models/event_text.h"

#include "core/error.h"
#include "core/printer.h"
#include "models/parameters.h"

namespace marlib {

using caldrakit::runtime_error;

Value colour_of(long k) { return colour_of(colours, k); }

// The colours parameter hides the outer variable of that name, so this overload depends on its
// arguments alone.
Value colour_of(const Value& colours, long k) {
  if (!colours.truthy()) {
    // k = 0 gives 65, A; k = 190 gives 255, the last code accepted; k below -65 fails as well.
    long code = 65 + k;
    if (code < 0 || code > 255)
      runtime_error("INTEGER->CHAR", "Argument not an unsigned 8-bit INTEGER: ~s", Value(code));
    return caldrakit::intern(std::string(1, char(code)));
  }
  if (!caldrakit::vector_p(colours))
    runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", colours);
  if (k < 0 || std::size_t(k) >= caldrakit::vector_length(colours))
    runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(k));
  return caldrakit::vector_ref(colours, k);
}

std::string format_event(const Value& event_instance,
                         const std::vector<std::string>& interval_texts) {
  return format_event(event_instance, interval_texts, colours);
}

std::string format_event(const Value& event_instance, const std::vector<std::string>& interval_texts,
                         const Value& colours) {
  std::string braced = "{";
  // No intervals leave "{}"; two give "{a, b}".
  for (std::size_t i = 0; i < interval_texts.size(); ++i) {
    if (i > 0) braced += ", ";
    braced += interval_texts[i];
  }
  braced += "}";
  // The head is kept as it stands; only the elements after it are indices to be named.
  std::vector<Value> names{caldrakit::car(event_instance)};
  for (Value rest = caldrakit::cdr(event_instance); caldrakit::pair_p(rest);
       rest = caldrakit::cdr(rest))
    names.push_back(colour_of(colours, long(caldrakit::integer_value(caldrakit::car(rest)))));
  return caldrakit::format_string("~s@~a", caldrakit::list_from(names), braced);
}

}  // namespace marlib
