// A frame image with its polygons and the marks of one kinematic model
// drawn over it, as a colour image: the raster twin of the PostScript
// drawing, made by the X server.  The frame becomes an off-screen pixmap,
// the marks are drawn into it with the application's graphics contexts
// (thin lines for edges, circles and ground marks, medium bars, roman
// class numbers) and the pixmap is read back.
//
// The marks stand out in the background colour over a camera image and in
// the foreground colour over a colour-code image; afterwards the three
// contexts draw in the foreground colour again.  The frame's own size is
// the drawing's size and the size the placement rules of the class
// numbers and ground marks read (320 x 240 for the frames of the frame
// store).  Needs the drawing context of a running application: an open
// display and the graphics contexts of its window set-up.
#pragma once

#include "images/image.h"
#include "stability/kinematic.h"
#include "stability/options.h"

namespace marlib {

using caldrakit::Ppm;

// code_p: the frame is the colour-code image of its slot rather than the
// camera image.  model: nullptr draws the polygon outlines only.  The
// contacts its joints index are found with the switches' epsilon2 and fast.
Ppm kinematic_model_to_ppm(bool code_p, const Ppm& frame, const PolygonFrame& polygons,
                           const KinematicModel* model, const SearchSwitches& switches);

// The same at the value edge: a ppm record, a list of polygons, a
// kinematic-model record or #F.
Value kinematic_model_to_ppm(const Value& code_p, const Value& frame, const Value& polygons, const Value& model,
                             const SearchSwitches& switches);

}  // namespace marlib
