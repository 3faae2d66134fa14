/*
 * Binds the motion-model functions to their console names. Most operations are thin lambdas that
 * forward library values, while the feature operations and their derivatives are generated from
 * the feature table, so their names and argument counts follow from the table entries.
 */
#include "motion/feature_ops.h"

#include <cctype>
#include <string>

#include "core/record_ops.h"
#include "motion/feature_matrix.h"
#include "motion/features.h"
#include "motion/psi.h"

namespace marlib {

namespace {

using caldrakit::Operations;
using V = const Value&;

std::string lower_case(std::string s) {
  // The cast keeps the argument within the range std::tolower accepts, where a plain char could be
  // negative.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A feature takes two, three or four ellipses, so these operations receive a span of arguments and
// pass the same arity as both limits. By the cases of feature_value, nine features take two
// ellipses, five take three and four take four, and one derivative for each argument makes 18 + 15
// + 16 = 49.
void define_features(Operations& ops) {
  for (const FeatureInfo& info : feature_table()) {
    const Feature f = info.feature;
    const int arity = feature_arity(f);
    // The lambda captures f by value because it is called after this loop iteration has ended.
    ops.define_raw(lower_case(info.name), {}, arity, arity,
                   [f](std::span<const Value> args) { return feature_value(f, args); });
    for (int argument = 0; argument < arity; ++argument)
      ops.define_raw(derivative_name(f, argument), {}, arity, arity, [f, argument](std::span<const Value> args) {
        // These are partials of the matrix column, so a factor of 2 present in column_partial
        // shows in the result, whereas the feature operation above returns the value of
        // feature_value undoubled.
        return column_partial(f, argument, args);
      });
  }
}

}  // namespace

void register_feature_operations(Operations& ops) {
  // Records and files.
  caldrakit::define_record_operations(ops, psi_record_type());
  ops.define_global("*full-features*", [] { return full_features(); });
  ops.define_global("*partial-features*", [] { return partial_features(); });
  ops.define("read-psis", {"pathname"}, [](std::string pathname) { return read_psis(pathname); });

  // Angles, features and their derivatives.
  ops.define("orientation", {"p", "q"}, [](V p, V q) { return orientation(p, q); });
  // Takes library values rather than doubles so that the chosen argument itself is returned.
  ops.define("min-abs", {"x", "y"}, [](V x, V y) { return min_abs(x, y); });
  ops.define("symmetric-radial-distance", {"alpha", "beta"},
             [](double a, double b) { return symmetric_radial_distance(a, b); });
  define_features(ops);
  ops.define("number-of-features", {"kk", "features"}, [](V kk, V fs) { return number_of_features(kk, fs); });
  ops.define("ellipse-movie-kk", {"movie"}, [](V m) { return ellipse_movie_kk(m); });
  // The distance functions work on plain doubles, so the records are converted here.
  ops.define("new-distance-between-ellipse-centres", {"e1", "e2"}, [](V e1, V e2) {
    return new_distance_between_ellipse_centres(ellipse_d_of(e1), ellipse_d_of(e2));
  });
  ops.define("newer-distance-between-ellipse-centres", {"e1", "e2"}, [](V e1, V e2) {
    return newer_distance_between_ellipse_centres(ellipse_d_of(e1), ellipse_d_of(e2));
  });

  // Feature matrices and the questions about their columns.
  ops.define("ellipse-movie->feature-matrix", {"movie", "features"},
             [](V m, V fs) { return ellipse_movie_to_feature_matrix(m, fs); });
  ops.define("ellipse-movie->rmat", {"movie", "features"}, [](V m, V fs) { return ellipse_movie_to_rmat(m, fs); });
  ops.define("d-ellipse-movie->feature-matrix/d-ellipse-movie", {"movie", "features"},
             [](V m, V fs) { return d_ellipse_movie_to_feature_matrix_d_ellipse_movie(m, fs); });
  ops.define("radial?", {"kk", "features", "index"}, [](V kk, V fs, V i) { return radial_p(kk, fs, i); });
  ops.define("feature-index", {"designator", "kk", "features"},
             [](V d, V kk, V fs) { return feature_index(d, kk, fs); });
}

}  // namespace marlib
