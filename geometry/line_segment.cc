/*
 * Computes exact segment predicates, line intersections and the text form of segments. The
 * predicates reduce to direction tests between difference vectors, and the intersection solves a
 * small linear system with invert_matrix. Generic predicates turn records into typed segments
 * through segment_arg and call the typed overloads, while generic tangent, normal and length work
 * on the stored values directly. Reading and writing share one layout of four numbers a segment,
 * and callers hand the group reader a callback that collects the results.
 */
#include "geometry/line_segment.h"

#include "core/error.h"
#include "core/files.h"
#include "core/printer.h"
#include "core/reader.h"
#include "geometry/matrix.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Typed segments.

Point tangent(const LineSegment& l) { return unit(l.q - l.p); }

// Turns (dx, dy) into (-dy, dx) before scaling: the segment (0,0)-(3,4) gives (-4, 3), then (-0.8,
// 0.6).
Point normal_2d(const LineSegment& l) { return unit(Point(l.p.y - l.q.y, l.q.x - l.p.x)); }

Num line_segment_length(const LineSegment& l) { return distance(l.p, l.q); }

// Equal direction is not enough, so the tests also use offsets from one segment to the other. For
// (0,0)-(2,0) and (0,1)-(2,1) the offset p2 - p1 = (0,1) is not parallel to (2,0), and the result
// is false.
bool collinear_p(const LineSegment& l1, const LineSegment& l2) {
  const Point &p1 = l1.p, &q1 = l1.q, &p2 = l2.p, &q2 = l2.q;
  return parallel_p(q1 - p1, p2 - p1) && parallel_p(q1 - p1, q2 - p1) && parallel_p(q2 - p2, p1 - p2) &&
         parallel_p(q2 - p2, q1 - p2);
}

// The direction test places the point on the infinite line and the inclusive ranges cut it to the
// segment. (3,3) is on the line of (0,0)-(2,2) but fails 3 <= 2. Both ranges are needed: on a
// vertical segment only y limits the extent.
bool point_on_line_segment_p(const Point& point, const LineSegment& l) {
  const Point &p = l.p, &q = l.q;
  return parallel_p(q - p, point - p) && num_min(p.x, q.x) <= point.x && point.x <= num_max(p.x, q.x) &&
         num_min(p.y, q.y) <= point.y && point.y <= num_max(p.y, q.y);
}

// Each line is written as n . x = b with n its normal and b = n . p. For (0,0)-(2,2) and
// (0,2)-(2,0) this gives -2x + 2y = 0 and 2x + 2y = 4, which meet at (1,1).
std::optional<Point> intersection_point(const LineSegment& l1, const LineSegment& l2) {
  const Point &p1 = l1.p, &q1 = l1.q, &p2 = l2.p, &q2 = l2.q;
  Matrix normals{{p1.y - q1.y, q1.x - p1.x}, {p2.y - q2.y, q2.x - p2.x}};
  std::optional<Matrix> inverse = invert_matrix(normals);
  // A zero-length segment gives a row of zeros, and two segments on one line have proportional
  // normals; neither case has a single meeting point to report.
  if (!inverse) return std::nullopt;
  Num b1 = (p1.y - q1.y) * p1.x + (q1.x - p1.x) * p1.y;
  Num b2 = (p2.y - q2.y) * p2.x + (q2.x - p2.x) * p2.y;
  return point_of(m_times_v(*inverse, NumVector{b1, b2}));
}

// Looks from each of the four end points at the other three, which must follow one turning order.
// The middle argument is the other end of the viewpoint's own segment, so that segment runs
// between the two ends of the other. The second alternative is the same test with p2 and q2
// exchanged, for a crossing in the opposite sense.
bool cross_p(const LineSegment& l1, const LineSegment& l2) {
  const Point &p1 = l1.p, &q1 = l1.q, &p2 = l2.p, &q2 = l2.q;
  return (clockwise_angle_p(p2 - p1, q1 - p1, q2 - p1) && clockwise_angle_p(q1 - p2, q2 - p2, p1 - p2) &&
          clockwise_angle_p(q2 - q1, p1 - q1, p2 - q1) && clockwise_angle_p(p1 - q2, p2 - q2, q1 - q2)) ||
         (clockwise_angle_p(q2 - p1, q1 - p1, p2 - p1) && clockwise_angle_p(p1 - p2, q2 - p2, q1 - p2) &&
          clockwise_angle_p(p2 - q1, p1 - q1, q2 - q1) && clockwise_angle_p(q1 - q2, p2 - q2, p1 - q2));
}

// With l1 = (0,0)-(4,0) and l2 = (2,0)-(2,3) the answer is false, as only an end of l2 touches;
// with the arguments exchanged it is true.
bool intersect_p(const LineSegment& l1, const LineSegment& l2) {
  return point_on_line_segment_p(l1.p, l2) || point_on_line_segment_p(l1.q, l2) || cross_p(l1, l2);
}

// ---------------------------------------------------------------------------
// Generic forms.

namespace {
// Both getters run before either conversion, so a wrong record is reported ahead of a bad point
// inside it.
LineSegment segment_arg(const Value& l) {
  const Value& a = line_segment_p_(l);
  const Value& b = line_segment_q(l);
  return LineSegment(point_from_value(a), point_from_value(b));
}
}  // namespace

const Value& p(const Value& l) { return line_segment_p_(l); }
const Value& q(const Value& l) { return line_segment_q(l); }

// P is fetched first, so a wrong argument is reported by the P getter, not by Q.
Value tangent(const Value& l) {
  const Value& a = p(l);
  return unit(v_(q(l), a));
}

Value normal_2d(const Value& l) {
  const Value &a = p(l), &b = q(l);
  return unit(make_vector({sub(y(a), y(b)), sub(x(b), x(a))}));
}

Value line_segment_length(const Value& l) { return distance(p(l), q(l)); }
bool collinear_p(const Value& l1, const Value& l2) { return collinear_p(segment_arg(l1), segment_arg(l2)); }
// The segment is converted before the point, which decides the error shown when both are wrong.
bool point_on_line_segment_p(const Value& point, const Value& l) {
  LineSegment s = segment_arg(l);
  return point_on_line_segment_p(point_from_value(point), s);
}
// A zero-length segment gives #F too, as the typed form returns nullopt for it.
Value intersection_point(const Value& l1, const Value& l2) {
  std::optional<Point> r = intersection_point(segment_arg(l1), segment_arg(l2));
  return r ? point_to_value(*r) : kFalse;
}
bool cross_p(const Value& l1, const Value& l2) { return cross_p(segment_arg(l1), segment_arg(l2)); }
bool intersect_p(const Value& l1, const Value& l2) { return intersect_p(segment_arg(l1), segment_arg(l2)); }

// ---------------------------------------------------------------------------
// Files.

namespace {
// The four reads are separate initializers in one declaration, so they run left to right; as
// function arguments their order would be unspecified. Input 1 2 3 4 5 6 gives one call with 1 2 3
// 4, and 5 6 is dropped.
template <class F>
void read_groups_of_four(IStream& in, F each) {
  while (true) {
    Value x1 = read(in), y1 = read(in), x2 = read(in), y2 = read(in);
    if (eof_object_p(y2)) return;
    each(x1, y1, x2, y2);
  }
}

// Tests for "-" before the default extension is applied, so that the name still means standard
// input. Results leave through what body captures.
template <class F>
void with_input(const std::string& pathname, F body) {
  if (pathname == "-") {
    body(standard_input());
    return;
  }
  std::FILE* f = open_input_file(default_extension(pathname, "lines"));
  FileIStream in(f);
  body(in);
  std::fclose(f);
}

// Expects a flat list, four values a segment. The bound is i + 3 < size() because size() - 3 would
// wrap around for an empty list.
void write_segments(const std::vector<Value>& coordinates, const std::string& pathname) {
  std::string path = pathname == "-" ? pathname : default_extension(pathname, "lines");
  write_file_atomically(path, [&](OStream& out) {
    for (std::size_t i = 0; i + 3 < coordinates.size(); i += 4) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (k) out.put(' ');
        write(coordinates[i + k], out);
      }
      out.put('\n');
    }
  });
}
}  // namespace

std::vector<LineSegment> read_line_segments(IStream& in) {
  std::vector<LineSegment> out;
  read_groups_of_four(in, [&](const Value& x1, const Value& y1, const Value& x2, const Value& y2) {
    out.emplace_back(Point(num_from_value(x1), num_from_value(y1)), Point(num_from_value(x2), num_from_value(y2)));
  });
  return out;
}

// Records are gathered in file order and turned into a list at the end.
Value read_line_segments_values(IStream& in) {
  std::vector<Value> out;
  read_groups_of_four(in, [&](const Value& x1, const Value& y1, const Value& x2, const Value& y2) {
    out.push_back(make_line_segment(make_vector({x1, y1}), make_vector({x2, y2})));
  });
  return list_from(out);
}

std::vector<LineSegment> read_line_segments_from_file(const std::string& pathname) {
  std::vector<LineSegment> out;
  with_input(pathname, [&](IStream& in) { out = read_line_segments(in); });
  return out;
}

// Needs its own name, since C++ cannot overload on the return type alone.
Value read_line_segments_from_file_values(const std::string& pathname) {
  Value out;
  with_input(pathname, [&](IStream& in) { out = read_line_segments_values(in); });
  return out;
}

// The order pushed here must match the x1 y1 x2 y2 order that read_groups_of_four expects.
void write_line_segments_to_file(const std::vector<LineSegment>& segments, const std::string& pathname) {
  std::vector<Value> coordinates;
  for (const LineSegment& l : segments) {
    coordinates.push_back(num_to_value(l.p.x));
    coordinates.push_back(num_to_value(l.p.y));
    coordinates.push_back(num_to_value(l.q.x));
    coordinates.push_back(num_to_value(l.q.y));
  }
  write_segments(coordinates, pathname);
}

// Coordinates go to the writer as the records hold them, without passing through Num.
void write_line_segments_to_file(const Value& segments, const std::string& pathname) {
  std::vector<Value> coordinates;
  for (const Value& l : list_to_vector(segments)) {
    const Value &a = p(l), &b = q(l);
    coordinates.push_back(x(a));
    coordinates.push_back(y(a));
    coordinates.push_back(x(b));
    coordinates.push_back(y(b));
  }
  write_segments(coordinates, pathname);
}

}  // namespace caldrakit
