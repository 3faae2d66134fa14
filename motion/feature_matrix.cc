/*
 * Evaluates a feature set over every window of three consecutive frames of an ellipse movie,
 * giving a flat matrix, its transpose in a native matrix, or the partials of the entries. The step
 * shared by values and partials is column_arguments, which picks the ellipses a column reads, so
 * both take them in the same order. The typed functions work on EllipseMovie; the functions on
 * library values convert the movie first, call them, and convert the result last. The frame count
 * has to be checked before a size is computed from frames - 2.
 */
#include "motion/feature_matrix.h"

#include "core/error.h"
#include "motion/native_bridge.h"

namespace marlib {

using caldrakit::make_flonum;
using caldrakit::make_integer;

namespace {

// The ellipses that column c's feature reads at row t, in the operation's
// argument order, as (frame, object).
int column_arguments(const Column& c, int t, int frame[4], int object[4]) {
  // The latest frame read is t + 2 in either branch, and a two-frame feature leaves frame t
  // unread. For t = 0, a two-frame pair feature with i = 0 and j = 1 fills (1, 0), (1, 1), (2, 0),
  // (2, 1), which is the order A1 B1 A B that feature_value and column_partial index.
  const FeatureInfo& info = feature_info(c.feature);
  int n = 0;
  auto put = [&](int f, int k) {
    frame[n] = f;
    object[n] = k;
    ++n;
  };
  if (info.kind == FeatureKind::per_object) {
    if (info.frames == 3) put(t, c.i);
    put(t + 1, c.i);
    put(t + 2, c.i);
  } else {
    if (info.frames == 2) {
      put(t + 1, c.i);
      put(t + 1, c.j);
    }
    put(t + 2, c.i);
    put(t + 2, c.j);
  }
  return n;
}

void require_three_frames(int frames) {
  if (frames < 3) caldrakit::panic("Movie has fewer than three frames");
}

// Calls put(t, n, value) for every entry, row by row.
template <class Put>
void fill(const EllipseMovie& movie, FeatureSet features, Put put) {
  require_three_frames(movie.frames);
  std::vector<Column> columns = column_layout(movie.kk, features);
  int frame[4], object[4];
  const EllipseD* args[4];
  for (int t = 0; t + 2 < movie.frames; ++t)
    for (std::size_t n = 0; n < columns.size(); ++n) {
      int count = column_arguments(columns[n], t, frame, object);
      // The span passed on covers just the first count pointers; the rest of args may be unset or
      // left from an earlier column.
      for (int a = 0; a < count; ++a) args[a] = &movie.at(frame[a], object[a]);
      put(t, int(n), column_value(columns[n].feature, std::span<const EllipseD* const>(args, std::size_t(count))));
    }
}

}  // namespace

EllipseD DerivativeMatrix::entry(int f, int k, int t, int n) const {
  const Slot& s = slots_[std::size_t(t) * columns_.size() + std::size_t(n)];
  // A frame or object that matches no argument, even one outside the movie, falls through to the
  // zero ellipse. The indices t and n have to be in range, because they select the slot.
  for (int a = 0; a < s.count; ++a)
    if (s.frame[a] == f && s.object[a] == k) return s.partial[a];
  return EllipseD{};
}

FeatureMatrix feature_matrix(const EllipseMovie& movie, FeatureSet features) {
  // Comes before the sizes: a movie of one frame would give rows = -1, which the conversion to
  // std::size_t turns into a huge count.
  require_three_frames(movie.frames);
  FeatureMatrix m;
  m.rows = movie.frames - 2;
  // This count has to agree with the length of column_layout, since fill writes one value for each
  // column of that layout.
  m.cols = number_of_features(movie.kk, features);
  m.values.assign(std::size_t(m.rows) * std::size_t(m.cols), 0.0);
  fill(movie, features, [&](int t, int n, double v) { m.at(t, n) = v; });
  return m;
}

std::unique_ptr<native::RMat> observation_matrix(const EllipseMovie& movie, FeatureSet features) {
  require_three_frames(movie.frames);
  // Rows and columns swap here: 5 frames and 10 columns make a 10 by 3 matrix, with entry (t, n)
  // stored at (n, t).
  auto m = native::allocRMat(number_of_features(movie.kk, features), movie.frames - 2);
  fill(movie, features, [&](int t, int n, double v) { m->at(n, t) = v; });
  return m;
}

DerivativeMatrix derivative_matrix(const EllipseMovie& movie, FeatureSet features) {
  require_three_frames(movie.frames);
  DerivativeMatrix d;
  d.frames_ = movie.frames;
  d.kk_ = movie.kk;
  d.rows_ = movie.frames - 2;
  d.columns_ = column_layout(movie.kk, features);
  d.slots_.resize(std::size_t(d.rows_) * d.columns_.size());
  const EllipseD* args[4];
  for (int t = 0; t < d.rows_; ++t)
    for (std::size_t n = 0; n < d.columns_.size(); ++n) {
      DerivativeMatrix::Slot& s = d.slots_[std::size_t(t) * d.columns_.size() + n];
      s.count = column_arguments(d.columns_[n], t, s.frame, s.object);
      for (int a = 0; a < s.count; ++a) args[a] = &movie.at(s.frame[a], s.object[a]);
      std::span<const EllipseD* const> span(args, std::size_t(s.count));
      // Each argument position gets its partial from the same span, so partial[a] belongs to the
      // ellipse (frame[a], object[a]).
      for (int a = 0; a < s.count; ++a) s.partial[a] = column_partial(d.columns_[n].feature, a, span);
    }
  return d;
}

EllipseMovie feature_movie_of(const Value& movie) {
  // Called for its checks alone. With the frame count tested next, a short movie is reported
  // before the fields of its ellipses are read by ellipse_movie_of.
  int kk = ellipse_movie_kk(movie);
  (void)kk;
  require_three_frames(int(caldrakit::vector_length(movie)));
  return ellipse_movie_of(movie);
}

Value feature_matrix_to_value(const FeatureMatrix& m) {
  std::vector<Value> rows;
  rows.reserve(std::size_t(m.rows));
  for (int t = 0; t < m.rows; ++t) {
    std::vector<Value> row;
    row.reserve(std::size_t(m.cols));
    for (int n = 0; n < m.cols; ++n) row.push_back(make_flonum(m.at(t, n)));
    rows.push_back(caldrakit::make_vector(std::move(row)));
  }
  return caldrakit::make_vector(std::move(rows));
}

Value derivative_matrix_to_value(const DerivativeMatrix& d) {
  std::vector<Value> frames;
  frames.reserve(std::size_t(d.frames()));
  for (int f = 0; f < d.frames(); ++f) {
    std::vector<Value> objects;
    for (int k = 0; k < d.kk(); ++k) {
      std::vector<Value> rows;
      rows.reserve(std::size_t(d.rows()));
      for (int t = 0; t < d.rows(); ++t) {
        std::vector<Value> row;
        row.reserve(std::size_t(d.cols()));
        for (int n = 0; n < d.cols(); ++n) row.push_back(partial_to_value(d.entry(f, k, t, n)));
        rows.push_back(caldrakit::make_vector(std::move(row)));
      }
      objects.push_back(caldrakit::make_vector(std::move(rows)));
    }
    frames.push_back(caldrakit::list_from(objects));
  }
  return caldrakit::make_vector(std::move(frames));
}

Value ellipse_movie_to_feature_matrix(const Value& movie, const Value& features) {
  EllipseMovie m = feature_movie_of(movie);
  return feature_matrix_to_value(feature_matrix(m, feature_set_of(features)));
}

Value ellipse_movie_to_rmat(const Value& movie, const Value& features) {
  EllipseMovie m = feature_movie_of(movie);
  FeatureSet set = feature_set_of(features);
  // Every value is computed before the native matrix is made, so a failing
  // feature leaves no matrix behind.
  FeatureMatrix values = feature_matrix(m, set);
  Value handle = allocate_rmat(make_integer(values.cols), make_integer(values.rows));
  native::RMat& r = rmat_of(handle, "ELLIPSE-MOVIE->RMAT");
  for (int t = 0; t < values.rows; ++t)
    for (int n = 0; n < values.cols; ++n) r.at(n, t) = values.at(t, n);
  return handle;
}

Value d_ellipse_movie_to_feature_matrix_d_ellipse_movie(const Value& movie, const Value& features) {
  EllipseMovie m = feature_movie_of(movie);
  return derivative_matrix_to_value(derivative_matrix(m, feature_set_of(features)));
}

}  // namespace marlib
