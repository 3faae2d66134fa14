// A small synthetic movie for the tests and the benchmark: a table, a
// block resting on it, and a hand that comes to the block's side, lifts it
// and holds it in the air.
#pragma once

#include <algorithm>

#include "geometry/point.h"

namespace ostrel_test {

using caldrakit::Num;
using caldrakit::Point;
using caldrakit::Polygon;
using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;

inline Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

inline PolygonMovie lifting_movie(int frames) {
  PolygonMovie movie;
  const int quarter = std::max(1, frames / 4);
  for (int t = 0; t < frames; ++t) {
    int lift = 0, hover = 0;
    if (t < quarter) hover = 20;
    if (t >= 2 * quarter) lift = 4 * std::min(t - 2 * quarter, quarter);
    PolygonFrame f;
    f.push_back(box(0, 200, 320, 240));                            // table
    f.push_back(box(100, 150 - lift, 140, 200 - lift));            // block
    f.push_back(box(140 + hover, 140 - lift, 170 + hover, 190 - lift));  // hand
    movie.push_back(f);
  }
  return movie;
}

}  // namespace ostrel_test
