// Feature matrices of ellipse movies, their native transposes and the
// derivative matrices.
#include <cmath>
#include <string>

#include "motion/feature_matrix.h"
#include "motion/native_bridge.h"
#include "motion/test/feature_test_util.h"

namespace motiontest {
namespace {

using marlib::Column;
using marlib::DerivativeMatrix;
using marlib::EllipseD;
using marlib::EllipseMovie;
using marlib::Feature;
using marlib::FeatureMatrix;
using marlib::feature_set_of;
using marlib::full_features;

// A movie of two objects that move, turn and change shape frame by frame,
// never sharing an x coordinate.
Value two_object_movie(int frames) {
  std::string text = "#(";
  for (int f = 0; f < frames; ++f) {
    // The frame number is the time. The x coordinates start at 10 and 60 and approach each other:
    // in the seventh frame, t = 6, they are 35.2 and 48. This matters because equal x coordinates
    // would trigger the rules that give zero partials.
    double t = f;
    // Ten numbers of at most 24 characters in this format plus about 33 fixed characters stay well
    // below 400. Seventeen significant digits let each double survive being printed and read back
    // unchanged.
    char frame[400];
    std::snprintf(frame, sizeof frame,
                  "(#(ELLIPSE %.17g %.17g %.17g %.17g %.17g) #(ELLIPSE %.17g %.17g %.17g %.17g %.17g))",
                  10 + 3 * t + 0.2 * t * t, 20 + 2 * std::sin(t), 0.1 * t, 5 + 0.3 * t, 3 + 0.1 * std::cos(t),
                  60 - 2 * t, 15 + t + 0.1 * t * t, 1.0 - 0.15 * t, 4 + 0.2 * std::sin(t), 2 + 0.05 * t);
    text += frame;
  }
  return rd(text + ")");
}

// Builds the plain matrix from library values, so tests can compare exact doubles instead of
// printed text.
FeatureMatrix matrix_of(const Value& movie, const Value& features) {
  return marlib::feature_matrix(marlib::ellipse_movie_of(movie), feature_set_of(features));
}

TEST(FeatureMatrix, OneObjectMovieOfTheHandModel) {
  // Four frames give two rows, since row t needs frames t, t + 1 and t + 2. The speed in a row is
  // that of its last step: row 0 covers frames 1 to 2, which stand still, and row 1 covers frames
  // 2 to 3, a move of 10.
  Value movie = rd(
      "#((#(ELLIPSE 0 0. 0. 2. 1.)) (#(ELLIPSE 0 0. 0. 2. 1.)) (#(ELLIPSE 0 0. 0. 2. 1.)) "
      "(#(ELLIPSE 10 0. 0. 2. 1.)))");
  EXPECT_EQ(w(marlib::ellipse_movie_to_feature_matrix(movie, rd("(MAGNITUDE-OF-THE-VELOCITY-VECTOR)"))),
            "#(#(0.) #(10.))");
  // Three frames give one row; all 18 features give 10 columns for one
  // object.
  Value three = rd("#((#(ELLIPSE 0 0 0 2 1)) (#(ELLIPSE 1 0 0 2 1)) (#(ELLIPSE 3 0 0.5 2 1)))");
  FeatureMatrix m = matrix_of(three, full_features());
  EXPECT_EQ(m.rows, 1);
  // Only the ten per-object features apply to a single object. The eight pair features have no
  // second object and add no columns.
  EXPECT_EQ(m.cols, 10);
  EXPECT_EQ(m.at(0, 0), 2.0);    // speed from frame 1 to 2
  EXPECT_EQ(m.at(0, 2), 1.0);    // the turn of 0.5, doubled
  EXPECT_EQ(m.at(0, 5), 1.0);    // speed 2 after 1
}

TEST(FeatureMatrix, ShortAndEmptyMovies) {
  // The frames below hold bare symbols instead of ellipses, so these checks on frame and object
  // counts must come before an ellipse is read. A movie without frames gets its own message, as it
  // has no first frame to count objects in.
  Value features = full_features();
  EXPECT_EQ(panic_text([&] { marlib::ellipse_movie_to_feature_matrix(rd("#((a) (b))"), features); }),
            "Movie has fewer than three frames");
  EXPECT_EQ(panic_text([&] { marlib::ellipse_movie_to_rmat(rd("#(() ())"), features); }),
            "Movie has fewer than three frames");
  EXPECT_EQ(panic_text([&] { marlib::d_ellipse_movie_to_feature_matrix_d_ellipse_movie(rd("#()"), features); }),
            "Can't get number of ellipses from empty ellipse movie");
  EXPECT_EQ(panic_text([&] { marlib::ellipse_movie_to_feature_matrix(rd("#((a) (b c) (d))"), features); }),
            "Frames don't all have same number of ellipses");
  // No objects: F − 2 empty rows.
  EXPECT_EQ(w(marlib::ellipse_movie_to_feature_matrix(rd("#(() () () ())"), features)), "#(#() #())");
}

// Every column of the 30-column layout holds its feature on the objects
// its roles name.
TEST(FeatureMatrix, ThirtyColumnsOfTwoObjects) {
  Value movie = two_object_movie(6);
  EllipseMovie m = marlib::ellipse_movie_of(movie);
  FeatureMatrix fm = matrix_of(movie, full_features());
  ASSERT_EQ(fm.rows, 4);
  // The 30 columns are ten for object 0, two for mouthful and its change from object 0 to 1, ten
  // for object 1, and eight for the pair (1, 0). Object 1 therefore starts at column 12 and the
  // pair at column 22.
  ASSERT_EQ(fm.cols, 30);
  // Takes the ellipses by value and passes pointers into that copy, which lives until column_value
  // returns. Argument order matters, because it decides which object or frame plays which role.
  auto col = [&](Feature f, std::vector<EllipseD> es) {
    std::vector<const EllipseD*> args;
    for (const EllipseD& e : es) args.push_back(&e);
    return marlib::column_value(f, args);
  };
  for (int t = 0; t < fm.rows; ++t) {
    for (int i = 0; i < 2; ++i) {
      // For row t, r is the oldest frame, p the middle one and q the latest.
      const EllipseD &r = m.at(t, i), &p = m.at(t + 1, i), &q = m.at(t + 2, i);
      for (int row = 1; row <= 10; ++row) {
        // Feature rows are numbered from 1 and the enumerators from 0. Rows 1 to 5 compare the
        // last two frames, and rows 6 to 10 need all three.
        Feature f = Feature(row - 1);
        double expected = row <= 5 ? col(f, {p, q}) : col(f, {r, p, q});
        EXPECT_EQ(fm.at(t, 12 * i + row - 1), expected) << "t " << t << " object " << i << " row " << row;
      }
    }
    // The digit counts frames back from the latest: a0 and b0 are in frame t + 2, a1 and b1 in
    // frame t + 1. The pair features never read frame t.
    const EllipseD &a0 = m.at(t + 2, 0), &b0 = m.at(t + 2, 1), &a1 = m.at(t + 1, 0), &b1 = m.at(t + 1, 1);
    EXPECT_EQ(fm.at(t, 10), col(Feature::mouthful, {a0, b0}));
    EXPECT_EQ(fm.at(t, 11), col(Feature::finite_difference_of_mouthful, {a1, b1, a0, b0}));
    for (int row = 11; row <= 18; ++row) {
      Feature f = Feature(row - 1);
      // Object 1 comes first, as the pair is (1, 0). Rows 11 to 14 use the latest frame alone, and
      // rows 15 to 18 take the earlier pair before the later one.
      double expected = row <= 14 ? col(f, {b0, a0}) : col(f, {b1, a1, b0, a0});
      EXPECT_EQ(fm.at(t, 22 + row - 11), expected) << "t " << t << " row " << row;
    }
    // Column 10 is doubled, column 11 not.
    EXPECT_DOUBLE_EQ(fm.at(t, 10), 2 * marlib::symmetric_radial_distance(
                                           a0.t0, marlib::orientation(a0.x0, a0.y0, b0.x0, b0.y0)));
  }
}

TEST(FeatureMatrix, OrderAndDuplicatesOfTheListDoNotMatter) {
  Value movie = two_object_movie(5);
  Value reversed = kNil;
  for (const Value& s : list_to_vector(full_features())) reversed = cons(s, reversed);
  // Adds a second MOUTHFUL and an unknown symbol in front. Neither may add a column, since the
  // list is reduced to a set and the layout fixes the column order.
  Value twice = cons(rd("MOUTHFUL"), cons(rd("FOO"), full_features()));
  std::string expected = w(marlib::ellipse_movie_to_feature_matrix(movie, full_features()));
  EXPECT_EQ(w(marlib::ellipse_movie_to_feature_matrix(movie, reversed)), expected);
  EXPECT_EQ(w(marlib::ellipse_movie_to_feature_matrix(movie, twice)), expected);
}

TEST(FeatureMatrix, NativeMatrixIsTheTranspose) {
  Value movie = two_object_movie(7);
  for (const Value& features : {full_features(), marlib::partial_features()}) {
    // The handle owns native memory until free_rmat below, so the reference taken from it must not
    // be used after that call.
    Value handle = marlib::ellipse_movie_to_rmat(movie, features);
    const marlib::native::RMat& r = marlib::rmat_of(handle, "TEST");
    FeatureMatrix fm = matrix_of(movie, features);
    // In the native matrix y counts features and x counts rows of the plain matrix, so seven
    // frames give an x of 5 and the indices are swapped in the comparison.
    ASSERT_EQ(r.y, fm.cols);
    ASSERT_EQ(r.x, 5);
    for (int n = 0; n < fm.cols; ++n)
      for (int t = 0; t < fm.rows; ++t) EXPECT_EQ(r.at(n, t), fm.at(t, n)) << n << " " << t;
    // The same transpose is also built directly, without going through a library handle, and must
    // hold identical values.
    auto native = marlib::observation_matrix(marlib::ellipse_movie_of(movie), feature_set_of(features));
    for (int n = 0; n < fm.cols; ++n)
      for (int t = 0; t < fm.rows; ++t) EXPECT_EQ(native->at(n, t), fm.at(t, n));
    marlib::free_rmat(handle);
  }
}

// The derivative matrix against central differences of the feature matrix,
// ellipse by ellipse and field by field.
TEST(DerivativeMatrix, AgreesWithNumericDerivativesOfTheFeatureMatrix) {
  Value movie = two_object_movie(5);
  EllipseMovie m = marlib::ellipse_movie_of(movie);
  marlib::FeatureSet all = feature_set_of(full_features());
  DerivativeMatrix d = marlib::derivative_matrix(m, all);
  ASSERT_EQ(d.frames(), 5);
  ASSERT_EQ(d.rows(), 3);
  ASSERT_EQ(d.cols(), 30);
  for (int f = 0; f < m.frames; ++f)
    for (int k = 0; k < m.kk; ++k)
      for (int field = 0; field < 5; ++field) {
        // With a central difference the error shrinks with the square of h, while a much smaller h
        // would lose digits in the subtraction.
        const double h = 1e-6;
        // Only one field of one ellipse differs between the two copies. Stepping from x0 by index
        // relies on the five doubles lying next to each other in the order x0, y0, t0, a, b.
        EllipseMovie up = m, down = m;
        (&up.ellipses[std::size_t(f * m.kk + k)].x0)[field] += h;
        (&down.ellipses[std::size_t(f * m.kk + k)].x0)[field] -= h;
        FeatureMatrix fu = marlib::feature_matrix(up, all), fd = marlib::feature_matrix(down, all);
        for (int t = 0; t < d.rows(); ++t)
          for (int n = 0; n < d.cols(); ++n) {
            double numeric = (fu.at(t, n) - fd.at(t, n)) / (2 * h);
            // entry(f, k, t, n) is the partial of matrix element (t, n) by the ellipse of object k
            // in frame f. When f is outside t to t + 2 the element does not depend on it, so both
            // the entry and the numeric difference must be zero.
            EllipseD e = d.entry(f, k, t, n);
            // The tolerance grows with the size of the derivative but does not fall below 1e-6,
            // which keeps both large and zero derivatives comparable.
            EXPECT_NEAR((&e.x0)[field], numeric, 1e-6 * (1 + std::fabs(numeric)))
                << "frame " << f << " object " << k << " field " << field << " entry " << t << "," << n;
          }
      }
}

// Which entries of a three-frame movie's derivative matrix can be non-zero.
TEST(DerivativeMatrix, ZeroEntriesOfAThreeFrameMovie) {
  Value movie = two_object_movie(3);
  Value d = marlib::d_ellipse_movie_to_feature_matrix_d_ellipse_movie(movie, full_features());
  ASSERT_EQ(vector_length(d), 3u);
  std::vector<Column> columns = marlib::column_layout(2, feature_set_of(full_features()));
  const std::string zero = "#(ELLIPSE 0. 0. 0. 0. 0.)";
  for (int f = 0; f < 3; ++f) {
    // The result is nested by frame, then a list over objects, then a matrix of rows and columns
    // whose elements are ellipses of partials.
    std::vector<Value> objects = list_to_vector(vector_ref(d, f));
    ASSERT_EQ(objects.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      const Value& matrix = objects[std::size_t(k)];
      ASSERT_EQ(vector_length(matrix), 1u);
      const Value& row = vector_ref(matrix, 0);
      ASSERT_EQ(vector_length(row), 30u);
      for (int n = 0; n < 30; ++n) {
        const Column& c = columns[std::size_t(n)];
        const marlib::FeatureInfo& info = marlib::feature_info(c.feature);
        // A per-object column has j = -1, which no object number matches, so the second test only
        // counts for pairs.
        bool reads_k = c.i == k || c.j == k;
        bool nonzero = false;
        // The oldest frame is read only by per-object features that span three frames.
        if (f == 0) nonzero = c.j < 0 && c.i == k && info.frames == 3;  // rows 6 to 10
        // The middle frame is read by the per-object features and by those pair features that
        // compare two frames. Pair features of a single frame look at the latest one alone.
        if (f == 1) nonzero = reads_k && (c.j < 0 || info.frames == 2);
        if (f == 2) nonzero = reads_k;
        std::string text = w(vector_ref(row, n));
        if (nonzero)
          EXPECT_NE(text, zero) << "frame " << f << " object " << k << " column " << n;
        else
          EXPECT_EQ(text, zero) << "frame " << f << " object " << k << " column " << n;
      }
    }
  }
  // Every entry is a record of its own.
  const Value& row = vector_ref(car(vector_ref(d, 0)), 0);
  // Both elements are zero ellipses here, as the first two features do not read frame 0. They must
  // still be distinct objects, so one shared zero record would fail this check.
  EXPECT_FALSE(eq_p(vector_ref(row, 0), vector_ref(row, 1)));
}

}  // namespace
}  // namespace motiontest
