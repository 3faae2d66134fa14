// Minimal stable kinematic models of a scene of line segments.
//
// Every segment is a rigid object; two segments can be joined where they
// intersect.  The relations are minimised in the order ground, joint-w?
// (the pair cannot turn), joint-j? (held along the second segment), joint-i?
// (held along the first), same-layer?, each by a search over its lattice in
// which the relations chosen before are fixed and the ones still to come
// stand at their largest values: every intersecting pair joined in every
// way and, for the same-layer relation, some consistent relation reached
// from the all-true one.  Every search exists top-down and bottom-up, and
// minimal_kinematic_models checks that both directions find the same set.
//
// The four pair fields of a segment model are segments-by-segments
// matrices (entries above the diagonal count): same_layer_p and the
// joint_i_matrix, joint_j_matrix and joint_w_matrix members; ground_p is a
// vector over the segments.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "models/model_lists.h"
#include "models/relations.h"
#include "stability/options.h"

namespace marlib {

// A segment model from its five fields (pair matrices and the ground vector).
KinematicModel make_segment_model(BoolMatrix same_layer, BoolMatrix joint_i, BoolMatrix joint_j,
                                  BoolMatrix joint_w, BoolVector ground);

// What the searches know of the segments: how many, which pairs intersect
// within epsilon2, which cross within epsilon1 (asked with the earlier
// segment first), and the stability test of a model.
class SegmentScene {
 public:
  using PairFn = std::function<bool(int a, int b)>;
  using StableFn = std::function<bool(const KinematicModel&)>;

  // Real segments: line_segments_intersect_p and line_segments_cross_p of
  // the tolerance geometry with the switches' tolerances, and the given
  // stability test.
  SegmentScene(std::vector<LineSegment> segments, const SearchSwitches& switches, StableFn stable);
  // A scripted scene.
  SegmentScene(int segments, PairFn intersect, PairFn cross, StableFn stable);
  SegmentScene(const SegmentScene&) = delete;
  SegmentScene& operator=(const SegmentScene&) = delete;

  int segments() const { return n_; }
  bool intersect(int a, int b) const;
  bool cross(int a, int b) const;
  bool stable(const KinematicModel& m) const {
    ++tests_;
    return stable_(m);
  }
  std::int64_t tests() const { return tests_; }

 private:
  int n_;
  std::vector<LineSegment> segments_;
  PairFn intersect_, cross_;
  StableFn stable_;
  mutable std::int64_t tests_ = 0;
};

// The joint lattice: pair vectors whose moves set only intersecting pairs.
BoolVector joint_p_eve(const SegmentScene& s);
BoolVector joint_p_star_daughter(const SegmentScene& s);
BoolVector same_layer_p_star_daughter(const SegmentScene& s);
Flow a_lexicographic_joint_p_daughter(const BoolVector& v, VectorCont k);
Flow a_joint_p_daughter(const BoolVector& v, VectorCont k);
Flow a_lexicographic_joint_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k);
Flow a_joint_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k);

// The same-layer lattice: transitive relations between segments that do
// not cross (joints play no part).
bool same_layer_p_consistent(const SegmentScene& s, const BoolVector& v);
Flow a_same_layer_p_eve(const SegmentScene& s, VectorCont k);
Flow a_lexicographic_same_layer_p_daughter(const SegmentScene& s, const BoolVector& v,
                                           VectorCont k);
Flow a_lexicographic_same_layer_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k);
Flow a_same_layer_p_daughter(const SegmentScene& s, const BoolVector& v, VectorCont k);
Flow a_same_layer_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k);

// The ten searches.  Ground searches yield ground vectors, the others pair
// matrices.
Flow a_top_down_ground_p(const SegmentScene& s, VectorCont k);
Flow a_bottom_up_ground_p(const SegmentScene& s, VectorCont k);
Flow a_top_down_joint_w_p(const SegmentScene& s, const BoolVector& ground, MatrixCont k);
Flow a_bottom_up_joint_w_p(const SegmentScene& s, const BoolVector& ground, MatrixCont k);
Flow a_top_down_joint_j_p(const SegmentScene& s, const BoolMatrix& joint_w,
                          const BoolVector& ground, MatrixCont k);
Flow a_bottom_up_joint_j_p(const SegmentScene& s, const BoolMatrix& joint_w,
                           const BoolVector& ground, MatrixCont k);
Flow a_top_down_joint_i_p(const SegmentScene& s, const BoolMatrix& joint_j,
                          const BoolMatrix& joint_w, const BoolVector& ground, MatrixCont k);
Flow a_bottom_up_joint_i_p(const SegmentScene& s, const BoolMatrix& joint_j,
                           const BoolMatrix& joint_w, const BoolVector& ground, MatrixCont k);
Flow a_top_down_same_layer_p(const SegmentScene& s, const BoolMatrix& joint_i,
                             const BoolMatrix& joint_j, const BoolMatrix& joint_w,
                             const BoolVector& ground, MatrixCont k);
Flow a_bottom_up_same_layer_p(const SegmentScene& s, const BoolMatrix& joint_i,
                              const BoolMatrix& joint_j, const BoolMatrix& joint_w,
                              const BoolVector& ground, MatrixCont k);

// Every model in the order found (equal models are not removed).
ModelList top_down_minimal_kinematic_models(const SegmentScene& s);
ModelList bottom_up_minimal_kinematic_models(const SegmentScene& s);
// The bottom-up list, after a panic "Top-down and bottom-up differ" when
// the two directions do not find the same set.
ModelList minimal_kinematic_models(const SegmentScene& s);

// The scene of real segments judged by the stability test over line
// segments (stable_p), under the options.
std::unique_ptr<SegmentScene> real_segment_scene(const std::vector<LineSegment>& segments,
                                                 const StabilityOptions& options);

// The searches over such a scene; a search under another test is one over
// a scene made with it.
ModelList top_down_minimal_kinematic_models(const std::vector<LineSegment>& segments, const StabilityOptions& options);
ModelList bottom_up_minimal_kinematic_models(const std::vector<LineSegment>& segments, const StabilityOptions& options);
ModelList minimal_kinematic_models(const std::vector<LineSegment>& segments, const StabilityOptions& options);

}  // namespace marlib
