// Small models and ellipse movies shared by the scoring, training and
// correspondence tests.
#pragma once

#include <string>
#include <vector>

#include "core/strings.h"

namespace motiontest {

// Two states over the speed of one object: slow (mean 0) and fast (mean 10).
inline const char* hand_psi_text =
    "#(PSI two (MAGNITUDE-OF-THE-VELOCITY-VECTOR) 1 #(#((CONTINUOUS 0. 1.)) #((CONTINUOUS 10. 1.)))"
    " #(#(0.9 0.1) #(0.1 0.9)) #(0.5 0.5))";

inline std::string ellipse_text(double x, double y) {
  return "#(ELLIPSE " + std::to_string(x) + " " + std::to_string(y) + " 0. 2. 1.)";
}

// One ellipse per frame, centred at (x, 0).
inline std::string line_movie_text(const std::vector<double>& xs) {
  std::string text = "#(";
  for (double x : xs) text += caldrakit::concat("(", ellipse_text(x, 0), ") ");
  return text + ")";
}

// Objects moving right along their own rows: object k's frame f at
// (positions[k][f], 20 k).
inline std::string objects_movie_text(const std::vector<std::vector<double>>& positions) {
  std::string text = "#(";
  for (std::size_t f = 0; f < positions[0].size(); ++f) {
    text += "(";
    for (std::size_t k = 0; k < positions.size(); ++k) text += ellipse_text(positions[k][f], 20.0 * double(k)) + " ";
    text += ") ";
  }
  return text + ")";
}

// Positions of an object whose step is `speed` plus a small fixed wobble
// drawn from `seed`.
inline std::vector<double> walk(double speed, int frames, unsigned seed) {
  std::vector<double> xs;
  double x = 0;
  unsigned s = seed;
  for (int f = 0; f < frames; ++f) {
    xs.push_back(x);
    s = s * 1103515245u + 12345u;
    x += speed + (double((s >> 16) % 1000) / 1000.0 - 0.5) * 0.4 * (speed > 1 ? speed / 4 : 1);
  }
  return xs;
}

}  // namespace motiontest
