// Pieces of the Capture command that the tests reach directly.
#pragma once

#include <string>

#include "core/value.h"

namespace ostrel {

// Writes the movie to `target` through a private scratch name in the same
// directory renamed over it, so that a link planted at `target` is
// replaced rather than followed.
void write_scratch_copy(const caldrakit::Value& movie, const std::string& target);

// The colour symbol of every object of the corresponded movie: the most
// frequent tracker code among the frames where its polygon is one of the
// hulled polygons of the tracker's slot first_slot + frame.
caldrakit::Value object_colours(const caldrakit::Value& hulled, int first_slot, const caldrakit::Value& movie);

// What the capture makes of the tracked polygon movie P of the slots from
// first_slot on (as get_polygon_movie gives it): every polygon's hull, the
// frames put into object order by the correspondence with the program's
// parameters (the movie: a vector over frames of lists of polygon vectors),
// and each object's colour symbol (object_colours).
struct CapturedMovie {
  caldrakit::Value movie, colours;
};
CapturedMovie captured_movie(const caldrakit::Value& P, int first_slot);

}  // namespace ostrel
