// The stability test of a scene whose objects are single line segments:
// three velocity columns per segment (vx, vy, w about its midpoint), the
// model's four pair fields as segment-by-segment matrices.
#pragma once

#include <vector>

#include "stability/kinematic.h"
#include "stability/lp.h"
#include "stability/options.h"

namespace marlib {

using LineSegments = std::vector<LineSegment>;

// True when no motion the model admits lowers the potential energy.
bool stable_p(const LineSegments& segments, const KinematicModel& model, const StabilityOptions& options);

// The row builders, each returning its rows newest first.  The same-layer
// rows read the switches' epsilon1 and epsilon2, the joint rows their
// epsilon2 and movak2001_bug.
LpMatrix make_inequalities_for_line_segments_on_same_layer(const LineSegments& segments, const BoolMatrix& same_layer,
                                                           const SearchSwitches& switches);
LpMatrix make_equations_for_joints_with_i_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches);
LpMatrix make_equations_for_joints_with_j_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches);
LpMatrix make_equations_for_joints_with_w_rigid(const LineSegments& segments, const BoolMatrix& joints,
                                                const SearchSwitches& switches);
LpMatrix make_equations_for_ground(const LineSegments& segments, const BoolVector& ground);
std::vector<double> make_equation_for_dpe(const LineSegments& segments);

}  // namespace marlib
