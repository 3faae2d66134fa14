/*
 * Binds console names to the typed functions of the model library. A typical call turns its
 * console values into flag vectors, polygon frames, model lists or segments, runs one library
 * function and converts the answer back; a few operations are worked out in place, and some groups
 * are registered by helpers. Options and switches are fetched while a call runs, not at
 * registration, so assigning a switch affects the calls that come after it. The stored lambdas run
 * after registration has returned, so they hold copies of local helpers and otherwise rely on
 * process-wide state.
 */
#include "models/console_ops.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/record_ops.h"
#include "geometry/ellipse.h"
#include "geometry/point.h"
#include "models/cache.h"
#include "models/change_movie.h"
#include "models/circumscription.h"
#include "models/detail/console_values.h"
#include "models/event_text.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "models/relations.h"
#include "models/search.h"
#include "models/segments.h"
#include "stability/contacts.h"
#include "stability/kinematic.h"
#include "stability/segments.h"

namespace marlib {

using namespace model_console;

void register_model_operations(Operations& ops) {
  // ---- Relation vectors and matrices.
  ops.define("vector->upper-triangular-matrix", {"v"}, [](OperationName self, V v) {
    // The argument may be a vector or a list, and each element counts by its truth, not by being a
    // boolean; the answer is built from vectors only. self.upper is the operation name that a
    // conversion error reports.
    return bool_matrix_value(vector_to_upper_triangular_matrix(bools(v, self.upper)));
  });
  ops.define("upper-triangular-matrix->vector", {"m"}, [](OperationName self, V m) {
    return bools_value(upper_triangular_matrix_to_vector(bool_matrix(m, self.upper)));
  });
  ops.define("vector->matrix", {"v"},
             [](OperationName self, V v) { return bool_matrix_value(vector_to_matrix(bools(v, self.upper))); });
  ops.define("last-position-vectorq", {"x", "v"}, [](OperationName self, V x, V v) {
    // The walk runs from the end, so the first hit is the last position: for x = a in (a b a) it
    // gives 2. Testing k before decrementing it keeps the unsigned index from wrapping and covers
    // an empty vector.
    std::vector<Value> e = elements(v, self.upper);
    for (std::size_t k = e.size(); k-- > 0;)
      if (caldrakit::eq_p(e[k], x)) return std::int64_t(k);
    // No match gives -1. The cast matches the other return, because a lambda with a deduced return
    // type needs the same type from both.
    return std::int64_t(-1);
  });
  ops.define("bit-clear", {"v", "k"},
             [](OperationName self, V v, long k) { return bools_value(bit_clear(bools(v, self.upper), k)); });
  ops.define("bit-set", {"v", "k"},
             [](OperationName self, V v, long k) { return bools_value(bit_set(bools(v, self.upper), k)); });
  // Position k of the n (n - 1) / 2 pairs of n objects: anything else has
  // no pair (and n below 2 none at all).
  auto check_pair_position = [](int k, int n, const char* op) {
    // n is tested first, so a call with both arguments bad reports n. With n = 4 there are 6 pairs
    // and k may run from 0 to 5; k = 6 is refused.
    if (n < 2) caldrakit::runtime_error(op, "Argument is out of range: ~s", Value(n));
    if (k < 0 || std::size_t(k) >= pair_count(n))
      caldrakit::runtime_error(op, "Index is not in bounds: ~s", Value(k));
  };
  // The check is captured by copy because the stored operation outlives this function's local
  // variable.
  ops.define("k->i", {"k", "n"}, [check_pair_position](OperationName self, int k, int n) {
    check_pair_position(k, n, self.upper);
    return k_to_i(k, n);
  });
  ops.define("k->j", {"k", "n"}, [check_pair_position](OperationName self, int k, int n) {
    check_pair_position(k, n, self.upper);
    return k_to_j(k, n);
  });
  ops.define("polygon-joined?-consistent?", {"contacts", "v"}, [](OperationName self, V c, V v) {
    return polygon_joined_p_consistent(contacts_from_value(c), bools(v, self.upper));
  });
  // All four flag vectors are converted under the same operation name, so an error shows the
  // offending value but not which argument it was.
  ops.define("polygon-same-layer?-consistent?", {"polygons", "v", "contacts", "joint-i?", "joint-j?", "joint-w?"},
             [](OperationName self, V p, V v, V c, V ji, V jj, V jw) {
               const char* op = self.upper;
               return polygon_same_layer_p_consistent(frame_of(p), bools(v, op), contacts_from_value(c), bools(ji, op),
                                                      bools(jj, op), bools(jw, op), current_switches());
             });
  ops.define("tolby?", {"polygons"}, [](V p) { return bools_value(tolby_p(frame_of(p), current_switches())); });
  ops.define("rigid?->joint-w?", {"joined", "rigid"}, [](OperationName self, V j, V r) {
    return bools_value(rigid_p_to_joint_w_p(bools(j, self.upper), bools(r, self.upper)));
  });

  // ---- The model searches of a frame.
  define_search(ops, "simplified-minimal-polygon-kinematic-models", simplified_minimal_polygon_kinematic_models);
  define_search(ops, "top-down-simplified-minimal-polygon-kinematic-models",
                top_down_simplified_minimal_polygon_kinematic_models);
  define_search(ops, "cheap-simplified-minimal-polygon-kinematic-models",
                cheap_simplified_minimal_polygon_kinematic_models);
  define_search(ops, "top-down-minimal-polygon-kinematic-models", top_down_minimal_polygon_kinematic_models);
  define_search(ops, "bottom-up-minimal-polygon-kinematic-models", bottom_up_minimal_polygon_kinematic_models);
  define_search(ops, "minimal-polygon-kinematic-models", minimal_polygon_kinematic_models);
  define_search(ops, "bottom-up-simplified-minimal-polygon-kinematic-models",
                bottom_up_simplified_minimal_polygon_kinematic_models);
  define_search(ops, "check-simplified-minimal-polygon-kinematic-models",
                check_simplified_minimal_polygon_kinematic_models);
  // This search takes the model cache as a third argument, so a lambda adapts it to the
  // two-argument shape. The lambda must stay free of captures, since define_search takes a plain
  // function pointer; the cache can be named directly because it is a global.
  define_search(ops, "forward-simplified-minimal-polygon-kinematic-models",
                [](const PolygonFrame& polygons, const StabilityOptions& options) {
                  return forward_simplified_minimal_polygon_kinematic_models(polygons, options, kinematic_models_cache);
                });
  // Over line segments.
  auto segment_search = [&ops](const char* name, const char* op, auto f) {
    // The stored lambda copies op and f, while ops is referenced only during registration. It does
    // not ask for its OperationName, so the upper-case name is passed by hand and must match the
    // console name; as a string literal it lives as long as the program.
    ops.define(name, {"line-segments"}, [op, f](V s) { return models_value(f(segments_argument(s, op))); });
  };
  segment_search("minimal-kinematic-models", "MINIMAL-KINEMATIC-MODELS",
                 [](const std::vector<LineSegment>& s) { return minimal_kinematic_models(s, current_options()); });
  segment_search(
      "top-down-minimal-kinematic-models", "TOP-DOWN-MINIMAL-KINEMATIC-MODELS",
      [](const std::vector<LineSegment>& s) { return top_down_minimal_kinematic_models(s, current_options()); });
  segment_search(
      "bottom-up-minimal-kinematic-models", "BOTTOM-UP-MINIMAL-KINEMATIC-MODELS",
      [](const std::vector<LineSegment>& s) { return bottom_up_minimal_kinematic_models(s, current_options()); });
  // segment_scene returns an owning pointer. The temporary lasts until the end of the full
  // expression, so the scene is still alive while the function reads it and is released
  // afterwards.
  ops.define("joint?-eve", {"line-segments"},
             [](OperationName self, V s) { return bools_value(joint_p_eve(*segment_scene(s, self.upper))); });
  ops.define("joint?-star-daughter", {"line-segments"}, [](OperationName self, V s) {
    return bools_value(joint_p_star_daughter(*segment_scene(s, self.upper)));
  });
  ops.define("same-layer?-star-daughter", {"line-segments"}, [](OperationName self, V s) {
    return bools_value(same_layer_p_star_daughter(*segment_scene(s, self.upper)));
  });
  ops.define("same-layer?-consistent?", {"line-segments", "v"}, [](OperationName self, V s, V v) {
    return same_layer_p_consistent(*segment_scene(s, self.upper), bools(v, self.upper));
  });
  ops.define("simplified-minimal-polygon-kinematic-model?", {"model", "polygons"}, [](V m, V p) {
    return simplified_minimal_polygon_kinematic_model_p(kinematic_model_from_value(m), frame_of(p),
                                                        current_options());
  });

  // ---- The parameters of the search.
  ops.define_variable("*cache?*", &cache_p);
  // The switches are bound by the address of their globals, so console and library share one value
  // and no copy has to be kept in step.
  ops.define_variable("*cheap?*", &cheap_p);
  ops.define_variable("*twice?*", &twice_p);
  ops.define_variable("*new-temporal-circumscription-cost?*", &new_temporal_circumscription_cost_p);
  // The colours stay a console value and pass through unconverted, unlike the model cache below,
  // which is held as typed models.
  ops.define_global("*colours*", [] { return colours; }, [](V v) { colours = v; });
  ops.define_global(
      "*kinematic-models-cache*",
      [] {
        // A read builds a new list in cache order, so changing that list leaves the cache as it
        // was; only an assignment replaces it.
        std::vector<Value> out;
        for (const ModelList& l : kinematic_models_cache) out.push_back(models_value(l));
        return caldrakit::list_from(out);
      },
      [](V v) {
        if (!caldrakit::list_p(v)) runtime_error("*KINEMATIC-MODELS-CACHE*", "Argument is not a LIST: ~s", v);
        // The new cache is built aside and moved in once every entry has converted, so an entry
        // that fails leaves the old cache whole.
        std::deque<ModelList> cache;
        for (const Value& entry : caldrakit::list_to_vector(v)) cache.push_back(kinematic_models_from_value(entry));
        kinematic_models_cache = std::move(cache);
      });

  // ---- Circumscription over a movie.
  ops.define("lexicographically<", {"a", "b"}, [](OperationName self, V a, V b) {
    auto numbers = [self](V l) {
      std::vector<double> out;
      for (const Value& x : elements(l, self.upper)) out.push_back(Arg<double>::from(x, self.upper));
      return out;
    };
    std::vector<double> x = numbers(a), y = numbers(b);
    // Lengths are compared before any element, so (1 5) against (0) is an error although the first
    // elements would settle it. A longer second list is accepted: (1 2) against (1 2 3) runs out
    // of the first list and gives false.
    if (y.size() < x.size()) runtime_error(self.upper, "Second list is shorter: ~s", b);
    return lexicographically_less(x, y);
  });
  ops.define("cardinality-circumscription", {"models"}, [](OperationName self, V m) {
    ModelList models = kinematic_models_from_value(m);
    // The library function answers an empty list with its internal "This shouldn't happen";
    // testing here gives an error that names the operation and shows the argument.
    if (models.empty()) runtime_error(self.upper, "Argument is not a non-empty LIST: ~s", m);
    return models_value(cardinality_circumscription(models));
  });
  // The movie may be a vector or a list of frames, and the result is a vector holding a
  // one-element list for each frame.
  ops.define("temporal-circumscription", {"models"}, [](OperationName self, V m) {
    return movie_models_value(temporal_circumscription(movie_models(m, self.upper), current_switches()));
  });
  ops.define("circumscription", {"models"},
             [](OperationName self, V m) { return movie_models_value(circumscription(movie_models(m, self.upper), current_switches())); });
  // less? is asked first, with the new element before the current front, and equal? only when
  // less? says no. Comparing by number, ((1 a) (0 b) (0 c)) drops (1 a) at (0 b), then puts (0 c)
  // in front, giving ((0 c) (0 b)).
  ops.define("minimal-membersp", {"less?", "equal?", "list"},
             [](OperationName self, caldrakit::ProcedureArg less, caldrakit::ProcedureArg equal, V l) {
               std::vector<Value> list = elements(l, self.upper);
               if (list.empty()) runtime_error(self.upper, "Argument is not a non-empty LIST: ~s", l);
               return caldrakit::list_from(
                   minimal_membersp([&](const Value& a, const Value& b) { return less({a, b}).truthy(); },
                                    [&](const Value& a, const Value& b) { return equal({a, b}).truthy(); }, list));
             });

  // ---- Object names.
  ops.define("colour-of", {"k"}, [](OperationName self, long k) {
    if (k < 0) runtime_error(self.upper, "Argument is not a non-negative INTEGER: ~s", Value(k));
    return colour_of(k);
  });

  // ---- The generators of the searches.
  define_search_generators(ops);

  // ---- PostScript drawings.
  define_postscript_operations(ops);

  // ---- Movie, frame and object records.
  caldrakit::define_record_operations(ops, movie_record_type());
  caldrakit::define_record_operations(ops, frame_record_type());
  caldrakit::define_record_operations(ops, object_record_type());
  // The operations from here on hand their console values over without the conversion helpers used
  // above, so a bad argument is not rejected at this level.
  ops.define("debugging-hero", {"p1", "p2", "p3"}, [](V a, V b, V c) { return debugging_hero(a, b, c); });
  ops.define("debugging-area-of-convex-polygon", {"points"}, [](V p) { return debugging_area_of_convex_polygon(p); });
  ops.define("vertex-2d->vertex-3d", {"point"}, [](V p) { return vertex_2d_to_vertex_3d(p); });
  ops.define("calculate-motion", {"points"}, [](V p) { return calculate_motion(p); });
  ops.define("calculate-velocity", {"before", "after"}, [](V b, V a) { return calculate_velocity(b, a); });
  ops.define("calculate-angular-velocity", {"before", "after"}, [](V b, V a) { return calculate_angular_velocity(b, a); });
  ops.define("calculate-acceleration", {"before", "now", "after"},
             [](V b, V n, V a) { return calculate_acceleration(b, n, a); });
  ops.define("calculate-angular-acceleration", {"before", "now", "after"},
             [](V b, V n, V a) { return calculate_angular_acceleration(b, n, a); });
  // The current polygon comes first, followed by its neighbours in time, and jframe->rframe
  // likewise puts its frame ahead of them. The acceleration operations instead place the current
  // value between before and after, so arguments cannot be carried over in the same order.
  ops.define("polygon->object", {"points", "before", "after"}, [](V p, V b, V a) { return polygon_to_object(p, b, a); });
  ops.define("jframe->rframe", {"number", "frame", "before", "after"},
             [](V n, V f, V b, V a) { return jframe_to_rframe(n, f, b, a); });
  ops.define("jmovie->rmovie", {"movie"}, [](V m) { return jmovie_to_rmovie(m); });
}

}  // namespace marlib
