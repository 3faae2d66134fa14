/*
 * Checks the conversion of a movie of point outlines into frames of objects with floating 3-D
 * points, and the area and motion estimates that go with it. Expected values are worked by hand
 * from vertex means: a frame's linear motion comes from the centroids of its neighbours, and the
 * origin takes the place of a neighbour that does not exist. The movie tests read frames, then the
 * first object of a frame, then its fields, while the area and motion helpers are also called
 * directly on small outlines.
 */
#include "models/change_movie.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/printer.h"
#include "core/reader.h"
#include "test_util.h"

namespace marlib {
namespace {

using caldrakit::number_value;
using caldrakit::read_from_string;
using caldrakit::vector_ref;
using caldrakit::write_to_string;

TEST(Area, HeronFanOverTheFirstPoint) {
  // Fewer than three points span no triangle, so the sum stays the exact integer 0, written
  // without a decimal point.
  EXPECT_EQ(write_to_string(debugging_area_of_convex_polygon(read_from_string("()"))), "0");
  EXPECT_EQ(write_to_string(debugging_area_of_convex_polygon(read_from_string("(#(1 1))"))), "0");
  EXPECT_EQ(write_to_string(debugging_area_of_convex_polygon(read_from_string("(#(1 1) #(5 5))"))), "0");
  // Compared as text, so even the rounding is fixed: a formula giving exactly 0.5 for this
  // triangle would fail here.
  EXPECT_EQ(write_to_string(debugging_area_of_convex_polygon(read_from_string("(#(0 0) #(1 0) #(0 1))"))),
            "0.4999999999999998");
  Value square = debugging_area_of_convex_polygon(read_from_string("(#(0 0) #(2 0) #(2 2) #(0 2))"));
  EXPECT_NEAR(number_value(square), 4.0, 1e-12);
  // Any orientation of a convex outline; 3-D points of the conversion too.
  Value turned = debugging_area_of_convex_polygon(read_from_string("(#(0 2) #(2 2) #(2 0) #(0 0))"));
  EXPECT_NEAR(number_value(turned), 4.0, 1e-12);
  Value spatial = debugging_area_of_convex_polygon(read_from_string("(#(0. 0. 0.) #(3. 0. 0.) #(3. 4. 0.))"));
  // Sides 3, 4 and 5 give s = 6, and the root of 6 * 3 * 2 * 1 = 36 is 6.
  EXPECT_NEAR(number_value(spatial), 6.0, 1e-12);
  // Collinear points: the clamp keeps the root real.
  Value flat = debugging_area_of_convex_polygon(read_from_string("(#(0 0) #(1 1) #(2 2) #(3 3))"));
  EXPECT_EQ(number_value(flat), 0.0);
  // A non-convex outline gives the fan's sum, not its area: the triangle
  // (0 0) (4 0) (1 1) and (0 0) (1 1) (0 4).
  Value dart = debugging_area_of_convex_polygon(read_from_string("(#(0 0) #(4 0) #(1 1) #(0 4))"));
  EXPECT_NEAR(number_value(dart), 4.0, 1e-9);
}

TEST(ChangeMovie, ConvertsAPlainMovie) {
  Value movie = jmovie_to_rmovie(velk);
  ASSERT_TRUE(movie_p(movie));
  Value frames = movie_frames(movie);
  ASSERT_EQ(caldrakit::vector_length(frames), 3u);
  Value f0 = vector_ref(frames, 0);
  ASSERT_TRUE(frame_p(f0));
  EXPECT_EQ(write_to_string(frame_number(f0)), "0");
  // Conversion leaves contacts and models false rather than as empty lists.
  EXPECT_EQ(frame_contacts(f0), caldrakit::kFalse);
  EXPECT_EQ(frame_models(f0), caldrakit::kFalse);
  Value o = caldrakit::car(frame_objects(f0));
  ASSERT_TRUE(object_p(o));
  EXPECT_EQ(object_name(o), caldrakit::kFalse);
  EXPECT_EQ(object_flag(o), caldrakit::kTrue);
  EXPECT_EQ(write_to_string(object_points(o)), "(#(0. 0. 0.) #(10. 0. 0.) #(0. 10. 0.))");
  // The mass equals the outline's area: 10 * 10 / 2 = 50.
  EXPECT_NEAR(number_value(object_m(o)), 50.0, 1e-9);
  EXPECT_EQ(write_to_string(object_i(o)), "#(#(1. 0. 0.) #(0. 1. 0.) #(0. 0. 1.))");
  // The position is the mean of the vertices, here (0 + 10 + 0) / 3 in x.
  EXPECT_NEAR(number_value(vector_ref(object_r(o), 0)), 10.0 / 3, 1e-12);
  // Frame 0 has no frame before it: the origin stands in, so the velocity
  // is half the next centroid.
  EXPECT_NEAR(number_value(vector_ref(object_v(o), 0)), 0.5 * 310.0 / 3, 1e-9);
  EXPECT_NEAR(number_value(vector_ref(object_v(o), 1)), 0.5 * 10.0 / 3, 1e-9);
  EXPECT_EQ(write_to_string(vector_ref(object_v(o), 2)), "0.");
  EXPECT_EQ(write_to_string(vector_ref(object_w(o), 0)), "0.");
  // The acceleration: (c(after) - c(now)) - (c(now) - c(origin)).
  EXPECT_NEAR(number_value(vector_ref(object_v_dot(o), 0)), 310.0 / 3 - 2 * 10.0 / 3, 1e-9);

  // The last frame: half of the origin minus the previous centroid.
  Value f2 = vector_ref(frames, 2);
  Value last = caldrakit::car(frame_objects(f2));
  // The previous centroid is frame 1's, with x 310/3, so the result is negative although the
  // object never moves back.
  EXPECT_NEAR(number_value(vector_ref(object_v(last), 0)), -0.5 * 310.0 / 3, 1e-9);
  // The middle frame: its neighbours are frames 0 and 2.
  Value mid = caldrakit::car(frame_objects(vector_ref(frames, 1)));
  // A central difference over two frames: (310/3 - 10/3) / 2 = 50.
  EXPECT_NEAR(number_value(vector_ref(object_v(mid), 0)), 0.5 * (310.0 / 3 - 10.0 / 3), 1e-9);
  // Its neighbours differ by a translation: no turn.
  EXPECT_NEAR(number_value(vector_ref(object_w(mid), 2)), 0.0, 1e-12);
}

TEST(ChangeMovie, MotionEstimates) {
  Value a = read_from_string("#(#(0 0) #(2 0))");
  Value b = read_from_string("#(#(0 0) #(0 2))");
  // A horizontal pair has angle 0, a vertical one pi/2.
  EXPECT_EQ(number_value(calculate_motion(a)), 0.0);
  EXPECT_NEAR(number_value(calculate_motion(b)), M_PI / 2, 1e-12);
  // The turn is the plain difference of the two angles, pi/2 - 0; unlike the linear velocity
  // below, it is not halved.
  EXPECT_NEAR(number_value(calculate_angular_velocity(a, b)), M_PI / 2, 1e-12);
  // A second difference in which the middle angle counts twice: 0 - 2 * pi/2 + 0 = -pi.
  EXPECT_NEAR(number_value(calculate_angular_acceleration(a, b, a)), -M_PI, 1e-12);
  // A single point has no direction, and its angle is taken as 0.
  EXPECT_EQ(number_value(calculate_motion(read_from_string("#(#(4 4))"))), 0.0);
  Value v = calculate_velocity(a, read_from_string("#(#(4 4) #(6 4))"));
  // The centroids are (1, 0) and (5, 4); half their difference is 2 in each coordinate.
  EXPECT_EQ(number_value(vector_ref(v, 0)), 2.0);
  EXPECT_EQ(number_value(vector_ref(v, 1)), 2.0);
  EXPECT_EQ(write_to_string(vertex_2d_to_vertex_3d(read_from_string("#(3 4)"))), "#(3. 4. 0.)");
}

TEST(ChangeMovie, OneFrameMovieUsesTheOriginOnBothSides) {
  Value movie = jmovie_to_rmovie(caldrakit::make_vector({jframe1}));
  Value o = caldrakit::car(frame_objects(vector_ref(movie_frames(movie), 0)));
  // Both neighbours are the origin, so their difference vanishes wherever the object stands.
  EXPECT_EQ(number_value(vector_ref(object_v(o), 0)), 0.0);
  // With c = 10/3 the second difference is (0 - c) - (c - 0) = -2c, not zero, although the
  // velocity is.
  EXPECT_NEAR(number_value(vector_ref(object_v_dot(o), 0)), -2 * 10.0 / 3, 1e-9);
}

TEST(ChangeMovieDeathTest, BadInput) {
  Value short_frame = caldrakit::make_vector({caldrakit::vector_ref(jframe1, 0)});
  // The shortened frame holds just element 0, so looking up element 1 to match the full frame runs
  // past its end.
  EXPECT_RUNTIME_ERROR(jframe_to_rframe(Value(0), jframe1, short_frame, caldrakit::kFalse),
                       "VECTOR-REF Index is not in bounds: 1");
  EXPECT_PANIC(object_w_dot(Value(1)), "OBJECT-W. error");
  EXPECT_PANIC(set_frame_models(Value(1), Value(2)), "SET-FRAME-MODELS! error");
}

}  // namespace
}  // namespace marlib
