/*
 * Narrows the candidate models of each frame and then picks one per frame for the whole movie.
 * Within a frame, the models with the lexicographically least counts are kept; across frames,
 * paths of models are grown frame by frame and the cheapest is chosen. Paths point into the
 * caller's lists, which must outlive the search, while the results are copies.
 */
#include "models/circumscription.h"

#include <memory>

namespace marlib {

using caldrakit::fuck_up;
using caldrakit::panic;

// Equal lists are not less, and b must be at least as long as a unless an earlier element decides,
// since at() throws past its end.
bool lexicographically_less(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0;; ++i) {
    if (i >= a.size()) return false;
    if (a[i] < b.at(i)) return true;
    if (a[i] != b[i]) return false;
  }
}

namespace {
// A flag past the end of its vector counts as unset.
bool flag(const BoolVector& v, std::size_t k) { return k < v.size() && v[k]; }

std::vector<double> as_list(const std::array<long, 4>& c) {
  return std::vector<double>(c.begin(), c.end());
}
}  // namespace

// The slots are in order of priority: grounded objects, contacts with at least one flag, contacts
// with all three, same-layer entries. With i and j flags 1 1 and w flags 1 0, the second slot is 2
// and the third 1.
std::array<long, 4> model_cardinality(const KinematicModel& m) {
  std::array<long, 4> c{0, 0, 0, 0};
  for (char g : m.ground_p) c[0] += g ? 1 : 0;
  for (std::size_t k = 0; k < m.joint_i_p.size(); ++k) {
    bool i = flag(m.joint_i_p, k), j = flag(m.joint_j_p, k), w = flag(m.joint_w_p, k);
    if (i || j || w) ++c[1];
    if (i && j && w) ++c[2];
  }
  for (const auto& row : m.same_layer_p)
    for (char e : row) c[3] += e ? 1 : 0;
  return c;
}

ModelList cardinality_circumscription(const ModelList& models) {
  if (models.empty()) fuck_up();
  std::vector<std::vector<double>> cards;
  cards.reserve(models.size());
  for (const KinematicModel& m : models) cards.push_back(as_list(model_cardinality(m)));
  std::size_t least = 0;
  for (std::size_t i = 1; i < cards.size(); ++i)
    if (!lexicographically_less(cards[least], cards[i])) least = i;
  ModelList kept;
  // What is not greater than the least is equal to it, so all ties survive in their input order.
  // Of (1, 2, 0, 1), (1, 1, 1, 0) and (1, 1, 1, 0) the last two are kept.
  for (std::size_t i = 0; i < models.size(); ++i)
    if (!lexicographically_less(cards[least], cards[i])) kept.push_back(models[i]);
  return kept;
}

namespace {
// A path: one model per frame from frame 0 up to its own, newest first,
// sharing the path it extends.  It carries what its cost needs: the number
// of grounding changes along it and, per object, the number of its models
// in which the object is grounded.
struct Path {
  const KinematicModel* model;
  std::shared_ptr<const Path> before;
  long changes;
  std::vector<long> grounded;
};
using PathPtr = std::shared_ptr<const Path>;

PathPtr start_path(const KinematicModel& m) {
  auto p = std::make_shared<Path>();
  p->model = &m;
  p->changes = 0;
  for (char g : m.ground_p) p->grounded.push_back(g ? 1 : 0);
  return p;
}

// Both models must have the same number of objects, which temporal_circumscription checks first.
// The earlier path is shared and not changed, because several extensions may start from it.
PathPtr extend(const PathPtr& before, const KinematicModel& m) {
  auto p = std::make_shared<Path>();
  p->model = &m;
  p->before = before;
  long changes = 0;
  const BoolVector& previous = before->model->ground_p;
  for (std::size_t k = 0; k < m.ground_p.size(); ++k)
    if (bool(previous[k]) != bool(m.ground_p[k])) ++changes;
  p->changes = before->changes + changes;
  p->grounded = before->grounded;
  for (std::size_t k = 0; k < m.ground_p.size(); ++k)
    if (m.ground_p[k]) ++p->grounded[k];
  return p;
}

// The value for 3 is 1/3 + 1/2 + 1, and for 0 it is 0.
double harmonic(long n) {
  double h = 0.0;
  for (long k = n; k >= 1; --k) h += 1.0 / double(k);
  return h;
}

// The harmonic cost favours grounding the same object repeatedly: one object grounded in two
// frames costs 1.5, two objects grounded in one frame each cost 2.
double cost(const Path& p, bool harmonic_cost) {
  if (!harmonic_cost) return double(p.changes);
  double c = 0.0;
  for (long n : p.grounded) c += harmonic(n);
  return c;
}

// The least of the candidates, the last of equal ones.
PathPtr cheapest(const std::vector<PathPtr>& candidates, bool harmonic_cost) {
  PathPtr best = candidates.front();
  double best_cost = cost(*best, harmonic_cost);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    double c = cost(*candidates[i], harmonic_cost);
    if (!(best_cost < c)) {
      best = candidates[i];
      best_cost = c;
    }
  }
  return best;
}
}  // namespace

MovieModels temporal_circumscription(const MovieModels& v, const SearchSwitches& switches) {
  if (v.empty()) panic("Empty movie");
  for (const ModelList& frame : v)
    if (frame.empty()) panic("Some frame has no models");
  std::size_t objects = v.front().front().ground_p.size();
  for (const ModelList& frame : v)
    for (const KinematicModel& m : frame)
      if (m.ground_p.size() != objects)
        panic("Different frames have different numbers of objects");

  std::vector<PathPtr> paths;
  for (const KinematicModel& m : v.front()) paths.push_back(start_path(m));
  // After each round, paths holds one path per model of frame t, the cheapest that ends in it. The
  // work per frame is thus the product of two neighbouring list sizes, not the number of all
  // sequences.
  for (std::size_t t = 1; t < v.size(); ++t) {
    std::vector<PathPtr> next;
    next.reserve(v[t].size());
    std::vector<PathPtr> candidates(paths.size());
    for (const KinematicModel& m : v[t]) {
      for (std::size_t p = 0; p < paths.size(); ++p) candidates[p] = extend(paths[p], m);
      next.push_back(cheapest(candidates, switches.new_temporal_circumscription_cost));
    }
    paths = std::move(next);
  }
  PathPtr best = cheapest(paths, switches.new_temporal_circumscription_cost);
  MovieModels chosen(v.size());
  std::size_t t = v.size();
  // The path runs from the last frame back to frame 0, so the result is filled from its end.
  for (const Path* p = best.get(); p; p = p->before.get()) chosen[--t] = ModelList{*p->model};
  return chosen;
}

MovieModels circumscription(const MovieModels& v, const SearchSwitches& switches) {
  MovieModels reduced(v.size());
  if (!switches.twice) {
    for (std::size_t t = 0; t < v.size(); ++t) reduced[t] = cardinality_circumscription(v[t]);
    return temporal_circumscription(reduced, switches);
  }
  // With twice set, a first pass over the unreduced lists only settles which objects are grounded
  // in each frame. The models with that grounding are then reduced by cardinality and go through a
  // second temporal pass.
  MovieModels first = temporal_circumscription(v, switches);
  for (std::size_t t = 0; t < v.size(); ++t) {
    const BoolVector& ground = first[t].front().ground_p;
    // This cannot end up empty, as the model chosen for frame t came from v[t] itself;
    // cardinality_circumscription relies on that.
    ModelList kept;
    for (const KinematicModel& m : v[t])
      if (m.ground_p == ground) kept.push_back(m);
    reduced[t] = cardinality_circumscription(kept);
  }
  return temporal_circumscription(reduced, switches);
}

}  // namespace marlib
