// Motion models as library values: the `psi` record, the 18 features of an
// ellipse movie with their two standard lists, the column layout that a
// feature list and a number of objects fix, and the motion-model files.
//
// A psi is #(PSI name features kk parameters a b):
//   name        any value, passed through
//   features    a list of feature symbols (only membership matters)
//   kk          the number of objects per frame
//   parameters  uu rows (states) of ii elements (feature columns), each
//               (CONTINUOUS mean sd) or (RADIAL mean kappa)
//   a           uu × uu transition probabilities
//   b           uu initial-state probabilities
//
// Column layout for kk objects: a group per object i = 0 .. kk − 1 holding
// first object i's per-object features (table rows 1 to 10, in table order),
// then for each j = 0 .. kk − 1 the pair features that admit (i, j), in table
// order: unordered ones when j < i, ordered ones when j ≠ i.  A pair column
// reads object i as A and object j as B.  The columns always follow the
// table, whatever the order of the list; duplicates and symbols that name no
// feature count nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// ---------------------------------------------------------------------------
// The features, in table order (which is the order of the columns).

enum class Feature : int {
  magnitude_of_the_velocity_vector,                                                  // 1
  orientation_of_the_velocity_vector,                                                // 2
  angular_velocity,                                                                  // 3
  finite_difference_of_the_area,                                                     // 4
  finite_difference_of_the_eccentricity,                                             // 5
  finite_difference_of_the_magnitude_of_the_velocity_vector,                         // 6
  finite_difference_of_the_orientation_of_the_velocity_vector,                       // 7
  finite_difference_of_the_angular_velocity,                                         // 8
  second_finite_difference_of_the_area,                                              // 9
  second_finite_difference_of_the_eccentricity,                                      // 10
  distance_between_ellipse_centres,                                                  // 11
  orientation_of_the_vector_between_ellipse_centres,                                 // 12
  difference_between_the_orientations_of_the_major_axes,                             // 13
  mouthful,                                                                          // 14
  finite_difference_of_the_distance_between_ellipse_centres,                         // 15
  finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres,        // 16
  finite_difference_of_the_difference_between_the_orientations_of_the_major_axes,    // 17
  finite_difference_of_mouthful,                                                     // 18
};
constexpr int feature_count = 18;

enum class FeatureKind { per_object, unordered_pair, ordered_pair };

struct FeatureInfo {
  Feature feature;
  const char* name;   // the feature symbol, as the reader stores it
  FeatureKind kind;
  int frames;         // frames read: 2 (p q; A1 B1 A B), 3 (r p q) or 1 (A B)
  bool radial;        // the column holds an angle (von Mises density)
  bool doubled;       // the column value is twice the feature's value
};

// The table, indexed by the feature's number.
const std::array<FeatureInfo, feature_count>& feature_table();
inline const FeatureInfo& feature_info(Feature f) { return feature_table()[std::size_t(f)]; }

// The feature a symbol names, or false.
bool feature_of_symbol(const Value& symbol, Feature* out);
const Value& feature_symbol(Feature f);

// `*full-features*` (all 18 in table order) and `*partial-features*` (rows
// 1, 2, 6, 7, 11, 12, 15 and 16), lists of symbols made once.
const Value& full_features();
const Value& partial_features();

// Which of the 18 a feature list holds.  A value that is not a proper list
// stops with the run-time error of the list walk.
using FeatureSet = std::bitset<feature_count>;
FeatureSet feature_set_of(const Value& features);

// ---------------------------------------------------------------------------
// Column layout.

struct Column {
  Feature feature;
  int i;       // the object (A for a pair)
  int j = -1;  // the second object of a pair (B), -1 for a per-object column
};

std::vector<Column> column_layout(int kk, FeatureSet features);

// `number-of-features` kk features: the number of columns of the layout.
int number_of_features(int kk, FeatureSet features);
Value number_of_features(const Value& kk, const Value& features);

// `feature-index` designator kk features: the number of the column that the
// designator (symbol i) or (symbol i j) names; indices must be exact
// integers.  No such column: the panic "Feature not found".
int feature_index(Feature f, int i, int j, int kk, FeatureSet features);  // j = -1: per object
Value feature_index(const Value& designator, const Value& kk, const Value& features);

// `radial?` kk features index: whether the column holds an angle; an index
// outside the layout is the panic "Feature index out of bounds".
bool radial_p(int kk, FeatureSet features, long index);
bool radial_p(const Value& kk, const Value& features, const Value& index);

// ---------------------------------------------------------------------------
// The record.

#define MARLIB_PSI_FIELDS(F, R) \
  F(R, name, "name") F(R, features, "features") F(R, kk, "kk") F(R, parameters, "parameters") \
  F(R, a, "a") F(R, b, "b")
CALDRA_DEFINE_RECORD(psi, "psi", MARLIB_PSI_FIELDS)

// The symbols of the parameter elements.
const Value& continuous_symbol();  // CONTINUOUS
const Value& radial_symbol();      // RADIAL

// `read-psis` pathname: the list of psi records of the file named by the
// pathname with its extension replaced by "psis"; a record whose features
// field is #T or #F comes back as a new psi with *full-features* or
// *partial-features*, any other record as itself.
Value read_psis(const std::string& pathname);

}  // namespace marlib
