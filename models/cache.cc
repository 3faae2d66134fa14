/*
 * Decides whether the models found for an earlier frame still hold for new polygons, and searches
 * the frame only if no cached list does. A model is tested by fit, then by stability, then by its
 * daughters, the weaker models derived from it: one stable daughter shows that it is not minimal.
 * The daughter generators hand each candidate to a callback, which ends the generation with
 * Flow::Stop at the first stable one.
 */
#include "models/cache.h"

#include "core/error.h"
#include "models/frame_scene.h"
#include "models/relations.h"
#include "models/search.h"
#include "stability/contacts.h"
#include "stability/stable.h"
#include "stability/tolerance.h"

namespace marlib {

using caldrakit::runtime_error;

namespace {
// Element k of a field of the model, with the run-time error of a vector
// access outside it.
bool element(const BoolVector& v, std::size_t k) {
  if (k >= v.size()) runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(long(k)));
  return v[k];
}

// Stability tests of the model and its daughters go through here, so that the statistics count
// each of them.
bool stable(const PolygonStabilityTest& test, const PolygonFrame& polygons, const ContactList& contacts,
            const KinematicModel& m, const StabilityOptions& options) {
  ++search_statistics.stability_tests;
  return test(polygons, contacts, m, options);
}
}  // namespace

bool simplified_minimal_polygon_kinematic_model_p(const KinematicModel& model, const PolygonFrame& polygons,
                                                  const StabilityOptions& options, const PolygonStabilityTest& test) {
  const SearchSwitches& switches = options.switches;
  // Contacts are computed afresh from the new polygons and matched to the model's joint flags by
  // position, which is why the counts must agree before any flag is read.
  ContactList contacts = all_contacts(polygons, switches.epsilon2, switches.fast);
  std::size_t n = polygons.size();
  if (n != model.ground_p.size()) return false;
  if (contacts.size() != model.joint_i_p.size()) return false;
  for (std::size_t k = 0; k < contacts.size(); ++k)
    if (element(model.joint_i_p, k) || element(model.joint_j_p, k) ||
        element(model.joint_w_p, k))
      if (!line_segments_intersect_p(contacts[k].l1, contacts[k].l2, switches.epsilon2)) return false;
  // Only pairs with j < i are visited, so the flag is read from the upper triangle, row j and
  // column i. For i = 2 these are the pairs (0, 2) and (1, 2).
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      if (j >= model.same_layer_p.size())
        runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(long(j)));
      if (element(model.same_layer_p[j], i) &&
          polygons_cross_p(polygons[j], polygons[i], switches.epsilon1, switches.epsilon2))
        return false;
    }
  if (!stable(test, polygons, contacts, model, options)) return false;

  const BoolVector& ji = model.joint_i_p;
  const BoolVector& jj = model.joint_j_p;
  const BoolVector& jw = model.joint_w_p;
  const BoolVector& g = model.ground_p;
  // Stop means that a stable daughter was found, Fail asks the generator for the next one.
  auto stable_daughter = [&](const KinematicModel& d) {
    return stable(test, polygons, contacts, d, options) ? Flow::Stop : Flow::Fail;
  };
  if (a_ground_p_daughter(g, [&](const BoolVector& d) {
        return stable_daughter(make_kinematic_model(model.same_layer_p, ji, jj, jw, d));
      }) == Flow::Stop)
    return false;
  // The same-layer generator works on a flat vector of the upper triangle, so each daughter is
  // turned back into a matrix before its test.
  BoolVector pairs = upper_triangular_matrix_to_vector(model.same_layer_p);
  if (a_polygon_same_layer_p_daughter(polygons, pairs, contacts, ji, jj, jw, switches,
                                      [&](const BoolVector& d) {
                                        return stable_daughter(make_kinematic_model(
                                            vector_to_upper_triangular_matrix(d), ji, jj, jw, g));
                                      }) == Flow::Stop)
    return false;
  // A daughter's flags serve as both i and j flags, and w stays set only where the contact is
  // still joined. With w flags 1 1 and a daughter 1 0, the new w flags are 1 0.
  if (a_polygon_joined_p_daughter(contacts, ji, [&](const BoolVector& d) {
        BoolVector w(d.size(), 0);
        for (std::size_t k = 0; k < d.size(); ++k) w[k] = d[k] && element(jw, k);
        return stable_daughter(make_kinematic_model(model.same_layer_p, d, d, w, g));
      }) == Flow::Stop)
    return false;
  if (switches.fast) return true;
  return a_polygon_joint_p_daughter(jw, [&](const BoolVector& d) {
           return stable_daughter(make_kinematic_model(model.same_layer_p, ji, jj, d, g));
         }) != Flow::Stop;
}

const ModelList* cached_kinematic_models(const PolygonFrame& polygons, const StabilityOptions& options,
                                         const ModelCache& cache) {
  // Entries are pushed at the front, so this order meets the newest first.
  for (const ModelList& entry : cache) {
    bool matches = true;
    // An empty entry passes this loop without a test and therefore matches; the search of the
    // cache ends there with nullptr.
    for (const KinematicModel& m : entry)
      if (!simplified_minimal_polygon_kinematic_model_p(m, polygons, options)) {
        matches = false;
        break;
      }
    if (!matches) continue;
    return entry.empty() ? nullptr : &entry;
  }
  return nullptr;
}

ModelList forward_simplified_minimal_polygon_kinematic_models(const PolygonFrame& polygons,
                                                              const StabilityOptions& options, ModelCache& cache) {
  if (!options.switches.cache) return simplified_minimal_polygon_kinematic_models(polygons, options);
  // A hit returns a copy and leaves the cache and its order as they were.
  if (const ModelList* entry = cached_kinematic_models(polygons, options, cache)) return *entry;
  ModelList models = simplified_minimal_polygon_kinematic_models(polygons, options);
  cache.push_front(models);
  return models;
}

}  // namespace marlib
