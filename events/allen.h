// The thirteen Allen relations between intervals, with endpoint comparisons
// widened by a tolerance of `fuzz` frames.
#pragma once

#include "events/interval.h"

namespace marlib {

enum class AllenRelation { equal, before, after, m, mi, o, oi, s, si, f, fi, d, di };

// The tolerance in frames, a non-negative number; #F until a program sets
// it.  It must hold a number before any relation other than = is evaluated.
extern Value fuzz;

// The relation named by one of the symbols = < > M MI O OI S SI F FI D DI;
// any other value stops through fuck_up.
AllenRelation allen_relation_from_symbol(const Value& symbol);
// The same test without stopping: true and the relation when it is one.
bool allen_relation_symbol_p(const Value& symbol, AllenRelation* relation = nullptr);
Value allen_relation_symbol(AllenRelation r);

AllenRelation invert_allen(AllenRelation r);
Value invert_allen(const Value& relation_symbol);

// The intervals that some interval of `set` stands in the relation to,
// under the tolerance `tolerance` (a value as `fuzz` holds one: for any
// relation but =, one that is not a number stops with the error that says
// to set *fuzz*).
IntervalSet diamond_allen(AllenRelation r, const IntervalSet& set, const Value& tolerance);

// The spans of an interval of set1 and an interval of set2 that stand in the
// relation, first to second, under the tolerance.  Not made irredundant.
IntervalSet span_allen(const IntervalSet& set1, AllenRelation r, const IntervalSet& set2, const Value& tolerance);

// The same under the tolerance `fuzz` holds now (for the console).
IntervalSet diamond_allen(AllenRelation r, const IntervalSet& set);
IntervalSet diamond_allen(const Value& relation_symbol, const IntervalSet& set);
IntervalSet span_allen(const IntervalSet& set1, AllenRelation r, const IntervalSet& set2);

}  // namespace marlib
