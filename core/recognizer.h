// Recognizers of token lists on the nondeterministic search.
//
// A recognizer, applied to a token list, delivers the token list left after
// what it consumed, or fails.  Tokens are compared by identity.  `alt`, `opt`
// and `k_star` choose when they are called, not when their result is
// applied: a grammar built with them is itself a nondeterministic value, and
// its other alternatives are tried only when the enclosing search fails back
// to the choice made while it was being built.
//
//   collect_all([&](Cont<const Value&> k) {
//     return alt({terminal(a), terminal(b)}, [&](const Recognizer& r) {
//       return k(Value::boolean(recognize_p(r, tokens)));
//     });
//   });
#pragma once

#include <functional>
#include <vector>

#include "core/search.h"
#include "core/value.h"

namespace caldrakit {

using Recognizer = std::function<Flow(const Value& tokens, Cont<const Value&> k)>;

// Consumes one token identical to x.
Recognizer terminal(const Value& x);
// Applies the recognizers from the first to the last, each to what the one
// before left; with none, consumes nothing.
Recognizer seq(std::vector<Recognizer> recognizers);

// Each of the recognizers in turn, failing after the last.
Flow alt(const std::vector<Recognizer>& recognizers, Cont<const Recognizer&> k);
// The empty seq, then r.
Flow opt(const Recognizer& r, Cont<const Recognizer&> k);
// The repetition of r, opt of (seq of r and k_star of r): first no
// repetition, then one or more.  The inner repetition is built when the
// recognizer is applied, after r has consumed its part, so its choices are
// made inside the application (and retried by recognize_p); building it
// beforehand would never end.
Flow k_star(const Recognizer& r, Cont<const Recognizer&> k);
// The second choice of k_star: r, then k_star of r.
Recognizer one_or_more(const Recognizer& r);

// True when some way of applying r to the tokens leaves the empty list.
bool recognize_p(const Recognizer& r, const Value& tokens);

}  // namespace caldrakit
