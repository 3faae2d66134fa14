// Quadratic roots, and eigenvalues and eigenvectors of real symmetric
// matrices by the cyclic Jacobi method with a threshold.
#pragma once

#include "core/num.h"
#include "core/value.h"
#include "geometry/matrix.h"

namespace caldrakit {

// (−b ± √D)/(2.0·a) with D = b·b − 4.0·(a·c); a D below zero by less than
// *epsilon* counts as 0.0.  A more negative D stops with the run-time error
// "Argument must be a non-negative NUMBER: ~s" of SQRT, a = 0 with the
// division error.
Num quadratic1(Num a, Num b, Num c);
Num quadratic2(Num a, Num b, Num c);

struct EigenDecomposition {
  NumVector values;  // decreasing
  Matrix vectors;    // row k: the unit eigenvector of values[k]
};

// Panics "Can only compute eigenvalues/eigenvectors of a symmetric matrix"
// for a matrix that is not square or not exactly symmetric, and "Too many
// iterations in JACOBI" when 51 sweeps do not make it diagonal.
EigenDecomposition jacobi(const Matrix& m);
NumVector eigenvalues(const Matrix& m);
Matrix eigenvectors(const Matrix& m);
// Eᵀ·(diag·E) with every eigenvalue raised to its minimum (by position in
// decreasing order).
Matrix clip_eigenvalues(const Matrix& m, const NumVector& minima);
// The angle of the eigenvector of the larger (1) or smaller (2) eigenvalue
// of a 2×2 symmetric matrix.
double eigenvector_angle1(const Matrix& m);
double eigenvector_angle2(const Matrix& m);

// Generic forms on matrix values: jacobi gives the list of the eigenvalue
// vector and the eigenvector matrix.
Value jacobi(const Value& m);
Value eigenvalues(const Value& m);
Value eigenvectors(const Value& m);
Value clip_eigenvalues(const Value& m, const Value& minima);

}  // namespace caldrakit
