// The rows of the stability linear program of a polygon frame (three
// velocity columns per object: vx, vy, w about the object's centroid).
// Each builder returns its rows newest first, as the program is stated.
#pragma once

#include <memory>
#include <vector>

#include "stability/kinematic.h"
#include "stability/lp.h"
#include "stability/options.h"

namespace marlib {

// The same-layer rows read the switches' epsilon1 and epsilon2, the joint
// rows their epsilon2 and movak2001_bug.
LpMatrix make_inequalities_for_polygons_on_same_layer(const PolygonFrame& polygons, const BoolMatrix& same_layer,
                                                      const SearchSwitches& switches);
LpMatrix polygon_make_equations_for_joints_with_i_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches);
LpMatrix polygon_make_equations_for_joints_with_j_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches);
LpMatrix polygon_make_equations_for_joints_with_w_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches);
LpMatrix polygon_make_equations_for_ground(const PolygonFrame& polygons, const BoolVector& ground);
std::vector<double> polygon_make_equation_for_dpe(const PolygonFrame& polygons);

namespace detail {
struct FrameGeometry;
}

// The builders above for one frame asked many times: what they read of the
// polygons (shapes, their triangulations, centroids) is made once, when
// the first rows are asked for.  Each gives the rows of the builder of the
// same name given the polygons, bit for bit, and its panics at the same
// calls.  The polygons must outlive it; the switches are kept by copy.
class FrameRows {
 public:
  FrameRows(const PolygonFrame& polygons, const SearchSwitches& switches);
  ~FrameRows();
  FrameRows(const FrameRows&) = delete;
  FrameRows& operator=(const FrameRows&) = delete;

  LpMatrix same_layer(const BoolMatrix& same_layer);
  LpMatrix joints_i(const ContactList& contacts, const BoolVector& joints);
  LpMatrix joints_j(const ContactList& contacts, const BoolVector& joints);
  LpMatrix joints_w(const ContactList& contacts, const BoolVector& joints);
  LpMatrix ground(const BoolVector& ground);
  std::vector<double> dpe();

 private:
  const detail::FrameGeometry& geometry();
  const PolygonFrame& polygons_;
  SearchSwitches switches_;
  std::unique_ptr<detail::FrameGeometry> geometry_;
};

// The whole program (A, B, C) of a frame under a model, checks included.
struct StabilityProgram {
  LpMatrix a, b;
  std::vector<double> c;
};
// The geometry of the last frame tested is kept (per thread) for the next
// test while options.frame_cache is on (the default); off, every test
// computes it afresh.  Either way the programs are the same.
StabilityProgram polygon_stability_program(const PolygonFrame& polygons, const ContactList& contacts,
                                           const KinematicModel& model, const StabilityOptions& options);

}  // namespace marlib
