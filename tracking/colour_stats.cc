/*
 * Computes the colour and motion statistics of video frames: hue means, point-set means and
 * covariances, hue and chromaticity clusters, scene colour models and a normal-flow image. Several
 * operations come as a typed C++ version and a Value version that unpacks and checks its arguments
 * before doing the same work. The colour models form a chain: background reduces a frame to
 * chromaticity means, and hand and object take such means and keep what lies far from all of them.
 * The point statistics share two helpers, and the covariance needs the finished mean first.
 */
#include "tracking/colour_stats.h"

#include <cmath>

#include "capture/correspondence.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/sets.h"
#include "geometry/angles.h"
#include "geometry/em.h"
#include "geometry/matrix.h"
#include "geometry/vectors.h"
#include "images/colour.h"
#include "images/filters.h"
#include "images/native_array.h"
#include "images/pixel_stats.h"
#include "images/image_operations.h"

namespace marlib {

using namespace caldrakit;

// ---------------------------------------------------------------------------
// Statistics.

int hue_mu(const std::vector<int>& hues) {
  // Hues are averaged as angles, because a plain mean of 350 and 10 would be 180, on the opposite
  // side of the circle.
  std::vector<double> radians;
  radians.reserve(hues.size());
  for (int h : hues) radians.push_back(degrees_to_radians(h));
  double d = radians_to_degrees(mean_angle(radians));
  // Brings a negative angle into the hue range: -90 becomes 270.
  if (d < 0) d += 360;
  // Rounding can reach 360, as 359.7 gives floor(360.2), so 360 is folded to 0 to keep the result
  // within 0..359.
  const int h = static_cast<int>(std::floor(d + 0.5));
  return h == 360 ? 0 : h;
}

// Reads each element as a double, so fractional hues enter the mean unrounded; only the final
// result is rounded.
Value hue_mu(const Value& hues) {
  std::vector<double> radians;
  for (Value p = hues; pair_p(p); p = cdr(p)) radians.push_back(degrees_to_radians(number_value(car(p))));
  double d = radians_to_degrees(mean_angle(radians));
  if (d < 0) d += 360;
  const int h = static_cast<int>(std::floor(d + 0.5));
  return Value(h == 360 ? 0 : h);
}

namespace {

// An empty list ends in fuck_up() here, because mean_of reads v[0] and divides by the count.
std::vector<NumVector> num_vectors(const Value& list) {
  std::vector<NumVector> out;
  for (Value p = list; pair_p(p); p = cdr(p)) out.push_back(num_vector_from_value(car(p)));
  if (out.empty()) fuck_up();
  return out;
}

// Needs a non-empty set whose vectors are all as long as the first. For (1 2) and (3 6) the sum is
// (4 8), and times 1/2 it is (2 4).
NumVector mean_of(const std::vector<NumVector>& v) {
  NumVector sum(v[0].size(), Num(0));
  for (const NumVector& x : v) sum = v_plus(sum, x);
  return k_times_v(Num(1) / Num(static_cast<long long>(v.size())), sum);
}

// m must be the mean of v. The divisor is n, not n - 1, so a single vector gives a zero matrix.
// For (0 0) and (2 4) with mean (1 2), the deviations are (-1 -2) and (1 2), and the result has
// rows (1 2) and (2 4).
Matrix covariance_of(const std::vector<NumVector>& v, const NumVector& m) {
  const std::size_t d = m.size();
  Matrix sum(d, NumVector(d, Num(0)));
  for (const NumVector& x : v) {
    NumVector e = v_(x, m);
    for (std::size_t i = 0; i < d; ++i)
      for (std::size_t j = 0; j < d; ++j) sum[i][j] += e[i] * e[j];
  }
  const Num r = Num(1) / Num(static_cast<long long>(v.size()));
  for (NumVector& row : sum)
    for (Num& c : row) c = r * c;
  return sum;
}

}  // namespace

Value mu(const Value& vectors) { return num_vector_to_value(mean_of(num_vectors(vectors))); }

Value sigma(const Value& vectors) {
  std::vector<NumVector> v = num_vectors(vectors);
  return matrix_to_value(covariance_of(v, mean_of(v)));
}

Ellipse points_to_ellipse(const std::vector<Point>& points) {
  if (points.empty()) fuck_up();
  // The same sums as mean_of and covariance_of, on two coordinates.
  Num sx(0), sy(0);
  for (const Point& p : points) sx += p.x, sy += p.y;
  // The reciprocal is formed first and multiplied in, as mean_of does; dividing each sum by n
  // could round differently and make the two paths disagree.
  const Num r = Num(1) / Num(static_cast<long long>(points.size()));
  const Num mx = r * sx, my = r * sy;
  Num sxx(0), sxy(0), syy(0);
  // A second pass is needed because deviations require the finished mean. The covariance is
  // symmetric, so sxy serves for both off-diagonal entries.
  for (const Point& p : points) {
    const Num ex = p.x - mx, ey = p.y - my;
    sxx += ex * ex;
    sxy += ex * ey;
    syy += ey * ey;
  }
  return create_ellipse(mx, my, r * sxx, r * sxy, r * syy);
}

Value points_to_ellipse(const Value& points) {
  std::vector<Point> p;
  for (const NumVector& v : num_vectors(points)) p.push_back(point_of(v));
  return ellipse_to_value(points_to_ellipse(p));
}

Value pixel_to_rgb(const Value& pixel) {
  return make_vector({pixel_red(pixel), pixel_green(pixel), pixel_blue(pixel)});
}

Value pixel_to_cd(const Value& pixel) {
  const Value& r = pixel_red(pixel);
  const Value& g = pixel_green(pixel);
  // A black pixel has sum 0; the lower limit of 1 gives it #(0 0) instead of a division by zero.
  Value s = max_number(add(add(r, g), pixel_blue(pixel)), Value(1));
  // Multiplying before dividing leaves the truncation to the very end. A pixel of 100, 50, 50
  // gives half of max_red and a quarter of max_green.
  return make_vector({truncate_to_integer(div(mul(Value(max_red), r), s)),
                      truncate_to_integer(div(mul(Value(max_green), g), s))});
}

// k must be positive. The count is rounded down, so 10 elements with k = 3 give indices 0, 3 and
// 6, and index 9 is left out.
Value subsample_vector(const Value& v, std::int64_t k) {
  const std::vector<Value>& e = vector_elements(v);
  const std::int64_t n = static_cast<std::int64_t>(e.size()) / k;
  std::vector<Value> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(e[static_cast<std::size_t>(i * k)]);
  return make_vector(std::move(out));
}

// ---------------------------------------------------------------------------
// Selection and clusterers.

namespace {

// separation of two hues as a value: an integer for integer hues.
Value hue_separation(const Value& a, const Value& b) {
  if (a.is_fixnum() && b.is_fixnum())
    return Value(separation(static_cast<int>(a.fixnum_value()), static_cast<int>(b.fixnum_value())));
  return make_flonum(separation(number_value(a), number_value(b)));
}

}  // namespace

// Passing hue_separation makes closeness wrap around the circle: hues 350 and 10 are 20 apart, not
// 340.
Value pixels_with_similar_hue(const Value& hue, const Value& prototypes, const Value& pixels,
                              const Value& threshold) {
  return similar_xs(
      hue, prototypes, pixels, threshold, [](const Value& p) { return pixel_hue(p); }, hue_separation);
}

// Expects a positive bin width and hues in range; the Value overload checks both, while direct
// callers must see to it themselves.
std::vector<int> c_histogram_clusterer(const std::vector<int>& hues, int bin_width, int minimum,
                                       int merge_separation) {
  const int n = static_cast<int>(hues.size());
  // quantize(*max-hue*, bin width) + 1 results: at least the native
  // routine's 359 / width + 1 bins.
  const int slots = static_cast<int>(std::floor(static_cast<double>(max_hue) / bin_width)) * bin_width + 1;
  std::int32_t* h = make_c_int_vector(n);
  std::int32_t* flags = make_c_int_vector(n);
  std::int32_t* result = make_c_int_vector(slots);
  for (int i = 0; i < n; ++i) h[i] = hues[static_cast<std::size_t>(i)], flags[i] = 1;
  const int k = histogram_clusterer(h, n, bin_width, minimum, merge_separation, flags, result);
  // The first k entries hold the cluster hues; they are copied out before the native buffers are
  // freed by hand.
  std::vector<int> out(result, result + k);
  free_c_int_vector(h);
  free_c_int_vector(flags);
  free_c_int_vector(result);
  return out;
}

Value c_histogram_clusterer(const Value& hues, int bin_width, int minimum, int merge_separation) {
  const char* op = "C-HISTOGRAM-CLUSTERER";
  // Checked before any work, because the typed overload divides by the width.
  if (bin_width <= 0) runtime_error(op, "Bin width is not positive: ~s", Value(bin_width));
  std::vector<int> h;
  for (Value p = hues; pair_p(p); p = cdr(p)) {
    // The fixnum test comes first, so the range tests read only real integers.
    if (!car(p).is_fixnum() || car(p).fixnum_value() < 0 || car(p).fixnum_value() >= max_hue)
      runtime_error(op, "Argument is not a hue: ~s", car(p));
    h.push_back(static_cast<int>(car(p).fixnum_value()));
  }
  std::vector<Value> out;
  for (int c : c_histogram_clusterer(h, bin_width, minimum, merge_separation)) out.push_back(Value(c));
  return list_from(out);
}

Value hue_histogram_clusterer(const Value& hues, const Value& bin_width, const Value& minimum,
                              const Value& threshold) {
  return histogram_clusterer(
      hues, minimum, threshold, [](const Value& l) { return hue_mu(l); },
      [&](const Value& h) { return quantize(h, bin_width); }, [](const Value& h) { return h; }, hue_separation);
}

Value cd_histogram_clusterer(const Value& cds, const Value& r_bin_width, const Value& g_bin_width,
                             const Value& minimum, const Value& threshold) {
  return histogram_clusterer(
      cds, minimum, threshold, [](const Value& l) { return mu(l); },
      [&](const Value& cd) {
        // The key holds both quantised coordinates, so chromaticities that agree in r but not in g
        // get different keys.
        return make_vector({quantize(vector_ref(cd, 0), r_bin_width), quantize(vector_ref(cd, 1), g_bin_width)});
      },
      [](const Value& cd) { return cd; }, [](const Value& a, const Value& b) { return distance(a, b); });
}

Value distance_clusterer(const Value& prototypes, const Value& pixels) {
  std::vector<Value> protos = list_to_vector(prototypes);
  std::vector<std::vector<Value>> members(protos.size());
  for (Value p = pixels; pair_p(p); p = cdr(p)) {
    Value cd = pixel_to_cd(car(p));
    std::size_t best = 0;
    Value best_distance;
    for (std::size_t i = 0; i < protos.size(); ++i) {
      Value d = distance_squared(cd, protos[i]);
      // The first prototype sets best_distance, which holds no number before that. The strict
      // comparison keeps the earlier of two equals: distances 9, 4, 4 pick index 1.
      if (i == 0 || num_lt(d, best_distance)) best = i, best_distance = d;
    }
    // The pixel belongs to every prototype that is the winner itself.
    for (std::size_t i = 0; i < protos.size(); ++i)
      if (eq_p(protos[i], protos[best])) members[i].push_back(car(p));
  }
  // A prototype that won no pixel still yields an empty list, so positions match the prototype
  // list.
  std::vector<Value> out;
  for (const auto& m : members) out.push_back(list_from(m));
  return list_from(out);
}

// ---------------------------------------------------------------------------
// Colour models.

namespace {

// Empty clusters are skipped, since mu cannot take an empty list; there may therefore be fewer
// means than clusters.
Value cluster_means(const Value& cds) {
  std::vector<Value> points = list_to_vector(cds);
  Value clusters = em_clusterer(make_vector(std::move(points)), make_vector({make_flonum(1.0), make_flonum(1.0)}),
                                make_flonum(1.0), make_flonum(0.01), make_flonum(0.1));
  std::vector<Value> means;
  for (Value c = clusters; pair_p(c); c = cdr(c))
    if (pair_p(car(c))) means.push_back(mu(car(c)));
  return list_from(means);
}

Value cds_of(const Value& rgbs) {
  std::vector<Value> out;
  for (Value p = rgbs; pair_p(p); p = cdr(p)) out.push_back(rgb_to_cd(car(p)));
  return list_from(out);
}

// True when the triple's chromaticity lies farther than the threshold from
// every mean.
bool far_from_all(const Value& rgb, const Value& means, const Value& threshold) {
  // With no means the loop does not run and every triple counts as far. A distance exactly equal
  // to the threshold counts as near.
  Value cd = rgb_to_cd(rgb);
  for (Value m = means; pair_p(m); m = cdr(m))
    if (!num_gt(distance(cd, car(m)), threshold)) return false;
  return true;
}

}  // namespace

// Sampling keeps the mixture fit small: a 640 x 480 frame without the skip gives 40 x 30 = 1,200
// points.
Value background(const Ppm& ppm, bool skip) { return cluster_means(cds_of(subsample_ppm(ppm, 16, skip ? 16 : 0))); }

// The far test runs on the triples while sampling, so near colours never reach the clusterer and
// cannot pull its means.
Value hand(const Value& means, const Value& threshold, const Ppm& ppm, bool skip) {
  Value sampled = subsample_ppm_that([&](const Value& rgb) { return far_from_all(rgb, means, threshold); }, ppm, 16,
                                     skip ? 16 : 0);
  return cluster_means(cds_of(sampled));
}

// Tests every pixel and returns RGB triples without clustering, so a dark and a bright shade of
// one chromaticity remain separate entries.
Value object(const Value& means, const Value& threshold, const Ppm& ppm, bool skip) {
  return remove_duplicates(subsample_ppm_that(
      [&](const Value& rgb) { return far_from_all(rgb, means, threshold); }, ppm, 1, skip ? 16 : 0));
}

// ---------------------------------------------------------------------------
// Normal flow.

Pgm old_normal_flow_magnitude(const Pgm& a, const Pgm& b, double gradient_threshold, int smoothing,
                              double initial_maximum) {
  // Both frames are indexed below with the width and height of a, so their sizes must agree.
  if (a.raw != b.raw || a.width() != b.width() || a.height() != b.height())
    panic("Arguments to OLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs");
  const int height = a.height(), width = a.width();
  Pgm s1 = pgm_smooth(a, smoothing), s2 = pgm_smooth(b, smoothing);
  // The loops read 32-bit samples, so both planes are widened before their pointers are taken.
  s1.grey.widen(SampleKind::Int);
  s2.grey.widen(SampleKind::Int);
  const std::int32_t* e1 = s1.grey.ints();
  const std::int32_t* e2 = s2.grey.ints();
  // Holds unscaled flow, because the scale is known only once the maximum over all cells has been
  // found.
  std::vector<double> m(static_cast<std::size_t>(height) * static_cast<std::size_t>(width), 0.0);
  // A positive start puts a lower limit on the scale. With 20, a strongest flow of 5 is written as
  // 255 * 5 / 20 = 63; with 0 it would become 255.
  double maximum = initial_maximum;
  auto at = [width](int i, int j) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(width) + j; };
  for (int i = 0; i + 1 < height; ++i)
    for (int j = 0; j + 1 < width; ++j) {
      // Each corner is summed over both frames, so the spatial gradients cover the whole cube. A
      // ramp rising 10 per column gives a right-minus-left difference of 40, and ex = 10.
      const double a00 = e1[at(i, j)] + e2[at(i, j)], a01 = e1[at(i, j + 1)] + e2[at(i, j + 1)];
      const double a10 = e1[at(i + 1, j)] + e2[at(i + 1, j)], a11 = e1[at(i + 1, j + 1)] + e2[at(i + 1, j + 1)];
      const double ex = ((a01 + a11) - (a00 + a10)) / 4;
      const double ey = ((a10 + a11) - (a00 + a01)) / 4;
      // Second frame minus first, averaged over the four corners: if each brightens by 8, et is 8.
      const double et = ((static_cast<double>(e2[at(i, j)]) + e2[at(i, j + 1)] + e2[at(i + 1, j)] + e2[at(i + 1, j + 1)]) -
                         (static_cast<double>(e1[at(i, j)]) + e1[at(i, j + 1)] + e1[at(i + 1, j)] + e1[at(i + 1, j + 1)])) /
                        4;
      // A change counts only where there is enough spatial gradient: ex = 3 and ey = 4 give 5,
      // which just passes a threshold of 5.
      const double v = std::sqrt(ex * ex + ey * ey) >= gradient_threshold ? std::fabs(et) : 0.0;
      m[at(i, j)] = v;
      if (v > maximum) maximum = v;
    }
  Pgm out;
  out.raw = a.raw;
  out.maxval = 255;
  out.grey = Plane(height, width, SampleKind::Byte);
  // No entry of m exceeds maximum, so the scaled values stay within 0..255 and fit a byte.
  std::uint8_t* o = out.grey.bytes();
  // A maximum of 0 means that no cell has any flow: the image stays 0.
  if (maximum > 0)
    for (int i = 0; i + 1 < height; ++i)
      for (int j = 0; j + 1 < width; ++j) o[at(i, j)] = static_cast<std::uint8_t>(static_cast<int>(255 * m[at(i, j)] / maximum));
  return out;
}

Value old_normal_flow_magnitude(const Value& a, const Value& b, const Value& gradient_threshold,
                                const Value& smoothing, const Value& initial_maximum) {
  // Only the image type is tested here; differing sizes reach the typed overload, which stops with
  // the same panic.
  if (!pgm_p(a) || !pgm_p(b)) panic("Arguments to OLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs");
  const char* op = "OLD-NORMAL-FLOW-MAGNITUDE";
  if (!number_p(gradient_threshold)) runtime_error(op, "Argument is not a NUMBER: ~s", gradient_threshold);
  if (!smoothing.is_fixnum()) runtime_error(op, "Argument is not an INTEGER: ~s", smoothing);
  if (!number_p(initial_maximum)) runtime_error(op, "Argument is not a NUMBER: ~s", initial_maximum);
  return to_value(old_normal_flow_magnitude(pgm_from_value(a), pgm_from_value(b), number_value(gradient_threshold),
                                            static_cast<int>(smoothing.fixnum_value()),
                                            number_value(initial_maximum)));
}

}  // namespace marlib
