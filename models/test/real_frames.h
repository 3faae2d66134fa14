// The set-up of the tests that search frames of real polygons: exact
// integer boxes, and a fixture that starts every test from the search's
// default parameters, an empty model cache and the linear-program stability
// test, and leaves them so (they are process-global).
#pragma once

#include <gtest/gtest.h>

#include "models/frame_scene.h"
#include "models/parameters.h"
#include "stability/stable.h"

namespace marlib::test {

inline Point ipt(int x, int y) { return Point(caldrakit::Num(x), caldrakit::Num(y)); }

// An axis-parallel box, y growing downwards, clockwise on the screen.
inline Polygon box(int x0, int y0, int x1, int y1) { return {ipt(x0, y0), ipt(x1, y0), ipt(x1, y1), ipt(x0, y1)}; }

// How many of the vector's entries are true.
inline int count(const BoolVector& v) {
  int n = 0;
  for (char b : v) n += b;
  return n;
}

template <class Base = ::testing::Test>
struct RealFrameTest : Base {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    fast_p = false;
    cheap_p = false;
    cache_p = false;
    twice_p = false;
    new_temporal_circumscription_cost_p = false;
    kinematic_models_cache.clear();
  }
};

}  // namespace marlib::test
