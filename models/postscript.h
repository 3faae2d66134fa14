// One-page Encapsulated PostScript drawings of a frame, 320 by 240 units:
// the polygons of a frame, or the polygons with the marks of one kinematic
// model (the layer number of every object, a mark for every contact the
// model joins, a ground mark under every grounded object).
//
// Drawings take image points (x the column, y the row, growing downwards)
// and write (x, y) as the page point (x, 240 - y).  Numbers are written as
// `display` writes them, so integer coordinates stay integers and anything
// that went through a floating-point constant is written with its point.
//
// The placement rules of the marks read the size of the image the polygons
// came from (320 x 240 in the interactive program); it is passed in, since
// the image-size globals live with the image code above this library.
#pragma once

#include <functional>
#include <string>

#include "core/printer.h"
#include "geometry/ellipse.h"
#include "stability/kinematic.h"
#include "stability/options.h"

namespace marlib {

using caldrakit::Ellipse;
using caldrakit::OStream;

// *postscript-leader*: the header and the prologue that define Line, Arc,
// FilledArc, String and CenteredString; *postscript-trailer*: showpage and
// the trailer comment.
extern const std::string postscript_leader;
extern const std::string postscript_trailer;

// Drawing operations, one page line each (the frame, polygon and ellipse
// draw several).
void postscript_draw_line_segment(OStream& port, const LineSegment& segment, Num thickness);
void postscript_draw_arc(OStream& port, const Point& point, Num xrad, Num yrad, Num start_angle,
                         Num end_angle, Num thickness);
void postscript_draw_filled_arc(OStream& port, const Point& point, Num xrad, Num yrad,
                                Num start_angle, Num end_angle, Num thickness);
// Both radii quotient(diameter, 2), a full turn, thickness 1.
void postscript_draw_circle(OStream& port, const Point& point, Num diameter);
void postscript_draw_filled_circle(OStream& port, const Point& point, Num diameter);
// The text goes between parentheses as it is: the writers pass digits only.
void postscript_draw_string(OStream& port, const Point& point, const std::string& text);
void postscript_draw_centered_string(OStream& port, const Point& point, const std::string& text);
// The page border, (0, 0) to (320, 0) to (320, 240) to (0, 240) and back.
void postscript_draw_frame(OStream& port);
void postscript_draw_polygon(OStream& port, const Polygon& polygon);
// A bar of thickness 3, 20 long, through pt along the segment's direction.
void postscript_draw_bar(OStream& port, const Point& pt, const LineSegment& segment);
// The outline as 36 lines of the given thickness.
void postscript_draw_ellipse(OStream& port, const Ellipse& ellipse, Num thickness);

// Writes the leader, calls `draw` with the port, writes the trailer.  The
// extension "ps" is supplied when the pathname has none; "-" is refused
// with "Invalid pathname".  The file appears complete or not at all.
void call_with_postscript_file(const std::string& pathname,
                               const std::function<void(OStream&)>& draw);

// The frame border and every polygon.
void polygons_to_postscript(const PolygonFrame& polygons, const std::string& pathname);
// The border, the polygons, the layer numbers, the contact marks of the
// model's joints and the ground marks.  width and height: the image size.
// The contacts the joints index are found with the switches' epsilon2 and
// fast, as the model's search found them.
void kinematic_model_to_postscript(const PolygonFrame& polygons, const KinematicModel& model,
                                   const std::string& pathname, int width, int height,
                                   const SearchSwitches& switches);

// The ellipses of one frame of the ellipse movie stored beside `pathname`
// (extension "ellipse-movie"), written to "<pathname>-<frame>-track.ps";
// ellipse k is drawn with thickness k + 1.
void ellipse_movie_to_postscript(const std::string& pathname, const Value& frame);
// The convex hulls of the point sets of one frame of the "spm" file beside
// `pathname`, written to "<pathname>-<frame>-hull.ps".
void spm_hull_to_postscript(const std::string& pathname, const Value& frame);

// Where the ground mark of a grounded object hangs: the midpoint of the
// first edge (in vertex order, the closing edge excluded) at most 45
// degrees from horizontal whose midpoint lies 10 pixels or more inside the
// image; else the midpoint of vertices 0 and 1.
Point ground_location(const Polygon& polygon, int width, int height);
// Where the layer number of an object goes: its first vertex 10 pixels or
// more inside the image, else vertex 0.
Point layer_id_location(const Polygon& polygon, int width, int height);

}  // namespace marlib
