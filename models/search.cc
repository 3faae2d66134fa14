/*
 * Finds minimal stable kinematic models of a frame: choices of ground, joint and same-layer
 * vectors that the scene finds stable while no daughter of a chosen vector passes the same test.
 * The searches nest by continuation, ground outermost, then the joints, then the same layers, and
 * a yielded vector becomes a fixed argument of the searches inside it. A continuation answers
 * Flow::Fail to get the next value and Flow::Stop to end the search. Walks go down from an eve or
 * up from a star daughter, and two entry points run both ways and compare. One FrameScene answers
 * the stability questions throughout.
 */
#include "models/search.h"

#include <optional>
#include <utility>

#include "core/error.h"
#include "models/detail/classes.h"
#include "models/detail/templates.h"
#include "models/parameters.h"

namespace marlib {

using caldrakit::fuck_up;
using caldrakit::panic;

namespace {

using detail::climb;
using detail::descend;
using detail::some;

// The crossing test of a scene as the relations want it.
struct Crossing {
  const FrameScene& scene;
  bool operator()(int j, int i) const { return scene.crosses(j, i); }
};

// Stable for some value of the same-layer eve, the joints and ground fixed.
bool stable_under_some_same_layer_eve(const FrameScene& s, const BoolVector& ji,
                                      const BoolVector& jj, const BoolVector& jw,
                                      const BoolVector& g) {
  return s.stable_under_some_eve(ji, jj, jw, g);
}

// The candidate tests of the simplified searches.
bool ground_candidate_passes(const FrameScene& s, const BoolVector& g) {
  // One joined eve serves as all three joint fields. There can be several eves, because a pair of
  // objects may have several contacts of which at most one may be joined; it is enough that one of
  // them makes the frame stable with this ground.
  return some([&](VectorCont k) { return s.a_joined_eve(k); },
              [&](const BoolVector& je) {
                return stable_under_some_same_layer_eve(s, je, je, je, g);
              });
}
bool joined_candidate_passes(const FrameScene& s, const BoolVector& g, const BoolVector& j) {
  // The joint-w? field is j itself: while joined? is being chosen, every joined contact counts as
  // rigid. The rigid search loosens that afterwards.
  return stable_under_some_same_layer_eve(s, j, j, j, g);
}
bool rigid_candidate_passes(const FrameScene& s, const BoolVector& g, const BoolVector& joined,
                            const BoolVector& r) {
  BoolVector w = rigid_p_to_joint_w_p(joined, r);
  return stable_under_some_same_layer_eve(s, joined, joined, w, g);
}

ModelList collect_models(FunctionRef<Flow(Cont<const KinematicModel&>)> body) {
  ModelList models;
  body([&](const KinematicModel& m) {
    models.push_back(m);
    return Flow::Fail;
  });
  return models;
}

// The one model of a frame without objects: nothing can move.
ModelList empty_frame_models() {
  // Zero objects need their own answer because an empty pair vector already encodes one object:
  // vector_to_upper_triangular_matrix turns it into a 1 x 1 matrix, whereas the matrix here is
  // empty.
  return ModelList{make_kinematic_model(BoolMatrix{}, {}, {}, {}, {})};
}

}  // namespace

// Spreads the short rigid? vector over the contacts: m counts the joined contacts met so far and
// picks the next element for each. Joined (1,0,1,1) with rigid (0,1,0) gives (0,0,1,0): contact 1
// is not joined and stays 0 without using up an element. rigid must have an element for every true
// element of joined, since m is not checked against its size.
BoolVector rigid_p_to_joint_w_p(const BoolVector& joined, const BoolVector& rigid) {
  BoolVector w(joined.size(), 0);
  std::size_t m = 0;
  for (std::size_t k = 0; k < joined.size(); ++k)
    if (joined[k]) w[k] = rigid[m++];
  return w;
}

namespace {
// The two ways of a search over one vector: top-down from the eve by
// lexicographic daughters, or bottom-up from the star daughter by
// lexicographic mothers.  Both ways share the candidate test and the
// minimality test (no any-position daughter passes too).
enum class Walk { Down, Up };

// The ground search under the candidate test `passes`.
Flow ground_search(Walk walk, const FrameScene& s, VectorPredicate passes, VectorCont k) {
  // A passing vector is still too large when one of its daughters passes too. The test takes
  // any-position daughters although the walk takes lexicographic ones, because a smaller passing
  // vector may lie off the path of the walk.
  auto not_minimal = [&](const BoolVector& x) {
    return some([&](VectorCont c) { return a_ground_p_daughter(x, c); }, passes);
  };
  if (walk == Walk::Down)
    return descend(ground_p_eve(s.objects()),
                   [](const BoolVector& v, VectorCont c) {
                     return a_lexicographic_ground_p_daughter(v, c);
                   },
                   passes, not_minimal, k);
  return climb(ground_p_star_daughter(s.objects()),
               [](const BoolVector& v, VectorCont c) {
                 return a_lexicographic_ground_p_mother(v, c);
               },
               passes, not_minimal, k);
}

// The joined search; top-down it starts from `start`, or from each joined
// eve where there is none.
Flow joined_search(Walk walk, const FrameScene& s, const BoolVector& g, const BoolVector* start, VectorCont k) {
  // The walk up does not read start. The moves take the contacts, unlike those of the ground
  // search, because they have to end on a vector with at most one joined contact per pair.
  auto passes = [&](const BoolVector& j) { return joined_candidate_passes(s, g, j); };
  auto not_minimal = [&](const BoolVector& x) {
    return some([&](VectorCont c) { return a_polygon_joined_p_daughter(s.contacts(), x, c); },
                passes);
  };
  if (walk == Walk::Up)
    return climb(polygon_joined_p_star_daughter(s.contacts()),
                 [&](const BoolVector& v, VectorCont c) {
                   return a_lexicographic_polygon_joined_p_mother(s.contacts(), v, c);
                 },
                 passes, not_minimal, k);
  auto daughters = [&](const BoolVector& v, VectorCont c) {
    return a_lexicographic_polygon_joined_p_daughter(s.contacts(), v, c);
  };
  if (start) return descend(*start, daughters, passes, not_minimal, k);
  // Each eve begins a descent of its own. The descent's Flow is returned as the answer to the eve,
  // so a Stop from k also ends the run over the eves.
  return s.a_joined_eve([&](const BoolVector& eve) {
    return descend(eve, daughters, passes, not_minimal, k);
  });
}

// The rigid search, yielding joint-w? vectors.
Flow rigid_search(Walk walk, const FrameScene& s, const BoolVector& g, const BoolVector& joined, VectorCont k) {
  auto passes = [&](const BoolVector& r) { return rigid_candidate_passes(s, g, joined, r); };
  auto not_minimal = [&](const BoolVector& x) {
    return some([&](VectorCont c) { return a_polygon_rigid_p_daughter(x, c); }, passes);
  };
  // The walk and both tests work on the short vector with one element per joined contact; only a
  // result on its way out is widened to one element per contact.
  auto yield = [&](const BoolVector& r) { return k(rigid_p_to_joint_w_p(joined, r)); };
  if (walk == Walk::Down)
    return descend(polygon_rigid_p_eve(joined),
                   [](const BoolVector& v, VectorCont c) {
                     return a_lexicographic_polygon_rigid_p_daughter(v, c);
                   },
                   passes, not_minimal, yield);
  return climb(polygon_rigid_p_star_daughter(joined),
               [](const BoolVector& v, VectorCont c) {
                 return a_lexicographic_polygon_rigid_p_mother(v, c);
               },
               passes, not_minimal, yield);
}
}  // namespace

// ---------------------------------------------------------------------------
// Top-down simplified search.

Flow a_top_down_polygon_ground_p(const FrameScene& s, VectorCont k) {
  auto passes = [&](const BoolVector& g) { return ground_candidate_passes(s, g); };
  // Minimality: each joined eve, then each same-layer eve, then each
  // any-position daughter innermost.
  auto not_minimal = [&](const BoolVector& x) {
    // Asks what ground_search asks, whether some daughter passes, with the loops turned inside
    // out. A daughter passes when some joined eve and some same-layer eve make it stable, so the
    // order of the three choices does not change the answer. The daughters are listed once and
    // then tested together under each joined eve.
    std::vector<BoolVector> daughters;
    a_ground_p_daughter(x, [&](const BoolVector& d) {
      daughters.push_back(d);
      return Flow::Fail;
    });
    return some([&](VectorCont c) { return s.a_joined_eve(c); },
                [&](const BoolVector& je) { return s.stable_under_some_eve_of(je, je, je, daughters); });
  };
  return descend(ground_p_eve(s.objects()),
                 [](const BoolVector& v, VectorCont c) {
                   return a_lexicographic_ground_p_daughter(v, c);
                 },
                 passes, not_minimal, k);
}

Flow a_top_down_polygon_joined_p(const FrameScene& s, const BoolVector& g, VectorCont k) {
  return joined_search(Walk::Down, s, g, nullptr, k);
}

Flow a_top_down_polygon_rigid_p(const FrameScene& s, const BoolVector& g,
                                const BoolVector& joined, VectorCont k) {
  return rigid_search(Walk::Down, s, g, joined, k);
}

namespace {
// The top-down same-layer search yielding pair vectors (the pairs above the
// diagonal in row order).
Flow same_layer_descend(const FrameScene& s, const BoolVector& x, const BoolVector& ji,
                        const BoolVector& jj, const BoolVector& jw, const BoolVector& g,
                        VectorCont k) {
  // x must already be stable, as it is yielded untested when none of its daughters is stable. A
  // daughter has fewer true positions than x, so the recursion ends. Daughters may clear any
  // position, so one vector can be reached by two routes, for instance by clearing position 0 then
  // 2, or 2 then 0, and be yielded twice; whoever supplies k must allow for repeats.
  std::vector<BoolVector> passing;
  s.a_same_layer_daughter(x, ji, jj, jw, [&](const BoolVector& d) {
    if (s.stable(d, ji, jj, jw, g))
      passing.push_back(d);
    return Flow::Fail;
  });
  if (passing.empty()) return k(x);
  for (const BoolVector& d : passing)
    if (same_layer_descend(s, d, ji, jj, jw, g, k) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}

// The same over the scene's lists of values: every daughter is asked
// before any is descended into, as above, and the passing ones are kept by
// their places in the list (which the scene keeps as long as itself).
Flow same_layer_descend(const FrameScene& s, const FrameScene::Joints& q, const BoolVector& x, VectorCont k) {
  FrameScene::PairValues* daughters = s.same_layer_daughters_of(q, x);
  // Without a kept list the rest of this descent uses the form above, which works from the vectors
  // themselves.
  if (!daughters) return same_layer_descend(s, x, *q.ji, *q.jj, *q.jw, *q.g, k);
  const std::size_t n = daughters->values.size();
  std::uint64_t few = 0;  // the passing ones of up to 64
  std::vector<std::size_t> many;
  for (std::size_t d = 0; d < n; ++d)
    if (s.stable(q, *daughters, d)) {
      // The test is on n, not on the number that pass, so at one level only few or only many is
      // filled, and the shift stays below 64.
      if (n <= 64)
        few |= std::uint64_t(1) << d;
      else
        many.push_back(d);
    }
  if (!few && many.empty()) return k(x);
  // m &= m - 1 drops the lowest set bit and __builtin_ctzll reads its place, so the daughters come
  // in list order: few = 0b1010 gives places 1 and 3. The loop condition also keeps zero away from
  // __builtin_ctzll, whose result is undefined for it.
  for (std::uint64_t m = few; m; m &= m - 1)
    if (same_layer_descend(s, q, daughters->values[std::size_t(__builtin_ctzll(m))], k) == Flow::Stop)
      return Flow::Stop;
  for (std::size_t d : many)
    if (same_layer_descend(s, q, daughters->values[d], k) == Flow::Stop) return Flow::Stop;
  return Flow::Fail;
}

Flow top_down_same_layer_pairs(const FrameScene& s, const BoolVector& ji, const BoolVector& jj,
                               const BoolVector& jw, const BoolVector& g, VectorCont k) {
  const FrameScene::Joints q = s.joints(ji, jj, jw, g);
  FrameScene::PairValues* eves = s.same_layer_eves_of(q);
  if (!eves)
    return s.a_same_layer_eve(ji, jj, jw, [&](const BoolVector& x) {
      if (!s.stable(x, ji, jj, jw, g)) return Flow::Fail;
      return same_layer_descend(s, x, ji, jj, jw, g, k);
    });
  for (std::size_t e = 0; e < eves->values.size(); ++e) {
    // Skipping unstable eves also meets the descent's demand that its starting vector be stable.
    if (!s.stable(q, *eves, e)) continue;
    if (same_layer_descend(s, q, eves->values[e], k) == Flow::Stop) return Flow::Stop;
  }
  return Flow::Fail;
}

// The models a search has yielded, by their fields packed bit by bit, so
// that a model equal to an earlier one is known before it is made.
class ModelsSeen {
 public:
  // The key has one bit per pair, two per contact and one per object; joint-i? and joint-j? are
  // the same vector here, so it is packed once. With 3 objects and 4 contacts that makes 3 + 2 * 4
  // + 3 = 14 bits.
  ModelsSeen(std::size_t pairs, std::size_t contacts, std::size_t objects)
      : table_(pairs + 2 * contacts + objects), key_(table_.words()) {}
  // Whether the model of these fields (joint-i? and joint-j? both `joined`)
  // is new, remembering it.
  bool first(const BoolVector& pairs, const BoolVector& joined, const BoolVector& w, const BoolVector& g) {
    // key_ is reused from call to call, so the bits of the last model have to go before new ones
    // are packed.
    std::fill(key_.begin(), key_.end(), 0);
    // The bit position runs on from one vector to the next. The fixed order and lengths of the
    // four vectors keep them apart in the key without marks between them.
    std::size_t at = 0;
    for (const BoolVector* v : {&pairs, &joined, &w, &g}) {
      if (v->size() <= 64)
        FlagTable::append(key_.data(), at, FlagTable::mask_of(*v), v->size());  // the bits pack() puts there
      else
        FlagTable::pack(key_.data(), at, *v);
    }
    if (table_.find(key_.data()) >= 0) return false;
    table_.insert(key_.data(), 0);
    return true;
  }

 private:
  FlagTable table_;
  // Declared after table_ because its initialiser asks table_.words(), and members are initialised
  // in the order of their declaration.
  std::vector<std::uint64_t> key_;
};
}  // namespace

Flow a_top_down_polygon_same_layer_p(const FrameScene& s, const BoolVector& ji,
                                     const BoolVector& jj, const BoolVector& jw,
                                     const BoolVector& g, MatrixCont k) {
  return top_down_same_layer_pairs(s, ji, jj, jw, g, [&](const BoolVector& x) {
    return k(vector_to_upper_triangular_matrix(x));
  });
}

// Every model in the order the generators yield them, each only the first
// time it comes (what removing the duplicates afterwards would leave).
ModelList top_down_simplified_minimal_polygon_kinematic_models(const FrameScene& s) {
  if (s.objects() == 0) return empty_frame_models();
  const std::size_t n = std::size_t(s.objects());
  ModelsSeen seen(pair_count(s.objects()), s.contacts().size(), n);
  ModelList models;
  a_top_down_polygon_ground_p(s, [&](const BoolVector& g) {
    return a_top_down_polygon_joined_p(s, g, [&](const BoolVector& j) {
      auto with_w = [&](const BoolVector& w) {
        return top_down_same_layer_pairs(s, j, j, w, g, [&](const BoolVector& x) {
          if (seen.first(x, j, w, g))
            models.push_back(make_kinematic_model(vector_to_upper_triangular_matrix(x), j, j, w, g));
          return Flow::Fail;
        });
      };
      // With fast there is no rigid search: w = j keeps every joined contact rigid, which is what
      // the joined search assumed in its tests.
      if (s.options().switches.fast) return with_w(j);
      return a_top_down_polygon_rigid_p(s, g, j, with_w);
    });
  });
  return models;
}

ModelList simplified_minimal_polygon_kinematic_models(const FrameScene& s) {
  if (s.options().switches.cheap) return cheap_simplified_minimal_polygon_kinematic_models(s);
  return top_down_simplified_minimal_polygon_kinematic_models(s);
}

// ---------------------------------------------------------------------------
// Cheap search.

namespace {
// Whether the contact joins a and b, in either order (local to the search;
// the events' relation table of the same name is another thing).
bool contacts_p(int a, int b, const Contact& c) {
  return (c.i == a && c.j == b) || (c.i == b && c.j == a);
}
}  // namespace

std::vector<std::vector<int>> contact_groups(int objects, const ContactList& contacts) {
  std::vector<int> all(objects);
  // Grouping starts from every object number, so an object without contacts takes part as well.
  // The groups decide how many objects are grounded later: the cheap search grounds one in each.
  for (int k = 0; k < objects; ++k) all[k] = k;
  auto contact_p = [&](int a, int b) {
    for (const Contact& c : contacts)
      if (contacts_p(a, b, c)) return true;
    return false;
  };
  return detail::equivalence_classesp(contact_p, all);
}

Flow a_cheap_polygon_joined_p(const FrameScene& s, const BoolVector& start,
                              const BoolVector& g, VectorCont k) {
  return joined_search(Walk::Down, s, g, &start, k);
}

namespace {
// The start vector of a ground choice: from the grounded object of each
// group, layer by layer, the first contact joining each newly reached object
// with one reached before.
BoolVector spanning_start_vector(const FrameScene& s, const std::vector<std::vector<int>>& groups,
                                 const std::vector<int>& grounded) {
  // Take objects 0, 1, 2 with contacts (0,1), (0,1), (1,2), (0,2) and object 0 grounded. Objects 1
  // and 2 both touch object 0 and form the first layer. Object 1 takes contact 0, the first of its
  // two; object 2 passes over contact 2, since object 1 is not yet visited, and takes contact 3.
  // The result is (1,0,0,1). grounded[gi] must be a member of groups[gi].
  const ContactList& contacts = s.contacts();
  BoolVector start(contacts.size(), 0);
  auto contact_p = [&](int a, int b) {
    for (const Contact& c : contacts)
      if (contacts_p(a, b, c)) return true;
    return false;
  };
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    std::vector<int> visited{grounded[gi]};
    std::vector<int> remaining;
    for (int x : groups[gi])
      if (x != grounded[gi]) remaining.push_back(x);
    for (;;) {
      std::vector<int> layer, rest;
      for (int y : remaining) {
        bool reached = false;
        for (int v : visited)
          if (contact_p(y, v)) {
            reached = true;
            break;
          }
        (reached ? layer : rest).push_back(y);
      }
      // Nothing left touches a visited object, either because the group is used up or because the
      // rest cannot be reached.
      if (layer.empty()) break;
      for (int y : layer) {
        for (std::size_t c = 0; c < contacts.size(); ++c) {
          bool joins_visited = false;
          for (int v : visited)
            if (contacts_p(y, v, contacts[c])) {
              joins_visited = true;
              break;
            }
          if (joins_visited) {
            start[c] = 1;
            break;
          }
        }
      }
      // visited grows only after the whole layer has its contacts, so two objects of one layer are
      // not linked to each other. Each reached object therefore adds exactly one contact, and no
      // pair of objects gets two.
      visited.insert(visited.end(), layer.begin(), layer.end());
      remaining = std::move(rest);
    }
  }
  return start;
}
}  // namespace

ModelList cheap_simplified_minimal_polygon_kinematic_models(const FrameScene& s) {
  // The search below takes joined as joint-w? without a rigid search, which is the rule under
  // fast, so it refuses to run otherwise.
  if (!s.options().switches.fast) fuck_up();
  if (s.objects() == 0) return empty_frame_models();
  std::vector<std::vector<int>> groups = contact_groups(s.objects(), s.contacts());
  std::vector<int> grounded;
  ModelList models;
  // The ground choices as an odometer over the groups, the last group's
  // choice changing fastest.
  std::function<void(std::size_t)> choose = [&](std::size_t gi) {
    // With groups {0,1} and {2,3} the grounded objects come as (0,2), (0,3), (1,2), (1,3), so the
    // number of choices is the product of the group sizes. The pop after the inner call restores
    // grounded for the next member.
    if (gi < groups.size()) {
      for (int member : groups[gi]) {
        grounded.push_back(member);
        choose(gi + 1);
        grounded.pop_back();
      }
      return;
    }
    BoolVector g(s.objects(), 0);
    for (int x : grounded) g[x] = 1;
    BoolVector start = spanning_start_vector(s, groups, grounded);
    a_cheap_polygon_joined_p(s, start, g, [&](const BoolVector& j) {
      BoolVector jj = j, jw = j;
      std::optional<BoolMatrix> sl;
      a_top_down_polygon_same_layer_p(s, j, jj, jw, g, [&](const BoolMatrix& m) {
        sl = m;
        // The first same-layer relation is enough, so Stop ends this inner search. The Fail below
        // answers the joined search instead, which goes on to its next vector.
        return Flow::Stop;
      });
      if (sl) models.push_back(make_kinematic_model(std::move(*sl), j, jj, jw, g));
      return Flow::Fail;
    });
  };
  choose(0);
  return models;
}

// ---------------------------------------------------------------------------
// Bottom-up searches.

Flow a_bottom_up_polygon_ground_p(const FrameScene& s, VectorCont k) {
  return ground_search(Walk::Up, s, [&](const BoolVector& g) { return ground_candidate_passes(s, g); }, k);
}

Flow a_bottom_up_polygon_joined_p(const FrameScene& s, const BoolVector& g, VectorCont k) {
  return joined_search(Walk::Up, s, g, nullptr, k);
}

Flow a_bottom_up_polygon_rigid_p(const FrameScene& s, const BoolVector& g,
                                 const BoolVector& joined, VectorCont k) {
  return rigid_search(Walk::Up, s, g, joined, k);
}

Flow a_bottom_up_polygon_same_layer_p(const FrameScene& s, const BoolVector& ji,
                                      const BoolVector& jj, const BoolVector& jw,
                                      const BoolVector& g, MatrixCont k) {
  Crossing crosses{s};
  auto passes = [&](const BoolVector& x) {
    return s.stable(x, ji, jj, jw, g);
  };
  auto not_minimal = [&](const BoolVector& x) {
    // The walk's mothers come from the relation code, but the daughters for this test are asked of
    // the scene, which can answer from a list it has already made.
    return some(
        [&](VectorCont c) {
          return s.a_same_layer_daughter(x, ji, jj, jw, c);
        },
        passes);
  };
  return climb(polygon_same_layer_p_star_daughter(s.objects()),
               [&](const BoolVector& v, VectorCont c) {
                 return a_lexicographic_polygon_same_layer_p_mother(crosses, v, s.contacts(), ji,
                                                                    jj, jw, c);
               },
               passes, not_minimal,
               [&](const BoolVector& x) { return k(vector_to_upper_triangular_matrix(x)); });
}

// ---------------------------------------------------------------------------
// The unsimplified joint searches.  Their candidate tests, with T a fresh
// all-true vector over the contacts:
//   joint-w?  (T, T, X)     joint-j?  (T, X, W)     joint-i?  (X, J, W)
// each under some same-layer eve of those joints.

namespace {
enum class JointField { W, J, I };

struct JointSearch {
  const FrameScene& s;
  JointField field;
  const BoolVector* joint_j;  // chosen before (joint-i? search)
  const BoolVector* joint_w;  // chosen before (joint-j? and joint-i? searches)
  const BoolVector& g;

  bool passes(const BoolVector& x) const {
    // The fields are chosen in the order W, J, I. A field not yet chosen is taken as all true and
    // a chosen one is read through its pointer, so joint_w must be set for J, and both pointers
    // for I.
    BoolVector t = polygon_joint_p_eve(s.contacts());
    switch (field) {
      case JointField::W:
        return stable_under_some_same_layer_eve(s, t, polygon_joint_p_eve(s.contacts()), x, g);
      case JointField::J:
        return stable_under_some_same_layer_eve(s, t, x, *joint_w, g);
      case JointField::I:
        return stable_under_some_same_layer_eve(s, x, *joint_j, *joint_w, g);
    }
    fuck_up();
  }
  bool not_minimal(const BoolVector& x) const {
    return some([&](VectorCont c) { return a_polygon_joint_p_daughter(x, c); },
                [&](const BoolVector& d) { return passes(d); });
  }
  Flow top_down(VectorCont k) const {
    return descend(
        polygon_joint_p_eve(s.contacts()),
        [](const BoolVector& v, VectorCont c) {
          return a_lexicographic_polygon_joint_p_daughter(v, c);
        },
        [&](const BoolVector& x) { return passes(x); },
        [&](const BoolVector& x) { return not_minimal(x); }, k);
  }
  Flow bottom_up(VectorCont k) const {
    return climb(
        polygon_joint_p_star_daughter(s.contacts()),
        [](const BoolVector& v, VectorCont c) {
          return a_lexicographic_polygon_joint_p_mother(v, c);
        },
        [&](const BoolVector& x) { return passes(x); },
        [&](const BoolVector& x) { return not_minimal(x); }, k);
  }
};
}  // namespace

Flow a_top_down_polygon_joint_w_p(const FrameScene& s, const BoolVector& g, VectorCont k) {
  return JointSearch{s, JointField::W, nullptr, nullptr, g}.top_down(k);
}
Flow a_bottom_up_polygon_joint_w_p(const FrameScene& s, const BoolVector& g, VectorCont k) {
  return JointSearch{s, JointField::W, nullptr, nullptr, g}.bottom_up(k);
}
Flow a_top_down_polygon_joint_j_p(const FrameScene& s, const BoolVector& w, const BoolVector& g,
                                  VectorCont k) {
  return JointSearch{s, JointField::J, nullptr, &w, g}.top_down(k);
}
Flow a_bottom_up_polygon_joint_j_p(const FrameScene& s, const BoolVector& w, const BoolVector& g,
                                   VectorCont k) {
  return JointSearch{s, JointField::J, nullptr, &w, g}.bottom_up(k);
}
Flow a_top_down_polygon_joint_i_p(const FrameScene& s, const BoolVector& j, const BoolVector& w,
                                  const BoolVector& g, VectorCont k) {
  return JointSearch{s, JointField::I, &j, &w, g}.top_down(k);
}
Flow a_bottom_up_polygon_joint_i_p(const FrameScene& s, const BoolVector& j, const BoolVector& w,
                                   const BoolVector& g, VectorCont k) {
  return JointSearch{s, JointField::I, &j, &w, g}.bottom_up(k);
}

ModelList top_down_minimal_polygon_kinematic_models(const FrameScene& s) {
  if (s.objects() == 0) return empty_frame_models();
  ModelList models = collect_models([&](Cont<const KinematicModel&> k) {
    // The nesting follows what each search needs: joint-j? is tested with w already fixed,
    // joint-i? with j and w, and the same layers with all three.
    return a_top_down_polygon_ground_p(s, [&](const BoolVector& g) {
      return a_top_down_polygon_joint_w_p(s, g, [&](const BoolVector& w) {
        return a_top_down_polygon_joint_j_p(s, w, g, [&](const BoolVector& j) {
          return a_top_down_polygon_joint_i_p(s, j, w, g, [&](const BoolVector& i) {
            return a_top_down_polygon_same_layer_p(s, i, j, w, g, [&](const BoolMatrix& sl) {
              return k(make_kinematic_model(sl, i, j, w, g));
            });
          });
        });
      });
    });
  });
  // The same-layer descent can yield one relation more than once, so repeats are removed at the
  // end; the simplified top-down search drops them on the way with ModelsSeen.
  return remove_duplicate_models(models);
}

ModelList bottom_up_minimal_polygon_kinematic_models(const FrameScene& s) {
  if (s.objects() == 0) return empty_frame_models();
  // No repeats are removed here: the same-layer climb moves by lexicographic mothers, not by the
  // any-position daughters of the descent.
  return collect_models([&](Cont<const KinematicModel&> k) {
    return a_bottom_up_polygon_ground_p(s, [&](const BoolVector& g) {
      return a_bottom_up_polygon_joint_w_p(s, g, [&](const BoolVector& w) {
        return a_bottom_up_polygon_joint_j_p(s, w, g, [&](const BoolVector& j) {
          return a_bottom_up_polygon_joint_i_p(s, j, w, g, [&](const BoolVector& i) {
            return a_bottom_up_polygon_same_layer_p(s, i, j, w, g, [&](const BoolMatrix& sl) {
              return k(make_kinematic_model(sl, i, j, w, g));
            });
          });
        });
      });
    });
  });
}

ModelList bottom_up_simplified_minimal_polygon_kinematic_models(const FrameScene& s) {
  if (s.objects() == 0) return empty_frame_models();
  return collect_models([&](Cont<const KinematicModel&> k) {
    return a_bottom_up_polygon_ground_p(s, [&](const BoolVector& g) {
      return a_bottom_up_polygon_joined_p(s, g, [&](const BoolVector& j) {
        BoolVector jc = j;
        auto with_w = [&](const BoolVector& w) {
          return a_bottom_up_polygon_same_layer_p(s, j, jc, w, g, [&](const BoolMatrix& sl) {
            return k(make_kinematic_model(sl, j, jc, w, g));
          });
        };
        // As in the top-down search, fast takes joined as joint-w? and leaves out the rigid
        // search.
        if (s.options().switches.fast) return with_w(BoolVector(j));
        return a_bottom_up_polygon_rigid_p(s, g, j, with_w);
      });
    });
  });
}

ModelList minimal_polygon_kinematic_models(const FrameScene& s) {
  // Both directions run in full over one scene, so same-layer lists made by the first can serve
  // the second. The results are compared as sets, since the two walks may yield their models in
  // different orders; the caller gets the bottom-up order.
  ModelList bottom_up = bottom_up_minimal_polygon_kinematic_models(s);
  ModelList top_down = top_down_minimal_polygon_kinematic_models(s);
  if (!model_sets_equal(top_down, bottom_up)) panic("Top-down and bottom-up differ");
  return bottom_up;
}

ModelList check_simplified_minimal_polygon_kinematic_models(const FrameScene& s) {
  ModelList bottom_up = bottom_up_simplified_minimal_polygon_kinematic_models(s);
  ModelList top_down = top_down_simplified_minimal_polygon_kinematic_models(s);
  if (!model_sets_equal(top_down, bottom_up)) panic("Top-down and bottom-up differ");
  return bottom_up;
}

// ---------------------------------------------------------------------------
// The earlier ground searches.

namespace {
bool old_ground_candidate_passes(const FrameScene& s, const BoolVector& start,
                                 const BoolVector& g) {
  // The all-true vector stands for all three joint fields even where a pair of objects has two
  // contacts, unlike ground_candidate_passes, which runs over the joined eves. The same-layer eves
  // are generated directly from start, because the scene's kept lists begin from its own tolby_
  // vector.
  BoolVector a = polygon_joint_p_eve(s.contacts());
  Crossing crosses{s};
  return a_polygon_same_layer_p_eve(crosses, s.contacts(), start, a, a, a,
                                    [&](const BoolVector& v) {
                                      // Stop at the first stable eve ends the generator, so a
                                      // final Stop means that one was found and Fail that none
                                      // was.
                                      return s.stable(v, a, a, a, g) ? Flow::Stop : Flow::Fail;
                                    }) == Flow::Stop;
}
}  // namespace

Flow old_a_top_down_polygon_ground_p(const FrameScene& s, const BoolVector& start,
                                     VectorCont k) {
  return ground_search(Walk::Down, s,
                       [&](const BoolVector& g) { return old_ground_candidate_passes(s, start, g); }, k);
}

Flow old_a_bottom_up_polygon_ground_p(const FrameScene& s, const BoolVector& start,
                                      VectorCont k) {
  return ground_search(Walk::Up, s,
                       [&](const BoolVector& g) { return old_ground_candidate_passes(s, start, g); }, k);
}

// ---------------------------------------------------------------------------
// Over the polygons of a frame.

ModelList simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options) {
  // The choice is made from the options before a scene exists, since each branch makes its own.
  if (options.switches.cheap) return cheap_simplified_minimal_polygon_kinematic_models(polygons, options);
  return top_down_simplified_minimal_polygon_kinematic_models(polygons, options);
}

Value simplified_minimal_polygon_kinematic_models(const Value& polygons, const StabilityOptions& options) {
  return kinematic_models_to_value(
      simplified_minimal_polygon_kinematic_models(caldrakit::polygon_frame_from_value(polygons), options));
}

ModelList top_down_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                               const StabilityOptions& options) {
  // The scene is a temporary that lives until the search has returned; the models come back by
  // value.
  return top_down_simplified_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList cheap_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                            const StabilityOptions& options) {
  // Tested before the scene is built, so a wrong switch fails without that work; the form over a
  // scene tests it again for callers that come with their own.
  if (!options.switches.fast) fuck_up();
  return cheap_simplified_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList top_down_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options) {
  return top_down_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList bottom_up_minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options) {
  return bottom_up_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList bottom_up_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                                const StabilityOptions& options) {
  return bottom_up_simplified_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList minimal_polygon_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options) {
  return minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

ModelList check_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                            const StabilityOptions& options) {
  return check_simplified_minimal_polygon_kinematic_models(FrameScene(polygons, options));
}

}  // namespace marlib
