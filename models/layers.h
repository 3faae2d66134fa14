// The layer numbers that the drawings of a model write on its objects.
#pragma once

#include <cstddef>
#include <vector>

#include "stability/kinematic.h"

namespace marlib {

// For each of the `objects` objects of model m, the position of its class
// among the classes of m's same-layer relation (closed over, in the order
// of the library's equivalence classes: the class of object 0 first); an
// entry of the relation that m does not hold counts as false.
std::vector<int> layer_numbers(const KinematicModel& m, std::size_t objects);

}  // namespace marlib
