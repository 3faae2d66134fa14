// Per-frame truth values of a relation turned into spanning intervals: the
// averaging filter against tracking noise, then one record per maximal run.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "events/interval.h"

namespace marlib {

// A frame series: element t is the truth value of frame t.
using FrameSeries = std::vector<char>;

// The half-width, in frames, of the averaging window.  The variable belongs
// with the motion models, whose own default (1e-11) is not an integer; both
// programs set it to an integer (2 unless told otherwise) before events are
// evaluated.  A floating-point value that equals an integer is taken as that
// integer (see delta_from_value).
extern Value delta;

// The filter's half-width that a value of `delta` gives: an integer, or a
// floating-point number with an integral value, from -max_delta to
// max_delta frames (frame numbers are ints; any width past the movie's
// length filters as that length does).  Nothing for any other value.  The
// programs and the compute server test the values they are given with it.
constexpr long max_delta = 2147483647;
std::optional<long> delta_from_value(const Value& v);

// delta_from_value of v, or the run-time error of `op`: a value that is not
// an integral number stops as the integer conversion does ("Argument is not
// an INTEGER"), an integral one outside the range with a message of its own.
long check_delta(const Value& v, std::string_view op);

// The value of `delta` as the filter's width (check_delta of it).
long delta_width();

FrameSeries averaging_pulse_filter(const FrameSeries& series, long width);
FrameSeries recursive_averaging_pulse_filter(const FrameSeries& series, long width);
FrameSeries upward_pulse_filter(const FrameSeries& series, long width);
FrameSeries downward_pulse_filter(const FrameSeries& series, long width);
FrameSeries pulse_filter(const FrameSeries& series, long width);

// One record [[b:e]) per maximal run of true frames, the last run first.
IntervalSet maximal_spanning_intervals(const FrameSeries& series);

// The predicate over frames 0 .. frames-1 of a movie given by its length,
// filtered with the half-width that the value `delta_value` gives, as maximal
// runs.  The value is checked (check_delta) once the predicate has been
// asked about every frame, so a fault of the predicate stops first.
IntervalSet maximal_spanning_intervals_that(int frames, const Value& delta_value,
                                            const std::function<bool(int)>& predicate);
// The same with the value `delta` holds now, over the frames of the movie
// under analysis (for the console).
IntervalSet maximal_spanning_intervals_that(const std::function<bool(int)>& predicate);

}  // namespace marlib
