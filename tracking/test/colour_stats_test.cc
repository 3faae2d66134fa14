// Hue and chromaticity statistics, the clusterers of the video trackers,
// colour models of a frame and the older normal-flow image.
#include "tracking/colour_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/printer.h"
#include "core/test/expected_text.h"
#include "core/value.h"
#include "images/colour.h"
#include "images/pixel_stats.h"
#include "images/planes.h"

namespace {

using namespace marlib;
using caldrakit::Pgm;
using caldrakit::Plane;
using caldrakit::Ppm;
using caldratest::rd;
using caldratest::w;

Value pixel(int x, int y, int r, int g, int b) {
  caldrakit::Hsv h = caldrakit::rgb_to_hsv(r, g, b);
  return make_pixel(x, y, h.hue, h.saturation, h.value, r, g, b);
}

Ppm filled(int height, int width, int r, int g, int b) {
  return caldrakit::ppm_constant(width, height, Value(r), Value(g), Value(b));
}

void paint(Ppm& ppm, int x0, int y0, int x1, int y1, int r, int g, int b) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      ppm.red.set_integer(y, x, r);
      ppm.green.set_integer(y, x, g);
      ppm.blue.set_integer(y, x, b);
    }
}

TEST(ColourStatistics, CircularMeansOfHues) {
  struct Case {
    const char* hues;
    int mean;
  } cases[] = {
      {"(350 10)", 0}, {"(359 1)", 0}, {"(90 180)", 135}, {"(10)", 10}, {"(0 90)", 45},
      {"(300 330 0)", 330}, {"(179 182)", 181},  // 180.5 rounds up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w(hue_mu(rd(c.hues))), std::to_string(c.mean)) << c.hues;
    std::vector<int> h;
    for (Value p = rd(c.hues); caldrakit::pair_p(p); p = caldrakit::cdr(p))
      h.push_back(static_cast<int>(caldrakit::car(p).fixnum_value()));
    EXPECT_EQ(hue_mu(h), c.mean) << c.hues;
  }
}

TEST(ColourStatistics, MeansCovariancesAndTheirEllipse) {
  struct Case {
    const char* vectors;
    const char* mu;
    const char* sigma;
  } cases[] = {
      {"(#(1 2))", "#(1 2)", "#(#(0 0) #(0 0))"},  // one vector: exact
      {"(#(1 2) #(3 4))", "#(2. 3.)", "#(#(1. 1.) #(1. 1.))"},
      {"(#(0 0) #(2 0) #(0 2) #(2 2))", "#(1. 1.)", "#(#(1. 0.) #(0. 1.))"},
      {"(#(1 2 3) #(3 2 1))", "#(2. 2. 2.)", "#(#(1. 0. -1.) #(0. 0. 0.) #(-1. 0. 1.))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w(mu(rd(c.vectors))), c.mu) << c.vectors;
    EXPECT_EQ(w(sigma(rd(c.vectors))), c.sigma) << c.vectors;
  }
  // A bar of 9 x 1 points along x: centre (4 0), semi-axes sqrt(20/3) and 0.
  std::vector<caldrakit::Point> bar;
  for (int x = 0; x < 9; ++x) bar.emplace_back(x, 0);
  caldrakit::Ellipse e = points_to_ellipse(bar);
  EXPECT_DOUBLE_EQ(e.x0.v, 4.0);
  EXPECT_DOUBLE_EQ(e.y0.v, 0.0);
  EXPECT_NEAR(e.a.v, std::sqrt(20.0 / 3.0), 1e-12);
  EXPECT_NEAR(e.b.v, 0.0, 1e-12);
  EXPECT_NEAR(e.t0.v, 0.0, 1e-12);
  // The value form agrees with the typed one.
  caldrakit::Ellipse v = caldrakit::ellipse_from_value(
      points_to_ellipse(rd("(#(0 0) #(1 0) #(2 0) #(3 0) #(4 0) #(5 0) #(6 0) #(7 0) #(8 0))")));
  EXPECT_EQ(v.x0.v, e.x0.v);
  EXPECT_EQ(v.a.v, e.a.v);
}

TEST(ColourStatistics, PixelsAsTriplesAndChromaticities) {
  struct Case {
    int r, g, b;
    const char* rgb;
    const char* cd;
  } cases[] = {
      {0, 0, 0, "#(0 0 0)", "#(0 0)"},
      {255, 0, 0, "#(255 0 0)", "#(255 0)"},
      {100, 100, 100, "#(100 100 100)", "#(85 85)"},
      {200, 100, 50, "#(200 100 50)", "#(145 72)"},  // 145.7 and 72.9 truncated
  };
  for (const Case& c : cases) {
    Value p = pixel(3, 4, c.r, c.g, c.b);
    EXPECT_EQ(w(pixel_to_rgb(p)), c.rgb);
    EXPECT_EQ(w(pixel_to_cd(p)), c.cd);
    EXPECT_EQ(w(pixel_to_cd(p)), w(caldrakit::rgb_to_cd(pixel_to_rgb(p))));
  }
  EXPECT_EQ(w(subsample_vector(rd("#(0 1 2 3 4 5 6 7 8 9)"), 3)), "#(0 3 6)");
  EXPECT_EQ(w(subsample_vector(rd("#(0 1)"), 3)), "#()");
}

TEST(ColourStatistics, PixelsWithSimilarHueBelongToTheirNearestPrototype) {
  // Prototypes 10 and 30; the pixel of hue 22 lies within 15 of 10 but is
  // nearer 30; hue 355 is 15 from 10 around the circle.
  Value pixels = caldrakit::list({make_pixel(0, 0, 5, 50, 50, 0, 0, 0), make_pixel(1, 0, 22, 50, 50, 0, 0, 0),
                                  make_pixel(2, 0, 355, 50, 50, 0, 0, 0), make_pixel(3, 0, 340, 50, 50, 0, 0, 0),
                                  make_pixel(4, 0, 20, 50, 50, 0, 0, 0)});
  auto xs = [&](int hue) {
    std::string out;
    for (Value p = pixels_with_similar_hue(Value(hue), rd("(10 30)"), pixels, Value(15)); caldrakit::pair_p(p);
         p = caldrakit::cdr(p))
      out += std::to_string(pixel_x(caldrakit::car(p)).fixnum_value());
    return out;
  };
  EXPECT_EQ(xs(10), "024");  // 20 is as near 10 as 30: the first prototype wins
  EXPECT_EQ(xs(30), "1");
}

TEST(ColourStatistics, HueClusterers) {
  // The native clusterer: 5, 15 and 355 in bins 0, 1 and 35 merge into one
  // cluster of mean hue 5.
  EXPECT_EQ(w(c_histogram_clusterer(rd("(5 15 355)"), 10, 1, 15)), "(5)");
  EXPECT_EQ(w(c_histogram_clusterer(rd("(5 15 355)"), 10, 2, 15)), "()");
  EXPECT_EQ(w(c_histogram_clusterer(rd("(100 101 102 200 202)"), 10, 2, 15)), "(101 201)");
  EXPECT_EQ(w(c_histogram_clusterer(rd("()"), 7, 1, 15)), "()");
  // The library one: bins of 10 and their circular means 11 and 201.
  EXPECT_EQ(w(hue_histogram_clusterer(rd("(10 10 12 200 201)"), Value(10), Value(2), Value(5))), "(11 201)");
  // Bins 350 and 0 lie 10 apart around the circle: one class.
  EXPECT_EQ(w(hue_histogram_clusterer(rd("(355 355 5 5)"), Value(10), Value(2), Value(12))), "(0)");
}

TEST(ColourStatistics, ChromaticityClusterers) {
  Value cds = rd("(#(10 10) #(12 10) #(11 11) #(100 50) #(101 52) #(200 0))");
  EXPECT_EQ(w(cd_histogram_clusterer(cds, Value(20), Value(20), Value(2), Value(10))), "(#(11. 10.33333333333333) #(100.5 51.))");

  // Pixels go to the nearest prototype, the first of equal ones.
  Value pixels = caldrakit::list({pixel(0, 0, 255, 0, 0), pixel(1, 0, 0, 255, 0), pixel(2, 0, 100, 100, 100),
                                  pixel(3, 0, 250, 5, 0)});
  auto xs = [](const Value& lists) {
    std::string out;
    for (Value l = lists; caldrakit::pair_p(l); l = caldrakit::cdr(l)) {
      out += "(";
      for (Value p = caldrakit::car(l); caldrakit::pair_p(p); p = caldrakit::cdr(p))
        out += std::to_string(pixel_x(caldrakit::car(p)).fixnum_value());
      out += ")";
    }
    return out;
  };
  EXPECT_EQ(xs(distance_clusterer(rd("(#(255 0) #(0 255) #(85 85))"), pixels)), "(03)(1)(2)");
  EXPECT_EQ(xs(distance_clusterer(rd("(#(85 85) #(85 85))"), pixels)), "(0123)()");
  EXPECT_EQ(xs(distance_clusterer(rd("()"), pixels)), "");
  // Membership is by identity: one prototype listed twice takes its pixels
  // in both places.
  Value grey = rd("#(85 85)");
  EXPECT_EQ(xs(distance_clusterer(caldrakit::list({rd("#(255 0)"), grey, grey}), pixels)), "(03)(12)(12)");
}

TEST(ColourModels, BackgroundHandAndObjectsOfAFrame) {
  // A 64 x 48 background of one colour (chromaticity (145 72)) with a
  // hand-coloured patch over the sampled cells (16, 16) and (32, 16), and
  // a red pixel in column 3.
  Ppm frame = filled(48, 64, 200, 100, 50);
  paint(frame, 16, 16, 40, 20, 30, 30, 200);
  paint(frame, 3, 5, 3, 5, 250, 0, 0);

  Ppm plain = filled(48, 64, 200, 100, 50);
  Value means = background(plain, false);
  ASSERT_EQ(caldrakit::length(means), 1u) << w(means);
  Value m = caldrakit::car(means);
  EXPECT_NEAR(caldrakit::number_value(caldrakit::vector_ref(m, 0)), 145.0, 1e-9);
  EXPECT_NEAR(caldrakit::number_value(caldrakit::vector_ref(m, 1)), 72.0, 1e-9);

  // The hand: the two sampled cells of the patch, chromaticity (29 29).
  Value h = hand(means, Value(20), frame, false);
  ASSERT_EQ(caldrakit::length(h), 1u) << w(h);
  EXPECT_NEAR(caldrakit::number_value(caldrakit::vector_ref(caldrakit::car(h), 0)), 29.0, 1e-9);

  // The objects: every far pixel's distinct triple, columns from 0 or 16.
  EXPECT_EQ(w(object(means, Value(20), frame, false)), "(#(30 30 200) #(250 0 0))");
  EXPECT_EQ(w(object(means, Value(20), frame, true)), "(#(30 30 200))");
  EXPECT_EQ(w(object(means, Value(500), frame, false)), "()");
}

Pgm grey_of(int height, int width, int (*f)(int, int)) {
  Pgm g;
  g.raw = true;
  g.maxval = 255;
  g.grey = Plane(height, width);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) g.grey.set_integer(y, x, f(y, x));
  return g;
}

TEST(OldNormalFlow, MagnitudeScaledByTheRunningMaximum) {
  // A vertical edge that moves one column right between the frames.
  Pgm a = grey_of(6, 8, [](int, int x) { return x < 4 ? 0 : 200; });
  Pgm b = grey_of(6, 8, [](int, int x) { return x < 5 ? 0 : 200; });
  Pgm m = old_normal_flow_magnitude(a, b, 1.0, 0, 1.0);
  EXPECT_EQ(m.maxval, 255);
  EXPECT_TRUE(m.raw);
  // The cubes over columns 3-4 and 4-5 see the edge: Et = -100 with a
  // gradient of 100 in both, the largest |Et|, so they get 255; the others
  // see no change.
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(m.grey.integer(y, 2), 0) << y;
    EXPECT_EQ(m.grey.integer(y, 3), 255) << y;
    EXPECT_EQ(m.grey.integer(y, 4), 255) << y;
    EXPECT_EQ(m.grey.integer(y, 5), 0) << y;
  }
  for (int x = 0; x < 8; ++x) EXPECT_EQ(m.grey.integer(5, x), 0) << x;  // last row
  for (int y = 0; y < 6; ++y) EXPECT_EQ(m.grey.integer(y, 7), 0) << y;  // last column

  // A larger initial maximum scales the same flow down.
  Pgm half = old_normal_flow_magnitude(a, b, 1.0, 0, 200.0);
  EXPECT_EQ(half.grey.integer(0, 4), 255 * 100 / 200);
}

TEST(OldNormalFlow, NoFlowGivesAnAllZeroImage) {
  Pgm a = grey_of(5, 5, [](int y, int x) { return 10 * x + y; });
  struct Case {
    const char* what;
    Pgm b;
    double gradient_threshold, initial_maximum;
  } cases[] = {
      {"identical frames", a, 0.0, 1.0},
      {"identical frames, initial maximum 0", a, 0.0, 0.0},
      {"change below the gradient threshold, initial maximum 0", grey_of(5, 5, [](int, int) { return 90; }), 1000.0,
       0.0},
  };
  for (const Case& c : cases) {
    Pgm m = old_normal_flow_magnitude(a, c.b, c.gradient_threshold, 0, c.initial_maximum);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(m.grey.integer(y, x), 0) << c.what << " " << y << " " << x;
  }
}

TEST(OldNormalFlowDeathTest, FramesThatDoNotMatchAreRefused) {
  caldratest::as_program("capturetest");
  const std::string refused = caldratest::exact_text("capturetest: Arguments to OLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs\n");
  Pgm a = grey_of(5, 5, [](int, int) { return 0; });
  Pgm wide = grey_of(5, 6, [](int, int) { return 0; });
  Pgm plain = a;
  plain.raw = false;
  EXPECT_EXIT(old_normal_flow_magnitude(a, wide, 1, 0, 1), testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(old_normal_flow_magnitude(a, plain, 1, 0, 1), testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(old_normal_flow_magnitude(caldrakit::to_value(a), caldrakit::to_value(filled(5, 5, 0, 0, 0)), Value(1),
                                        Value(0), Value(1)),
              testing::ExitedWithCode(255), refused);
}

}  // namespace
