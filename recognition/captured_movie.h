// What the capture makes of the stretch the tracker kept: every polygon's
// hull, the frames put into one object order by the correspondence with the
// program's parameters, and each object's colour.
#pragma once

#include "core/value.h"
#include "geometry/point.h"

namespace recognition {

// A movie under analysis: its frames of polygons in object order, and the
// colour names of its objects (a vector whose element k names object k), or
// false when they are not known.
struct Movie {
  caldrakit::PolygonMovie polygons;
  caldrakit::Value colours = caldrakit::kFalse;
};

// The colour symbol of every object of the movie: the most frequent tracker
// code among the frames where its polygon is one of the hulled polygons of
// the tracker's slot first_slot + frame (object k of `hulled`'s frame f
// being the tracker's object k of that slot).
caldrakit::Value object_colours(const caldrakit::PolygonMovie& hulled, int first_slot,
                                const caldrakit::PolygonMovie& movie);

// The correspondence's parameters: the frames an object may be missing
// from, the weights of the distance between two polygons (x, y, area) and
// the distance past which two polygons are not the same object.
struct Correspondence {
  int fill = 0;
  double x_weight = 0, y_weight = 0, a_weight = 0, threshold = 0;
};

// The movie of the tracked polygons of the slots from first_slot on, frame
// k of `tracked` holding the polygons of slot first_slot + k in the
// tracker's object order.
Movie captured_movie(const caldrakit::PolygonMovie& tracked, int first_slot, const Correspondence& correspondence);
// The same of the tracker's tables as get_polygon_movie gives them (a
// vector over frames of vectors of polygon vectors), converted once.
Movie captured_movie(const caldrakit::Value& tracked, int first_slot, const Correspondence& correspondence);

}  // namespace recognition
