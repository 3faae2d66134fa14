// The names of objects and the text of a recognised event.
//
// An event line is the instance with its objects named, an at sign and the
// intervals in braces: (PICK-UP RED GREEN BLUE)@{<interval>, <interval>}.
// The interval texts are made by the event code (the text form of extended
// spanning intervals), which lies above this library; it adds the overload
// over typed intervals.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// The value that names object k: element k of *colours* when that is set,
// else the symbol of the one character with code 65 + k (A, B, C, ...).
// An index outside *colours* is the run-time error "Index is not in bounds:
// ~s"; a *colours* that is not a vector, "Argument is not a VECTOR: ~s";
// without *colours* a code above 255, "Argument not an unsigned 8-bit
// INTEGER: ~s".
Value colour_of(long k);
// The same over the colours given (#F for none) instead of *colours*.
Value colour_of(const Value& colours, long k);

// "~s@~a" of the name list (the instance's head, then colour_of each of its
// indices) and "{" + the interval texts joined by ", " + "}".
std::string format_event(const Value& event_instance,
                         const std::vector<std::string>& interval_texts);
// The same with the objects named by the colours given.
std::string format_event(const Value& event_instance, const std::vector<std::string>& interval_texts,
                         const Value& colours);

}  // namespace marlib
