/*
 * Draws polygons, kinematic models, ellipses and convex hulls as one-page PostScript files of 320
 * by 240 units. The leader defines operators such as Line and Arc, and the small drawing functions
 * each write operands followed by one of those names. The larger exports pass a callback to
 * call_with_postscript_file, which puts its output between leader and trailer. Coordinates stay in
 * image form, with y growing downwards, until the moment they are written, when page_y turns them
 * over.
 */
#include "models/postscript.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "geometry/hull.h"
#include "models/layers.h"
#include "stability/stable.h"

namespace marlib {

using caldrakit::display_to_string;
using caldrakit::num_to_value;
using caldrakit::runtime_error;

// args pops one value per name, the last name first, so a caller has to write its operands in the
// order of the operator's name array. The arc operators build the path under a scaled matrix and
// restore originalCTM before painting, which keeps the pen width from being stretched by the
// radii. originalCTM is taken near the end of the leader, before any drawing uses it.
const std::string postscript_leader =
    "%!PS-Adobe-2.0 EPSF-1.2\n"
    "%%DocumentFonts:\n"
    "%%Pages: 1\n"
    "%%BoundingBox: 0 0 320 240\n"
    "%%EndComments\n"
    "/flipmatrix where { pop } { /flipmatrix [1 0 0 1 0 0] def flipmatrix concat } ifelse\n"
    "/localdict 30 dict def\n"
    "% values v0 .. vn-1 and an array of n names: bind them in localdict, which\n"
    "% the caller closes with end\n"
    "/args { localdict begin dup length 1 sub -1 0 { 1 index exch get 3 -1 roll def } for pop } def\n"
    "/arrowHeight 8 def\n"
    "/arrowWidth 4 def\n"
    "/brushWidth 1 def\n"
    "/patternNone false def\n"
    "/brushNone false def\n"
    "/arrowheadpath { newpath 0 0 moveto arrowHeight neg arrowWidth 2 div lineto\n"
    "  arrowHeight neg arrowWidth 2 div neg lineto closepath } def\n"
    "% tip x, tip y, tail x, tail y\n"
    "/arrowhead { 9 dict begin\n"
    "  /tailY exch def /tailX exch def /tipY exch def /tipX exch def\n"
    "  tipX tipY transform originalCTM itransform /tipY exch def /tipX exch def\n"
    "  tailX tailY transform originalCTM itransform /tailY exch def /tailX exch def\n"
    "  /angle tipX tailX sub 0 eq tipY tailY sub 0 eq and { 90 } { tipY tailY sub tipX tailX sub atan } ifelse def\n"
    "  /padtip arrowHeight dup mul 0.25 arrowWidth dup mul mul add sqrt brushWidth mul arrowWidth div def\n"
    "  /padtail brushWidth 2 div def\n"
    "  gsave originalCTM setmatrix tipX tipY translate angle rotate\n"
    "  patternNone not { gsave padtip 0 translate\n"
    "    arrowHeight padtip add padtail add arrowHeight div dup scale arrowheadpath fill grestore } if\n"
    "  brushNone not { gsave arrowheadpath 0 setgray [] 0 setdash stroke grestore } if\n"
    "  grestore end } def\n"
    "/Line { [/thick /arrowstart /arrowend /gray /dasharray /dashoffset /xp /yp /xq /yq] args\n"
    "  newpath thick setlinewidth gray setgray dasharray dashoffset setdash\n"
    "  xp yp moveto xq yq lineto stroke\n"
    "  arrowstart 1 eq { xp yp xq yq arrowhead } if\n"
    "  arrowend 1 eq { xq yq xp yp arrowhead } if end } def\n"
    "/Arc { [/x /y /xrad /yrad /startangle /endangle /thick /gray] args\n"
    "  newpath thick setlinewidth gray setgray originalCTM setmatrix x y translate xrad yrad scale\n"
    "  0 0 1 startangle endangle arc originalCTM setmatrix stroke end } def\n"
    "/FilledArc { [/x /y /xrad /yrad /startangle /endangle /thick /gray] args\n"
    "  newpath thick setlinewidth gray setgray originalCTM setmatrix x y translate xrad yrad scale\n"
    "  0 0 1 startangle endangle arc originalCTM setmatrix eofill end } def\n"
    "/CenteredString { [/x /y /text] args x y moveto\n"
    "  gsave 1 1 scale text stringwidth pop 2 div neg 0 rmoveto text show grestore end } def\n"
    "/String { [/x /y /text] args x y moveto gsave 1 1 scale text show grestore end } def\n"
    "[ 1 0 0 1 0 0 ] concat\n"
    "/originalCTM matrix currentmatrix def\n"
    "/Times-Roman findfont 10.0 scalefont setfont\n";

const std::string postscript_trailer = "\nshowpage\n\n%%Trailer\n";

namespace {
std::string text(Num n) { return display_to_string(num_to_value(n)); }
// Image y grows downwards and PostScript y upwards, so y = 5 near the top edge is written as 235.
Num page_y(Num y) { return Num(240) - y; }
void put_line(OStream& port, const std::string& line) {
  port.put(line);
  port.put('\n');
}
// Callers go on to index right after this call, so they rely on the error not returning to them.
void index_not_in_bounds(long k) {
  runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(k));
}
}  // namespace

// The fixed operands after the thickness mean no arrowhead at either end, gray 0 (black), and an
// empty dash array with offset 0, which gives a solid line.
void postscript_draw_line_segment(OStream& port, const LineSegment& s, Num thickness) {
  put_line(port, text(thickness) + " 0 0 0 [] 0 " + text(s.p.x) + " " + text(page_y(s.p.y)) + " " +
                     text(s.q.x) + " " + text(page_y(s.q.y)) + " Line");
}

namespace {
// Only the centre is turned over. The angles go out unchanged, in degrees, and PostScript's arc
// runs counterclockwise on the page from start to end. The 0 before the operator name is the gray
// level, black.
void draw_arc(OStream& port, const Point& p, Num xrad, Num yrad, Num start, Num end, Num thickness,
              const char* op) {
  put_line(port, text(p.x) + " " + text(page_y(p.y)) + " " + text(xrad) + " " + text(yrad) + " " +
                     text(start) + " " + text(end) + " " + text(thickness) + " 0 " + op);
}
// An exact 10 gives an exact 5 and an exact 7 gives 3, so an odd diameter loses half a unit of
// radius.
Num half_diameter(Num diameter) {
  // quotient: exact integers divide exactly, anything else truncates.
  return diameter.exact ? Num(std::trunc(diameter.v / 2.0), true) : Num(std::trunc(diameter.v / 2.0));
}
}  // namespace

void postscript_draw_arc(OStream& port, const Point& point, Num xrad, Num yrad, Num start_angle,
                         Num end_angle, Num thickness) {
  draw_arc(port, point, xrad, yrad, start_angle, end_angle, thickness, "Arc");
}
void postscript_draw_filled_arc(OStream& port, const Point& point, Num xrad, Num yrad,
                                Num start_angle, Num end_angle, Num thickness) {
  draw_arc(port, point, xrad, yrad, start_angle, end_angle, thickness, "FilledArc");
}
void postscript_draw_circle(OStream& port, const Point& point, Num diameter) {
  Num r = half_diameter(diameter);
  postscript_draw_arc(port, point, r, r, 0, 360, 1);
}
void postscript_draw_filled_circle(OStream& port, const Point& point, Num diameter) {
  Num r = half_diameter(diameter);
  // Filling ignores the line width; the thickness of 1 is there because FilledArc takes the same
  // eight operands as Arc.
  postscript_draw_filled_arc(port, point, r, r, 0, 360, 1);
}

// The point is the left end of the text's baseline.
void postscript_draw_string(OStream& port, const Point& point, const std::string& s) {
  put_line(port, text(point.x) + " " + text(page_y(point.y)) + " (" + s + ") String");
}
// The operator measures the text and moves left by half its width, so centring is horizontal only
// and the point's y remains the baseline.
void postscript_draw_centered_string(OStream& port, const Point& point, const std::string& s) {
  put_line(port, text(point.x) + " " + text(page_y(point.y)) + " (" + s + ") CenteredString");
}

void postscript_draw_frame(OStream& port) {
  // The first corner is repeated at the end so that four consecutive pairs close the rectangle.
  const Point corners[] = {Point(0, 0), Point(320, 0), Point(320, 240), Point(0, 240), Point(0, 0)};
  for (int k = 0; k < 4; ++k) postscript_draw_line_segment(port, LineSegment(corners[k], corners[k + 1]), 1);
}

void postscript_draw_polygon(OStream& port, const Polygon& polygon) {
  std::size_t n = polygon.size();
  // The modulo closes the outline: in a triangle, i = 2 joins vertex 2 to vertex 0. An empty
  // polygon draws nothing, as the loop body never runs.
  for (std::size_t i = 0; i < n; ++i)
    postscript_draw_line_segment(port, LineSegment(polygon[i], polygon[(i + 1) % n]), 1);
}

// Draws a thick stroke 20 units long, centred on pt and parallel to s. For s from (0, 0) to (3, 4)
// the length is 5 and o is (-6, -8), so the bar runs from pt + (6, 8) to pt - (6, 8). The ends of
// s must differ, since its length is the divisor.
void postscript_draw_bar(OStream& port, const Point& pt, const LineSegment& s) {
  Num dx = s.p.x - s.q.x, dy = s.p.y - s.q.y;
  Num len = caldrakit::num_sqrt(dx * dx + dy * dy);
  Point o(Num(10.0) * (dx / len), Num(10.0) * (dy / len));
  postscript_draw_line_segment(port, LineSegment(Point(pt.x - o.x, pt.y - o.y), Point(pt.x + o.x, pt.y + o.y)), 3);
}

// Approximates the curve by 36 chords between points 10 degrees apart. The sine goes with a and
// the cosine with b, so with t0 = 0 the walk starts at (x0, y0 + b) and reaches (x0 + a, y0) at i
// = 9. Point 36 falls back on point 0 up to rounding, which closes the outline.
void postscript_draw_ellipse(OStream& port, const Ellipse& e, Num thickness) {
  std::vector<Point> points;
  double st = std::sin(e.t0.v), ct = std::cos(e.t0.v);
  for (int i = 0; i <= 36; ++i) {
    double theta = (10.0 * i * caldrakit::two_pi) / 360.0;
    Num u = e.a * Num(std::sin(theta)), v = e.b * Num(std::cos(theta));
    points.emplace_back(Num(ct) * u + (e.x0 + Num(0.0 - st) * v), Num(st) * u + (e.y0 + Num(ct) * v));
  }
  for (int i = 1; i <= 36; ++i)
    postscript_draw_line_segment(port, LineSegment(points[i], points[i - 1]), thickness);
}

// draw writes only the body of the page: the operators are already defined when it runs, and
// showpage follows its last mark.
void call_with_postscript_file(const std::string& pathname,
                               const std::function<void(OStream&)>& draw) {
  std::string file = caldrakit::default_extension(pathname, "ps");
  caldrakit::write_file_atomically(file, [&](OStream& port) {
    port.put(postscript_leader);
    draw(port);
    port.put(postscript_trailer);
  });
}

void polygons_to_postscript(const PolygonFrame& polygons, const std::string& pathname) {
  call_with_postscript_file(pathname, [&](OStream& port) {
    postscript_draw_frame(port);
    for (const Polygon& p : polygons) postscript_draw_polygon(port, p);
  });
}

namespace {
// The limits are inclusive: a 320 by 240 page admits x from 10 to 310 and y from 10 to 230.
bool inside_margin(Num x, Num y, int width, int height) {
  return Num(10) <= y && y <= Num(height - 10) && Num(10) <= x && x <= Num(width - 10);
}
// A vector too short for k counts as false, so a property that the model leaves empty produces no
// marks.
bool flag(const BoolVector& v, std::size_t k) { return k < v.size() && v[k]; }
}  // namespace

Point ground_location(const Polygon& polygon, int width, int height) {
  // The fallback reads vertices 0 and 1, so two are required; the size is also the first index
  // that is absent.
  if (polygon.size() < 2) index_not_in_bounds(long(polygon.size()));
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[i + 1];
    double angle = std::atan2(std::fabs(a.y.v - b.y.v), std::fabs(a.x.v - b.x.v));
    Point m((a.x + b.x) / Num(2), (a.y + b.y) / Num(2));
    if (angle <= 0.5 * caldrakit::half_pi && inside_margin(m.x, m.y, width, height)) return m;
  }
  return Point((polygon[0].x + polygon[1].x) / Num(2), (polygon[0].y + polygon[1].y) / Num(2));
}

Point layer_id_location(const Polygon& polygon, int width, int height) {
  if (polygon.empty()) index_not_in_bounds(0);
  for (const Point& v : polygon)
    if (inside_margin(v.x, v.y, width, height)) return v;
  // With no vertex inside the margin the label still gets a place, though it may be near or beyond
  // the page edge.
  return polygon[0];
}

void kinematic_model_to_postscript(const PolygonFrame& polygons, const KinematicModel& model,
                                   const std::string& pathname, int width, int height,
                                   const SearchSwitches& switches) {
  // The joint flags are matched to contacts by index alone. The polygons, epsilon2 and fast must
  // therefore yield the contacts in the same order as when the model was made, or the marks land
  // on other joints.
  ContactList contacts = all_contacts(polygons, switches.epsilon2, switches.fast);
  call_with_postscript_file(pathname, [&](OStream& port) {
    postscript_draw_frame(port);
    for (const Polygon& p : polygons) postscript_draw_polygon(port, p);

    const std::vector<int> layers = layer_numbers(model, polygons.size());
    for (std::size_t k = 0; k < polygons.size(); ++k) {
      Point at = layer_id_location(polygons[k], width, height);
      // The offset is added before the y flip, so the number sits 3 units right of the vertex and
      // 3 below it on the page.
      postscript_draw_string(port, Point(at.x + Num(3), at.y + Num(3)), std::to_string(layers[k]));
    }

    for (std::size_t k = 0; k < contacts.size(); ++k) {
      bool i = flag(model.joint_i_p, k), j = flag(model.joint_j_p, k), w = flag(model.joint_w_p, k);
      if (!i && !j && !w) continue;
      const Contact& c = contacts[k];
      // A filled circle shows that the w flag is set, an open one that only i or j is.
      if (w)
        postscript_draw_filled_circle(port, c.p, 10);
      else
        postscript_draw_circle(port, c.p, 10);
      // A bar is drawn along l1 when i is false and along l2 when j is false. With both false,
      // which the test above lets through only if w is set, the two bars cross; with both true the
      // circle stands alone.
      if (!i && !j) {
        postscript_draw_bar(port, c.p, c.l1);
        postscript_draw_bar(port, c.p, c.l2);
      } else if (!i) {
        postscript_draw_bar(port, c.p, c.l1);
      } else if (!j) {
        postscript_draw_bar(port, c.p, c.l2);
      }
    }

    for (std::size_t k = 0; k < polygons.size(); ++k) {
      if (!flag(model.ground_p, k)) continue;
      Point g = ground_location(polygons[k], width, height);
      auto line = [&](int x1, int y1, int x2, int y2) {
        postscript_draw_line_segment(
            port, LineSegment(Point(g.x + Num(x1), g.y + Num(y1)), Point(g.x + Num(x2), g.y + Num(y2))), 1);
      };
      // A stem of 5 units hangs from the edge's midpoint, ending in three strokes of width 6, 4
      // and 2. Growing y leads down the page, so the symbol tapers downwards.
      line(0, 0, 0, 5);
      line(-3, 5, 3, 5);
      line(-2, 7, 2, 7);
      line(-1, 9, 1, 9);
    }
  });
}

namespace {
// Frames count from 0, so a frame equal to the vector's length is already an error. The result is
// a reference, and movie has to outlive its use.
const Value& frame_element(const Value& movie, const Value& frame) {
  if (!caldrakit::vector_p(movie)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", movie);
  std::int64_t k = caldrakit::integer_value(frame);
  if (k < 0 || std::size_t(k) >= caldrakit::vector_length(movie)) index_not_in_bounds(long(k));
  return caldrakit::vector_ref(movie, k);
}
// The frame comes before the kind in the name: "run", "track" and frame 3 make "run-3-track".
std::string drawing_name(const std::string& pathname, const char* what, const Value& frame) {
  return caldrakit::format_string("~a-~a-~a", caldrakit::strip_extension(pathname), frame, what);
}
}  // namespace

void ellipse_movie_to_postscript(const std::string& pathname, const Value& frame) {
  Value movie = caldrakit::read_object_from_file(caldrakit::replace_extension(pathname, "ellipse-movie"));
  std::vector<Value> ellipses = caldrakit::list_to_vector(frame_element(movie, frame));
  call_with_postscript_file(drawing_name(pathname, "track", frame), [&](OStream& port) {
    postscript_draw_frame(port);
    // Line thickness tells the ellipses apart: the first in the list is drawn 1 unit thick, the
    // second 2, and so on.
    for (std::size_t k = 0; k < ellipses.size(); ++k)
      postscript_draw_ellipse(port, caldrakit::ellipse_from_value(ellipses[k]), Num(long(k + 1)));
  });
}

void spm_hull_to_postscript(const std::string& pathname, const Value& frame) {
  Value spm = caldrakit::read_object_from_file(caldrakit::replace_extension(pathname, "spm"));
  const Value& sets = frame_element(spm, frame);
  if (!caldrakit::vector_p(sets)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", sets);
  // The hulls are worked out before the output is opened, so bad input raises its error before any
  // drawing starts.
  std::vector<std::vector<Point>> hulls;
  for (const Value& points : caldrakit::vector_elements(sets)) {
    std::vector<Point> hull;
    for (const Value& p : caldrakit::list_to_vector(caldrakit::convex_hull(points)))
      hull.push_back(caldrakit::point_from_value(p));
    hulls.push_back(std::move(hull));
  }
  call_with_postscript_file(drawing_name(pathname, "hull", frame), [&](OStream& port) {
    postscript_draw_frame(port);
    // Each hull point is joined to the one before it. For four points, k = 0 gives (0 + 3) % 4 =
    // 3, the last point; adding the size first keeps the unsigned index from dropping below zero.
    for (const auto& hull : hulls)
      for (std::size_t k = 0; k < hull.size(); ++k)
        postscript_draw_line_segment(port, LineSegment(hull[k], hull[(k + hull.size() - 1) % hull.size()]), 1);
  });
}

}  // namespace marlib
