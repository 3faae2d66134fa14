#include "models/segments.h"

#include <memory>
#include <utility>

#include "core/error.h"
#include "models/detail/templates.h"
#include "stability/relations.h"
#include "stability/segments.h"
#include "stability/tolerance.h"

namespace marlib {

using caldrakit::panic;
using detail::climb;
using detail::descend;
using detail::some;

// Takes its arguments by value, so a temporary is moved in while a relation the search still holds
// is copied. The four matrices share one type, so a swapped pair would still compile; keep the
// order layer, I, J, W.
KinematicModel make_segment_model(BoolMatrix same_layer, BoolMatrix joint_i, BoolMatrix joint_j,
                                  BoolMatrix joint_w, BoolVector ground) {
  KinematicModel m;
  m.same_layer_p = std::move(same_layer);
  m.joint_i_matrix = std::move(joint_i);
  m.joint_j_matrix = std::move(joint_j);
  m.joint_w_matrix = std::move(joint_w);
  m.ground_p = std::move(ground);
  m.segment_model = true;
  return m;
}

// Both predicates read segments_ through this, so they hold only while the scene stays at its
// address.
SegmentScene::SegmentScene(std::vector<LineSegment> segments, const SearchSwitches& switches, StableFn stable)
    : n_(int(segments.size())), segments_(std::move(segments)), stable_(std::move(stable)) {
  // Copied into locals because the lambdas capture them by value and outlive the switches
  // reference.
  const double layer_tolerance = switches.epsilon1, contact_tolerance = switches.epsilon2;
  intersect_ = [this, contact_tolerance](int a, int b) {
    return line_segments_intersect_p(segments_[a], segments_[b], contact_tolerance);
  };
  cross_ = [this, layer_tolerance, contact_tolerance](int a, int b) {
    return line_segments_cross_p(segments_[a], segments_[b], layer_tolerance, contact_tolerance);
  };
}

// Takes ready-made predicates instead of coordinates. The searches ask the scene only for its
// count, intersect, cross and stable, so they run the same way on either kind of scene.
SegmentScene::SegmentScene(int segments, PairFn intersect, PairFn cross, StableFn stable)
    : n_(segments), intersect_(std::move(intersect)), cross_(std::move(cross)), stable_(std::move(stable)) {}

bool SegmentScene::intersect(int a, int b) const { return intersect_(a, b); }
bool SegmentScene::cross(int a, int b) const { return cross_(a, b); }

namespace {
// Length of a vector with one bit per unordered pair: 4 segments give 4 * 3 / 2 = 6, and 0 or 1
// segment gives 0.
std::size_t pairs(const SegmentScene& s) {
  std::size_t n = std::size_t(s.segments());
  return n * (n > 0 ? n - 1 : 0) / 2;
}
BoolMatrix pair_matrix(const BoolVector& v) { return vector_to_upper_triangular_matrix(v); }
}  // namespace

// ---------------------------------------------------------------------------
// The joint lattice.

BoolVector joint_p_eve(const SegmentScene& s) {
  // Pairs go in row order, for n = 4: (0,1), (0,2), (0,3), (1,2), (1,3), (2,3). The mother moves
  // turn a position back into a pair with k_to_i and k_to_j, so the two orders must agree.
  int n = s.segments();
  BoolVector v;
  v.reserve(pairs(s));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i < j) v.push_back(s.intersect(i, j) ? 1 : 0);
  return v;
}
BoolVector joint_p_star_daughter(const SegmentScene& s) { return BoolVector(pairs(s), 0); }
BoolVector same_layer_p_star_daughter(const SegmentScene& s) { return BoolVector(pairs(s), 0); }

Flow a_lexicographic_joint_p_daughter(const BoolVector& v, VectorCont k) {
  return a_lexicographic_polygon_joint_p_daughter(v, k);
}
Flow a_joint_p_daughter(const BoolVector& v, VectorCont k) {
  return a_polygon_joint_p_daughter(v, k);
}
// Sets one more bit, but only past the last one already set, so each vector is built in a single
// order. With n = 4 and 010000 the candidates are positions 2 to 5; 110000 is left to the path
// that set position 0 first. Pairs that do not intersect are passed over, which keeps the climb
// within joint_p_eve.
Flow a_lexicographic_joint_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k) {
  int n = s.segments();
  for (long p = last_position_vectorq(true, v) + 1; p < long(v.size()); ++p)
    if (s.intersect(k_to_i(int(p), n), k_to_j(int(p), n)) && k(bit_set(v, p)) == Flow::Stop)
      return Flow::Stop;
  return Flow::Fail;
}
// Tries each clear position, including those before the last set bit, so unlike the lexicographic
// move it can reach one vector along several paths.
Flow a_joint_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k) {
  int n = s.segments();
  for (long p = 0; p < long(v.size()); ++p)
    if (!v[p] && s.intersect(k_to_i(int(p), n), k_to_j(int(p), n)) && k(bit_set(v, p)) == Flow::Stop)
      return Flow::Stop;
  return Flow::Fail;
}

// ---------------------------------------------------------------------------
// The same-layer lattice.

bool same_layer_p_consistent(const SegmentScene& s, const BoolVector& v) {
  // A relation is consistent when it is transitive and no two segments it puts on one layer cross.
  // For three segments, 101 relates (0,1) and (1,2) but not (0,2), so it is rejected.
  BoolMatrix m = pair_matrix(v);
  if (!upper_triangular_transitive_p(m)) return false;
  int n = int(m.size());
  // Since j < i, m[j][i] stays in the upper triangle, the half that the pair vector fills.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j)
      if (m[j][i] && s.cross(j, i)) return false;
  return true;
}

namespace {
// Shared by the four same-layer moves, which differ only in direction and in after, the last
// position left untouched; -1 opens the whole vector. The consistency test goes along as the
// filter on candidates.
Flow same_layer_move(const SegmentScene& s, long after, const BoolVector& v, bool down, VectorCont k) {
  auto p = [&](const BoolVector& w) { return same_layer_p_consistent(s, w); };
  return down ? a_daughter(after, p, v, k) : a_mother(after, p, v, k);
}
}  // namespace

// Going down, the last clear bit marks how far the vector is settled; going up, the last set bit
// does. This mirrors the joint moves.
Flow a_lexicographic_same_layer_p_daughter(const SegmentScene& s, const BoolVector& v,
                                           VectorCont k) {
  return same_layer_move(s, last_position_vectorq(false, v), v, true, k);
}
Flow a_lexicographic_same_layer_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k) {
  return same_layer_move(s, last_position_vectorq(true, v), v, false, k);
}
Flow a_same_layer_p_daughter(const SegmentScene& s, const BoolVector& v, VectorCont k) {
  return same_layer_move(s, -1, v, true, k);
}
Flow a_same_layer_p_mother(const SegmentScene& s, const BoolVector& v, VectorCont k) {
  return same_layer_move(s, -1, v, false, k);
}

// May deliver several values. The all-ones relation is transitive, so only a crossing pair can
// rule it out; then its consistent daughters serve as starting points, and callers must be ready
// for more than one.
Flow a_same_layer_p_eve(const SegmentScene& s, VectorCont k) {
  BoolVector top(pairs(s), 1);
  if (same_layer_p_consistent(s, top)) return k(top);
  return a_same_layer_p_daughter(s, top, k);
}

// ---------------------------------------------------------------------------
// Test models.  The relations still to come stand at their largest values:
// JE, the pair matrix of joint?-eve made afresh for each field, and SL, a
// value of the same-layer eve.

namespace {
// Listed in the order in which the search fixes them.
enum class Relation { Ground, JointW, JointJ, JointI };

// Borrows the relations fixed by earlier stages. JointW needs ground, JointJ also joint_w, and
// JointI all three; model() dereferences them unchecked, so they must be set to match relation and
// outlive the test.
struct SegmentTest {
  const SegmentScene& s;
  Relation relation;
  const BoolVector* ground = nullptr;   // G, fixed for the joint searches
  const BoolMatrix* joint_w = nullptr;  // W
  const BoolMatrix* joint_j = nullptr;  // J

  KinematicModel model(const BoolMatrix& sl, const BoolVector& x) const {
    auto je = [&] { return pair_matrix(joint_p_eve(s)); };
    // x fills the relation under search, earlier ones come from the pointers and later ones from
    // je(). For JointJ that means I = JE, J = x, and W and G as fixed.
    switch (relation) {
      case Relation::Ground:
        return make_segment_model(sl, je(), je(), je(), x);
      case Relation::JointW:
        return make_segment_model(sl, je(), je(), pair_matrix(x), *ground);
      case Relation::JointJ:
        return make_segment_model(sl, je(), pair_matrix(x), *joint_w, *ground);
      case Relation::JointI:
        return make_segment_model(sl, pair_matrix(x), *joint_j, *joint_w, *ground);
    }
    // Reached only if relation holds none of the four enumerators.
    caldrakit::fuck_up();
  }
  // The closed test over the same-layer eve.
  bool passes(const BoolVector& x) const {
    // The eve can have several values, and one that gives a stable model is enough.
    return some([&](VectorCont k) { return a_same_layer_p_eve(s, k); },
                [&](const BoolVector& sl) { return s.stable(model(pair_matrix(sl), x)); });
  }
  // The minimality check: under some value of the same-layer eve, chosen
  // before the daughter, some any-position daughter of x passes.
  bool not_minimal(const BoolVector& x, detail::Moves daughters) const {
    // The eve is searched anew here, so a daughter may pass under a different same-layer value
    // than the one that let x pass.
    return some([&](VectorCont k) { return a_same_layer_p_eve(s, k); },
                [&](const BoolVector& sl) {
                  // Unpacked once per same-layer value and reused for each daughter tried under
                  // it.
                  BoolMatrix m = pair_matrix(sl);
                  return some([&](VectorCont k) { return daughters(x, k); },
                              [&](const BoolVector& d) { return s.stable(model(m, d)); });
                });
  }
};

Flow ground_daughters(const BoolVector& v, VectorCont k) { return a_ground_p_daughter(v, k); }
Flow joint_daughters(const BoolVector& v, VectorCont k) { return a_joint_p_daughter(v, k); }

// Needs two kinds of move: lexicographic ones walk the lattice without repeats, while the
// minimality check takes the any-position ones, because a walk step leaves out some daughters.
Flow top_down(const SegmentTest& t, const BoolVector& eve, detail::Moves lexicographic,
              detail::Moves any, VectorCont k) {
  return descend(
      eve, lexicographic, [&](const BoolVector& x) { return t.passes(x); },
      [&](const BoolVector& x) { return t.not_minimal(x, any); }, k);
}
// Even when climbing, minimality is judged by looking down, so any must still yield daughters, not
// mothers.
Flow bottom_up(const SegmentTest& t, const BoolVector& star, detail::Moves lexicographic,
               detail::Moves any, VectorCont k) {
  return climb(
      star, lexicographic, [&](const BoolVector& x) { return t.passes(x); },
      [&](const BoolVector& x) { return t.not_minimal(x, any); }, k);
}

Flow joint_search(const SegmentScene& s, const SegmentTest& t, bool top, MatrixCont k) {
  auto deliver = [&](const BoolVector& x) { return k(pair_matrix(x)); };
  if (top)
    return top_down(t, joint_p_eve(s),
                    [](const BoolVector& v, VectorCont c) { return a_lexicographic_joint_p_daughter(v, c); },
                    joint_daughters, deliver);
  return bottom_up(t, joint_p_star_daughter(s),
                   [&](const BoolVector& v, VectorCont c) { return a_lexicographic_joint_p_mother(s, v, c); },
                   joint_daughters, deliver);
}
}  // namespace

// Ground has one bit per segment, not per pair. It is the first stage, so the pointers in the test
// stay null and the Ground case never reads them.
Flow a_top_down_ground_p(const SegmentScene& s, VectorCont k) {
  SegmentTest t{s, Relation::Ground};
  return top_down(t, ground_p_eve(std::size_t(s.segments())),
                  [](const BoolVector& v, VectorCont c) { return a_lexicographic_ground_p_daughter(v, c); },
                  ground_daughters, k);
}
Flow a_bottom_up_ground_p(const SegmentScene& s, VectorCont k) {
  SegmentTest t{s, Relation::Ground};
  return bottom_up(t, ground_p_star_daughter(std::size_t(s.segments())),
                   [](const BoolVector& v, VectorCont c) { return a_lexicographic_ground_p_mother(v, c); },
                   ground_daughters, k);
}

// The temporary test lives until the full expression ends, which covers the whole search, since
// the continuations run inside the call.
Flow a_top_down_joint_w_p(const SegmentScene& s, const BoolVector& g, MatrixCont k) {
  return joint_search(s, SegmentTest{s, Relation::JointW, &g}, true, k);
}
Flow a_bottom_up_joint_w_p(const SegmentScene& s, const BoolVector& g, MatrixCont k) {
  return joint_search(s, SegmentTest{s, Relation::JointW, &g}, false, k);
}
Flow a_top_down_joint_j_p(const SegmentScene& s, const BoolMatrix& w, const BoolVector& g,
                          MatrixCont k) {
  return joint_search(s, SegmentTest{s, Relation::JointJ, &g, &w}, true, k);
}
Flow a_bottom_up_joint_j_p(const SegmentScene& s, const BoolMatrix& w, const BoolVector& g,
                           MatrixCont k) {
  return joint_search(s, SegmentTest{s, Relation::JointJ, &g, &w}, false, k);
}
Flow a_top_down_joint_i_p(const SegmentScene& s, const BoolMatrix& j, const BoolMatrix& w,
                          const BoolVector& g, MatrixCont k) {
  // The braces follow the field order of SegmentTest, G, W, J, which is the reverse of the
  // parameter order.
  return joint_search(s, SegmentTest{s, Relation::JointI, &g, &w, &j}, true, k);
}
Flow a_bottom_up_joint_i_p(const SegmentScene& s, const BoolMatrix& j, const BoolMatrix& w,
                           const BoolVector& g, MatrixCont k) {
  return joint_search(s, SegmentTest{s, Relation::JointI, &g, &w, &j}, false, k);
}

namespace {
// With the other relations already fixed there is nothing left to assume, so one stability call
// per candidate settles it.
struct SameLayerTest {
  const SegmentScene& s;
  const BoolMatrix &i, &j, &w;
  const BoolVector& g;
  bool passes(const BoolVector& x) const { return s.stable(make_segment_model(pair_matrix(x), i, j, w, g)); }
  // Uses any-position daughters: for 100001 the lexicographic move could only clear position 5,
  // yet 000001 must be tried too before calling it minimal.
  bool not_minimal(const BoolVector& x) const {
    return some([&](VectorCont k) { return a_same_layer_p_daughter(s, x, k); },
                [&](const BoolVector& d) { return passes(d); });
  }
};
}  // namespace

Flow a_top_down_same_layer_p(const SegmentScene& s, const BoolMatrix& i, const BoolMatrix& j,
                             const BoolMatrix& w, const BoolVector& g, MatrixCont k) {
  SameLayerTest t{s, i, j, w, g};
  auto passes = [&](const BoolVector& x) { return t.passes(x); };
  auto not_minimal = [&](const BoolVector& x) { return t.not_minimal(x); };
  auto lexicographic = [&](const BoolVector& v, VectorCont c) {
    return a_lexicographic_same_layer_p_daughter(s, v, c);
  };
  // Each eve value is the root of its own descent.
  return a_same_layer_p_eve(s, [&](const BoolVector& eve) {
    // Fail drops this eve only and lets the generator offer the next one.
    if (!t.passes(eve)) return Flow::Fail;
    return descend(eve, lexicographic, passes, not_minimal,
                   [&](const BoolVector& x) { return k(pair_matrix(x)); });
  });
}

// Climbing needs no loop over eve values, as the empty relation is the single starting point.
Flow a_bottom_up_same_layer_p(const SegmentScene& s, const BoolMatrix& i, const BoolMatrix& j,
                              const BoolMatrix& w, const BoolVector& g, MatrixCont k) {
  SameLayerTest t{s, i, j, w, g};
  return climb(
      same_layer_p_star_daughter(s),
      [&](const BoolVector& v, VectorCont c) { return a_lexicographic_same_layer_p_mother(s, v, c); },
      [&](const BoolVector& x) { return t.passes(x); },
      [&](const BoolVector& x) { return t.not_minimal(x); },
      [&](const BoolVector& x) { return k(pair_matrix(x)); });
}

// ---------------------------------------------------------------------------
// Whole models.

namespace {
// Each stage runs inside the continuation of the one before, so every accepted value is combined
// with all that the later stages accept under it. If a stage finds nothing, control backtracks to
// the stage above; if ground finds nothing, the list stays empty.
template <class Ground, class JointW, class JointJ, class JointI, class SameLayer>
ModelList all_models(const SegmentScene& s, Ground ground, JointW joint_w, JointJ joint_j,
                     JointI joint_i, SameLayer same_layer) {
  ModelList models;
  ground(s, [&](const BoolVector& g) {
    return joint_w(s, g, [&](const BoolMatrix& w) {
      return joint_j(s, w, g, [&](const BoolMatrix& j) {
        return joint_i(s, j, w, g, [&](const BoolMatrix& i) {
          return same_layer(s, i, j, w, g, [&](const BoolMatrix& sl) {
            models.push_back(make_segment_model(sl, i, j, w, g));
            // Reporting Fail after storing the model forces backtracking to the next one; Stop
            // would end the enumeration at the first.
            return Flow::Fail;
          });
        });
      });
    });
  });
  return models;
}
}  // namespace

ModelList top_down_minimal_kinematic_models(const SegmentScene& s) {
  return all_models(s, a_top_down_ground_p, a_top_down_joint_w_p, a_top_down_joint_j_p,
                    a_top_down_joint_i_p, a_top_down_same_layer_p);
}

ModelList bottom_up_minimal_kinematic_models(const SegmentScene& s) {
  return all_models(s, a_bottom_up_ground_p, a_bottom_up_joint_w_p, a_bottom_up_joint_j_p,
                    a_bottom_up_joint_i_p, a_bottom_up_same_layer_p);
}

// Runs both searches in full and uses each as a check on the other. The result keeps the bottom-up
// order.
ModelList minimal_kinematic_models(const SegmentScene& s) {
  ModelList bottom_up = bottom_up_minimal_kinematic_models(s);
  ModelList top_down = top_down_minimal_kinematic_models(s);
  if (!model_sets_equal(top_down, bottom_up)) panic("Top-down and bottom-up differ");
  return bottom_up;
}

std::unique_ptr<SegmentScene> real_segment_scene(const std::vector<LineSegment>& segments,
                                                 const StabilityOptions& options) {
  // The stability lambda owns copies of segments and options, so the scene does not depend on the
  // caller's arguments. Building it on the heap keeps its address fixed while the pointer is
  // handed over, as the predicates capturing this require.
  return std::make_unique<SegmentScene>(
      segments, options.switches, [segments, options](const KinematicModel& m) { return stable_p(segments, m, options); });
}

// The temporary pointer keeps the scene alive until the search has returned.
ModelList top_down_minimal_kinematic_models(const std::vector<LineSegment>& segments, const StabilityOptions& options) {
  return top_down_minimal_kinematic_models(*real_segment_scene(segments, options));
}
ModelList bottom_up_minimal_kinematic_models(const std::vector<LineSegment>& segments,
                                             const StabilityOptions& options) {
  return bottom_up_minimal_kinematic_models(*real_segment_scene(segments, options));
}
ModelList minimal_kinematic_models(const std::vector<LineSegment>& segments, const StabilityOptions& options) {
  return minimal_kinematic_models(*real_segment_scene(segments, options));
}

}  // namespace marlib
