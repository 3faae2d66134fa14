/*
 * Converts single colours between RGB, HSV and chromaticity. The functions on doubles do the
 * arithmetic: they work with fractions and floor the result onto the integer scales. The overloads
 * on Value unpack a vector, call them and pack the answer into a new vector, so both forms give
 * the same numbers.
 */
#include "images/colour.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

// Every quotient below is the value runtime's: exact when the division is
// exact, else a double.  The exact cases are small integers, which doubles
// hold exactly, so plain double arithmetic gives the same results.

Hsv rgb_to_hsv(double red, double green, double blue) {
  double r = red / max_red, g = green / max_green, b = blue / max_blue;
  double v = std::max({r, g, b});
  double m = std::min({r, g, b});
  // Black has v == 0, and dividing by it would give NaN.
  double s = v == 0 ? 0.0 : (v - m) / v;
  double h = 0.0;
  // A nonzero s means v > m, so the divisions by v - m cannot meet zero; a grey keeps hue 0.
  if (s != 0) {
    double rc = (v - r) / (v - m), gc = (v - g) / (v - m), bc = (v - b) / (v - m);
    if (r == v)
      h = bc - gc;
    else if (g == v)
      h = 2.0 + rc - bc;
    else
      h = 4.0 + gc - rc;
    h = h / 6.0;
    // Red largest with more blue than green gives a negative h: r = 1, g = 0, b = 0.5 gives -0.5,
    // then -1/12, which wraps to 11/12.
    if (h < 0) h = h + 1.0;
  }
  return Hsv{static_cast<int>(std::floor(max_hue * h)), static_cast<int>(std::floor(max_saturation * s)),
             static_cast<int>(std::floor(max_value * v))};
}

Rgb hsv_to_rgb(double hue, double saturation, double value) {
  double v = (value / max_value) * std::max({max_red, max_green, max_blue});
  double s = saturation / max_saturation;
  double h = hue / max_hue;
  if (s == 0) {
    int w = static_cast<int>(std::floor(v));
    return Rgb{w, w, w};
  }
  if (h < 0) h = h + 1.0;
  double h6 = 6.0 * h;
  double i = std::floor(h6);
  double f = h6 - i;
  int p = static_cast<int>(std::floor(v * (1 - s)));
  int q = static_cast<int>(std::floor(v * (1 - s * f)));
  int t = static_cast<int>(std::floor(v * (1 - s * (1 - f))));
  int w = static_cast<int>(std::floor(v));
  // A hue equal to max_hue lands in sector 6 with f = 0, the same colour as hue 0.
  if (i == 0 || i == 6) return Rgb{w, t, p};
  if (i == 1) return Rgb{q, w, p};
  if (i == 2) return Rgb{p, w, t};
  if (i == 3) return Rgb{p, q, w};
  if (i == 4) return Rgb{t, p, w};
  if (i == 5) return Rgb{w, p, q};
  panic("Inappropriate hue angle");
}

Chromaticity rgb_to_cd(double red, double green, double blue) {
  // Dividing by at least 1 lets black give 0 and 0 instead of 0 / 0.
  double n = std::max(red + green + blue, 1.0);
  return Chromaticity{static_cast<int>(std::floor(max_red * (red / n))),
                      static_cast<int>(std::floor(max_green * (green / n)))};
}

namespace {
double component(const Value& triple, int i) { return number_value(vector_ref(triple, i)); }
Value triple(int a, int b, int c) { return make_vector({Value(a), Value(b), Value(c)}); }
}  // namespace

Value rgb_to_hsv(const Value& rgb) {
  Hsv h = rgb_to_hsv(component(rgb, 0), component(rgb, 1), component(rgb, 2));
  return triple(h.hue, h.saturation, h.value);
}

Value hsv_to_rgb(const Value& hsv) {
  Rgb c = hsv_to_rgb(component(hsv, 0), component(hsv, 1), component(hsv, 2));
  return triple(c.red, c.green, c.blue);
}

Value rgb_to_cd(const Value& rgb) {
  Chromaticity c = rgb_to_cd(component(rgb, 0), component(rgb, 1), component(rgb, 2));
  return make_vector({Value(c.r), Value(c.g)});
}

}  // namespace caldrakit
