// The Capture command, and the pieces of it that the tests reach directly.
#pragma once

#include <string>

#include "core/value.h"
#include "ostrel/analysis.h"
#include "recognition/captured_movie.h"

namespace ostrel {

// Capture: two bells, the tracker with capture until one event has come
// and gone, and the captured stretch made the movie under analysis, without
// models.
void capture_command(Analysis& analysis);

// Writes the movie to `target` through a private scratch name in the same
// directory renamed over it, so that a link planted at `target` is
// replaced rather than followed.
void write_scratch_copy(const caldrakit::Value& movie, const std::string& target);

}  // namespace ostrel
