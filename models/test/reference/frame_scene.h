// A frozen copy of the model search as it stood before the search was made
// faster: the same relations, scene, memo and searches, in their own
// namespace.  Only the differential test and the benchmark use it, to hold
// the search to the very models, order and output it had.  Leave it as it
// is when the search changes.
//
// What the model searches know of one frame: its objects, its contact list,
// its tolby? vector, which objects cross, and the stability test.
//
// A scene made from polygons computes the contacts (all_contacts with
// *epsilon2*), tolby? and the crossings (polygons_cross_p with *epsilon1*)
// once, and judges a model with `polygon_stability_test`, which is
// polygon_stable_p unless someone replaced it.  A scripted scene takes all
// of these from its maker, so that the order of a search can be checked
// against a table of verdicts without any linear program.
//
// The verdict of one model of one frame never changes, so a scene may keep
// the verdicts it has seen (`stability_memo_p`); the searches return the
// same models in the same order either way, with fewer linear programs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "stability/kinematic.h"

namespace marlib::reference {

using ModelList = std::vector<KinematicModel>;

// The stability test the polygon searches ask: polygon_stable_p by default.
using PolygonStabilityTest =
    std::function<bool(const PolygonFrame&, const ContactList&, const KinematicModel&)>;
extern PolygonStabilityTest polygon_stability_test;
// Whether scenes keep the verdicts they have seen (on by default).
extern bool stability_memo_p;

// Counts over every scene since the last reset, for benchmarks and tests.
struct SearchStatistics {
  std::int64_t stability_tests = 0;  // calls of the stability test
  std::int64_t memo_hits = 0;        // verdicts answered from a scene's memo
};
extern SearchStatistics search_statistics;

// The model of the given fields, simplified or not.
KinematicModel make_kinematic_model(BoolMatrix same_layer, BoolVector joint_i, BoolVector joint_j,
                                    BoolVector joint_w, BoolVector ground);

class FrameScene {
 public:
  using StableFn = std::function<bool(const KinematicModel&)>;
  using CrossFn = std::function<bool(int j, int i)>;

  // A frame of polygons (at least one).
  explicit FrameScene(const PolygonFrame& polygons);
  // A scripted frame.
  FrameScene(int objects, ContactList contacts, BoolVector tolby, CrossFn crosses,
             StableFn stable);

  FrameScene(const FrameScene&) = delete;
  FrameScene& operator=(const FrameScene&) = delete;

  int objects() const { return objects_; }
  const ContactList& contacts() const { return contacts_; }
  const BoolVector& tolby() const { return tolby_; }
  // Whether polygon j and polygon i (j < i) cross; asked once per pair.
  bool crosses(int j, int i) const;
  // The stability verdict of a model of this frame.
  bool stable(const KinematicModel& m) const;
  // Linear programs this scene has asked for.
  std::int64_t tests() const { return tests_; }

 private:
  int objects_;
  PolygonFrame polygons_;  // empty for a scripted scene
  ContactList contacts_;
  BoolVector tolby_;
  CrossFn cross_fn_;
  StableFn stable_fn_;
  mutable std::vector<signed char> cross_memo_;  // -1 unknown, else the answer
  mutable std::unordered_map<std::string, bool> verdicts_;
  mutable std::int64_t tests_ = 0;
};

}  // namespace marlib::reference
