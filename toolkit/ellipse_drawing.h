// Ellipses drawn through the window system: the outline as the 36 lines of
// geometry's draw_ellipse, each from the new point to the previous one.
#pragma once

#include "geometry/ellipse.h"
#include "toolkit/xlib.h"

namespace caldrakit {

void draw_ellipse(Display* display, Drawable drawable, GC gc, const Ellipse& e);
// The same for an ellipse record ("ELLIPSE-X0 error" on anything else).
void draw_ellipse(Display* display, Drawable drawable, GC gc, const Value& e);

}  // namespace caldrakit
