// The centre and the spread of a psi's density of one feature, for one
// object or one pair of objects, by feature name: 36 operations, a centre
// and a spread for each of the 18 features, made from the feature table.
//
// A Gaussian feature F has psi-mu-F and psi-sigma-F, a von Mises one
// psi-mean-F and psi-kappa-F.  Per-object operations take (psi, u, k),
// per-pair ones (psi, u, k1, k2) in the order of the pair's column.  Each
// finds the column with feature-index and returns the second (centre) or
// third (spread) element of the state's entry; the centres of the three
// angles stored doubled (angular velocity, the difference of the axes'
// orientations, mouthful) are halved, every spread is returned as stored.
//
// A non-psi stops with "PSI-PARAMETERS error", a designator of no column
// with "Feature not found".
#pragma once

#include <string>

#include "core/value.h"
#include "motion/psi.h"

namespace marlib {

// The centre (spread false) or spread of feature f; k2 is ignored for a
// per-object feature.
Value psi_parameter_of_feature(Feature f, bool spread, const Value& psi, const Value& u, const Value& k1,
                               const Value& k2 = Value());

// "psi-mu-magnitude-of-the-velocity-vector", "psi-kappa-mouthful", ...
std::string parameter_operation_name(Feature f, bool spread);

// The 36 operations by their names.
#define MARLIB_OBJECT_PARAMETER_(centre, spread, feature)                                          \
  inline Value psi_##centre##_##feature(const Value& psi, const Value& u, const Value& k) {        \
    return psi_parameter_of_feature(Feature::feature, false, psi, u, k);                           \
  }                                                                                                \
  inline Value psi_##spread##_##feature(const Value& psi, const Value& u, const Value& k) {        \
    return psi_parameter_of_feature(Feature::feature, true, psi, u, k);                            \
  }
#define MARLIB_PAIR_PARAMETER_(centre, spread, feature)                                                        \
  inline Value psi_##centre##_##feature(const Value& psi, const Value& u, const Value& k1, const Value& k2) { \
    return psi_parameter_of_feature(Feature::feature, false, psi, u, k1, k2);                                  \
  }                                                                                                            \
  inline Value psi_##spread##_##feature(const Value& psi, const Value& u, const Value& k1, const Value& k2) { \
    return psi_parameter_of_feature(Feature::feature, true, psi, u, k1, k2);                                   \
  }

MARLIB_OBJECT_PARAMETER_(mu, sigma, magnitude_of_the_velocity_vector)
MARLIB_OBJECT_PARAMETER_(mean, kappa, orientation_of_the_velocity_vector)
MARLIB_OBJECT_PARAMETER_(mean, kappa, angular_velocity)
MARLIB_OBJECT_PARAMETER_(mu, sigma, finite_difference_of_the_area)
MARLIB_OBJECT_PARAMETER_(mu, sigma, finite_difference_of_the_eccentricity)
MARLIB_OBJECT_PARAMETER_(mu, sigma, finite_difference_of_the_magnitude_of_the_velocity_vector)
MARLIB_OBJECT_PARAMETER_(mean, kappa, finite_difference_of_the_orientation_of_the_velocity_vector)
MARLIB_OBJECT_PARAMETER_(mean, kappa, finite_difference_of_the_angular_velocity)
MARLIB_OBJECT_PARAMETER_(mu, sigma, second_finite_difference_of_the_area)
MARLIB_OBJECT_PARAMETER_(mu, sigma, second_finite_difference_of_the_eccentricity)
MARLIB_PAIR_PARAMETER_(mu, sigma, distance_between_ellipse_centres)
MARLIB_PAIR_PARAMETER_(mean, kappa, orientation_of_the_vector_between_ellipse_centres)
MARLIB_PAIR_PARAMETER_(mean, kappa, difference_between_the_orientations_of_the_major_axes)
MARLIB_PAIR_PARAMETER_(mean, kappa, mouthful)
MARLIB_PAIR_PARAMETER_(mu, sigma, finite_difference_of_the_distance_between_ellipse_centres)
MARLIB_PAIR_PARAMETER_(mean, kappa, finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres)
MARLIB_PAIR_PARAMETER_(mean, kappa, finite_difference_of_the_difference_between_the_orientations_of_the_major_axes)
MARLIB_PAIR_PARAMETER_(mean, kappa, finite_difference_of_mouthful)

#undef MARLIB_OBJECT_PARAMETER_
#undef MARLIB_PAIR_PARAMETER_

}  // namespace marlib
