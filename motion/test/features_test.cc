// Ellipse-movie features: the angle helpers, the feature values with their
// doubling, the analytic partials against numeric ones, the degenerate
// rules, the object count of a movie and the two further distances.
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>

#include "core/operations.h"
#include "motion/feature_ops.h"
#include "motion/features.h"
#include "motion/test/feature_test_util.h"

namespace motiontest {
namespace {

using marlib::column_partial;
using marlib::column_value;
using marlib::EllipseD;
using marlib::Feature;
using marlib::feature_arity;
using marlib::feature_value;
using marlib::orientation;
using marlib::symmetric_radial_distance;

constexpr double kPi = std::numbers::pi;

// Gives the feature's own value, before the doubling that some columns apply. The arguments are
// passed by pointer into the local copy, which outlives the call.
double value_of(Feature f, std::vector<EllipseD> es) {
  std::vector<const EllipseD*> args;
  for (const EllipseD& e : es) args.push_back(&e);
  return feature_value(f, args);
}
// Gives the value as stored in a matrix column, which for angles between axes is twice the feature
// value.
double column_of(Feature f, const std::vector<EllipseD>& es) {
  std::vector<const EllipseD*> args;
  for (const EllipseD& e : es) args.push_back(&e);
  return column_value(f, args);
}
// The partial is that of the column value, doubling included, by the five fields of the argument
// at the given position. That is why the numeric checks below difference column_of and not
// value_of.
EllipseD partial_of(Feature f, int argument, const std::vector<EllipseD>& es) {
  std::vector<const EllipseD*> args;
  for (const EllipseD& e : es) args.push_back(&e);
  return column_partial(f, argument, args);
}
// Indexes the fields 0 to 4 as x0, y0, t0, a, b, counting on five adjacent doubles in that order.
double& field(EllipseD& e, int k) { return (&e.x0)[k]; }

// An ellipse at the point `d` pixels from (x, y) in direction `angle`.
EllipseD step(const EllipseD& from, double angle, double d, double t0) {
  // The sine is subtracted because y grows downward on the image while angles grow
  // counterclockwise. A step at angle kPi / 2 therefore lowers y0. The axes a and b are carried
  // over unchanged.
  return {from.x0 + d * std::cos(angle), from.y0 - d * std::sin(angle), t0, from.a, from.b};
}

TEST(FeatureAngles, OrientationMinAbsAndSymmetricRadialDistance) {
  EXPECT_EQ(orientation(0, 0, 1, 0), 0.0);
  EXPECT_DOUBLE_EQ(orientation(0, 0, 0, 1), -kPi / 2);  // lower on the image
  EXPECT_DOUBLE_EQ(orientation(0, 0, 0, -1), kPi / 2);
  EXPECT_DOUBLE_EQ(orientation(0, 0, -1, 0), kPi);
  EXPECT_DOUBLE_EQ(orientation(0, -0.0, -1, 0.0), kPi);  // never −π
  // A vector of length zero has no direction, and the rule is to give 0.
  EXPECT_EQ(orientation(3, 4, 3, 4), 0.0);
  EXPECT_EQ(w(orientation(rd("#(0 0)"), rd("#(0 1)"))), w(make_flonum(-kPi / 2)));

  // The result is the argument with the smaller magnitude and keeps its sign, so it can be
  // negative, as in the library version below, which also leaves an exact integer exact.
  EXPECT_EQ(marlib::min_abs(1.0, -2.0), 1.0);
  EXPECT_EQ(marlib::min_abs(-1.0, 1.0), 1.0);  // a tie gives the second
  EXPECT_EQ(w(marlib::min_abs(rd("2"), rd("-1"))), "-1");

  // An axis has no front or back, so angles differing by kPi are equal. From 0 to 3 * kPi / 4 the
  // shorter turn goes the other way: 3 * kPi / 4 - kPi = -kPi / 4.
  EXPECT_NEAR(symmetric_radial_distance(0, 3 * kPi / 4), -kPi / 4, 1e-15);
  EXPECT_NEAR(symmetric_radial_distance(0.1, 0.1 + kPi), 0.0, 1e-15);
  EXPECT_NEAR(symmetric_radial_distance(0.3, 0.5), 0.2, 1e-15);
  // Perpendicular: rd(0, π/2) = π/2 ties with rd(π, π/2) = −π/2, and the
  // tie gives the second candidate.
  EXPECT_DOUBLE_EQ(symmetric_radial_distance(0, kPi / 2), -kPi / 2);
}

TEST(FeatureValues, HandComputedCases) {
  const EllipseD o{0, 0, 0, 2, 1};
  // The centre is at distance 5 from the origin. Its area is 4 * kPi against 2 * kPi for o, and
  // its axis ratio 4 against 2, which gives the round differences used below.
  const EllipseD e345{3, 4, 3.0, 4, 1};
  // Each case carries two expected numbers. They differ only where the column stores a doubled
  // angle: the angular velocity, the difference of major axes and mouthful.
  struct Case {
    const char* what;
    Feature f;
    std::vector<EllipseD> args;
    double value, column;
  };
  const double pi_4 = kPi / 4;
  // r lies 2 pixels behind p and q 3 pixels ahead on one line, so the speed rises from 2 to 3 and
  // the direction does not change.
  EllipseD p{10, 10, 0, 2, 1}, q = step(p, 0.5, 3, 0), r = step(p, 0.5 + kPi, 2, 0);  // straight on
  // The direction goes from 3.0 to -3.0. The plain difference of -6.0 is more than half a turn, so
  // the expected change is 2 * kPi - 6.0, about 0.28.
  EllipseD turn = step(p, 3.0, 2, 0), back = step(turn, -3.0, 2, 0);  // θ from 3.0 to −3.0
  Case cases[] = {
      {"speed", Feature::magnitude_of_the_velocity_vector, {o, e345}, 5, 5},
      {"standing still", Feature::magnitude_of_the_velocity_vector, {o, o}, 0, 0},
      {"direction up-right", Feature::orientation_of_the_velocity_vector, {o, {1, -1, 0, 1, 1}}, pi_4, pi_4},
      {"direction standing still", Feature::orientation_of_the_velocity_vector, {o, o}, 0, 0},
      {"turn 0 to 3.0", Feature::angular_velocity, {o, e345}, 3.0 - kPi, 2 * (3.0 - kPi)},
      {"area grows", Feature::finite_difference_of_the_area, {o, e345}, 4 * kPi - 2 * kPi, 2 * kPi},
      {"eccentricity", Feature::finite_difference_of_the_eccentricity, {o, e345}, 4.0 - 2.0, 2.0},
      {"speed up", Feature::finite_difference_of_the_magnitude_of_the_velocity_vector, {r, p, q}, 1, 1},
      {"straight on", Feature::finite_difference_of_the_orientation_of_the_velocity_vector, {r, p, q}, 0, 0},
      {"turn across π", Feature::finite_difference_of_the_orientation_of_the_velocity_vector,
       {p, turn, back}, 2 * kPi - 6.0, 2 * kPi - 6.0},
      {"steady turn", Feature::finite_difference_of_the_angular_velocity,
       {{0, 0, 0.1, 1, 1}, {0, 0, 0.3, 1, 1}, {0, 0, 0.5, 1, 1}}, 0, 0},
      {"second area", Feature::second_finite_difference_of_the_area,
       {{0, 0, 0, 1, 1}, {0, 0, 0, 2, 1}, {0, 0, 0, 4, 1}}, 2 * kPi - kPi, kPi},
      {"second eccentricity", Feature::second_finite_difference_of_the_eccentricity,
       {{0, 0, 0, 1, 1}, {0, 0, 0, 2, 1}, {0, 0, 0, 4, 1}}, 1, 1},
      {"pair distance", Feature::distance_between_ellipse_centres, {o, e345}, 5, 5},
      {"pair direction", Feature::orientation_of_the_vector_between_ellipse_centres, {o, {-1, 0, 0, 1, 1}}, kPi,
       kPi},
      {"axes", Feature::difference_between_the_orientations_of_the_major_axes,
       {{0, 0, 0.2, 1, 1}, {5, 0, 0.2 + kPi - 0.1, 1, 1}}, -0.1, -0.2},
      {"mouthful", Feature::mouthful, {o, {1, -1, 0, 1, 1}}, pi_4, 2 * pi_4},
      {"mouthful behind", Feature::mouthful, {o, {-1, 1, 0, 1, 1}}, pi_4, 2 * pi_4},
      {"pair closer", Feature::finite_difference_of_the_distance_between_ellipse_centres,
       {o, {10, 0, 0, 1, 1}, o, {7, 0, 0, 1, 1}}, -3, -3},
      {"pair turns", Feature::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres,
       {o, {10, 0, 0, 1, 1}, o, {0, -10, 0, 1, 1}}, kPi / 2, kPi / 2},
      {"axes turn", Feature::finite_difference_of_the_difference_between_the_orientations_of_the_major_axes,
       {{0, 0, 0, 1, 1}, {9, 0, 0.1, 1, 1}, {0, 0, 0, 1, 1}, {9, 0, 0.4, 1, 1}}, 0.3, 0.3},
      {"mouthful changes", Feature::finite_difference_of_mouthful,
       {o, {1, 0, 0, 1, 1}, o, {1, -1, 0, 1, 1}}, pi_4, pi_4},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(value_of(c.f, c.args), c.value, 1e-12) << c.what;
    EXPECT_NEAR(column_of(c.f, c.args), c.column, 1e-12) << c.what;
  }
}

// The partials of every one of the 49 derivative operations at a generic
// configuration (no ties, no wrap-around) agree with central differences of
// the column value.
TEST(FeaturePartials, AgreeWithNumericDerivatives) {
  // The ellipses differ in each field, have distinct x coordinates and turn only slightly. No
  // degenerate rule applies, and a small step h cannot cross a wrap-around, where a numeric
  // difference would jump.
  const EllipseD r{10, 20, 0.3, 5, 3}, p{12, 23, 0.4, 5.5, 3.2}, q{15, 25, 0.55, 6, 3.1};
  // The earlier pair is a1 and b1, the later one a and b. Both keep the same object order, as the
  // pair features require.
  const EllipseD a1{10, 20, 0.3, 5, 3}, b1{30, 28, 0.5, 4, 2}, a{11, 22, 0.35, 5.2, 3.1}, b{31, 27, 0.6, 4.1, 2.2};
  int checked = 0;
  for (const marlib::FeatureInfo& info : marlib::feature_table()) {
    // The arity decides which ellipses are passed. Per-object features take p and q, preceded by r
    // if they need three frames; pair features take a and b, preceded by the earlier pair if they
    // need two frames.
    const int arity = feature_arity(info.feature);
    std::vector<EllipseD> args;
    if (info.kind == marlib::FeatureKind::per_object)
      args = arity == 3 ? std::vector<EllipseD>{r, p, q} : std::vector<EllipseD>{p, q};
    else
      args = arity == 4 ? std::vector<EllipseD>{a1, b1, a, b} : std::vector<EllipseD>{a, b};
    for (int n = 0; n < arity; ++n) {
      EllipseD analytic = partial_of(info.feature, n, args);
      // Each of the five fields is checked, including those a feature does not use, whose partial
      // must come out as zero.
      for (int k = 0; k < 5; ++k) {
        const double h = 1e-6;
        std::vector<EllipseD> up = args, down = args;
        field(up[std::size_t(n)], k) += h;
        field(down[std::size_t(n)], k) -= h;
        double numeric = (column_of(info.feature, up) - column_of(info.feature, down)) / (2 * h);
        // The bound is relative for large derivatives and absolute for small ones, so area terms
        // and zero fields can share one check.
        EXPECT_NEAR(field(analytic, k), numeric, 1e-6 * (1 + std::fabs(numeric)))
            << marlib::derivative_name(info.feature, n) << " field " << k;
      }
      ++checked;
    }
  }
  // Five per-object features with two arguments and five with three give 25, four pair features
  // with two and four with four give 24. A feature added to or lost from the table changes this
  // sum.
  EXPECT_EQ(checked, 49);  // every derivative operation took part
}

// The turn terms do not see wrap-arounds or the branch of the symmetric
// radial distance.
TEST(FeaturePartials, AxisTermsIgnoreTheBranch) {
  // With t = 0.0 the turn to 3.0 wraps to 3.0 - kPi, with t = 3.0 it is zero, and with t = -2.0
  // the plain difference exceeds half a turn. The slope is the same in each case: -2 and 2,
  // because the column is doubled.
  for (double t : {0.0, 1.5, 3.0, -2.0}) {
    std::vector<EllipseD> pq{{0, 0, t, 1, 1}, {4, 0, 3.0, 1, 1}};
    EXPECT_EQ(partial_of(Feature::angular_velocity, 0, pq).t0, -2.0);
    EXPECT_EQ(partial_of(Feature::angular_velocity, 1, pq).t0, 2.0);
  }
  // The change of angular velocity is a second difference, (q - p) - (p - r), so its weights are
  // 1, -2 and 1. This column is not doubled.
  std::vector<EllipseD> rpq{{0, 0, 3.0, 1, 1}, {0, 0, -3.0, 1, 1}, {0, 0, 1.0, 1, 1}};
  EXPECT_EQ(partial_of(Feature::finite_difference_of_the_angular_velocity, 0, rpq).t0, 1.0);
  EXPECT_EQ(partial_of(Feature::finite_difference_of_the_angular_velocity, 1, rpq).t0, -2.0);
  EXPECT_EQ(partial_of(Feature::finite_difference_of_the_angular_velocity, 2, rpq).t0, 1.0);
}

// The rules that give the zero ellipse for degenerate pairs, feature by
// feature; the partials a rule leaves alone still agree with numeric ones.
TEST(FeaturePartials, DegenerateRules) {
  // The cases below combine these five. Only same_x and same_centre share the x coordinate of
  // base, and only same_centre shares the whole centre, which separates the two kinds of rule.
  const EllipseD base{10, 20, 0.3, 5, 3};
  const EllipseD same_x{10, 27, 0.5, 4, 2};  // x0 of base, another y0
  const EllipseD same_centre{10, 20, 0.9, 3, 2};
  // Differs from base in both coordinates, so a step between the two is not degenerate.
  const EllipseD elsewhere{16, 23, 0.45, 5, 3};
  const EllipseD further{21, 25, 0.6, 5, 3};
  // Features of length are degenerate only when two centres coincide, features of direction
  // already when two x coordinates do. A vertical move therefore leaves the speed partials intact
  // but zeroes those of the direction.
  struct Case {
    const char* what;
    Feature f;
    std::vector<EllipseD> args;
    std::vector<int> zero;  // the arguments whose partial is the zero ellipse
  };
  // In features over two steps or two pairs the rule works on each separately. If r and p
  // coincide, both get the zero ellipse while q keeps its partial. Since p belongs to both steps,
  // its share from the other step is dropped too.
  const Case cases[] = {
      {"speed, standing still", Feature::magnitude_of_the_velocity_vector, {base, same_centre}, {0, 1}},
      {"speed, vertical move", Feature::magnitude_of_the_velocity_vector, {base, same_x}, {}},
      {"direction, vertical move", Feature::orientation_of_the_velocity_vector, {base, same_x}, {0, 1}},
      {"fd speed, r = p", Feature::finite_difference_of_the_magnitude_of_the_velocity_vector,
       {same_centre, base, elsewhere}, {0, 1}},
      {"fd speed, p = q", Feature::finite_difference_of_the_magnitude_of_the_velocity_vector,
       {elsewhere, base, same_centre}, {1, 2}},
      {"fd direction, x0(r) = x0(p)", Feature::finite_difference_of_the_orientation_of_the_velocity_vector,
       {same_x, base, elsewhere}, {0, 1}},
      {"fd direction, x0(p) = x0(q)", Feature::finite_difference_of_the_orientation_of_the_velocity_vector,
       {elsewhere, base, same_x}, {1, 2}},
      {"fd direction, all three", Feature::finite_difference_of_the_orientation_of_the_velocity_vector,
       {same_x, base, same_centre}, {0, 1, 2}},
      {"fd direction, none", Feature::finite_difference_of_the_orientation_of_the_velocity_vector,
       {base, elsewhere, further}, {}},
      {"pair distance, one centre", Feature::distance_between_ellipse_centres, {base, same_centre}, {0, 1}},
      {"pair direction, one column", Feature::orientation_of_the_vector_between_ellipse_centres, {base, same_x},
       {0, 1}},
      {"mouthful, one column", Feature::mouthful, {base, same_x}, {0, 1}},
      {"mouthful, apart", Feature::mouthful, {base, elsewhere}, {}},
      {"fd pair distance, A1 on B1", Feature::finite_difference_of_the_distance_between_ellipse_centres,
       {base, same_centre, base, elsewhere}, {0, 1}},
      {"fd pair distance, A on B", Feature::finite_difference_of_the_distance_between_ellipse_centres,
       {base, elsewhere, base, same_centre}, {2, 3}},
      {"fd pair direction, x0(A1) = x0(B1)",
       Feature::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres,
       {base, same_x, base, elsewhere}, {0, 1}},
      {"fd pair direction, x0(A) = x0(B)",
       Feature::finite_difference_of_the_orientation_of_the_vector_between_ellipse_centres,
       {base, elsewhere, base, same_x}, {2, 3}},
      {"fd mouthful, x0(A1) = x0(B1)", Feature::finite_difference_of_mouthful, {base, same_x, base, elsewhere},
       {0, 1}},
      {"fd mouthful, x0(A) = x0(B)", Feature::finite_difference_of_mouthful, {base, elsewhere, base, same_x},
       {2, 3}},
      {"fd mouthful, both", Feature::finite_difference_of_mouthful, {base, same_x, base, same_x}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < feature_arity(c.f); ++n) {
      // The loop covers each argument, so the list in a case is exact: an argument missing from it
      // must match the numeric derivative, and a listed one must be zero.
      EllipseD d = partial_of(c.f, n, c.args);
      bool zero = std::find(c.zero.begin(), c.zero.end(), n) != c.zero.end();
      for (int k = 0; k < 5; ++k) {
        // A zeroed partial is compared with exactly 0.0 and not with a numeric difference, because
        // the column value may still change there, or have no derivative at all.
        if (zero) {
          EXPECT_EQ(field(d, k), 0.0) << c.what << ", argument " << n << " field " << k;
          continue;
        }
        const double h = 1e-6;
        std::vector<EllipseD> up = c.args, down = c.args;
        field(up[std::size_t(n)], k) += h;
        field(down[std::size_t(n)], k) -= h;
        double numeric = (column_of(c.f, up) - column_of(c.f, down)) / (2 * h);
        EXPECT_NEAR(field(d, k), numeric, 1e-6 * (1 + std::fabs(numeric)))
            << c.what << ", argument " << n << " field " << k;
      }
    }
  }
}

TEST(FeaturePartials, LibraryValuesAndNames) {
  // The first ellipse has a = 2 and b = 1. The area is kPi * a * b, so its negated partials are
  // -kPi by a and -2 * kPi by b.
  std::vector<Value> pq{rd("#(ELLIPSE 0 0 0 2 1)"), rd("#(ELLIPSE 1 1 0 3 1)")};
  // −∂A/∂p with the zero fields written 0., not −0.
  EXPECT_EQ(w(column_partial(Feature::finite_difference_of_the_area, 0, pq)),
            "#(ELLIPSE 0. 0. 0. " + w(make_flonum(0.0 - kPi)) + " " + w(make_flonum(0.0 - 2 * kPi)) + ")");
  // Both centres have x0 = 3, so the mouthful partial falls under the zero rule, while the
  // distance of 5 along y is still a normal speed.
  std::vector<Value> same{rd("#(ELLIPSE 3 0 0 2 1)"), rd("#(ELLIPSE 3 5 1 3 1)")};
  EXPECT_EQ(w(column_partial(Feature::mouthful, 0, same)), "#(ELLIPSE 0. 0. 0. 0. 0.)");
  EXPECT_EQ(w(feature_value(Feature::magnitude_of_the_velocity_vector, same)), "5.");

  // The digit in a name counts frames back from the latest and the letter tells the object.
  // Argument 1 of mouthful is thus ellipse0b, but argument 1 of its finite difference is
  // ellipse1b, since the earlier pair comes first.
  EXPECT_EQ(marlib::derivative_name(Feature::mouthful, 1), "d-mouthful/d-ellipse0b");
  EXPECT_EQ(marlib::derivative_name(Feature::finite_difference_of_the_area, 0),
            "d-finite-difference-of-the-area/d-ellipse1a");
  EXPECT_EQ(marlib::derivative_name(Feature::second_finite_difference_of_the_area, 0),
            "d-second-finite-difference-of-the-area/d-ellipse2a");
  EXPECT_EQ(marlib::derivative_name(Feature::finite_difference_of_mouthful, 1),
            "d-finite-difference-of-mouthful/d-ellipse1b");

  // Every feature and derivative operation is in the console under its name.
  Operations ops;
  marlib::register_feature_operations(ops);
  // A set, so two derivatives sharing one name would make the count below fall short of 49.
  std::set<std::string> derivatives;
  for (const marlib::FeatureInfo& info : marlib::feature_table()) {
    // The table holds the names in capitals, while the console looks them up in lower case.
    std::string lower = info.name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(ops.find(lower), nullptr) << lower;
    for (int n = 0; n < feature_arity(info.feature); ++n) {
      std::string name = marlib::derivative_name(info.feature, n);
      EXPECT_NE(ops.find(name), nullptr) << name;
      derivatives.insert(name);
    }
  }
  EXPECT_EQ(derivatives.size(), 49u);
  const Operation* op = ops.find("d-mouthful/d-ellipse0a");
  // The direction from A to B is 0 at distance 2. Moving A down by dy turns it by dy / 2, doubled
  // to 1. Turning the axis of A counts against the angle, doubled to -2. A shift along x changes
  // nothing.
  Value args[] = {rd("#(ELLIPSE 0 0 0 2 1)"), rd("#(ELLIPSE 2 0 0 2 1)")};
  EXPECT_EQ(w(Operations::apply(*op, args)), "#(ELLIPSE 0. 1. -2. 0. 0.)");
}

TEST(FeatureMovies, ObjectCount) {
  EXPECT_EQ(marlib::ellipse_movie_kk(rd("#(())")), 0);
  // The second frame holds a bare symbol, so only the length of each frame is looked at, not what
  // is in it.
  EXPECT_EQ(marlib::ellipse_movie_kk(rd("#((#(ELLIPSE 0 0 0 1 1)) (x))")), 1);
  EXPECT_EQ(panic_text([] { marlib::ellipse_movie_kk(rd("#()")); }),
            "Can't get number of ellipses from empty ellipse movie");
  EXPECT_EQ(panic_text([] { marlib::ellipse_movie_kk(rd("#((a b) (a b c))")); }),
            "Frames don't all have same number of ellipses");
  // A list in place of a vector is a wrong argument type. It ends the program with status 1 and
  // names the type wanted, so it needs a child process and not panic_text.
  EXPECT_EXIT(marlib::ellipse_movie_kk(rd("((a))")), ::testing::ExitedWithCode(1), "VECTOR");
}

TEST(FeatureMovies, ZeroMinorAxisStopsTheEccentricity) {
  as_program();
  // The first ellipse has b = 0, and the axis ratio a / b divides by it. Both the value and the
  // partials must stop with an error and not return an infinity.
  std::vector<EllipseD> pq{{0, 0, 0, 2, 0}, {1, 0, 0, 2, 1}};
  EXPECT_EXIT(value_of(Feature::finite_difference_of_the_eccentricity, pq), ::testing::ExitedWithCode(1),
              "Divisor is equal to 0");
  // The flat ellipse is the middle argument here, and the partial asked for is the one by that
  // same argument.
  EXPECT_EXIT(partial_of(Feature::second_finite_difference_of_the_eccentricity, 1, {pq[1], pq[0], pq[1]}),
              ::testing::ExitedWithCode(1), "Divisor is equal to 0");
  // The other features of such an ellipse are defined.
  EXPECT_EQ(value_of(Feature::magnitude_of_the_velocity_vector, pq), 1.0);
}

TEST(FeatureDistances, NewAndNewer) {
  const EllipseD e{3, 4, 0.7, 2, 1};
  // Equal ellipses give the same point twice and so a distance of 0. In the next check the two
  // points are at x = -2 and x = 5, which are 7 apart.
  EXPECT_EQ(marlib::new_distance_between_ellipse_centres(e, e), 0.0);
  // The points at parameter t0 + π: (x0 − a, y0) for t0 = 0.
  EXPECT_DOUBLE_EQ(marlib::new_distance_between_ellipse_centres({0, 0, 0, 2, 1}, {10, 0, 0, 5, 1}), 7.0);
  // All of these are circles, where the shortest gap is the centre distance less both radii: 10 -
  // 1 - 2 = 7, 20 - 2 - 3 = 15, and 13 - 2.5 = 10.5 for centres 12 and 5 pixels apart along the
  // axes. The angles t0 have no effect on a circle.
  struct Case {
    EllipseD e1, e2;
    double expected;
  } cases[] = {
      {{0, 0, 0, 1, 1}, {10, 0, 0, 2, 2}, 7.0},
      {{0, 0, 0.3, 2, 2}, {0, 20, 1.0, 3, 3}, 15.0},
      {{5, 5, 0, 1, 1}, {-7, 10, 2.0, 1.5, 1.5}, 13.0 - 2.5},
  };
  // The tolerance of 0.05 pixels is far wider than rounding, so this test accepts an approximate
  // distance and does not fix its last digits.
  for (const Case& c : cases)
    EXPECT_NEAR(marlib::newer_distance_between_ellipse_centres(c.e1, c.e2), c.expected, 0.05);
}

}  // namespace
}  // namespace motiontest
