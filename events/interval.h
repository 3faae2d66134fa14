// Extended spanning intervals: one record stands for every interval whose
// start lies in one range and whose end lies in another.  A set of intervals
// is a list of records (their union); the empty list is the empty set.
//
// Records are built only by the normalising constructor, which narrows the
// ranges to the intervals that can exist and clears inclusion flags that
// cannot hold, so every record in a set is in normal form.
#pragma once

#include <string>
#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"
#include "stability/implies.h"

namespace marlib {

using caldrakit::Num;
using caldrakit::Value;

struct ExtendedSpanningInterval {
  Num i, j;             // the start range
  Num k, l;             // the end range
  bool alpha_p = false;    // every interval is closed at its start
  bool beta_p = false;     // every interval is closed at its end
  bool gamma_p = false;    // the start range includes i
  bool delta_p = false;    // the start range includes j
  bool epsilon_p = false;  // the end range includes k
  bool zeta_p = false;     // the end range includes l
};

// Structural equality: the same bounds (by value and by kind, so 5 differs
// from 5.0 here although they compare equal as numbers) and the same flags.
bool operator==(const ExtendedSpanningInterval& a, const ExtendedSpanningInterval& b);

using IntervalSet = std::vector<ExtendedSpanningInterval>;

// The normalising constructor: an empty list or the one record.
IntervalSet extended_spanning_intervals(Num i, Num j, Num k, Num l, bool alpha_p, bool beta_p,
                                        bool gamma_p, bool delta_p, bool epsilon_p, bool zeta_p);
// The same, appending the record (if any) to `out`.
void push_extended_spanning_intervals(IntervalSet& out, Num i, Num j, Num k, Num l, bool alpha_p,
                                      bool beta_p, bool gamma_p, bool delta_p, bool epsilon_p,
                                      bool zeta_p);

// Both endpoints in the range from i to j, with the same inclusion flags.
IntervalSet spanning_intervals(Num i, Num j, bool alpha_p, bool beta_p, bool gamma_p, bool delta_p);
// The single interval from i to j.
IntervalSet intervals(Num i, Num j, bool alpha_p, bool beta_p);
// Every interval: four records, one per closedness at the two ends.
IntervalSet all_intervals();

// The text form shown in the events text, e.g. "[[3:9])" or "{{4}}".
std::string extended_spanning_interval_to_string(const ExtendedSpanningInterval& u);

// The infinities of the frame axis as bounds.
Num minus_infinity_bound();
Num infinity_bound();

// ---------------------------------------------------------------------------
// The value form: #(EXTENDED-SPANNING-INTERVAL i j k l alpha? ... zeta?).

#define MARLIB_EXTENDED_SPANNING_INTERVAL_FIELDS(F, R) \
  F(R, i, "i")                                         \
  F(R, j, "j")                                         \
  F(R, k, "k")                                         \
  F(R, l, "l")                                         \
  F(R, alpha_p, "alpha?")                              \
  F(R, beta_p, "beta?")                                \
  F(R, gamma_p, "gamma?")                              \
  F(R, delta_p, "delta?")                              \
  F(R, epsilon_p, "epsilon?")                          \
  F(R, zeta_p, "zeta?")
CALDRA_DEFINE_RECORD(extended_spanning_interval, "extended-spanning-interval",
                     MARLIB_EXTENDED_SPANNING_INTERVAL_FIELDS)

Value extended_spanning_interval_to_value(const ExtendedSpanningInterval& u);
// Takes the record apart as it is (no normalisation): a value that is not
// the record stops with the getter's panic, a bound that is not a number with
// the run-time error of the number conversion.  Flags are truth values.
ExtendedSpanningInterval extended_spanning_interval_from_value(const Value& v);
Value interval_set_to_value(const IntervalSet& set);  // a list of records
IntervalSet interval_set_from_value(const Value& v);

}  // namespace marlib
