/*
 * Turns a colour image into integer capacities between adjacent pixels, and sorts and searches the
 * distances that one metric ranks by. pairs walks the image and hands two pixels at a time to a
 * callback: edge_weight for the metric forms, an equality test for the fake ones, the squared
 * distance for sorted_edge_weights. Metric E needs that sorted vector built from the whole image
 * before edge_weight can rank a single pair. The later functions on Value check and unpack their
 * arguments and mostly call the native overload of the same name, while the list merges and sorts
 * handle pairs themselves under a caller's predicate.
 */
#include "regions/capacities.h"

#include <cmath>
#include <cstdlib>

#include "core/error.h"
#include "core/printer.h"

namespace marlib {

using caldrakit::fuck_up;
using caldrakit::panic;
using caldrakit::Plane;
using caldrakit::SampleKind;

namespace {

// 2^63, which a double holds exactly. The largest 64-bit integer, 2^63 − 1, has no exact double,
// so the range test uses this as an exclusive upper bound.
constexpr double kTwoPow63 = 9223372036854775808.0;

std::int64_t floor_to_integer(double x) {
  double f = std::floor(x);
  // Negated so that NaN, which fails both comparisons, panics as well; converting it to an integer
  // would be undefined. Infinity also ends here, for example metric B with d² = 195075 and e = −1,
  // where pow(0, −1) is infinite.
  if (!(f >= -kTwoPow63 && f < kTwoPow63))
    panic("EDGE-WEIGHT: capacity ~a is out of the integer range", caldrakit::flonum_to_string(x));
  return std::int64_t(f);
}

// base^e for an integer e ≥ 0, or the out-of-range panic.
std::int64_t integer_power(std::int64_t base, std::int64_t e) {
  // With e = 0 the loop never runs and the result is 1 even for base 0, so two equal pixels get
  // capacity 1 under metric C.
  std::int64_t r = 1;
  for (std::int64_t k = 0; k < e; ++k) {
    if (__builtin_mul_overflow(r, base, &r)) {
      std::string text = std::to_string(base) + "^" + std::to_string(e);
      panic("EDGE-WEIGHT: capacity ~a is out of the integer range", text);
    }
    // Base 0 or 1 can never overflow, so without this exit a huge e would loop e times. From base
    // 2 upwards the loop is short by itself: 2^63 overflows on the 63rd multiplication.
    if (r == 0 || r == 1) break;
  }
  return r;
}

std::int64_t squared_distance(std::int64_t r1, std::int64_t r2, std::int64_t g1, std::int64_t g2, std::int64_t b1,
                              std::int64_t b2) {
  // For channels in 0..255 the result runs from 0 to 3 · 255² = 195075. Pure red against pure
  // green gives 255² + 255² + 0 = 130050.
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

struct Rgb {
  std::int64_t r, g, b;
};
Rgb pixel(const Ppm& image, int y, int x) {
  return {image.red.integer(y, x), image.green.integer(y, x), image.blue.integer(y, x)};
}
std::int64_t squared_distance(const Rgb& a, const Rgb& b) { return squared_distance(a.r, b.r, a.g, b.g, a.b, b.b); }

// Capacities of every pair (y, x) – (y + dy, x + dx).
template <class F>
IntMatrix pairs(const Ppm& image, int dy, int dx, F f) {
  IntMatrix m;
  // Leaves out the last dy rows and dx columns, whose partner would lie outside the image. A 3 × 4
  // image gives 3 × 3 pairs for (0, 1) and 2 × 4 for (1, 0); an image without rows or columns is
  // held at 0 instead of going negative.
  m.rows = std::max(image.height() - dy, 0);
  m.cols = std::max(image.width() - dx, 0);
  m.cells.reserve(std::size_t(m.rows) * std::size_t(m.cols));
  // The row-major order must match IntMatrix::at. The left or upper pixel goes to f first.
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) m.cells.push_back(f(pixel(image, y, x), pixel(image, y + dy, x + dx)));
  return m;
}

IntMatrix metric_pairs(const Ppm& image, int dy, int dx, Metric metric, Num exponent) {
  std::vector<std::int64_t> sorted;
  // Built once per matrix, outside the per-pixel callback. It covers both directions whatever dy
  // and dx are, so right and down capacities are ranks on the same scale.
  if (metric == Metric::E) sorted = sorted_edge_weights(image);
  return pairs(image, dy, dx, [&](const Rgb& a, const Rgb& b) {
    return edge_weight(a.r, b.r, a.g, b.g, a.b, b.b, sorted, metric, exponent);
  });
}

IntMatrix fake_pairs(const Ppm& image, int dy, int dx) {
  return pairs(image, dy, dx, [](const Rgb& a, const Rgb& b) -> std::int64_t {
    return a.r == b.r && a.g == b.g && a.b == b.b ? 128 : 1;
  });
}

}  // namespace

Metric metric_from_value(const Value& metric) {
  if (caldrakit::symbol_p(metric)) {
    const std::string& name = caldrakit::symbol_name(metric);
    // A longer symbol, an unknown letter and a value that is not a symbol all fall through to the
    // stop at the end.
    if (name.size() == 1) switch (name[0]) {
        case 'A': case 'a': return Metric::A;
        case 'B': case 'b': return Metric::B;
        case 'C': case 'c': return Metric::C;
        case 'D': case 'd': return Metric::D;
        case 'E': case 'e': return Metric::E;
        default: break;
      }
  }
  fuck_up();
}

Value int_matrix_to_value(const IntMatrix& m) {
  std::vector<Value> rows;
  rows.reserve(std::size_t(m.rows));
  for (int i = 0; i < m.rows; ++i) {
    std::vector<Value> row;
    row.reserve(std::size_t(m.cols));
    for (int j = 0; j < m.cols; ++j) row.push_back(caldrakit::make_integer(m.at(i, j)));
    rows.push_back(caldrakit::make_vector(std::move(row)));
  }
  return caldrakit::make_vector(std::move(rows));
}

RatioGrid make_ratio_grid(const IntMatrix& c_right, const IntMatrix& c_down, const IntMatrix& weights) {
  RatioGrid g;
  g.rows = weights.rows;
  g.cols = weights.cols;
  g.c_right = c_right.cells;
  g.c_down = c_down.cells;
  g.weights = weights.cells;
  // The shape comes from the weights, and the other two are checked by cell count: weights of 3 ×
  // 4 need 9 right capacities and 8 down capacities. A single row needs no down capacities at all.
  if (g.c_right.size() != std::size_t(g.rows) * std::size_t(std::max(g.cols - 1, 0)) ||
      g.c_down.size() != std::size_t(std::max(g.rows - 1, 0)) * std::size_t(g.cols))
    fuck_up();
  return g;
}

std::int64_t edge_weight(std::int64_t r1, std::int64_t r2, std::int64_t g1, std::int64_t g2, std::int64_t b1,
                         std::int64_t b2, const std::vector<std::int64_t>& sorted, Metric metric, Num exponent) {
  std::int64_t d2 = squared_distance(r1, r2, g1, g2, b1, b2);
  double e = exponent.v;
  switch (metric) {
    case Metric::A:
      return floor_to_integer(std::pow(441.67295593006367 - std::sqrt(double(d2)), e));
    case Metric::B:
      return floor_to_integer(std::pow(195075.0 - double(d2), e));
    case Metric::C:
      // Integer multiplication keeps results exact above 2^53, where a double can no longer hold
      // each integer. Other exponents use pow: d² = 4 with e = −1 gives 0.25, floored to 0.
      if (exponent.exact && e >= 0.0) return integer_power(d2, std::int64_t(e));
      return floor_to_integer(std::pow(double(d2), e));
    case Metric::D: {
      // Equal pixels give 100, so a capacity of floor(101^e). One channel differing by 255 makes
      // its factor 0 and the capacity 1, however close the other two are.
      double product = 100.0 * (1.0 - double(std::llabs(r1 - r2)) / 255.0) *
                       (1.0 - double(std::llabs(g1 - g2)) / 255.0) * (1.0 - double(std::llabs(b1 - b2)) / 255.0);
      return floor_to_integer(std::pow(1.0 + product, e));
    }
    case Metric::E:
      // The search yields the last index whose distance is ≤ d². For sorted = 0, 0, 5, 9 and d² =
      // 5 that is 2, so the capacity is 4 − 2 = 2: one greater pair plus one. The largest distance
      // gets 1.
      return std::int64_t(sorted.size()) - binary_search_positionv(d2, sorted);
  }
  fuck_up();
}

std::vector<std::int64_t> sorted_edge_weights(const Ppm& image) {
  auto distances = [&](int dy, int dx) {
    // An image of one pixel has no pairs and yields an empty vector. metric_pairs copes with that,
    // because it then has no pair to look up either.
    IntMatrix m = pairs(image, dy, dx, [](const Rgb& a, const Rgb& b) { return squared_distance(a, b); });
    return murt_sort(m.cells, [](std::int64_t a, std::int64_t b) { return a < b; });
  };
  std::vector<std::int64_t> across = distances(0, 1);
  std::vector<std::int64_t> down = distances(1, 0);
  return murt_merge(across, down, [](std::int64_t a, std::int64_t b) { return a < b; });
}

IntMatrix c_right(const Ppm& image, Metric metric, Num exponent) { return metric_pairs(image, 0, 1, metric, exponent); }
IntMatrix c_down(const Ppm& image, Metric metric, Num exponent) { return metric_pairs(image, 1, 0, metric, exponent); }
IntMatrix c_right_fake(const Ppm& image) { return fake_pairs(image, 0, 1); }
IntMatrix c_down_fake(const Ppm& image) { return fake_pairs(image, 1, 0); }

Ppm n_by_n_ppm(int n) {
  // Blue is never written below, so the colours rely on a new Plane holding zeros.
  Plane red(n, n, SampleKind::Byte), green(n, n, SampleKind::Byte), blue(n, n, SampleKind::Byte);
  // Rounding down can put the square off centre: n = 10 gives q = 2 and green in rows and columns
  // 2 to 5. For n < 4, q is 0 and the image is entirely red.
  int q = n / 4;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      bool inside = i >= q && i < 3 * q && j >= q && j < 3 * q;
      red.set_integer(i, j, inside ? 0 : 255);
      green.set_integer(i, j, inside ? 255 : 0);
    }
  return Ppm{true, 255, red, green, blue};
}

double lg(double x) { return std::log(x) / std::log(2.0); }

std::int64_t binary_search_positionv(std::int64_t x, const std::vector<std::int64_t>& v) {
  std::int64_t n = std::int64_t(v.size());
  std::int64_t p = 0;
  // Steps halve from the largest power of two below n. For v = 0, 3, 5, 9, 12 and x = 9, step 4
  // fails on 12, step 2 moves to 5 and step 1 moves to 9, giving index 3. With n = 1, lg is 0 and
  // the loop is skipped.
  for (std::int64_t k = std::int64_t(std::ceil(lg(double(n)))) - 1; k >= 0; --k) {
    std::int64_t step = std::int64_t(1) << k;
    // Keeps v[p] ≤ x unless p is still 0, so an x below the whole vector also gives 0. Among equal
    // elements the last one wins. The bound test must come first, as p + step can pass the end.
    if (p + step < n && v[std::size_t(p + step)] <= x) p += step;
  }
  return p;
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

Num exponent_of(const Value& e, std::string_view op) {
  if (!caldrakit::number_p(e)) caldrakit::runtime_error(op, "Argument is not a NUMBER: ~s", e);
  // The whole Num is passed on, not just its double, because metric C chooses its exact path by
  // the exact flag.
  return caldrakit::num_from_value(e);
}

std::int64_t channel_of(const Value& x, std::string_view op) {
  if (!x.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", x);
  return x.fixnum_value();
}

std::vector<std::int64_t> integer_vector(const Value& v, std::string_view op) {
  if (!caldrakit::vector_p(v)) caldrakit::runtime_error(op, "Argument is not a VECTOR: ~s", v);
  std::vector<std::int64_t> out;
  for (const Value& x : caldrakit::vector_elements(v)) out.push_back(channel_of(x, op));
  return out;
}

Value integers_to_vector(const std::vector<std::int64_t>& v) {
  std::vector<Value> out;
  out.reserve(v.size());
  for (std::int64_t x : v) out.push_back(caldrakit::make_integer(x));
  return caldrakit::make_vector(std::move(out));
}

// Truthiness decides, so the predicate need not return a strict boolean.
bool less_p(const Value& less, const Value& a, const Value& b) { return caldrakit::call(less, {a, b}).truthy(); }

std::vector<Value> elements_of(const Value& sequence) {
  if (caldrakit::vector_p(sequence)) return caldrakit::vector_elements(sequence);
  std::vector<Value> out;
  for (Value l = sequence; !caldrakit::null_p(l); l = caldrakit::cdr(l)) out.push_back(caldrakit::car(l));
  return out;
}

std::vector<Value> sorted_elements(const std::vector<Value>& v, const Value& less) {
  return murt_sort(v, [&](const Value& a, const Value& b) { return less_p(less, a, b); });
}

}  // namespace

Value c_right(const Value& image, const Value& metric, const Value& exponent) {
  // Converted in its own statement, so a bad image is reported before a bad metric or exponent.
  Ppm p = caldrakit::ppm_from_value(image);
  return int_matrix_to_value(c_right(p, metric_from_value(metric), exponent_of(exponent, "C-RIGHT")));
}
Value c_down(const Value& image, const Value& metric, const Value& exponent) {
  Ppm p = caldrakit::ppm_from_value(image);
  return int_matrix_to_value(c_down(p, metric_from_value(metric), exponent_of(exponent, "C-DOWN")));
}
Value c_right_fake(const Value& image) { return int_matrix_to_value(c_right_fake(caldrakit::ppm_from_value(image))); }
Value c_down_fake(const Value& image) { return int_matrix_to_value(c_down_fake(caldrakit::ppm_from_value(image))); }

Value edge_weight(const Value& r1, const Value& r2, const Value& g1, const Value& g2, const Value& b1,
                  const Value& b2, const Value& sorted, const Value& metric, const Value& exponent) {
  const char* op = "EDGE-WEIGHT";
  Metric m = metric_from_value(metric);
  std::vector<std::int64_t> s;
  // The sorted argument is looked at for metric E alone; with another metric it may be anything.
  // An empty vector is refused because the search takes the logarithm of its length.
  if (m == Metric::E) {
    s = integer_vector(sorted, op);
    if (s.empty()) caldrakit::runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(0));
  }
  return caldrakit::make_integer(edge_weight(channel_of(r1, op), channel_of(r2, op), channel_of(g1, op),
                                             channel_of(g2, op), channel_of(b1, op), channel_of(b2, op), s, m,
                                             exponent_of(exponent, op)));
}

Value sorted_edge_weights(const Value& image) {
  return integers_to_vector(sorted_edge_weights(caldrakit::ppm_from_value(image)));
}

Value n_by_n_ppm(const Value& n) {
  // The limit test below divides because side · side could itself overflow. Its side > 0 part
  // keeps 0 from being a divisor, so n = 0 passes and asks for an empty image.
  const std::int64_t side = channel_of(n, "N-BY-N-PPM");
  // No more pixels than a vector can be indexed by (the largest integer).
  if (side < 0 || (side > 0 && side > caldrakit::fixnum_max / side))
    caldrakit::runtime_error("N-BY-N-PPM", "Argument is out of range: ~s", n);
  return caldrakit::to_value(n_by_n_ppm(int(side)));
}

Value binary_search_positionv(const Value& x, const Value& v) {
  const char* op = "BINARY-SEARCH-POSITIONV";
  std::vector<std::int64_t> s = integer_vector(v, op);
  if (s.empty()) caldrakit::runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(0));
  return caldrakit::make_integer(binary_search_positionv(channel_of(x, op), s));
}

Value lg(const Value& x) {
  return caldrakit::make_flonum(lg(caldrakit::number_value(x)));
}

Value murt_merge(const Value& a, const Value& b, const Value& less) {
  std::vector<Value> heads;
  Value x = a, y = b;
  while (!caldrakit::null_p(x) && !caldrakit::null_p(y)) {
    // Only a strictly smaller element of b goes first, so ties come from a and the merge is
    // stable.
    if (less_p(less, caldrakit::car(y), caldrakit::car(x))) {
      heads.push_back(caldrakit::car(y));
      y = caldrakit::cdr(y);
    } else {
      heads.push_back(caldrakit::car(x));
      x = caldrakit::cdr(x);
    }
  }
  // The unread rest of one list becomes the tail as it is, without copying, so the result shares
  // those pairs with the input. Merging (1 4) and (2 5 6) conses 1, 2, 4 onto the existing (5 6).
  Value out = caldrakit::null_p(x) ? y : x;
  for (auto it = heads.rbegin(); it != heads.rend(); ++it) out = caldrakit::cons(*it, out);
  return out;
}

Value murt_merge_(const Value& a, const Value& b, const Value& less) {
  if (caldrakit::null_p(a)) return b;
  if (caldrakit::null_p(b)) return a;
  // Pairs are only collected while the predicate runs; the links change afterwards. The two null
  // checks above ensure at least one pair is collected, which back() and front() need.
  std::vector<Value> pairs;
  Value x = a, y = b;
  while (!caldrakit::null_p(x) && !caldrakit::null_p(y)) {
    if (less_p(less, caldrakit::car(y), caldrakit::car(x))) {
      pairs.push_back(y);
      y = caldrakit::cdr(y);
    } else {
      pairs.push_back(x);
      x = caldrakit::cdr(x);
    }
  }
  caldrakit::set_cdr(pairs.back(), caldrakit::null_p(x) ? y : x);
  for (std::size_t i = pairs.size() - 1; i > 0; --i) caldrakit::set_cdr(pairs[i - 1], pairs[i]);
  // The head may come from either list, so callers must use the returned value and not the a they
  // passed.
  return pairs.front();
}

Value murt_sort(const Value& sequence, const Value& less) {
  std::vector<Value> sorted = sorted_elements(elements_of(sequence), less);
  if (caldrakit::vector_p(sequence)) return caldrakit::make_vector(std::move(sorted));
  return caldrakit::list_from(sorted);
}

Value murt_sort_(const Value& sequence, const Value& less) {
  if (caldrakit::vector_p(sequence)) {
    std::vector<Value> sorted = sorted_elements(caldrakit::vector_elements(sequence), less);
    // Written back after sorting has finished, so the predicate never sees a half-written vector.
    for (std::size_t i = 0; i < sorted.size(); ++i) caldrakit::vector_set(sequence, std::int64_t(i), sorted[i]);
    return sequence;
  }
  // Sort the pairs by their elements and link them in the new order.
  std::vector<Value> pairs;
  for (Value l = sequence; !caldrakit::null_p(l); l = caldrakit::cdr(l)) pairs.push_back(l);
  if (pairs.empty()) return sequence;
  // Sorts the pairs themselves by their cars. Their cdrs stay untouched until the sort is done.
  pairs = murt_sort(pairs, [&](const Value& a, const Value& b) {
    return less_p(less, caldrakit::car(a), caldrakit::car(b));
  });
  for (std::size_t i = 0; i + 1 < pairs.size(); ++i) caldrakit::set_cdr(pairs[i], pairs[i + 1]);
  // Without this the last pair keeps its old link and can close a cycle: in (3 1 2) the pair of 3
  // ends up last while still pointing to the pair of 1. A variable still holding the old head then
  // sees just (3), so the return value must be used.
  caldrakit::set_cdr(pairs.back(), Value::nil());
  return pairs.front();
}

}  // namespace marlib
