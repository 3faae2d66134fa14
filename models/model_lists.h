// Lists of kinematic models, as the searches return them, and their
// comparisons: equal models, a list without repeats, two lists holding the
// same models.
#pragma once

#include <vector>

#include "stability/kinematic.h"

namespace marlib {

using ModelList = std::vector<KinematicModel>;

// Field by field, element by element.
bool same_kinematic_model(const KinematicModel& a, const KinematicModel& b);
// Of equal models the first remains, the others keep their order.
ModelList remove_duplicate_models(const ModelList& models);
// Every model of either list equals some model of the other.
bool model_sets_equal(const ModelList& a, const ModelList& b);

}  // namespace marlib
