// The Postscript command: the export of the movie under analysis.
#pragma once

#include <string>

#include "ostrel/analysis.h"

namespace ostrel {

// Writes every product of the movie under the pathname, running Models
// first when the movie has no models.
void postscript_command(Analysis& analysis);

}  // namespace ostrel
