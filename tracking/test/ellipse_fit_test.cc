// Ellipse target fitting on small frames of its own and on synthetic
// videos: colour and motion targets, the normal flow threshold, the
// semi-axis floor, and a disc followed through a video.
#include "tracking/ellipse_fit.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/printer.h"
#include "core/reader.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "geometry/ellipse.h"
#include "images/image.h"
#include "images/native_array.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

using caldrakit::Value;
using caldratest::ScratchDir;

Value rd(const std::string& s) { return caldrakit::read_from_string(s); }
double real(const Value& v) { return caldrakit::number_to_c_real(v); }

// Passes a frame through the native half.
void pass(const RgbFrame& f) {
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint8_t* p = &f.rgb[(std::size_t(y) * f.width + x) * 3];
      marlib::sde::set_rgb(y, x, p[0], p[1], p[2]);
    }
  marlib::sde::compute_nfm();
}

class SdeTest : public ::testing::Test {
 protected:
  void TearDown() override { marlib::sde::free_all(); }
};

TEST_F(SdeTest, APixelAtExactlyTheColourDistanceIsATargetPixel) {
  struct Case {
    int red;
    float cost;  // of a unit circle at that pixel: it and two neighbours scanned
  } cases[] = {{40, 1}, {41, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.red);
    marlib::sde::set_height_width(5, 5);
    RgbFrame f(5, 5, 200, 200, 200);
    f.put(2, 2, c.red, 0, 0);
    pass(f);
    marlib::sde::set_cost_function(1);
    for (int i = 0; i < 3; ++i) marlib::sde::set_mu(i, 0);
    marlib::sde::set_distance(40);
    marlib::sde::pre_fit1();
    EXPECT_EQ(marlib::sde::fit(2, 2, 0, 1, 1), c.cost);
    EXPECT_EQ(marlib::sde::fit(2, 2, 0, 0, 0.5), INFINITY);
  }
}

// Grey planes (pure green g gives grey 0.587 g, truncated) whose gradient
// across a 2 x 2 cell is exactly 1, or below it.
TEST_F(SdeTest, NormalFlowNeedsASquaredGradientOfAtLeastOne) {
  struct Case {
    int right_bottom;  // green of the current frame's bottom-right pixel
    float nfm;
  } cases[] = {{104, 2.0f}, {103, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.right_bottom);
    marlib::sde::set_height_width(2, 2);
    RgbFrame before(2, 2, 0, 100, 0), now(2, 2, 0, 103, 0);
    before.put(0, 1, 0, 102, 0), before.put(1, 1, 0, 102, 0);  // grey 58 | 59
    now.put(0, 1, 0, 104, 0), now.put(1, 1, 0, c.right_bottom, 0);  // grey 60 | 61
    pass(before);
    pass(now);
    ASSERT_EQ(marlib::sde::get_grey(0, 0), 60);
    ASSERT_EQ(marlib::sde::get_previous_grey(0, 1), 59);
    EXPECT_EQ(marlib::sde::get_nfm(0, 0), c.nfm);
    EXPECT_EQ(marlib::sde::get_nfm(1, 1), 0.0f);  // the last row and column
    EXPECT_EQ(marlib::sde::get_blurred_tnfm(1, 1), c.nfm >= 1 ? 1 : 0);
  }
}

TEST_F(SdeTest, AMotionTargetWithoutStrongFlowKeepsItsEllipse) {
  marlib::sde::set_height_width(30, 30);
  caldrakit::Ppm still{true, 255, caldrakit::Plane(30, 30), caldrakit::Plane(30, 30), caldrakit::Plane(30, 30)};
  marlib::download_ppm(caldrakit::to_value(still));
  marlib::download_ppm(caldrakit::to_value(still));
  Value nfm = rd("NFM");
  Value e = rd("#(ELLIPSE 15 15 0 6 7)");
  Value t = marlib::create_target(e, nfm);
  EXPECT_EQ(caldrakit::write_to_string(t), "#(TARGET NFM #F)");
  EXPECT_TRUE(marlib::step(e, t) == e);
  EXPECT_TRUE(marlib::grow_star(e, nfm) == e);  // the first grow changes nothing
  // A semi-axis at the floor fits anyway, and the fit's axes never fall below it.
  Value floor = marlib::step(rd("#(ELLIPSE 15 15 0 5 7)"), t);
  EXPECT_FALSE(floor == e);
  EXPECT_GE(real(caldrakit::ellipse_a(floor)), 5);
  EXPECT_GE(real(caldrakit::ellipse_b(floor)), 5);
  // No flow anywhere: the blurred map is white.
  Value pbm = marlib::blurred_tnfm_pbm();
  EXPECT_TRUE(caldrakit::pbm_from_value(pbm).bitmap.bit(10, 10));
}

TEST_F(SdeTest, AColourFitShrinksOntoASmallPatchButNotBelowTheFloor) {
  marlib::sde::set_height_width(40, 40);
  RgbFrame f(40, 40, 128, 128, 128);
  f.rect(18, 20, 18, 20, 40, 200, 40);
  pass(f);
  Value rgb = rd("RGB");
  Value e = rd("#(ELLIPSE 19 19 0 1 1)");
  Value t = marlib::create_target(e, rgb);
  EXPECT_EQ(caldrakit::write_to_string(marlib::target_mu(t)), "#(40. 200. 40.)");
  Value fitted = marlib::step(rd("#(ELLIPSE 20 21 0 8 8)"), t);
  EXPECT_NEAR(real(caldrakit::ellipse_x0(fitted)), 19, 2.5);
  EXPECT_NEAR(real(caldrakit::ellipse_y0(fitted)), 19, 2.5);
  EXPECT_EQ(real(caldrakit::ellipse_a(fitted)), 5);
  EXPECT_EQ(real(caldrakit::ellipse_b(fitted)), 5);
}

TEST_F(SdeTest, ColourDistanceByHue) {
  // The colour distance is that of the mean colour's hue: a pixel that far
  // from the mean (in green) is a target pixel, one step further is not.
  struct Case {
    int r, g, b, distance;
  } cases[] = {{200, 40, 40, 40}, {40, 200, 40, 18}, {40, 40, 200, 30}, {200, 160, 40, 45}, {200, 40, 200, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    for (int beyond : {0, 1}) {
      marlib::sde::set_height_width(4, 4);
      RgbFrame f(4, 4, 128, 128, 128);
      f.put(1, 1, c.r, c.g + c.distance + beyond, c.b);
      pass(f);
      marlib::set_target(marlib::make_target(
          rd("RGB"), rd("#(" + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + ")")));
      marlib::sde::pre_fit1();
      EXPECT_EQ(marlib::sde::fit(1, 1, 0, 1, 1), beyond ? 3 : 1);
    }
  }
}

// A frame of grey with target pixels of one colour, the fit started from a
// unit circle.
float fitted_x(const RgbFrame& f, float x, float y) {
  marlib::sde::set_height_width(f.height, f.width);
  pass(f);
  marlib::sde::set_cost_function(1);
  marlib::sde::set_mu(0, 40), marlib::sde::set_mu(1, 200), marlib::sde::set_mu(2, 40);
  marlib::sde::set_distance(0);
  marlib::sde::c_set_ellipse(x, y, 0, 1, 1);
  marlib::sde::step();
  return marlib::sde::get_x();
}

TEST_F(SdeTest, EqualCostsEitherWayTakeTheDecrease) {
  // Two target pixels three columns either side: both moves of x are
  // equally good, and better than staying, so x goes left.
  RgbFrame f(21, 21, 128, 128, 128);
  f.put(10, 7, 40, 200, 40), f.put(10, 13, 40, 200, 40);
  EXPECT_LE(fitted_x(f, 10, 10), 8);
}

TEST_F(SdeTest, TheFitStopsAfterAHundredPasses) {
  // Targets far to the right pull the centre one column a pass.
  RgbFrame f(21, 300, 128, 128, 128);
  f.rect(250, 299, 0, 20, 40, 200, 40);
  EXPECT_EQ(fitted_x(f, 10, 10), 110);
}

void as_program() { caldratest::as_program("capturetest"); }

TEST_F(SdeTest, Panics) {
  as_program();
  EXPECT_EXIT(marlib::sde::fit(1, 1, 0, 1, 1), ::testing::ExitedWithCode(1),
              caldratest::exact_text("panic: fit: haven't allocated storage\n"));
  EXPECT_EXIT(marlib::sde::set_mu(3, 1), ::testing::ExitedWithCode(1),
              caldratest::exact_text("panic: set_mu: i out of bound\n"));
  EXPECT_EXIT(marlib::sde::set_cost_function(3), ::testing::ExitedWithCode(1),
              caldratest::exact_text("panic: Unrecognized cost function\n"));
  EXPECT_EXIT(marlib::set_target(rd("#(TARGET HSV #F)")), ::testing::ExitedWithCode(255),
              caldratest::exact_text("capturetest: This shouldn't happen\n"));
}

class SdeTrackTest : public SdeTest {
 protected:
  ScratchDir dir_;
};

TEST_F(SdeTrackTest, AGreenDiscFollowedByItsColour) {
  std::vector<RgbFrame> frames;
  const std::vector<int> xs = {30, 33, 36, 39, 42, 45};
  for (int x : xs) frames.push_back(RgbFrame(80, 100, 128, 128, 128).disc(x, 40, 10, 40, 200, 40));
  write_frames(dir_.path("disc.Jpeg"), 0, frames);
  Value movie;
  std::string printed = output_of([&] {
    movie = marlib::sde_track(rd("(#(ELLIPSE 30 40 0 10 10))"), rd("(RGB)"), dir_.path("disc"), "Jpeg", true);
  });
  EXPECT_EQ(printed, "0\n1\n2\n3\n4\n5\n");
  ASSERT_EQ(caldrakit::vector_length(movie), 6u);
  for (int t = 1; t < 6; ++t) {
    SCOPED_TRACE(t);
    Value e = caldrakit::car(caldrakit::vector_ref(movie, t));
    EXPECT_NEAR(real(caldrakit::ellipse_x0(e)), xs[t], 1.5);
    EXPECT_NEAR(real(caldrakit::ellipse_y0(e)), 40, 1.5);
  }
}

TEST_F(SdeTrackTest, AOneFrameVideoGivesTheInitialEllipses) {
  write_frames(dir_.path("one.Jpeg"), 0, {RgbFrame(20, 20, 128, 128, 128)});
  Value initial = rd("(#(ELLIPSE 10 10 0 6 6))");
  Value movie;
  std::string printed =
      output_of([&] { movie = marlib::sde_track(initial, rd("(NFM)"), dir_.path("one.Jpeg"), "Jpeg", true); });
  EXPECT_EQ(printed, "0\n");
  ASSERT_EQ(caldrakit::vector_length(movie), 1u);
  EXPECT_TRUE(caldrakit::vector_ref(movie, 0) == initial);
}

TEST_F(SdeTrackTest, AnEmptyVideoIsRefused) {
  write_frames(dir_.path("none.Jpeg"), 0, {});
  as_program();
  EXPECT_EXIT(marlib::sde_track(rd("()"), rd("()"), dir_.path("none.Jpeg"), "Jpeg", false),
              ::testing::ExitedWithCode(255), caldratest::exact_text("capturetest: Can't track empty movie\n"));
}

}  // namespace
}  // namespace capturetest
