/*
 * Checks vector arithmetic and the tests of angular order, in typed and generic form. Table cases
 * are read from text, and arithmetic results are compared as text, so an integer 5 and a float 5.
 * count as different. The clockwise tests are checked twice: on hand-chosen triples with zero
 * vectors and shared directions, and against atan2 angles over a small grid. The death tests pin
 * the error text for short vectors, zero lengths and non-numbers.
 */
#include "geometry/vectors.h"

#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

// The spelling in op must be one that apply_binary knows; any other is recorded as a test failure.
struct BinaryCase {
  const char* op;
  const char* u;
  const char* v;
  const char* expected;
};

// Predicates are wrapped as boolean values, so that one table can compare every operation as text,
// with #T and #F for the yes-or-no ones.
Value apply_binary(const std::string& op, const Value& u, const Value& v) {
  if (op == "dot") return dot(u, v);
  if (op == "cross-2d") return cross_2d(u, v);
  if (op == "cross") return cross(u, v);
  if (op == "v+") return v_plus(u, v);
  if (op == "v-") return v_(u, v);
  if (op == "v=") return Value::boolean(v_equal(u, v));
  if (op == "parallel?") return Value::boolean(parallel_p(u, v));
  if (op == "perpendicular?") return Value::boolean(perpendicular_p(u, v));
  if (op == "same-angle?") return Value::boolean(same_angle_p(u, v));
  if (op == "distance") return distance(u, v);
  if (op == "distance-squared") return distance_squared(u, v);
  ADD_FAILURE() << "unknown op " << op;
  // ADD_FAILURE records the failure without leaving the function, so a value is still needed here.
  return kFalse;
}

TEST(Vectors, BinaryOperationsOnValues) {
  // Where lengths differ, the first operand sets the count: dot of (1 2) and (3 4 5) is 3 + 8 =
  // 11, and v= of () and (1) compares nothing and holds.
  const BinaryCase cases[] = {
      {"dot", "#(1 2)", "#(3 4)", "11"},
      {"dot", "#(1 2)", "#(3 4 5)", "11"},
      {"dot", "#()", "#(3 4)", "0"},
      {"dot", "#(1.5 2)", "#(2 1)", "5."},
      {"cross-2d", "#(1 0)", "#(0 1)", "1"},
      {"cross", "#(1 0 0)", "#(0 1 0)", "#(0 0 1)"},
      {"v+", "#(1 2)", "#(3 4 5)", "#(4 6)"},
      {"v-", "#(1 2)", "#(0.5 4)", "#(0.5 -2)"},
      {"v=", "#(1 2)", "#(1. 2)", "#T"},
      {"v=", "#(1 2)", "#(1 2 3)", "#T"},
      {"v=", "#()", "#(1)", "#T"},
      {"v=", "#(1 2)", "#(1 3)", "#F"},
      {"parallel?", "#(2 4)", "#(-1 -2)", "#T"},
      {"parallel?", "#(0 0)", "#(5 7)", "#T"},
      {"parallel?", "#(1 2)", "#(2 1)", "#F"},
      {"perpendicular?", "#(0 0)", "#(5 7)", "#T"},
      {"perpendicular?", "#(1 1)", "#(1 -1)", "#T"},
      {"same-angle?", "#(2 4)", "#(-1 -2)", "#F"},
      {"same-angle?", "#(2 4)", "#(1 2)", "#T"},
      {"same-angle?", "#(0 0)", "#(-3 7)", "#T"},
      {"same-angle?", "#(-3 7)", "#(0 0)", "#T"},
      {"distance", "#(0 0)", "#(3 4)", "5"},
      // 16 significant digits in the text form; the double is 1.4142135623730951.
      {"distance", "#(0 0)", "#(1 1)", "1.414213562373095"},
      {"distance-squared", "#(1 1)", "#(4 5)", "25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(w(apply_binary(c.op, rd(c.u), rd(c.v))), c.expected) << c.op << " " << c.u << " " << c.v;
}

TEST(Vectors, UnaryOperationsOnValues) {
  EXPECT_EQ(w(rotate_90(rd("#(1 0)"))), "#(0 1)");
  EXPECT_EQ(w(rotate_270(rd("#(1 0)"))), "#(0 -1)");
  // Only the first two elements take part, so the 3 is dropped.
  EXPECT_EQ(w(rotate_90(rd("#(1 2 3)"))), "#(-2 1)");
  EXPECT_EQ(w(rotate_180(rd("#(1 -2)"))), "#(-1 2)");
  // A rotated floating-point zero is 0.0 - 0.0, that is +0.0.
  EXPECT_EQ(w(rotate_90(rd("#(1. 0.)"))), "#(0. 1.)");
  // 9 + 16 = 25 has an exact root, so the result stays an integer.
  EXPECT_EQ(w(magnitude(rd("#(3 4)"))), "5");
  EXPECT_TRUE(flonum_p(magnitude(rd("#(1 1)"))));
  // Comparing the double itself also covers the digits that the written form drops.
  EXPECT_EQ(flonum_value(magnitude(rd("#(1 1)"))), 1.4142135623730951);
  EXPECT_EQ(w(unit(rd("#(0 1)"))), "#(0 1)");
  // The reciprocal 1/5 is 0.2, and 0.2 * 3 is 0.6000000000000001; dividing 3 by 5 directly would
  // give 0.6.
  EXPECT_EQ(w(unit(rd("#(3 4)"))), "#(0.6000000000000001 0.8)");
  EXPECT_EQ(w(k_times_v(Value(2), rd("#(1 2.5)"))), "#(2 5.)");
  EXPECT_EQ(w(x(rd("#(7 8 9)"))), "7");
  EXPECT_EQ(w(z(rd("#(7 8 9)"))), "9");
}

// Repeats inputs from the generic tests above, since the typed forms must lead to the same written
// text, including integers that stay integers.
TEST(Vectors, TypedKeepsExactness) {
  Point a(Num(3), Num(4));
  EXPECT_EQ(w(num_to_value(magnitude(a))), "5");
  EXPECT_EQ(w(point_to_value(unit(a))), "#(0.6000000000000001 0.8)");
  EXPECT_EQ(w(point_to_value(unit(Point(Num(0), Num(1))))), "#(0 1)");
  EXPECT_EQ(w(point_to_value(rotate_90(Point(Num(1.0), Num(0.0))))), "#(0. 1.)");
  EXPECT_EQ(w(point_to_value(rotate_90(Point(Num(1), Num(0))))), "#(0 1)");
  NumVector u{Num(1), Num(2)}, v3{Num(3), Num(4), Num(5)};
  EXPECT_EQ(w(num_to_value(dot(u, v3))), "11");
  EXPECT_EQ(w(num_vector_to_value(cross(NumVector{Num(1), Num(0), Num(0)}, NumVector{Num(0), Num(1), Num(0)}))),
            "#(0 0 1)");
}

// The two expected answers differ in the rows where d2 shares a direction with d1 or d3, where d1
// and d3 coincide, or where d2 or d3 is zero.
struct AngleCase {
  const char *d1, *d2, *d3;
  bool clockwise, clockwise_or_same;
};

TEST(Vectors, ClockwiseAngleTests) {
  const AngleCase cases[] = {
      {"#(1 0)", "#(1 -1)", "#(0 -1)", true, true},
      {"#(1 0)", "#(1 1)", "#(0 1)", false, false},
      {"#(0 1)", "#(1 1)", "#(1 0)", true, true},
      {"#(1 0)", "#(-1 0)", "#(0 1)", true, true},  // more than a half turn
      {"#(1 0)", "#(2 0)", "#(0 -1)", false, true},  // d2 along d1
      {"#(1 0)", "#(0 -1)", "#(0 -1)", false, true},  // d2 along d3
      {"#(1 0)", "#(5 -7)", "#(3 0)", false, true},  // empty sweep
      {"#(1 0)", "#(-5 7)", "#(3 0)", false, true},
      {"#(1 0)", "#(0 0)", "#(0 -1)", false, true},  // zero second
      {"#(1 0)", "#(0 -1)", "#(0 0)", false, true},  // zero third
      {"#(0 0)", "#(-1 -1)", "#(-1 1)", true, true},
      // d1 in each class, so that every normalising rotation is taken.
      {"#(-1 1)", "#(1 1)", "#(1 -1)", true, true},
      {"#(-1 -1)", "#(-1 1)", "#(1 1)", true, true},
      {"#(1 -1)", "#(-1 -1)", "#(-1 1)", true, true},
      {"#(-1 -1)", "#(1 1)", "#(-1 1)", false, false},
      {"#(1 -1)", "#(1 1)", "#(-1 -1)", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clockwise_angle_p(rd(c.d1), rd(c.d2), rd(c.d3)), c.clockwise) << c.d1 << c.d2 << c.d3;
    EXPECT_EQ(clockwise_or_same_angle_p(rd(c.d1), rd(c.d2), rd(c.d3)), c.clockwise_or_same)
        << c.d1 << c.d2 << c.d3;
  }
}

// Against a trigonometric oracle: on a ring of directions, d2 lies strictly
// inside the clockwise sweep from d1 to d3 exactly when its clockwise angle
// from d1 is positive and smaller than that of d3.
TEST(Vectors, ClockwiseAngleAgreesWithAngles) {
  // The 5 by 5 grid without its centre gives 24 vectors. Some share a direction at different
  // lengths, such as (1, 0) and (2, 0), so the triples below include coinciding directions.
  std::vector<Point> ring;
  for (int x = -2; x <= 2; ++x)
    for (int y = -2; y <= 2; ++y)
      if (x || y) ring.emplace_back(Num(x), Num(y));
  auto cw = [](const Point& from, const Point& to) {
    // Angles shrink when turning clockwise, so the difference is taken as from minus to, then
    // brought into the range from 0 up to a full turn. From (0, 1) to (1, 0) it is a quarter turn;
    // the other way, minus a quarter becomes three quarters.
    double a = std::atan2(from.y.v, from.x.v) - std::atan2(to.y.v, to.x.v);
    while (a < 0) a += 2 * M_PI;
    while (a >= 2 * M_PI) a -= 2 * M_PI;
    return a;
  };
  for (const Point& d1 : ring)
    for (const Point& d2 : ring)
      for (const Point& d3 : ring) {
        double a2 = cw(d1, d2), a3 = cw(d1, d3);
        // Coinciding directions are settled by the exact test, because rounding in atan2 could
        // turn a zero difference into almost a full turn. The oracle therefore depends on
        // same_angle_p being right.
        bool same12 = same_angle_p(d1, d2), same23 = same_angle_p(d2, d3), same13 = same_angle_p(d1, d3);
        bool expected = !same12 && !same23 && !same13 && a2 < a3;
        ASSERT_EQ(clockwise_angle_p(d1, d2, d3), expected)
            << w(point_to_value(d1)) << w(point_to_value(d2)) << w(point_to_value(d3));
        // When d1 and d3 coincide the sweep is empty, and any d2 is accepted.
        bool expected_or_same = same13 || same12 || same23 || a2 < a3;
        ASSERT_EQ(clockwise_or_same_angle_p(d1, d2, d3), expected_or_same)
            << w(point_to_value(d1)) << w(point_to_value(d2)) << w(point_to_value(d3));
      }
}

TEST(VectorsDeathTest, BadArguments) {
  as_program();
  // The first two products succeed; the third element of u has no partner at index 2.
  EXPECT_EXIT(dot(rd("#(1 2 3)"), rd("#(3 4)")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 2\n"));
  // The message shows the divisor as written, so integer input reports 0 and float input below
  // reports 0. with its point.
  EXPECT_EXIT(unit(rd("#(0 0)")), testing::ExitedWithCode(1), leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(unit(Point(Num(0.0), Num(0.0))), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0.\n"));
  EXPECT_EXIT(z(rd("#(1 2)")), testing::ExitedWithCode(1), leading_text("***** VECTOR-REF Index is not in bounds: 2\n"));
  EXPECT_EXIT(dot(rd("#(1 A)"), rd("#(1 2)")), testing::ExitedWithCode(1),
              leading_text("***** NUMBER Argument is not a NUMBER: A\n"));
  // The typed form holds no vector value, yet must stop with the same VECTOR-REF text as the
  // generic one.
  EXPECT_EXIT(cross(NumVector{Num(1), Num(0)}, NumVector{Num(0), Num(1)}), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 2\n"));
}

}  // namespace
}  // namespace geomtest
