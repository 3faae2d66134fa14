/*
 * Compares kinematic models by value and builds two list operations on that test, one dropping
 * repeats and one comparing lists as sets. Both search linearly, so the work grows with the
 * product of the list lengths.
 */
#include "models/model_lists.h"

namespace marlib {

bool same_kinematic_model(const KinematicModel& a, const KinematicModel& b) {
  return a.same_layer_p == b.same_layer_p && a.joint_i_p == b.joint_i_p &&
         a.joint_j_p == b.joint_j_p && a.joint_w_p == b.joint_w_p && a.ground_p == b.ground_p &&
         a.joint_i_matrix == b.joint_i_matrix && a.joint_j_matrix == b.joint_j_matrix &&
         a.joint_w_matrix == b.joint_w_matrix && a.segment_model == b.segment_model;
}

ModelList remove_duplicate_models(const ModelList& models) {
  ModelList kept;
  for (const KinematicModel& m : models) {
    bool seen = false;
    for (const KinematicModel& k : kept)
      if (same_kinematic_model(m, k)) {
        seen = true;
        break;
      }
    if (!seen) kept.push_back(m);
  }
  return kept;
}

bool model_sets_equal(const ModelList& a, const ModelList& b) {
  auto subset = [](const ModelList& s, const ModelList& t) {
    for (const KinematicModel& x : s) {
      bool found = false;
      for (const KinematicModel& y : t)
        if (same_kinematic_model(x, y)) {
          found = true;
          break;
        }
      if (!found) return false;
    }
    return true;
  };
  // Both directions are needed: for {A} against {A, B} the first passes and the second fails.
  // Repeats do not count, so {A, A} equals {A}.
  return subset(a, b) && subset(b, a);
}

}  // namespace marlib
