/*
 * Defines the library's adjustable settings and its numeric constants, and builds one shared list
 * of month names. The small native routines supply the system limits and the special
 * floating-point values from which several globals are initialised. Dynamic initialisation within
 * this file runs from top to bottom, so a computed global must stand below those it uses. The
 * month list is made on demand, and library_startup forces it.
 */
#include "core/globals.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace caldrakit {

namespace native {
int rand_max() { return RAND_MAX; }
int clocks_per_sec() { return int(CLOCKS_PER_SEC); }
double infinity() { return std::numeric_limits<double>::infinity(); }
double minus_infinity() { return -infinity(); }
// Infinity less infinity has no defined value, so IEEE arithmetic yields a NaN, which compares
// unequal even to itself.
double nan() { return infinity() - infinity(); }
}  // namespace native

// Defined in the order of the start-up, each default computed in its turn.
Value cpu_type = kFalse, os_type = kFalse, os_version = kFalse, os_major_version = kFalse,
      os_minor_version = kFalse, os_sub_version = kFalse;
bool panic_p = true;
Value program = kFalse;
double rand_max = double(native::rand_max());
bool fail_p = true;
int logic_variable_counter = -1;
std::string tmp_ = "/tmp";
bool system_v_p = true;
double clock_time = 0.0;
bool clock_in_time_out = false;
double start_time_out = 0.0;
double time_out_time = 0.0;
double fix = 0.0;
bool bad = true;
int clocks_per_second = native::clocks_per_sec();

double epsilon = 1e-06;
const double pi = std::acos(-1.0);
const double half_pi = pi / 2.0;
const double two_pi = 2.0 * pi;
const double minus_pi = 0.0 - pi;
// Multiplies degrees into radians, so 180 gives pi; the next constant is its inverse.
const double two_pi_over_360 = two_pi / 360.0;
const double three_sixty_over_two_pi = 360.0 / two_pi;
const double log_math_precision = 35.0;
const double infinity = native::infinity();
const double minus_infinity = native::minus_infinity();
const double nan = native::nan();
int itmax_powell = 200;
int itmax_brent = 100;
double tol = 0.0002;
double glimit = 100.0;
double tiny = 1e-20;
double zeps = 1e-10;

int max_red = 255, max_green = 255, max_blue = 255, max_grey = 255, max_hue = 360,
    max_saturation = 100, max_value = 100;

unsigned char return_ = 13, escape = 27, delete_ = 127;
std::string background_color = "White", foreground_color = "Black";
int reds = 4, greens = 8, blues = 4;
bool dither_p = true;
int first_help_line = 0;
std::string display_name = "", roman_font_name = "9x15", bold_font_name = "9x15bold";
int window_position_x = 0, window_position_y = 0;
double frame_rate = 30.0;

const Value& month_names() {
  // A function-local static is built on the first call, so it is ready even for a caller running
  // during static initialisation.
  static const Value months = list({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                    "Sep", "Oct", "Nov", "Dec"});
  return months;
}

void library_startup() {
  static bool done = false;
  if (done) return;
  done = true;
  (void)month_names();
}

}  // namespace caldrakit
