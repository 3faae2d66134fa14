// The library's global variables with their defaults, and its constants.
//
// Every global here holds its default from the moment the process starts,
// before any program code runs; each program then overwrites `program`,
// `panic_p` and the parameters of its command line.  (Where a global and an
// operation of the library would share a name, the global gets a trailing
// underscore: `tmp_` is the directory that the operation `tmp` prefixes.)
#pragma once

#include <string>

#include "core/value.h"

namespace caldrakit {

// Small native routines, so that the defaults match the system library.
namespace native {
int rand_max();
int clocks_per_sec();
double infinity();
double minus_infinity();
double nan();
}  // namespace native

// Core library.
extern Value cpu_type, os_type, os_version, os_major_version, os_minor_version, os_sub_version;
extern bool panic_p;
extern Value program;  // #F until a program sets its own name
extern double rand_max;
extern bool fail_p;
extern int logic_variable_counter;
extern std::string tmp_;
extern bool system_v_p;
extern double clock_time;
extern bool clock_in_time_out;
extern double start_time_out;
extern double time_out_time;
extern double fix;
extern bool bad;
extern int clocks_per_second;

// Geometry and numerics.
extern double epsilon;
extern const double pi, half_pi, two_pi, minus_pi, two_pi_over_360, three_sixty_over_two_pi;
extern const double log_math_precision;
extern const double infinity, minus_infinity, nan;
extern int itmax_powell;
extern int itmax_brent;
extern double tol;
extern double glimit;
extern double tiny;
extern double zeps;

// Colour scales of the image operations.
extern int max_red, max_green, max_blue, max_grey, max_hue, max_saturation, max_value;

// Window toolkit globals with defaults other than false.
extern unsigned char return_, escape, delete_;
extern std::string background_color, foreground_color;
extern int reds, greens, blues;
extern bool dither_p;
extern int first_help_line;
extern std::string display_name, roman_font_name, bold_font_name;
extern int window_position_x, window_position_y;
extern double frame_rate;

// The library's start-up step.  The defaults above are in place from static
// initialisation; this makes the constants that need the value runtime and
// is idempotent, so a second request returns at once.
void library_startup();

// The month abbreviations "Jan" .. "Dec" as a list of strings.
const Value& month_names();

}  // namespace caldrakit
