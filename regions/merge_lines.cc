/*
 * Decides whether two line segments may be fused, and repeats that over a list until nothing more
 * fuses. Both pairwise variants reduce their segments to midpoint, length and orientation and hand
 * them to merge_measured, which holds the acceptance tests and builds the result; they differ in
 * how the orientation is measured. group_line_segments drives the current variant, and
 * merge_line_segments drops short results afterwards. The Value overloads at the end convert their
 * arguments, call the typed function of the same name and convert the answer back.
 */
#include "regions/merge_lines.h"

#include <cmath>

#include "core/globals.h"
#include "geometry/line_segment.h"
#include "geometry/vectors.h"

namespace marlib {

using caldrakit::Num;

double angle_threshold = 5.0 * 2.0 * caldrakit::pi / 360.0;
double scale = 20.0;
double relative_tangential_distance_threshold = 0.5;
double relative_normal_distance_threshold = 0.1;

Point line_segment_to_vector(const LineSegment& s) { return s.q - s.p; }

// The arcsine lies between -π/2 and π/2, so vectors more than a right angle apart fold back: 120
// degrees reads as 60. line_segments_angle therefore turns v round before calling this.
double vectors_angle(const Point& u, const Point& v) {
  Num product = caldrakit::magnitude(u) * caldrakit::magnitude(v);
  return std::asin((caldrakit::cross_2d(u, v) / product).v);
}

double line_segments_angle(const LineSegment& s1, const LineSegment& s2) {
  Point u = line_segment_to_vector(s1), v = line_segment_to_vector(s2);
  // A line has no direction, so v is reversed when it points away from u. A dot product of exactly
  // zero leaves v alone, which is why perpendicular segments keep a sign that depends on their end
  // point order.
  if (caldrakit::dot(u, v) < Num(0)) v = Point(-v.x, -v.y);
  return vectors_angle(u, v);
}

Point line_segment_centroid(const LineSegment& s) {
  return Point((s.p.x + s.q.x) / Num(2), (s.p.y + s.q.y) / Num(2));
}

// Makes an orientation independent of which end point comes first: directions of 170 and -10
// degrees both give -10. The result lies in (-π/2, π/2], so -90 becomes 90 and 90 stays.
double acute(double theta) {
  if (theta > caldrakit::pi / 2) return theta - caldrakit::pi;
  if (theta <= -caldrakit::pi / 2) return theta + caldrakit::pi;
  return theta;
}

namespace {

struct Measured {
  double mx, my, length, theta;
};

// Halves go upward for both signs: 2.5 gives 3 and -2.5 gives -2.
Num rounded(double x) { return Num(std::floor(x + 0.5), true); }

// The tests and the construction shared by both variants.
std::optional<LineSegment> merge_measured(const LineSegment& s1, const LineSegment& s2, const Measured& a,
                                          const Measured& b, double midpoint_distance) {
  const double l1 = a.length, l2 = b.length;
  const double total = l1 + l2;
  // The point (gx, gy) is the centroid weighted by length, and together with theta it fixes the
  // merged line. The divisions rely on the callers having turned away zero lengths.
  const double gx = (l1 * a.mx + l2 * b.mx) / total, gy = (l1 * a.my + l2 * b.my) / total;
  const double theta = (l1 * a.theta + l2 * b.theta) / total;
  const double cr = std::cos(theta), sr = std::sin(theta);
  // Dividing this by a length makes the angle test stricter for longer segments: at 20 pixels the
  // deviation may be 5 degrees, at 40 pixels 2.5.
  const double allowance = angle_threshold * scale;
  if (std::fabs(a.theta - theta) > allowance / l1) return std::nullopt;
  if (std::fabs(b.theta - theta) > allowance / l2) return std::nullopt;
  // For collinear segments the midpoint distance less half the total length is the empty gap.
  // Lengths 40 and 20 with midpoints 36 apart leave 6, and 6 / 20 = 0.3 passes. Overlapping
  // segments give a negative gap and pass too.
  if ((midpoint_distance - total / 2) / std::min(l1, l2) > relative_tangential_distance_threshold)
    return std::nullopt;
  const double most = scale * relative_normal_distance_threshold;
  if (-(a.mx - gx) * sr + (a.my - gy) * cr > most) return std::nullopt;
  if (-(b.mx - gx) * sr + (b.my - gy) * cr > most) return std::nullopt;
  double tmin = 0, tmax = 0;
  bool first = true;
  // Projects the four end points onto the merged line; the smallest and largest t become its ends,
  // so the result spans both inputs even when one lies within the other.
  for (const Point* e : {&s1.p, &s1.q, &s2.p, &s2.q}) {
    double t = (e->x.v - gx) * cr + (e->y.v - gy) * sr;
    if (first || t < tmin) tmin = t;
    if (first || t > tmax) tmax = t;
    first = false;
  }
  return LineSegment(Point(rounded(gx + tmin * cr), rounded(gy + tmin * sr)),
                     Point(rounded(gx + tmax * cr), rounded(gy + tmax * sr)));
}

}  // namespace

std::optional<LineSegment> merge_two_line_segments(const LineSegment& s1, const LineSegment& s2) {
  const double ax = s1.p.x.v, ay = s1.p.y.v, bx = s1.q.x.v, by = s1.q.y.v;
  const double dx = s2.p.x.v, dy = s2.p.y.v, ex = s2.q.x.v, ey = s2.q.y.v;
  Measured a{(ax + bx) / 2, (ay + by) / 2, std::hypot(ax - bx, ay - by), acute(std::atan2(ay - by, ax - bx))};
  Measured b{(dx + ex) / 2, (dy + ey) / 2, std::hypot(dx - ex, dy - ey), acute(std::atan2(dy - ey, dx - ex))};
  if (a.length == 0 || b.length == 0) return std::nullopt;
  return merge_measured(s1, s2, a, b, std::hypot(a.mx - b.mx, a.my - b.my));
}

std::optional<LineSegment> old_merge_two_line_segments(const LineSegment& s1, const LineSegment& s2) {
  const LineSegment x_axis(Point(Num(0), Num(0)), Point(Num(1), Num(0)));
  Num l1 = caldrakit::line_segment_length(s1), l2 = caldrakit::line_segment_length(s2);
  // This must come before the angles are measured, because line_segments_angle divides by the
  // segment's length.
  if (l1 == Num(0) || l2 == Num(0)) return std::nullopt;
  Point m1 = line_segment_centroid(s1), m2 = line_segment_centroid(s2);
  Measured a{m1.x.v, m1.y.v, l1.v, line_segments_angle(x_axis, s1)};
  Measured b{m2.x.v, m2.y.v, l2.v, line_segments_angle(x_axis, s2)};
  return merge_measured(s1, s2, a, b, caldrakit::distance(m1, m2).v);
}

// A merge replaces two segments by one, so the list shrinks with each merge and the passes must
// end. The last pass is the one that finds no pair.
std::vector<LineSegment> group_line_segments(std::vector<LineSegment> segments) {
  for (;;) {
    std::vector<LineSegment> work = std::move(segments);
    std::vector<bool> in(work.size(), true);
    bool merged = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
      if (!in[i]) continue;
      // The size is read afresh on each test, so merges appended in this pass are candidates too.
      // With A, B, C where A and B merge, C is next compared with AB at index 3.
      for (std::size_t j = i + 1; j < work.size(); ++j) {
        if (!in[j]) continue;
        std::optional<LineSegment> m = merge_two_line_segments(work[i], work[j]);
        if (!m) continue;
        in[i] = in[j] = false;
        work.push_back(*m);
        in.push_back(true);
        merged = true;
        break;
      }
    }
    // The vector was moved from at the top of the pass; clearing it gives it a known empty state
    // before the survivors are copied back in order.
    segments.clear();
    for (std::size_t i = 0; i < work.size(); ++i)
      if (in[i]) segments.push_back(work[i]);
    if (!merged) return segments;
  }
}

std::vector<LineSegment> filter_line_segments(const std::vector<LineSegment>& segments) {
  std::vector<LineSegment> out;
  for (const LineSegment& s : segments)
    if (caldrakit::line_segment_length(s).v >= scale) out.push_back(s);
  return out;
}

// Grouping has to run first: two 12 pixel pieces would each be dropped by the filter, yet may join
// into a segment long enough to stay.
std::vector<LineSegment> merge_line_segments(const std::vector<LineSegment>& segments) {
  return filter_line_segments(group_line_segments(segments));
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

std::vector<LineSegment> segments_of(const Value& list) {
  std::vector<LineSegment> out;
  for (const Value& s : caldrakit::list_to_vector(list)) out.push_back(caldrakit::line_segment_from_value(s));
  return out;
}

Value segments_to_value(const std::vector<LineSegment>& segments) {
  std::vector<Value> out;
  for (const LineSegment& s : segments) out.push_back(caldrakit::line_segment_to_value(s));
  return caldrakit::list_from(out);
}

Value merged_to_value(const std::optional<LineSegment>& s) {
  return s ? caldrakit::line_segment_to_value(*s) : Value::boolean(false);
}

}  // namespace

Value line_segment_to_vector(const Value& s) {
  return caldrakit::point_to_value(line_segment_to_vector(caldrakit::line_segment_from_value(s)));
}
Value vectors_angle(const Value& u, const Value& v) {
  return caldrakit::make_flonum(vectors_angle(caldrakit::point_from_value(u), caldrakit::point_from_value(v)));
}
Value line_segments_angle(const Value& s1, const Value& s2) {
  return caldrakit::make_flonum(
      line_segments_angle(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value line_segment_centroid(const Value& s) {
  return caldrakit::point_to_value(line_segment_centroid(caldrakit::line_segment_from_value(s)));
}
Value merge_two_line_segments(const Value& s1, const Value& s2) {
  return merged_to_value(
      merge_two_line_segments(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value old_merge_two_line_segments(const Value& s1, const Value& s2) {
  return merged_to_value(
      old_merge_two_line_segments(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value group_line_segments(const Value& segments) { return segments_to_value(group_line_segments(segments_of(segments))); }
Value filter_line_segments(const Value& segments) { return segments_to_value(filter_line_segments(segments_of(segments))); }
Value merge_line_segments(const Value& segments) { return segments_to_value(merge_line_segments(segments_of(segments))); }

}  // namespace marlib
