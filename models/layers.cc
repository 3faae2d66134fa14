/*
 * Numbers a model's objects by grouping the indices 0 to objects - 1 into classes, then turning
 * the grouping around into one class position per object.
 */
#include "models/layers.h"

#include <algorithm>

#include "models/detail/classes.h"

namespace marlib {

std::vector<int> layer_numbers(const KinematicModel& m, std::size_t objects) {
  std::vector<int> indices(objects);
  for (std::size_t k = 0; k < objects; ++k) indices[k] = int(k);
  const auto classes = detail::equivalence_classesp(
      [&m](int a, int b) {
        return std::size_t(a) < m.same_layer_p.size() && std::size_t(b) < m.same_layer_p[std::size_t(a)].size() &&
               m.same_layer_p[std::size_t(a)][std::size_t(b)];
      },
      indices);
  std::vector<int> numbers(objects, int(classes.size()));
  // Going down from the last class lets the lowest position win if an object is listed in two
  // classes.
  for (std::size_t c = classes.size(); c-- > 0;)
    for (int k : classes[c]) numbers[std::size_t(k)] = int(c);
  return numbers;
}

}  // namespace marlib
