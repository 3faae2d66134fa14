// The objects of the bundled lift clip named by their colours, judged from
// an exported picture, for the tests that compare the program's events with
// a run of their own.
#pragma once

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "geometry/point.h"
#include "images/image.h"
#include "images/pnm.h"
#include "stability/kinematic.h"

namespace ostrel_test {

// Whether (x, y) is inside the polygon (even-odd rule over its edges).
inline bool inside(const caldrakit::Polygon& p, double x, double y) {
  bool in = false;
  for (std::size_t k = 0, j = p.size() - 1; k < p.size(); j = k++) {
    double xk = p[k].x.value(), yk = p[k].y.value(), xj = p[j].x.value(), yj = p[j].y.value();
    if ((yk > y) != (yj > y) && x < (xj - xk) * (y - yk) / (yj - yk) + xk) in = !in;
  }
  return in;
}

// The colour names of the objects, in object order, judged from the
// exported picture of a frame: the red block is the reddest inside its
// outline, the blue block the bluest of the others, and the hand (found by
// its motion) the one left.  The clip holds exactly these three, but the
// hand is not in every frame: a frame of two objects names the two blocks.
inline std::vector<std::string> colour_names(const caldrakit::PolygonFrame& frame, const std::string& ppm_path) {
  caldrakit::Ppm image = std::get<caldrakit::Ppm>(caldrakit::read_pnm(ppm_path));
  std::vector<double> redness, blueness;
  for (const caldrakit::Polygon& p : frame) {
    double r = 0, g = 0, b = 0;
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (inside(p, x + 0.5, y + 0.5)) {
          r += double(image.red.integer(y, x));
          g += double(image.green.integer(y, x));
          b += double(image.blue.integer(y, x));
          ++n;
        }
    if (n == 0) n = 1;
    redness.push_back((r - g) / double(n));
    blueness.push_back((b - r) / double(n));
  }
  std::vector<std::string> names(frame.size(), "MOVING");
  if (frame.size() < 2) return names;
  const std::size_t red = std::size_t(std::max_element(redness.begin(), redness.end()) - redness.begin());
  std::size_t blue = red == 0 ? 1 : 0;
  for (std::size_t k = 0; k < frame.size(); ++k)
    if (k != red && blueness[k] > blueness[blue]) blue = k;
  names[red] = "RED";
  names[blue] = "BLUE";
  return names;
}

}  // namespace ostrel_test
