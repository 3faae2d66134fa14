// The minimal stable kinematic models of one frame.
//
// A model is minimal by prioritised minimisation: as few grounded objects
// as possible, then under that grounding as few joined contacts as possible,
// then as few rigid joints, then as few same-layer pairs.  Each relation is
// minimised by a walk through its lattice (models/relations.h) for as long
// as the frame stays stable, the relations still open standing at their
// eves; a candidate passes when the frame is stable for some choice of the
// open eves.
//
// The order of the models in every list is part of the behaviour: the
// generators nest ground? outermost and same-layer? innermost, each yields
// its values depth first, and later choices (the model per frame over a
// movie) break ties by that order.
//
// Every search exists over a FrameScene (models/frame_scene.h), so that a
// scripted scene can check its order, and over the polygons of a frame.
#pragma once

#include <vector>

#include "models/frame_scene.h"
#include "models/model_lists.h"
#include "models/relations.h"

namespace marlib {

// ---------------------------------------------------------------------------
// The frame search the programs use.

// The cheap search when *cheap?* is set, else the top-down simplified one.
ModelList simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options);
ModelList simplified_minimal_polygon_kinematic_models(const FrameScene& scene);
// The same at the edge, for the compute-server service
// SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS: a list of polygons in, the
// list of KINEMATIC-MODEL records out.
Value simplified_minimal_polygon_kinematic_models(const Value& polygons, const StabilityOptions& options);

// Every simplified minimal model (each contact free or joined along both
// edges, only joined contacts rigid), duplicates removed keeping the first.
ModelList top_down_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                               const StabilityOptions& options);
ModelList top_down_simplified_minimal_polygon_kinematic_models(const FrameScene& scene);

// The generators under it.  The candidate of a relation is tested with the
// later relations at their eves: joined eve and same-layer eve for ground?,
// same-layer eve for joined? and rigid?.
Flow a_top_down_polygon_ground_p(const FrameScene& scene, VectorCont k);
Flow a_top_down_polygon_joined_p(const FrameScene& scene, const BoolVector& ground, VectorCont k);
// Yields joint-w? vectors over all contacts.
Flow a_top_down_polygon_rigid_p(const FrameScene& scene, const BoolVector& ground,
                                const BoolVector& joined, VectorCont k);
// Yields same-layer matrices; descends by any-position daughters, so one
// vector may come more than once.
Flow a_top_down_polygon_same_layer_p(const FrameScene& scene, const BoolVector& joint_i,
                                     const BoolVector& joint_j, const BoolVector& joint_w,
                                     const BoolVector& ground, MatrixCont k);

// The joint-w? vector over all contacts: the rigid? element of each joined
// contact in turn, false at the others.
BoolVector rigid_p_to_joint_w_p(const BoolVector& joined, const BoolVector& rigid);

// ---------------------------------------------------------------------------
// The cheap search (needs *fast?*; "This shouldn't happen" otherwise): one
// grounded object per group of objects connected by contacts, a joined?
// descent from a spanning set of contacts, every joint rigid, the first
// same-layer relation only, no duplicates removed.

ModelList cheap_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                            const StabilityOptions& options);
ModelList cheap_simplified_minimal_polygon_kinematic_models(const FrameScene& scene);
Flow a_cheap_polygon_joined_p(const FrameScene& scene, const BoolVector& start,
                              const BoolVector& ground, VectorCont k);
// The groups of objects connected by contacts, in the order of
// equivalence_classesp.
std::vector<std::vector<int>> contact_groups(int objects, const ContactList& contacts);

// ---------------------------------------------------------------------------
// Bottom-up searches: from each relation's star daughter up by lexicographic
// mothers to the first vector that passes, kept when no any-position
// daughter of it passes too.

Flow a_bottom_up_polygon_ground_p(const FrameScene& scene, VectorCont k);
Flow a_bottom_up_polygon_joined_p(const FrameScene& scene, const BoolVector& ground, VectorCont k);
Flow a_bottom_up_polygon_rigid_p(const FrameScene& scene, const BoolVector& ground,
                                 const BoolVector& joined, VectorCont k);
Flow a_bottom_up_polygon_same_layer_p(const FrameScene& scene, const BoolVector& joint_i,
                                      const BoolVector& joint_j, const BoolVector& joint_w,
                                      const BoolVector& ground, MatrixCont k);

// The unsimplified search minimises joint-w?, then joint-j?, then joint-i?,
// each over the unconstrained joint lattice.
Flow a_top_down_polygon_joint_w_p(const FrameScene& scene, const BoolVector& ground,
                                  VectorCont k);
Flow a_bottom_up_polygon_joint_w_p(const FrameScene& scene, const BoolVector& ground,
                                   VectorCont k);
Flow a_top_down_polygon_joint_j_p(const FrameScene& scene, const BoolVector& joint_w,
                                  const BoolVector& ground, VectorCont k);
Flow a_bottom_up_polygon_joint_j_p(const FrameScene& scene, const BoolVector& joint_w,
                                   const BoolVector& ground, VectorCont k);
Flow a_top_down_polygon_joint_i_p(const FrameScene& scene, const BoolVector& joint_j,
                                  const BoolVector& joint_w, const BoolVector& ground,
                                  VectorCont k);
Flow a_bottom_up_polygon_joint_i_p(const FrameScene& scene, const BoolVector& joint_j,
                                   const BoolVector& joint_w, const BoolVector& ground,
                                   VectorCont k);

ModelList top_down_minimal_polygon_kinematic_models(const FrameScene& scene);
ModelList bottom_up_minimal_polygon_kinematic_models(const FrameScene& scene);
ModelList bottom_up_simplified_minimal_polygon_kinematic_models(const FrameScene& scene);
ModelList top_down_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options);
ModelList bottom_up_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options);
ModelList bottom_up_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                                const StabilityOptions& options);

// Cross-checks: the bottom-up list, after a panic "Top-down and bottom-up
// differ" when the two directions do not find the same set of models.
ModelList minimal_polygon_kinematic_models(const FrameScene& scene);
ModelList check_simplified_minimal_polygon_kinematic_models(const FrameScene& scene);
ModelList minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options);
ModelList check_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                            const StabilityOptions& options);

// The earlier ground searches: their test joins every contact in every way
// and opens only the same-layer eve, started from `same_layer_start`.
Flow old_a_top_down_polygon_ground_p(const FrameScene& scene, const BoolVector& same_layer_start,
                                     VectorCont k);
Flow old_a_bottom_up_polygon_ground_p(const FrameScene& scene,
                                      const BoolVector& same_layer_start, VectorCont k);

}  // namespace marlib
