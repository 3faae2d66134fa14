/*
 * Checks the normalising of angles, rigid transforms and ellipse geometry, in typed form and on
 * generic values. Many results are compared as printed text, where 1 and 1. differ, so whether a
 * number stays exact is part of the check; where rounding enters, a tolerance is used instead. The
 * death tests call as_program first and then match the exit status and the message, because an
 * error ends the process.
 */
#include "core/globals.h"
#include "geometry/angles.h"
#include "geometry/ellipse.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

// The range is half open, above −pi and up to pi: −pi itself goes to pi, and 7·pi comes down three
// turns to pi.
TEST(Angles, NormalizeRotation) {
  struct Case {
    double in, out;
  } cases[] = {{3 * pi / 2, -pi / 2}, {-pi, pi}, {pi, pi}, {0.5, 0.5}, {7 * pi, pi}, {-3 * pi, pi}};
  for (const auto& c : cases) EXPECT_NEAR(normalize_rotation(c.in), c.out, 1e-12) << c.in;
  EXPECT_EQ(normalize_rotation(-pi), -pi + two_pi);
  // Large angles come into range; the repeated steps lose a little to
  // rounding on the way.
  double big = normalize_rotation(1e6);
  EXPECT_GT(big, -pi);
  EXPECT_LE(big, pi);
  // std::remainder reduces in one exact step, so it serves as the reference for the stepwise
  // result.
  EXPECT_NEAR(big, std::remainder(1e6, two_pi), 1e-5);
  EXPECT_NEAR(angle_separation(0.1, two_pi - 0.1), 0.2, 1e-12);
  // The plain difference 4 exceeds pi, so the separation is the other way round, 2·pi − 4, about
  // 2.28.
  EXPECT_NEAR(angle_separation(2.0, -2.0), two_pi - 4.0, 1e-12);
  EXPECT_NEAR(rotation_plus(3.0, 1.0), 4.0 - two_pi, 1e-12);
  EXPECT_NEAR(rotation_(-3.0, 1.0), two_pi - 4.0, 1e-12);
  // A plain average of these two angles would be 0, the opposite direction.
  EXPECT_NEAR(mean_angle({pi - 0.1, -pi + 0.1}), pi, 1e-12);
  EXPECT_DOUBLE_EQ(radians_to_degrees(degrees_to_radians(90.0)), 90.0);
}

TEST(Angles, RotationMatrixTurnsFromXTowardsY) {
  NumVector r = m_times_v(rotation_matrix_2d(half_pi), NumVector{Num(1), Num(0)});
  EXPECT_NEAR(r[0].v, 0.0, 1e-15);
  EXPECT_NEAR(r[1].v, 1.0, 1e-15);
}

TEST(Angles, Transforms) {
  Transform t = create_transform(0, 0, 0, Num(1), Num(2), Num(3));
  // The translation keeps its exact integers while the rotation matrix holds floats, so the moved
  // point below prints as floats.
  EXPECT_EQ(w(transform_to_value(t)), "#(TRANSFORM #(1 2 3) #(#(1. 0. 0.) #(0. 1. 0.) #(0. 0. 1.)))");
  EXPECT_EQ(w(num_vector_to_value(apply_transform(t, NumVector{Num(1), Num(1), Num(1)}))), "#(2. 3. 4.)");
  // A quarter turn about z: (1, 0, 0) goes to (0, -1, 0) with this Rz.
  Transform rz = create_transform(0, 0, 90, Num(0), Num(0), Num(0));
  NumVector r = apply_transform(rz, NumVector{Num(1), Num(0), Num(0)});
  EXPECT_NEAR(r[0].v, 0.0, 1e-15);
  EXPECT_NEAR(r[1].v, -1.0, 1e-15);
  // Composition applies the first, then the second.
  Transform shift = create_transform(0, 0, 0, Num(5), Num(0), Num(0));
  NumVector a = apply_transform(compose_transforms(rz, shift), NumVector{Num(1), Num(0), Num(0)});
  NumVector b = apply_transform(shift, apply_transform(rz, NumVector{Num(1), Num(0), Num(0)}));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i].v, b[i].v, 1e-12);
  // The ratio 3/2 = 1.5 is a float, so 4 and 6 become 6. and 9.; with 2/2 = 1 they stay exact.
  EXPECT_EQ(w(point_to_value(project(NumVector{Num(4), Num(6), Num(2)}, Num(3)))), "#(6. 9.)");
  EXPECT_EQ(w(point_to_value(project(NumVector{Num(4), Num(6), Num(2)}, Num(2)))), "#(4 6)");
  Transform back = transform_from_value(transform_to_value(t));
  EXPECT_EQ(w(transform_to_value(back)), w(transform_to_value(t)));
}

TEST(AnglesDeathTest, Errors) {
  as_program();
  EXPECT_EXIT(project(NumVector{Num(1), Num(1), Num(0)}, Num(1.0)), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(normalize_rotation(infinity), testing::ExitedWithCode(255),
              leading_text("geomtest: NORMALIZE-ROTATION: angle out of range: "));
  EXPECT_EXIT(normalize_rotation(1e300), testing::ExitedWithCode(255),
              exact_text("geomtest: NORMALIZE-ROTATION: angle out of range: 1e+300\n"));
  // A magnitude of 2e9 is already refused, while 1e6 above is still reduced.
  EXPECT_EXIT(normalize_rotation(-2e9), testing::ExitedWithCode(255),
              exact_text("geomtest: NORMALIZE-ROTATION: angle out of range: -2000000000.\n"));
  EXPECT_EXIT(normalize_rotation(std::nan("")), testing::ExitedWithCode(255),
              leading_text("geomtest: NORMALIZE-ROTATION: angle out of range: "));
  EXPECT_EXIT(transform_from_value(rd("#(1 2)")), testing::ExitedWithCode(255),
              exact_text("geomtest: TRANSFORM-TRANSLATION error\n"));
}

TEST(Ellipse, Quantities) {
  Ellipse e{Num(1), Num(2), Num(0), Num(2), Num(3)};
  EXPECT_DOUBLE_EQ(ellipse_area(e).v, 6 * pi);
  // The quantity is the fourth field over the fifth, 2/3 here and 6/3 = 2 below, so it can exceed
  // 1.
  EXPECT_EQ(w(num_to_value(ellipse_eccentricity(e))), w(Value(2.0 / 3.0)));
  EXPECT_EQ(w(num_to_value(ellipse_eccentricity(Ellipse{Num(0), Num(0), Num(0), Num(6), Num(3)}))), "2");
  EXPECT_EQ(w(point_to_value(ellipse_center(e))), "#(1 2)");
  // The distance is signed, second angle minus first, and then normalised: −3 − 3 = −6 becomes
  // 2·pi − 6 in the next line.
  EXPECT_NEAR(radial_distance(0.1, -0.1), -0.2, 1e-15);
  EXPECT_NEAR(radial_distance(3.0, -3.0), two_pi - 6.0, 1e-12);
  EXPECT_EQ(w(ellipse_to_value(e)), "#(ELLIPSE 1 2 0 2 3)");
  EXPECT_EQ(w(ellipse_to_value(ellipse_from_value(rd("#(ELLIPSE 1 2 0. 2 3)")))), "#(ELLIPSE 1 2 0. 2 3)");
}

TEST(Ellipse, PointOnEllipse) {
  Ellipse e{Num(10), Num(20), Num(0), Num(5), Num(2)};
  EXPECT_TRUE(point_on_ellipse_p(Point(15, 20), e, Num(0)));
  EXPECT_TRUE(point_on_ellipse_p(Point(10, 22), e, Num(1e-12)));
  // The point is 7 from the centre and the ellipse reaches 5 in that direction; the gap of 2 fails
  // a tolerance of 1 and passes one of 2, so the bound is inclusive.
  EXPECT_FALSE(point_on_ellipse_p(Point(17, 20), e, Num(1)));
  EXPECT_TRUE(point_on_ellipse_p(Point(17, 20), e, Num(2)));
  Ellipse turned{Num(0), Num(0), Num(half_pi), Num(5), Num(2)};
  EXPECT_TRUE(point_on_ellipse_p(Point(0, 5), turned, Num(1e-9)));
}

TEST(Ellipse, OutlineSegments) {
  std::vector<LineSegment> s = draw_ellipse(Ellipse{Num(100), Num(100), Num(0), Num(10), Num(10)});
  ASSERT_EQ(s.size(), 36u);
  EXPECT_EQ(w(point_to_value(s[0].q)), "#(100 110)");  // the first point
  // One step of 10 degrees gives about (101.74, 109.85); the coordinates are cut down to whole
  // numbers, not rounded.
  EXPECT_EQ(w(line_segment_to_value(s[0])), "#(LINE-SEGMENT #(101 109) #(100 110))");
  // The segments chain from q to p, and the last one must end where the first began, closing the
  // outline.
  for (std::size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i].q, s[i - 1].p);
  EXPECT_EQ(s[35].p, s[0].q);
}

TEST(Ellipse, GenericForms) {
  Value e = rd("#(ELLIPSE 100 100 0 10 5)");
  EXPECT_EQ(w(ellipse_center(e)), "#(100 100)");
  EXPECT_EQ(w(ellipse_eccentricity(e)), "2");
  EXPECT_EQ(w(ellipse_area(e)), w(Value(50 * pi)));
  EXPECT_TRUE(point_on_ellipse_p(rd("#(110 100)"), e, Value(0)));
  EXPECT_EQ(length(draw_ellipse(e)), 36u);
  EXPECT_EQ(w(apply_transform(rd("#(TRANSFORM #(1 2 3) #(#(1 0 0) #(0 1 0) #(0 0 1)))"), rd("#(1 1 1)"))), "#(2 3 4)");
  EXPECT_EQ(w(project(rd("#(4 6 2)"), Value(2))), "#(4 6)");
  // The second transform also turns the first one's translation: (1, 0, 0) becomes (0, 1, 0), and
  // adding (0, 0, 5) gives (0, 1, 5). Two quarter turns make the half turn in the matrix, all in
  // exact integers.
  EXPECT_EQ(w(compose_transforms(rd("#(TRANSFORM #(1 0 0) #(#(0 -1 0) #(1 0 0) #(0 0 1)))"),
                                 rd("#(TRANSFORM #(0 0 5) #(#(0 -1 0) #(1 0 0) #(0 0 1)))"))),
            "#(TRANSFORM #(0 1 5) #(#(-1 0 0) #(0 -1 0) #(0 0 1)))");
}

TEST(EllipseDeathTest, Errors) {
  as_program();
  Ellipse e{Num(10), Num(20), Num(0), Num(5), Num(2)};
  // The rotation matrix holds floats, so the zero length is 0.
  EXPECT_EXIT(point_on_ellipse_p(Point(10, 20), e, Num(1)), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0.\n"));
  EXPECT_EXIT(ellipse_from_value(rd("#(ELLIPSE 1 2)")), testing::ExitedWithCode(255),
              exact_text("geomtest: ELLIPSE-X0 error\n"));
}

}  // namespace
}  // namespace geomtest
