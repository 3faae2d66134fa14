// The scenes of the model search's benchmark (bench/models_bench.cc), for
// the tests that take their programs too: a tower (a wide grounded table,
// then blocks stacked on it, each narrower than the one below) and a row
// (blocks standing side by side on the table, one stacked on the first).
#pragma once

#include "stability/test/scenes.h"

namespace marlib::test {

// objects = 1 table + (objects - 1) blocks.
inline PolygonFrame bench_tower(int objects) {
  PolygonFrame f{box(20, 200, 300, 230)};
  int bottom = 200, half = 60;
  for (int k = 1; k < objects; ++k) {
    f.push_back(box(160 - half, bottom - 30, 160 + half, bottom));
    bottom -= 30;
    half -= 8;
  }
  return f;
}

inline PolygonFrame bench_row(int objects) {
  PolygonFrame f{box(10, 200, 310, 230)};
  for (int k = 1; k < objects; ++k) {
    if (k == objects - 1 && k > 1)
      f.push_back(box(25, 140, 55, 170));  // on the first block
    else
      f.push_back(box(20 + 60 * (k - 1), 170, 60 + 60 * (k - 1), 200));
  }
  return f;
}

}  // namespace marlib::test
