// Per-frame truth values of a relation turned into spanning intervals: the
// averaging filter against tracking noise, then one record per maximal run.
#pragma once

#include <functional>
#include <vector>

#include "events/interval.h"

namespace marlib {

// A frame series: element t is the truth value of frame t.
using FrameSeries = std::vector<char>;

// The half-width, in frames, of the averaging window.  The variable belongs
// with the motion models, whose own default (1e-11) is not an integer; both
// programs set it to an integer (2 unless told otherwise) before events are
// evaluated.  A floating-point value that equals an integer is taken as that
// integer; any other non-integer stops the filter with the run-time error of
// the integer conversion.
extern Value delta;

// The value of `delta` as the filter's width.
long delta_width();

FrameSeries averaging_pulse_filter(const FrameSeries& series, long width);
FrameSeries recursive_averaging_pulse_filter(const FrameSeries& series, long width);
FrameSeries upward_pulse_filter(const FrameSeries& series, long width);
FrameSeries downward_pulse_filter(const FrameSeries& series, long width);
FrameSeries pulse_filter(const FrameSeries& series, long width);

// One record [[b:e]) per maximal run of true frames, the last run first.
IntervalSet maximal_spanning_intervals(const FrameSeries& series);

// The predicate over frames 0 .. n-1 of the movie under analysis, filtered
// with `delta`, as maximal runs.
IntervalSet maximal_spanning_intervals_that(const std::function<bool(int)>& predicate);

}  // namespace marlib
