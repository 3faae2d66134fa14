/*
 * Publishes the region, capacity, line-grouping and model-location functions under their console
 * names in a caldrakit::Operations table. Most entries are captureless lambdas that forward their
 * arguments unchanged, which leaves checking to the function called. The EM entries differ: the
 * single steps and the log-likelihood work on module state left by em:em, so each first passes a
 * guard on that state. Tunable variables are registered by address, and record types register
 * their own groups of operations.
 */
#include "regions/console_ops.h"

#include <string>
#include <utility>

#include "core/record_ops.h"
#include "regions/capacities.h"
#include "regions/em_lines.h"
#include "regions/find_lines.h"
#include "regions/hull_groups.h"
#include "regions/locate.h"
#include "regions/merge_lines.h"
#include "regions/ratio_region.h"
#include "regions/segmentation.h"

namespace marlib {

namespace {
using caldrakit::OperationName;
using V = const Value&;
}

// The names in braces follow the order of the lambda's parameters, so the two must be changed
// together. Console spellings map to C++ names by habit: a final ? becomes _p, -> becomes _to_,
// and a final ! is usually dropped. Nothing here captures ops or a local by reference, since the
// lambdas run after this function has returned.
void register_region_operations(caldrakit::Operations& ops) {
  // The cut.
  ops.define("ratio-region", {"mask", "c-right", "c-down", "weights", "lg-v"},
             [](V m, V r, V d, V w, V l) { return ratio_region(m, r, d, w, l); });
  // Takes the same five arguments in the same order as ratio-region, so a caller can switch
  // between the two by name alone. The c- forms of the recursive and component operations below
  // mirror their counterparts in the same way.
  ops.define("c-ratio-region", {"mask", "c-right", "c-down", "weights", "lg-v"},
             [](V m, V r, V d, V w, V l) { return c_ratio_region(m, r, d, w, l); });
  ops.define("positive-min", {"a", "b"}, [](V a, V b) { return positive_min(a, b); });
  ops.define("positive-", {"a", "b"}, [](V a, V b) { return positive_(a, b); });
  // Plus and minus cannot appear in a C++ identifier: positive- maps to positive_ and positive+ to
  // positive_plus.
  ops.define("positive+", {"a", "b"}, [](V a, V b) { return positive_plus(a, b); });

  // Capacities.
  ops.define("c-right", {"ppm", "metric", "exponent"}, [](V p, V m, V e) { return c_right(p, m, e); });
  // Passing Values selects the overloads that check and convert their arguments, not the native
  // ones of the same name that take a Ppm, a Metric and a Num. The same holds for the other
  // capacity entries, including lg.
  ops.define("c-down", {"ppm", "metric", "exponent"}, [](V p, V m, V e) { return c_down(p, m, e); });
  ops.define("c-right-fake", {"ppm"}, [](V p) { return c_right_fake(p); });
  ops.define("c-down-fake", {"ppm"}, [](V p) { return c_down_fake(p); });
  // The channels come interleaved, first and second pixel side by side, not one pixel after the
  // other. Red against green is 255 0 0 255 0 0. The sorted argument matters to metric E alone,
  // but must be supplied for the others too.
  ops.define("edge-weight", {"r1", "r2", "g1", "g2", "b1", "b2", "sorted", "metric", "exponent"},
             [](V r1, V r2, V g1, V g2, V b1, V b2, V s, V m, V e) { return edge_weight(r1, r2, g1, g2, b1, b2, s, m, e); });
  // The resulting vector is what edge-weight expects as sorted under metric E. Computing it once
  // per image and reusing it avoids sorting again for each pair.
  ops.define("sorted-edge-weights", {"ppm"}, [](V p) { return sorted_edge_weights(p); });
  ops.define("n-by-n-ppm", {"n"}, [](V n) { return n_by_n_ppm(n); });
  ops.define("binary-search-positionv", {"x", "v"}, [](V x, V v) { return binary_search_positionv(x, v); });
  ops.define("lg", {"x"}, [](V x) { return lg(x); });
  ops.define("murt:merge", {"a", "b", "less?"}, [](V a, V b, V l) { return murt_merge(a, b, l); });
  // The trailing underscore separates the relinking form from murt_merge. It reuses the pairs of
  // both lists, so the arguments should not be used as separate lists afterwards; the result is
  // the merged list.
  ops.define("murt:merge!", {"a", "b", "less?"}, [](V a, V b, V l) { return murt_merge_(a, b, l); });
  ops.define("murt:sort", {"sequence", "less?"}, [](V s, V l) { return murt_sort(s, l); });
  // For a list, the caller must keep the result, since the old head may now sit anywhere in the
  // order. A vector is sorted in place and returned itself.
  ops.define("murt:sort!", {"sequence", "less?"}, [](V s, V l) { return murt_sort_(s, l); });

  // Segmentation.
  ops.define("recursive-ratio-region", {"c-right", "c-down", "weights", "lg-v", "f", "g"},
             [](V r, V d, V w, V l, V f, V g) { return recursive_ratio_region(r, d, w, l, f, g); });
  ops.define("c-recursive-ratio-region", {"c-right", "c-down", "weights", "lg-v", "f", "g"},
             [](V r, V d, V w, V l, V f, V g) { return c_recursive_ratio_region(r, d, w, l, f, g); });
  ops.define("ratio-region-components", {"c-right", "c-down", "weights", "lg-v"},
             [](V r, V d, V w, V l) { return ratio_region_components(r, d, w, l); });
  ops.define("c-ratio-region-components", {"c-right", "c-down", "weights", "lg-v"},
             [](V r, V d, V w, V l) { return c_ratio_region_components(r, d, w, l); });
  ops.define("connected-components", {"region"}, [](V r) { return connected_components(r); });
  ops.define("pixel-count", {"region"}, [](V r) { return pixel_count(r); });
  // The region is called g in the lambda because r already stands for c-right.
  ops.define("ratio-region-cost", {"c-right", "c-down", "weights", "region"},
             [](V r, V d, V w, V g) { return ratio_region_cost(r, d, w, g); });
  ops.define("cuts->perimeter", {"regions", "image"}, [](V r, V i) { return cuts_to_perimeter(r, i); });
  ops.define("write-dimacs", {"pathname", "c-right", "c-down", "weights", "v"},
             [](V p, V r, V d, V w, V v) { return write_dimacs(p, r, d, w, v); });

  // Merging of line segments.
  ops.define("line-segment->vector", {"s"}, [](V s) { return line_segment_to_vector(s); });
  ops.define("vectors-angle", {"u", "v"}, [](V u, V v) { return vectors_angle(u, v); });
  ops.define("line-segments-angle", {"s1", "s2"}, [](V a, V b) { return line_segments_angle(a, b); });
  ops.define("line-segment-centroid", {"s"}, [](V s) { return line_segment_centroid(s); });
  // Declares a double instead of a Value, so the argument is converted before the lambda body
  // runs. The indices of log-f and the k of hull:group are handled likewise, as 64-bit integers.
  ops.define("acute", {"theta"}, [](double t) { return acute(t); });
  ops.define("merge-two-line-segments", {"s1", "s2"}, [](V a, V b) { return merge_two_line_segments(a, b); });
  ops.define("old-merge-two-line-segments", {"s1", "s2"}, [](V a, V b) { return old_merge_two_line_segments(a, b); });
  ops.define("group-line-segments", {"segments"}, [](V s) { return group_line_segments(s); });
  ops.define("filter-line-segments", {"segments"}, [](V s) { return filter_line_segments(s); });
  ops.define("merge-line-segments", {"segments"}, [](V s) { return merge_line_segments(s); });
  // Registered by address, so the table works on the C++ variable itself and not on a copy. The
  // variable must therefore outlive the table, as must those registered the same way further down.
  ops.define_variable("*angle-threshold*", &angle_threshold);
  ops.define_variable("*scale*", &scale);
  ops.define_variable("*relative-tangential-distance-threshold*", &relative_tangential_distance_threshold);
  ops.define_variable("*relative-normal-distance-threshold*", &relative_normal_distance_threshold);

  // EM grouping of line segments.
  ops.define("em:group", {"m", "lines", "restarts"}, [](V m, V l, V r) { return em_group(m, l, r); });
  caldrakit::define_record_operations(ops, group_record_type());
  // Run this before the step operations and log-f below, which take their sizes and values from
  // the state it sets up.
  ops.define("em:em", {"m", "lines"}, [](V m, V l) { return em_em(m, l); });
  // The steps of a fit and its log-likelihood, on the module state that
  // em:em sets up; a state that em:em left half-made is refused.
  auto check_state = [](const char* op) {
    // The guard captures nothing, so it can be copied into each lambda that needs it and stays
    // valid after registration. The op argument only names the operation in the error.
    if (!em_state_complete())
      caldrakit::runtime_error_message(caldrakit::ErrorKind::kOther, op,
          "No fit to work on: the last EM:EM stopped before it set one up");
  };
  // OperationName is not a console argument, as the empty name list shows. It carries the name of
  // the operation being run, so the guard can report the error under it.
  ops.define("lem-log-likelihood", {}, [check_state](OperationName self) {
    check_state(self.upper);
    return lem_log_likelihood();
  });
  ops.define("log-f", {"i", "j"}, [check_state](OperationName self, std::int64_t i, std::int64_t j) {
    // Must precede the bounds tests, because n and log_pi are read from the very state being
    // checked.
    check_state(self.upper);
    // Both indices count from 0 and have separate limits: i runs below n, j below the length of
    // log_pi. With n = 5, i = 4 is accepted and i = 5 is refused.
    if (i < 0 || i >= em_state().n) caldrakit::runtime_error(self.upper, "Index is not in bounds: ~s", Value(i));
    // Negative j is caught before the cast, which would turn −1 into a huge unsigned number.
    if (j < 0 || std::size_t(j) >= em_state().log_pi.size())
      caldrakit::runtime_error(self.upper, "Index is not in bounds: ~s", Value(j));
    return log_f(i, j);
  });
  // The steps share one signature, without arguments or result, so a single loop can give them the
  // same guard. A new step needs just a row here.
  const std::pair<const char*, void (*)()> steps[] = {
      {"initial-s!", initial_s},     {"initial-z!", initial_z},   {"initial-pi!", initial_pi},
      {"compute-z!", compute_z},     {"compute-pi!", compute_pi}, {"compute-mu!", compute_mu},
      {"compute-sigma!", compute_sigma},
  };
  for (const auto& [name, step] : steps) {
    // Captured below as a string, not as a pointer to its characters: this local dies at the end
    // of each pass, while the operation runs much later.
    const std::string upper = caldrakit::Operations::upper_case(name);
    // The capture step = step copies the function pointer. A reference would point into the local
    // array steps, which is gone once registration ends.
    ops.define(name, {}, [check_state, upper, step = step] {
      check_state(upper.c_str());
      step();
    });
  }
  // Read-only: only em:em sets it, and a warm start (em:em without a group
  // count) takes it to agree with the sizes of the last fit's vectors.
  ops.define_global("*m*", [] { return marlib::m ? Value(*marlib::m) : Value::boolean(false); });
  // em_state() is called once, here, and the address of its field is kept. It must therefore go on
  // returning the same object; replacing the state object would leave this entry and the next one
  // pointing at the old one.
  ops.define_variable("*p?*", &em_state().p_p);
  ops.define_variable("*best-log-likelihood*", &em_state().best_log_likelihood);

  // Line segments from an edge map.
  ops.define_raw("pgm-chains", {"pgm", "direction"}, 1, 2, [](std::span<const Value> a) {
    // The limits 1 and 2 ensure that a[0] exists, and the size tells whether a direction was
    // given. Without one, the one-argument call leaves the choice to pgm_chains.
    return a.size() == 1 ? pgm_chains(a[0]) : pgm_chains(a[0], a[1]);
  });
  ops.define("line-segments", {"pgm"}, [](V p) { return line_segments(p); });
  // Takes the line as two separate arguments, a and b, and returns the distance squared.
  // distance-from-2d-point-to-line, further down, takes one segment and returns the plain
  // distance.
  ops.define("square-of-distance-from-2d-point-to-line", {"point", "a", "b"},
             [](V p, V a, V b) { return square_of_distance_from_2d_point_to_line(p, a, b); });
  ops.define("neighbours?", {"point1", "point2"}, [](V a, V b) { return neighbours_p(a, b); });
  ops.define("connected", {"chain1", "chain2"}, [](V a, V b) { return connected(a, b); });
  ops.define("connected-chains", {"chains"}, [](V c) { return connected_chains(c); });
  ops.define("efficient-connected-chains", {"chains"}, [](V c) { return efficient_connected_chains(c); });
  ops.define("over-threshold-length?", {"segment"}, [](V s) { return over_threshold_length_p(s); });
  ops.define("filter-chain", {"chain"}, [](V c) { return filter_chain(c); });
  ops.define("chain->line-segments", {"chain"}, [](V c) { return chain_to_line_segments(c); });
  ops.define("adjacent?", {"point1", "point2"}, [](V a, V b) { return adjacent_p(a, b); });
  ops.define("adjacent-line", {"segment1", "segment2"}, [](V a, V b) { return adjacent_line(a, b); });
  ops.define("find-adjacent-line", {"segment", "list"}, [](V s, V l) { return find_adjacent_line(s, l); });
  ops.define("merge-adjacent-endpoints", {"segments"}, [](V s) { return merge_adjacent_endpoints(s); });
  ops.define("set-line-threshold!", {"distance"}, [](V d) { return set_line_threshold(d); });
  ops.define("set-neighbour-threshold!", {"distance"}, [](V d) { return set_neighbour_threshold(d); });
  ops.define("set-length-threshold!", {"distance"}, [](V d) { return set_length_threshold(d); });
  ops.define("set-point-proximity-threshold!", {"distance"}, [](V d) { return set_point_proximity_threshold(d); });
  // Gives direct access to the variable, so a change made through this entry does not pass through
  // set_line_threshold. The same goes for the three entries after it.
  ops.define_variable("*line-threshold*", &line_threshold);
  ops.define_variable("*neighbour-threshold*", &neighbour_threshold);
  ops.define_variable("*length-threshold*", &length_threshold);
  ops.define_variable("*point-proximity-threshold*", &point_proximity_threshold);

  // Grouping by convex hulls.
  ops.define("hull:group", {"k", "segments"}, [](std::int64_t k, V s) { return hull_group(k, s); });
  ops.define("polygon-cost", {"polygon"}, [](V p) { return polygon_cost(p); });
  ops.define("convex-hull-of-line-segments", {"segments"}, [](V s) { return convex_hull_of_line_segments(s); });
  ops.define("cost-of-partition", {"groups"}, [](V g) { return cost_of_partition(g); });
  ops.define("points->line-segments", {"points"}, [](V p) { return points_to_line_segments(p); });
  // These two bind the hull settings by address in the same way, but have no setter operation
  // beside them.
  ops.define_variable("*hull-metric*", &hull_metric);
  ops.define_variable("*hull-level*", &hull_level);

  // Location of models.
  caldrakit::define_record_operations(ops, quad_record_type());
  // The record type supplies the names and operations, so they are not listed here; a change to
  // the type's definition changes what the console offers.
  caldrakit::define_record_operations(ops, locate_model_record_type());
  ops.define("create-model", {"name", "points", "line-segments"}, [](V n, V p, V l) { return create_model(n, p, l); });
  ops.define("create-block", {"name", "x", "y", "z"}, [](V n, V x, V y, V z) { return create_block(n, x, y, z); });
  ops.define("sop3", {"image-points", "model-vectors", "k", "s"}, [](V i, V m, V k, V s) { return sop3(i, m, k, s); });
  ops.define("converged?", {"points-a", "points-b"}, [](V a, V b) { return converged_p(a, b); });
  ops.define("posit3", {"image-origin", "image-points", "model-origin", "model-vectors", "inverse"},
             [](V io, V ip, V mo, V mv, V inv) { return posit3(io, ip, mo, mv, inv); });
  ops.define("conjugate", {"v"}, [](V v) { return conjugate(v); });
  ops.define("orthogonal?", {"u", "v"}, [](V u, V v) { return orthogonal_p(u, v); });
  // The locate: prefix is part of the console name and becomes locate_ in C++, as the colon is not
  // allowed there.
  ops.define("locate:parallel?", {"s1", "s2"}, [](V a, V b) { return locate_parallel_p(a, b); });
  ops.define("distance-from-2d-point-to-line", {"point", "segment"},
             [](V p, V s) { return distance_from_2d_point_to_line(p, s); });
  ops.define("distance-between-lines", {"s1", "s2"}, [](V a, V b) { return distance_between_lines(a, b); });
  ops.define("tangential-position", {"point", "segment"}, [](V p, V s) { return tangential_position(p, s); });
  ops.define("overlap", {"s1", "s2"}, [](V a, V b) { return overlap(a, b); });
  // A nondeterministic operation does not return a list of choices: it hands its results to the
  // continuation k. The two numbers are the least and the greatest argument count, so exactly two
  // arguments are taken.
  ops.define_nondeterministic("n-distinct-members-of", {"n", "list"}, 2, 2,
                              [](OperationName self, std::span<const Value> a, caldrakit::Cont<const Value&> k) {
                                // The arguments arrive as a raw span, so the conversion that a
                                // typed lambda parameter would bring is done by hand. This comes
                                // before the list test, so if both arguments are bad, n is the one
                                // reported.
                                std::int64_t n = caldrakit::Arg<std::int64_t>::from(a[0], self.upper);
                                // Refuses a non-list before the search starts, so the error
                                // appears before k has received a result.
                                if (!caldrakit::list_p(a[1]))
                                  caldrakit::runtime_error(self.upper, "Argument is not a LIST: ~s", a[1]);
                                return n_distinct_members_of(n, a[1], k);
                              });
  ops.define("transform-and-project-model", {"pose", "model"},
             [](V p, V m) { return transform_and_project_model(p, m); });
  ops.define("find-model", {"image-points", "image-segments", "model"},
             [](V p, V s, V m) { return find_model(p, s, m); });
  ops.define("set-focal-length!", {"x"}, [](V x) { return set_focal_length(x); });
  ops.define("set-epsilon!", {"x"}, [](V x) { return set_epsilon(x); });
  ops.define("set-maximum-posit-iterations!", {"x"}, [](V x) { return set_maximum_posit_iterations(x); });
  ops.define("set-posit-convergence-threshold!", {"x"}, [](V x) { return set_posit_convergence_threshold(x); });
  // As with the thresholds above, these four entries reach the variables directly, without going
  // through the set- operations.
  ops.define_variable("*focal-length*", &focal_length);
  ops.define_variable("*llocate-epsilon*", &llocate_epsilon);
  ops.define_variable("*maximum-posit-iterations*", &maximum_posit_iterations);
  ops.define_variable("*posit-convergence-threshold*", &posit_convergence_threshold);
}

}  // namespace marlib
