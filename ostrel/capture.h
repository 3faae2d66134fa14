// Pieces of the Capture command that the tests reach directly.
#pragma once

#include <string>

#include "core/value.h"
#include "recognition/captured_movie.h"

namespace ostrel {

// Writes the movie to `target` through a private scratch name in the same
// directory renamed over it, so that a link planted at `target` is
// replaced rather than followed.
void write_scratch_copy(const caldrakit::Value& movie, const std::string& target);

// The correspondence's parameters of the command line (-fill, -x-weight,
// -y-weight, -a-weight, -correspondence-threshold).
recognition::Correspondence correspondence_parameters();

}  // namespace ostrel
