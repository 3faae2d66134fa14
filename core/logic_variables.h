// Logic variables for nondeterministic computations: a variable stands for
// a value until a unification binds it; every binding is a backtrackable
// assignment (undone when the search fails back past it); noticers attached
// to variables run when they become bound, so that a disequality fails as
// soon as its two sides become equal.
//
// The operations that can fail come in two forms.  In direct style they
// return false after failing in the sense of the search: inside a search
// form the caller passes the failure on by returning Flow::Fail; outside
// every form the failure ends the program with "Top-level fail".
//
//   if (!assert_equalv(x, list({Value(1), y}))) return Flow::Fail;
//   return k(value_of(x));
//
// In continuation style they are choice points with one alternative, for a
// caller that is itself a generator (the console's operations): they call
// the continuation once when they succeed and return its flow; when they
// cannot succeed, or the continuation fails, they return Flow::Fail with
// the trail as they found it.  Whether that failure reaches the top level
// is the caller's business.
//
//   return assert_equalv(x, y, [&] { return k(value_of(x)); });
//
// A noticer is a procedure value of no arguments, called as the search
// calls a procedure (call_nondeterministic): it fails by failing, that is
// by delivering no value (a console closure that calls `fail`, a library
// procedure that returns Flow::Fail), and succeeds with its first value,
// whatever that value is.  Its other values, if it makes choices, are not
// tried.
//
// Pairs and vectors are searched element by element; a vector that is a
// logic variable counts as a variable, every other vector (other records
// included, with their type symbol) element by element.  Two atoms are the
// same when identical, or floating-point numbers of equal value (a NaN
// equals nothing); two strings only when they are one string object.
#pragma once

#include "core/record.h"
#include "core/search.h"
#include "core/value.h"

namespace caldrakit {

#define CALDRA_LOGIC_VARIABLE_FIELDS(F, R) \
  F(R, binding, "binding") F(R, name, "name") F(R, noticers, "noticers")
CALDRA_DEFINE_RECORD(logic_variable, "logic-variable", CALDRA_LOGIC_VARIABLE_FIELDS)

// A new unbound variable (its binding is itself) with no noticers, named by
// a fresh symbol that is not interned, ?0, ?1, ... from the global counter
// logic_variable_counter.
Value create_logic_variable();

// The value with every bound variable replaced by what it stands for, as a
// new structure; unbound variables stay themselves.
Value value_of(const Value& x);

// True when no unbound variable is reachable in the value.
bool ground_p(const Value& x);

// True when the two are equal already, without binding anything.
bool known_p_equalv(const Value& x, const Value& y);

// Adds the noticer (undone on backtracking) to every unbound variable
// reachable in x and runs it once for each, in the order they are met;
// false when a run failed.
bool attach_noticer(const Value& x, const Value& noticer);

// Unifies x and y, with the occurs check; false when they cannot be made
// equal or a noticer of a variable bound on the way fails.
bool assert_equalv(const Value& x, const Value& y);

// Fails at once when x and y are known equal; otherwise attaches to both a
// noticer that fails whenever they become known equal.
bool assert_notv_equalv(const Value& x, const Value& y);

// The three in continuation style (above).
Flow attach_noticer(const Value& x, const Value& noticer, Cont0 k);
Flow assert_equalv(const Value& x, const Value& y, Cont0 k);
Flow assert_notv_equalv(const Value& x, const Value& y, Cont0 k);

}  // namespace caldrakit
