// Positional list accessors and the library's smallest helpers.
#pragma once

#include <vector>

#include "core/value.h"

namespace caldrakit {

// The element at position n (0-based) of a list; a list that is too short is
// an internal type error.
const Value& list_ref(const Value& list, std::size_t n);
inline const Value& first(const Value& l) { return list_ref(l, 0); }
inline const Value& second(const Value& l) { return list_ref(l, 1); }
inline const Value& third(const Value& l) { return list_ref(l, 2); }
inline const Value& fourth(const Value& l) { return list_ref(l, 3); }
inline const Value& fifth(const Value& l) { return list_ref(l, 4); }
inline const Value& sixth(const Value& l) { return list_ref(l, 5); }
inline const Value& seventh(const Value& l) { return list_ref(l, 6); }
inline const Value& eighth(const Value& l) { return list_ref(l, 7); }
inline const Value& ninth(const Value& l) { return list_ref(l, 8); }
inline const Value& tenth(const Value& l) { return list_ref(l, 9); }
inline const Value& eleventh(const Value& l) { return list_ref(l, 10); }
inline const Value& twelfth(const Value& l) { return list_ref(l, 11); }
const Value& rest(const Value& l);  // the same tail, not a copy
const Value& last(const Value& l);

Value sqr(const Value& x);
Value xor_(const Value& a, const Value& b);
inline Value identity(const Value& x) { return x; }
bool nan_p(const Value& x);
bool nan_p(double x);
// compose(p1, ..., pk): a procedure of one argument x giving pk(...p2(p1(x))...).
Value compose(const std::vector<Value>& procedures);
Value identity_procedure();

}  // namespace caldrakit
