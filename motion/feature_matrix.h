// Feature matrices of ellipse movies: one row per time step t (built from
// frames t, t + 1 and t + 2, so describing frame t + 2), one column per
// column of the layout of motion/psi.h.  The same numbers as a native
// observation matrix (the transpose: one row per column, one column per
// time step), and the derivative matrix: the partials of every entry with
// respect to every ellipse of the movie.
//
// Internally the matrices are flat arrays of doubles.  The derivative
// matrix keeps only the partials that can be non-zero: entry (t, n) depends
// on the ellipses that column n's feature reads in frames t .. t + 2, at
// most four of them; every other ellipse gives the zero ellipse.  The
// library values (vectors of row vectors, records) are made at the edges.
//
// A movie of fewer than three frames stops with "Movie has fewer than three
// frames", after the checks of ellipse-movie-kk.
#pragma once

#include <memory>
#include <vector>

#include "core/value.h"
#include "motion/arrays.h"
#include "motion/features.h"
#include "motion/psi.h"

namespace marlib {

struct FeatureMatrix {
  int rows = 0;  // time steps: frames − 2
  int cols = 0;  // layout columns
  std::vector<double> values;  // row by row
  double at(int t, int n) const { return values[std::size_t(t) * std::size_t(cols) + std::size_t(n)]; }
  double& at(int t, int n) { return values[std::size_t(t) * std::size_t(cols) + std::size_t(n)]; }
};

class DerivativeMatrix {
 public:
  int frames() const { return frames_; }
  int kk() const { return kk_; }
  int rows() const { return rows_; }
  int cols() const { return int(columns_.size()); }
  const std::vector<Column>& columns() const { return columns_; }

  // The partial of entry (t, n) with respect to object k's ellipse in frame
  // f: the zero ellipse when the entry does not read that ellipse.
  EllipseD entry(int f, int k, int t, int n) const;
  // The ellipses entry (t, n) reads, with their partials: calls
  // visit(frame, object, partial) for each argument of the feature.
  template <class Visit>
  void for_each_partial(int t, int n, Visit visit) const {
    const Slot& s = slots_[std::size_t(t) * columns_.size() + std::size_t(n)];
    for (int a = 0; a < s.count; ++a) visit(s.frame[a], s.object[a], s.partial[a]);
  }

 private:
  friend DerivativeMatrix derivative_matrix(const EllipseMovie& movie, FeatureSet features);
  struct Slot {
    int count = 0;
    int frame[4] = {};
    int object[4] = {};
    EllipseD partial[4];
  };
  int frames_ = 0, kk_ = 0, rows_ = 0;
  std::vector<Column> columns_;
  std::vector<Slot> slots_;  // (t, n) row by row
};

// Typed forms; the movie must have three frames or more.
FeatureMatrix feature_matrix(const EllipseMovie& movie, FeatureSet features);
std::unique_ptr<native::RMat> observation_matrix(const EllipseMovie& movie, FeatureSet features);
DerivativeMatrix derivative_matrix(const EllipseMovie& movie, FeatureSet features);

// The movie of a library value with the checks, in order, of the three
// operations below: ellipse-movie-kk, then the number of frames.
EllipseMovie feature_movie_of(const Value& movie);

// `ellipse-movie->feature-matrix` movie features: a vector of row vectors of
// floats.
Value ellipse_movie_to_feature_matrix(const Value& movie, const Value& features);
// `ellipse-movie->rmat` movie features: the handle of a new native matrix
// (freed by free-rmat).
Value ellipse_movie_to_rmat(const Value& movie, const Value& features);
// `d-ellipse-movie->feature-matrix/d-ellipse-movie` movie features: a
// vector over frames of lists over objects of matrices of partial
// ellipses, every entry a new record.
Value d_ellipse_movie_to_feature_matrix_d_ellipse_movie(const Value& movie, const Value& features);

Value feature_matrix_to_value(const FeatureMatrix& m);
Value derivative_matrix_to_value(const DerivativeMatrix& d);

}  // namespace marlib
