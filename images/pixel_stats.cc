/*
 * Computes statistics over dynamically typed values (means, covariances, extremes, modes, nearest
 * prototypes, subsets, ellipses) and finds clusters in histograms. The generic clusterer bins
 * elements by key, joins bins with nearby centres, and then passes the class centres through
 * similar_xs, which relies on classify, to drop those with too little support. The integer
 * clusterer does related work on hues with plain arrays, summing sines and cosines so that
 * averages work across the 359 to 0 seam. Callers supply keys, distances and centring as
 * functions, and the code keeps no state between calls.
 */
#include "images/pixel_stats.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/random.h"
#include "core/sets.h"
#include "geometry/eigen.h"
#include "geometry/matrix.h"
#include "geometry/vectors.h"
#include "geometry/native_math.h"
#include "images/native_array.h"

namespace marlib {

using namespace caldrakit;

const Value& hsv_hue(const Value& hsv) { return vector_ref(hsv, 0); }
const Value& hsv_saturation(const Value& hsv) { return vector_ref(hsv, 1); }
const Value& hsv_value(const Value& hsv) { return vector_ref(hsv, 2); }
const Value& rgb_red(const Value& rgb) { return vector_ref(rgb, 0); }
const Value& rgb_green(const Value& rgb) { return vector_ref(rgb, 1); }
const Value& rgb_blue(const Value& rgb) { return vector_ref(rgb, 2); }

// ---------------------------------------------------------------------------
// Means and covariances.

namespace {

// 1 / n by the division of values: the exact 1 for n = 1, else a float; a
// vector of no points is the division error.
Value reciprocal_of_count(const Value& points) {
  // Both callers run this before sum_of_points, so the empty cases have already stopped by the
  // time points[0] is read.
  if (null_p(points)) fuck_up();
  return div(Value(1), make_integer(static_cast<std::int64_t>(vector_length(points))));
}

// Needs at least one point. Starting from the first point instead of a zero vector means the
// dimension need not be known and exact coordinates stay exact.
Value sum_of_points(const std::vector<Value>& points) {
  Value sum = points[0];
  for (std::size_t i = 1; i < points.size(); ++i) sum = v_plus(sum, points[i]);
  return sum;
}

}  // namespace

Value mean(const Value& points) {
  Value r = reciprocal_of_count(points);
  return k_times_v(r, sum_of_points(vector_elements(points)));
}

Value covariance(const Value& points) {
  Value r = reciprocal_of_count(points);
  const std::vector<Value>& p = vector_elements(points);
  Value m = k_times_v(r, sum_of_points(p));
  std::vector<Value> deviations;
  deviations.reserve(p.size());
  for (const Value& point : p) deviations.push_back(v_(point, m));
  // The deviations are one row per point; transposing gives one row per coordinate, so the dot
  // product of rows i and j sums the products of those two coordinates. Points (0 0) and (2 4)
  // have mean (1 2) and rows (-1 1) and (-2 2); the products 2, 4, 4, 8 times 1/2 give ((1 2) (2
  // 4)).
  Value rows = transpose(make_vector(std::move(deviations)));
  return k_times_m(r, self_outer_product([](const Value& a, const Value& b) { return dot(a, b); }, rows));
}

// ---------------------------------------------------------------------------
// Extremes.

Value min_n(IndexFunction f, std::int64_t n) {
  // The last index seeds the search in place of a sentinel, which is why n must be at least 1:
  // with n = 0 this would call f(-1).
  Value best = f(n - 1);
  for (std::int64_t i = n - 2; i >= 0; --i) best = min_number(best, f(i));
  return best;
}

Value max_n(IndexFunction f, std::int64_t n) {
  Value best = f(n - 1);
  for (std::int64_t i = n - 2; i >= 0; --i) best = max_number(best, f(i));
  return best;
}

// Calls f once per index, from the top down. For the values 3, 1, 1 the search starts at index 2,
// the equal value at index 1 does not replace it, and the result is 2.
std::int64_t argmin_n(IndexFunction f, std::int64_t n) {
  std::int64_t best = n - 1;
  Value best_value = f(best);
  for (std::int64_t i = n - 2; i >= 0; --i) {
    Value v = f(i);
    if (num_lt(v, best_value)) best = i, best_value = v;
  }
  return best;
}

std::int64_t argmax_n(IndexFunction f, std::int64_t n) {
  std::int64_t best = n - 1;
  Value best_value = f(best);
  for (std::int64_t i = n - 2; i >= 0; --i) {
    Value v = f(i);
    if (num_gt(v, best_value)) best = i, best_value = v;
  }
  return best;
}

namespace {
// The comparison must be strict, as num_lt and num_gt are; one that accepts equality would let the
// last tied element win instead of the first.
template <class Better>
Value arg_extreme(ElementFunction f, const Value& list, Better better) {
  Value best = car(list);
  Value best_value = f(best);
  for (Value p = cdr(list); pair_p(p); p = cdr(p)) {
    Value v = f(car(p));
    if (better(v, best_value)) best = car(p), best_value = v;
  }
  return best;
}
}  // namespace

Value argmin(ElementFunction f, const Value& list) { return arg_extreme(f, list, num_lt); }
Value argmax(ElementFunction f, const Value& list) { return arg_extreme(f, list, num_gt); }

Value mode(const Value& list) {
  car(list);  // the empty list is the run-time error of CAR
  // distinct and counts run in parallel, in order of first occurrence. The strict comparison at
  // the end therefore settles ties for the earlier element: (a b b a) counts 2 and 2 and gives a.
  std::vector<Value> distinct;
  std::vector<std::int64_t> counts;
  for (Value p = list; pair_p(p); p = cdr(p)) {
    std::size_t i = 0;
    while (i < distinct.size() && !equal_p(distinct[i], car(p))) ++i;
    if (i == distinct.size()) {
      distinct.push_back(car(p));
      counts.push_back(0);
    }
    ++counts[i];
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i)
    if (counts[i] > counts[best]) best = i;
  return distinct[best];
}

// ---------------------------------------------------------------------------
// Classification and quantisation.

Value quantize(const Value& x, const Value& q) {
  Value quotient = div(x, q);
  // A fixnum quotient is already whole and skips the float path. Flooring goes towards minus
  // infinity: 17 by 5 gives 3.4, 3 and then 15, while -7 by 5 gives -1.4, -2 and then -10.
  Value floored = quotient.is_fixnum() ? quotient : make_flonum(std::floor(number_value(quotient)));
  return truncate_to_integer(mul(floored, q));
}

Value classify(const Value& x, const Value& prototypes, DistanceFunction distance) {
  if (null_p(prototypes)) return kFalse;
  std::vector<Value> distances;
  for (Value p = prototypes; pair_p(p); p = cdr(p)) distances.push_back(distance(car(p), x));
  Value least = distances[0];
  for (std::size_t i = 1; i < distances.size(); ++i) least = min_number(least, distances[i]);
  for (std::size_t i = 0; i < distances.size(); ++i)
    if (eqv_p(distances[i], least)) return make_integer(static_cast<std::int64_t>(i));
  // Reached only if the running minimum is eqv? to none of the distances; stopping here means that
  // a returned index belongs to an actual prototype.
  fuck_up();
}

Value similar_xs(const Value& prototype, const Value& prototypes, const Value& xs, const Value& threshold,
                 ElementFunction key, DistanceFunction distance) {
  Value index = position(prototype, prototypes);
  std::vector<Value> out;
  for (Value p = xs; pair_p(p); p = cdr(p)) {
    Value k = key(car(p));
    // The cheap threshold test comes first, so the distances to all prototypes are computed only
    // for elements close enough to matter.
    if (num_le(distance(k, prototype), threshold) && eqv_p(classify(k, prototypes, distance), index))
      out.push_back(car(p));
  }
  return list_from(out);
}

// ---------------------------------------------------------------------------
// Subsets.

namespace {
// length must be the length of l; passing it down avoids recounting at each step and lets branches
// with too few elements fail early. When all remaining elements are needed, l itself is passed on.
// For (P Q R) and n = 2, taking P yields (P Q) and (P R), and skipping P leaves (Q R), which is
// passed whole.
Flow subset_of_size(std::int64_t n, const Value& l, std::int64_t length, Cont<const Value&> k) {
  if (n < 0 || length < n) return Flow::Fail;
  if (length == n) return k(l);
  Value first = car(l);
  const Value& rest = cdr(l);
  return either(
      [&] {
        return subset_of_size(n - 1, rest, length - 1, [&](const Value& s) { return k(cons(first, s)); });
      },
      [&] { return subset_of_size(n, rest, length - 1, k); });
}
}  // namespace

Flow a_subset_of_size(std::int64_t n, const Value& list, Cont<const Value&> k) {
  // The qualified name is needed because the local variable hides the function.
  std::int64_t length = static_cast<std::int64_t>(caldrakit::length(list));
  if (n < 0 || length < n) return Flow::Fail;
  return subset_of_size(n, list, length, k);
}

// ---------------------------------------------------------------------------
// Ellipses.

Ellipse create_ellipse(Num x0, Num y0, Num sxx, Num sxy, Num syy) {
  // The square roots turn variances into lengths: the covariance ((4 0) (0 1)) gives semi-axes 2
  // and 1.
  Matrix m{{sxx, sxy}, {sxy, syy}};
  NumVector l = eigenvalues(m);
  return Ellipse{x0, y0, Num(eigenvector_angle1(m)), num_sqrt(l[0]), num_sqrt(l[1])};
}

Value create_ellipse(const Value& x0, const Value& y0, const Value& sxx, const Value& sxy, const Value& syy) {
  return ellipse_to_value(create_ellipse(num_from_value(x0), num_from_value(y0), num_from_value(sxx),
                                         num_from_value(sxy), num_from_value(syy)));
}

// ---------------------------------------------------------------------------
// Histogram clusterers.

Value histogram_clusterer(const Value& xs, const Value& minimum, const Value& separation, ElementFunction m,
                          ElementFunction q, ElementFunction k, DistanceFunction distance) {
  std::vector<Value> elements = list_to_vector(xs);
  // Keys are computed once per element and reused when the members of each bin are collected, so
  // keys[i] must stay aligned with elements[i].
  std::vector<Value> keys;
  keys.reserve(elements.size());
  for (const Value& x : elements) keys.push_back(q(x));

  struct Bin {
    Value key;
    std::int64_t count = 0;
  };
  std::vector<Bin> bins;
  for (const Value& key : keys) {
    std::size_t i = 0;
    while (i < bins.size() && !equal_p(bins[i].key, key)) ++i;
    if (i == bins.size()) bins.push_back(Bin{key});
    ++bins[i].count;
  }

  // members[i] and centres[i] describe the same surviving bin; the equivalence classes below are
  // made of these indices, not of positions in bins.
  std::vector<Value> members, centres;
  for (const Bin& bin : bins) {
    if (num_lt(make_integer(bin.count), minimum)) continue;
    std::vector<Value> in_bin;
    for (std::size_t i = 0; i < elements.size(); ++i)
      if (equal_p(keys[i], bin.key)) in_bin.push_back(elements[i]);
    Value l = list_from(in_bin);
    members.push_back(l);
    centres.push_back(m(l));
  }

  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < centres.size(); ++i) indices.push_back(i);
  auto classes = equivalence_classesp(
      [&](std::size_t a, std::size_t b) { return num_le(distance(centres[a], centres[b]), separation); }, indices);

  std::vector<Value> class_centres;
  // The centre is taken afresh from all the pooled members, not from the bin centres, so larger
  // bins weigh more.
  for (const auto& c : classes) {
    std::vector<Value> all;
    for (std::size_t b : c) {
      std::vector<Value> in_bin = list_to_vector(members[b]);
      all.insert(all.end(), in_bin.begin(), in_bin.end());
    }
    class_centres.push_back(m(list_from(all)));
  }

  Value prototypes = list_from(class_centres);
  std::vector<Value> kept;
  // Support is counted over all of xs, including elements whose own bins were dropped. The
  // prototypes stay the full set of class centres, so a centre that is itself rejected still
  // claims the elements nearest to it.
  for (const Value& c : class_centres)
    if (!num_lt(make_integer(static_cast<std::int64_t>(length(similar_xs(c, prototypes, xs, separation, k, distance)))),
                minimum))
      kept.push_back(c);
  return list_from(kept);
}

// Differences of 180 or more are measured the other way round: 350 and 10 differ by 340, which
// gives 20.
int separation(int h1, int h2) {
  int d = h1 > h2 ? h1 - h2 : h2 - h1;
  int s = d < 180 ? d : 360 - d;
  return s < 0 ? -s : s;
}

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

int mean_hue(double sine, double cosine) {
  // Rounding comes before the wrap so that 360 is never produced from a small negative angle: -0.4
  // rounds to zero and stays 0, while -10 becomes 350.
  double h = std::rint(my_atan2(sine, cosine) * kRadiansToDegrees);
  if (h < 0) h += 360;
  return static_cast<int>(h);
}
}  // namespace

int histogram_clusterer(const std::int32_t* hues, int n, int width, int minimum, int separation_limit,
                        std::int32_t* flags, std::int32_t* output) {
  // The last bin may be narrower: a width of 100 gives 4 bins, the last holding 300 to 359. The
  // width must be at least 1.
  const int bins = 359 / width + 1;
  std::int32_t* counts = make_c_int_vector(bins);
  std::int32_t* labels = make_c_int_vector(bins);
  // Sums of unit vectors, one per bin. Averaging the degrees directly would put 350 and 10 at 180,
  // whereas their vectors point to 0. Keeping sums, not means, lets merged bins be weighted by
  // their hue counts.
  struct Sums {
    double sine, cosine;
  };
  Sums* sums = static_cast<Sums*>(std::malloc(sizeof(Sums) * static_cast<std::size_t>(bins)));
  if (sums == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "mean_hue out of memory.  size = %d", bins);
    native_panic(text);
  }

  for (int b = 0; b < bins; ++b) counts[b] = 0;
  for (int e = 0; e < n; ++e) {
    // The flag is tested before it is replaced by the bin number, which also serves as an index
    // into counts, so counted hues must lie in 0 to 359.
    if (flags[e] != 0) {
      flags[e] = hues[e] / width;
      ++counts[flags[e]];
    } else {
      flags[e] = -1;
    }
  }
  for (int b = 0; b < bins; ++b) {
    // A surviving bin starts as its own cluster, labelled with its own index; merging only ever
    // lowers labels.
    labels[b] = counts[b] < minimum ? -1 : b;
    sums[b] = Sums{0.0, 0.0};
  }
  for (int e = 0; e < n; ++e) {
    if (flags[e] == -1 || labels[flags[e]] == -1) continue;
    double theta = hues[e] * kDegreesToRadians;
    sums[flags[e]].sine += std::sin(theta);
    sums[flags[e]].cosine += std::cos(theta);
  }
  // Here output is scratch space holding the mean of each surviving bin for the merge below. These
  // means are not updated as bins join. With width 10 and limit 20, bins with means 5 and 355 are
  // 10 apart and merge across the seam.
  for (int b = 0; b < bins; ++b)
    if (labels[b] != -1) output[b] = mean_hue(sums[b].sine, sums[b].cosine);

  for (int i = 0; i < bins; ++i) {
    if (labels[i] == -1) continue;
    for (int j = i + 1; j < bins; ++j) {
      if (labels[j] == -1 || labels[j] == labels[i] || separation(output[j], output[i]) >= separation_limit)
        continue;
      if (labels[j] > labels[i]) {
        labels[j] = labels[i];
      } else {
        // The old label is saved because the loop overwrites labels[i] itself, after which
        // comparing against it would miss the later bins of the group.
        const int old = labels[i];
        for (int b = 0; b < bins; ++b)
          if (labels[b] == old) labels[b] = labels[j];
      }
    }
  }
  // A bin whose label is its own index collects the sums of the others in its cluster, so the
  // final mean covers all their hues.
  for (int i = 0; i < bins; ++i) {
    const int g = labels[i];
    if (g == -1 || g == i) continue;
    sums[g].sine += sums[i].sine;
    sums[g].cosine += sums[i].cosine;
  }

  int clusters = 0, last = -1;
  for (int b = 0; b < bins; ++b) {
    const int g = labels[b];
    // The first bin carrying a label is the one with that index, so later members have labels no
    // greater than last and are skipped. The final means can overwrite output from the front
    // because only sums is read from here on.
    if (g == -1 || g <= last) continue;
    output[clusters++] = mean_hue(sums[g].sine, sums[g].cosine);
    last = g;
  }
  free_c_vector(counts);
  free_c_vector(labels);
  std::free(sums);
  return clusters;
}

}  // namespace marlib
