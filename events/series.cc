/*
 * Turns per-frame truth values into interval records in two steps, smoothing and then run
 * extraction. The predicate form asks about every frame, checks the width, applies the averaging
 * filter and hands the result to maximal_spanning_intervals. The pulse filters are a separate
 * smoothing that rewrites whole stretches and plays no part in that path.
 */
#include "events/series.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "events/primitives.h"

namespace marlib {

// The floor of 1e-11 is 0, which differs from the value, so delta_width stops with an error until
// a whole number is assigned.
Value delta = caldrakit::make_flonum(1e-11);

std::optional<long> delta_from_value(const Value& v) {
  double d;
  if (caldrakit::integer_p(v))
    d = double(caldrakit::integer_value(v));
  else if (caldrakit::flonum_p(v))
    d = caldrakit::flonum_value(v);
  else
    return std::nullopt;
  // NaN and the infinities fail the first test.
  if (!(std::fabs(d) <= double(max_delta)) || std::floor(d) != d) return std::nullopt;
  return static_cast<long>(d);
}

long check_delta(const Value& v, std::string_view op) {
  if (std::optional<long> width = delta_from_value(v)) return *width;
  if (caldrakit::flonum_p(v)) {
    double d = caldrakit::flonum_value(v);
    if (std::isfinite(d) && std::floor(d) == d) {
      const std::string range = std::to_string(-max_delta) + " to " + std::to_string(max_delta);
      caldrakit::runtime_error(op, "Delta is not a number of frames from " + range + ": ~s", v);
    }
  }
  // Not an integral number: the integer conversion's own error.
  return static_cast<long>(caldrakit::integer_value(v));
}

long delta_width() { return check_delta(delta, "DELTA"); }

FrameSeries averaging_pulse_filter(const FrameSeries& series, long width) {
  const long n = static_cast<long>(series.size());
  FrameSeries out(series.size());
  // This must return before the prefix lookups: with width -2 the last frame would get lo = n + 1,
  // past the end of prefix.
  if (width < 0) {
    for (auto& v : out) v = 1;
    return out;
  }
  // Prefix counts make every window O(1).
  std::vector<long> prefix(series.size() + 1, 0);
  for (long t = 0; t < n; ++t) prefix[t + 1] = prefix[t] + (series[t] ? 1 : 0);
  for (long t = 0; t < n; ++t) {
    // The window is clipped at both ends and count is its clipped size; a tie counts as true. For
    // 0 1 1 0 and width 1, frame 0 sees frames 0 to 1, one true of two, and 2 * 1 >= 2 makes it
    // true.
    long lo = t - width < 0 ? 0 : t - width;
    long hi = t + width >= n ? n - 1 : t + width;
    long count = hi - lo + 1;
    long trues = prefix[hi + 1] - prefix[lo];
    out[t] = 2 * trues >= count;
  }
  return out;
}

FrameSeries recursive_averaging_pulse_filter(const FrameSeries& series, long width) {
  FrameSeries current = series;
  for (;;) {
    FrameSeries next = averaging_pulse_filter(current, width);
    if (next == current) return next;
    current = std::move(next);
  }
}

namespace {

// Rewrites every maximal stretch of equal values `value` by `decide(length)`.
FrameSeries rewrite_stretches(const FrameSeries& series, bool value,
                              const std::function<bool(long)>& decide) {
  FrameSeries out(series.size());
  const std::size_t n = series.size();
  std::size_t t = 0;
  while (t < n) {
    bool v = series[t] != 0;
    std::size_t e = t;
    while (e < n && (series[e] != 0) == v) ++e;
    bool replacement = v == value ? decide(static_cast<long>(e - t)) : v;
    for (std::size_t u = t; u < e; ++u) out[u] = replacement;
    t = e;
  }
  return out;
}

}  // namespace

FrameSeries upward_pulse_filter(const FrameSeries& series, long width) {
  return rewrite_stretches(series, true, [width](long n) { return n > width; });
}

FrameSeries downward_pulse_filter(const FrameSeries& series, long width) {
  return rewrite_stretches(series, false, [width](long n) { return n <= width; });
}

FrameSeries pulse_filter(const FrameSeries& series, long width) {
  FrameSeries current = series;
  for (;;) {
    // Short true stretches go before short gaps are filled, and the order matters. With width 1, 1
    // 0 1 1 0 becomes 0 0 1 1 0 and then 0 0 1 1 1; filling first would make every frame true.
    FrameSeries next = downward_pulse_filter(upward_pulse_filter(current, width), width);
    if (next == current) return next;
    current = std::move(next);
  }
}

IntervalSet maximal_spanning_intervals(const FrameSeries& series) {
  IntervalSet runs;  // first run first; reversed at the end
  const long n = static_cast<long>(series.size());
  long b = -1;
  for (long t = 0; t < n; ++t) {
    if (series[t] && b < 0) {
      b = t;
    } else if (!series[t] && b >= 0) {
      // Frame t is the first false one, so it is the exclusive end. Frames 1 and 2 true give b = 1
      // and t = 3: starts in [1,3), ends in (1,3].
      push_extended_spanning_intervals(runs, Num(b), Num(t), Num(b), Num(t), true, false, true, true, true, true);
      b = -1;
    }
  }
  // A run that reaches the last frame has no false frame to end it, so it ends at n.
  if (b >= 0) push_extended_spanning_intervals(runs, Num(b), Num(n), Num(b), Num(n), true, false, true, true, true, true);
  return IntervalSet(runs.rbegin(), runs.rend());
}

IntervalSet maximal_spanning_intervals_that(const std::function<bool(int)>& predicate) {
  return maximal_spanning_intervals_that(static_cast<int>(polygon_movie.size()), delta, predicate);
}

IntervalSet maximal_spanning_intervals_that(int n, const Value& delta_value,
                                            const std::function<bool(int)>& predicate) {
  FrameSeries series(n);
  for (int t = 0; t < n; ++t) series[t] = predicate(t);
  return maximal_spanning_intervals(averaging_pulse_filter(series, check_delta(delta_value, "DELTA")));
}

}  // namespace marlib
