// Capacities between 4-neighbouring pixels of a colour image for the
// ratio-region cut: `c-right` (height × (width − 1), pixel (i, j) against
// (i, j+1)) and `c-down` ((height − 1) × width, (i, j) against (i+1, j)), by
// one of five metrics of the squared colour distance d² raised to an
// exponent e, or by the equal-colour rule of the fake forms; a synthetic test
// image; and the helpers of metric E (sorted squared distances, a binary
// search, a base-2 logarithm and a stable merge sort).
//
//   A  floor((441.67295593006367 − √d²)^e)      floating point
//   B  floor((195075 − d²)^e)                   floating point
//   C  floor((d²)^e)                            exact for an integer e ≥ 0
//   D  floor((1 + 100 (1 − |Δr|/255)(1 − |Δg|/255)(1 − |Δb|/255))^e)
//   E  1 + the number of neighbouring pairs of the image whose d² is
//      strictly greater (e unused)
//
// Capacities are 64-bit integers: a power beyond that range (or not a
// number) stops with the panic "EDGE-WEIGHT: capacity ~a is out of the
// integer range" instead of wrapping.  Channel values are taken to lie in
// 0..255.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "images/image.h"
#include "regions/ratio_region.h"

namespace marlib {

using caldrakit::Num;
using caldrakit::Ppm;

enum class Metric { A, B, C, D, E };

// The metric of a symbol A to E (either case); anything else stops with
// fuck-up.
Metric metric_from_value(const Value& metric);

// A matrix of integers, row-major.
struct IntMatrix {
  int rows = 0, cols = 0;
  std::vector<std::int64_t> cells;
  std::int64_t at(int i, int j) const { return cells[std::size_t(i) * std::size_t(cols) + std::size_t(j)]; }
};
Value int_matrix_to_value(const IntMatrix& m);

// The grid of the ratio-region cut from two capacity matrices and a weight
// matrix (rows and columns from the weights).
RatioGrid make_ratio_grid(const IntMatrix& c_right, const IntMatrix& c_down, const IntMatrix& weights);

// The capacity between a first pixel (r1, g1, b1) and a second (r2, g2, b2),
// the first the left or upper one; `sorted` is read by metric E only.
std::int64_t edge_weight(std::int64_t r1, std::int64_t r2, std::int64_t g1, std::int64_t g2, std::int64_t b1,
                         std::int64_t b2, const std::vector<std::int64_t>& sorted, Metric metric, Num exponent);

// The squared distances of every horizontal pair, sorted, merged with those
// of every vertical pair, sorted.
std::vector<std::int64_t> sorted_edge_weights(const Ppm& image);

IntMatrix c_right(const Ppm& image, Metric metric, Num exponent);
IntMatrix c_down(const Ppm& image, Metric metric, Num exponent);
// 128 between pixels of equal red, green and blue, 1 otherwise.
IntMatrix c_right_fake(const Ppm& image);
IntMatrix c_down_fake(const Ppm& image);

// A raw n × n image, maxval 255: green (0, 255, 0) in rows and columns
// ⌊n/4⌋ to 3⌊n/4⌋ − 1, red (255, 0, 0) elsewhere.
Ppm n_by_n_ppm(int n);

// (log x) / (log 2.0).
double lg(double x);

// Over an ascending vector of n ≥ 1 elements: p = 0; for k from ⌈lg n⌉ − 1
// down to 0, p += 2^k when p + 2^k < n and v[p + 2^k] ≤ x.  Element 0 is
// never compared.
std::int64_t binary_search_positionv(std::int64_t x, const std::vector<std::int64_t>& v);

// The module's stable merge sort: the first ⌊n/2⌋ elements and the rest are
// sorted and merged, an element of the second list taken only when it is
// strictly less.
template <class T, class Less>
std::vector<T> murt_merge(const std::vector<T>& a, const std::vector<T>& b, Less less) {
  std::vector<T> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (less(b[j], a[i]))
      out.push_back(b[j++]);
    else
      out.push_back(a[i++]);
  }
  out.insert(out.end(), a.begin() + std::ptrdiff_t(i), a.end());
  out.insert(out.end(), b.begin() + std::ptrdiff_t(j), b.end());
  return out;
}
template <class T, class Less>
std::vector<T> murt_sort(const std::vector<T>& v, Less less) {
  if (v.size() <= 1) return v;
  std::size_t half = v.size() / 2;
  return murt_merge(murt_sort(std::vector<T>(v.begin(), v.begin() + std::ptrdiff_t(half)), less),
                    murt_sort(std::vector<T>(v.begin() + std::ptrdiff_t(half), v.end()), less), less);
}

// ---------------------------------------------------------------------------
// The value edge.  A non-ppm image stops with the ppm accessors' panics.

Value c_right(const Value& image, const Value& metric, const Value& exponent);
Value c_down(const Value& image, const Value& metric, const Value& exponent);
Value c_right_fake(const Value& image);
Value c_down_fake(const Value& image);
Value edge_weight(const Value& r1, const Value& r2, const Value& g1, const Value& g2, const Value& b1,
                  const Value& b2, const Value& sorted, const Value& metric, const Value& exponent);
Value sorted_edge_weights(const Value& image);
Value n_by_n_ppm(const Value& n);
// "Argument is not a VECTOR: ~s" on a non-vector, "Index is not in bounds:
// ~s" on an empty one.
Value binary_search_positionv(const Value& x, const Value& v);
Value lg(const Value& x);

// On lists and vectors under a predicate procedure (called as (less? a b)).
Value murt_merge(const Value& a, const Value& b, const Value& less);   // a new list
Value murt_merge_(const Value& a, const Value& b, const Value& less);  // relinks the pairs
Value murt_sort(const Value& sequence, const Value& less);             // a new list or vector
Value murt_sort_(const Value& sequence, const Value& less);            // the list relinked, the vector in place

}  // namespace marlib
