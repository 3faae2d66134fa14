// The geometry and numerics operations of the console: vectors, matrices,
// line segments, polygons, angles and transforms, hulls, ellipses, eigen
// decompositions, sums of logarithms, Gaussian mixtures, minimisation, the
// simplex, sparse matrices and arrays.
#pragma once

#include "core/operations.h"

namespace caldrakit {

void register_geometry_operations(Operations& ops);

}  // namespace caldrakit
