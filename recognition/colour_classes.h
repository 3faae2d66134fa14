// The colour classes of the tracker as the programs keep them: an enabled
// flag and six bounds (hue low and high, saturation low and high, value low
// and high) for red, green, blue and yellow, and the tracker's five
// thresholds.  Bounds and thresholds are numbers as they were computed or
// read (a calibration can leave floating-point bounds such as 349.), so that
// the colour file gives back what was written; the tracker receives them
// truncated to integers.
#pragma once

#include <array>
#include <string>

#include "core/value.h"

namespace recognition {

using caldrakit::Value;

enum Colour { RED, GREEN, BLUE, YELLOW };

struct ColourClass {
  bool enabled = false;
  // hue low, hue high, saturation low, saturation high, value low, value high
  std::array<Value, 6> bounds;
};

extern std::array<ColourClass, 4> colour_classes;  // *red?* *rhl* ... *yvh*
// *meteor-motion-threshold*, *meteor-colour-pixel-mass-threshold*,
// *meteor-colour-proximity-threshold*, *meteor-motion-pixel-mass-threshold*,
// *meteor-motion-proximity-threshold*.
extern std::array<Value, 5> tracker_thresholds;

// The start-up values: every flag false, the default boxes and thresholds.
void reset_colour_classes();

// Sends one colour's bounds to the tracker, truncated, with 101 in place of
// the saturation low while the colour is disabled (so that no pixel falls
// into its box); the stored bound stays.
void push_colour(Colour c);
// Sends the five thresholds to the tracker.
void push_thresholds();

// The colour file's value: ((flag hl hh sl sh vl vh) x 4 (thresholds)).
Value colour_file_value();
// Assigns flags, bounds and thresholds from a colour file's value, position
// by position; a value of another shape is the run-time error of the
// operation `op`.
void assign_colour_file_value(const Value& v, const char* op);

// Loads the colour file (the pathname with the default extension "rgby")
// and pushes the four colours and the thresholds.  One that cannot be
// opened, or is no regular file, ends the program with one line that says
// why, status 1.
void load_colour_file(const std::string& pathname);
// Writes the colour file's value to exactly this pathname.
void write_colour_file(const std::string& pathname);

}  // namespace recognition
