// The colour classes the window shows, toggles and calibrates: the
// tracker's, which the command line settles below the window
// (recognition/colour_classes.h).
#pragma once

#include "recognition/colour_classes.h"

namespace ostrel {

using recognition::assign_colour_file_value;
using recognition::BLUE;
using recognition::Colour;
using recognition::colour_classes;
using recognition::colour_file_value;
using recognition::ColourClass;
using recognition::GREEN;
using recognition::load_colour_file;
using recognition::push_colour;
using recognition::push_thresholds;
using recognition::RED;
using recognition::reset_colour_classes;
using recognition::tracker_thresholds;
using recognition::write_colour_file;
using recognition::YELLOW;

}  // namespace ostrel
