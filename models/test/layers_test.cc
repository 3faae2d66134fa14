// The layer numbers of a model's objects: the position of each object's
// class of the same-layer relation, closed over and in the library's order
// of classes.
#include <gtest/gtest.h>

#include "models/layers.h"

namespace {

using marlib::BoolMatrix;

TEST(LayerNumbers, ThePositionOfEachObjectsClass) {
  struct Case {
    const char* name;
    std::size_t objects;
    BoolMatrix same_layer;  // only a < b read
    std::vector<int> numbers;
  };
  const bool T = true, F = false;
  const std::vector<Case> cases = {
      {"no objects", 0, {}, {}},
      {"each object a layer of its own", 3, {{F, F, F}, {F, F, F}, {F, F, F}}, {0, 1, 2}},
      {"one layer", 3, {{F, T, F}, {F, F, T}, {F, F, F}}, {0, 0, 0}},
      {"the first and last together", 3, {{F, F, T}, {F, F, F}, {F, F, F}}, {0, 1, 0}},
      {"two pairs", 4, {{F, F, F, T}, {F, F, T, F}, {F, F, F, F}, {F, F, F, F}}, {0, 1, 1, 0}},
      {"a relation shorter than the objects", 3, {{F, T}}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    marlib::KinematicModel m;
    m.same_layer_p = c.same_layer;
    EXPECT_EQ(marlib::layer_numbers(m, c.objects), c.numbers);
  }
}

}  // namespace
