/*
 * Draws an ellipse's outline on an X drawable, line by line under one XlibGuard; the Value
 * overload converts its record before that guard is taken.
 */
#include "toolkit/ellipse_drawing.h"

#include "toolkit/display.h"

namespace caldrakit {

void draw_ellipse(Display* display, Drawable drawable, GC gc, const Ellipse& e) {
  XlibGuard guard;
  for (const LineSegment& l : draw_ellipse(e))
    XDrawLine(display, drawable, gc, int(l.p.x.v), int(l.p.y.v), int(l.q.x.v), int(l.q.y.v));
}

void draw_ellipse(Display* display, Drawable drawable, GC gc, const Value& e) {
  draw_ellipse(display, drawable, gc, ellipse_from_value(e));
}

}  // namespace caldrakit
