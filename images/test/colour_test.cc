// RGB, HSV and chromaticity on the default colour scales.
#include "images/colour.h"

#include <gtest/gtest.h>

#include "images/test/value_text.h"

namespace imagetest {
namespace {

TEST(Colour, RgbToHsv) {
  struct Case {
    const char* rgb;
    const char* hsv;
  };
  const Case cases[] = {
      {"#(0 0 0)", "#(0 0 0)"},
      {"#(255 255 255)", "#(0 0 100)"},
      {"#(255 0 0)", "#(0 100 100)"},
      {"#(0 0 255)", "#(240 100 100)"},
      {"#(255 0 255)", "#(300 100 100)"},  // a negative sector result plus 1.0
      {"#(255 128 0)", "#(30 100 100)"},
      {"#(128 128 128)", "#(0 0 50)"},  // no saturation, so no hue
      {"#(10 20 30)", "#(210 66 11)"},
      {"#(0 255 0)", "#(120 100 100)"},
      {"#(255 255 0)", "#(60 100 100)"},  // red wins the tie with green
      {"#(0 255 255)", "#(180 100 100)"},  // green wins the tie with blue
      {"#(150 60 60)", "#(0 60 58)"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(rgb_to_hsv(rd(c.rgb))), c.hsv) << c.rgb;
  EXPECT_EQ(rgb_to_hsv(255, 128, 0), (Hsv{30, 100, 100}));
}

TEST(Colour, HsvToRgb) {
  struct Case {
    const char* hsv;
    const char* rgb;
  };
  const Case cases[] = {
      {"#(0 0 50)", "#(127 127 127)"},
      {"#(360 100 100)", "#(255 0 0)"},  // sector 6 acts as sector 0
      {"#(0 100 100)", "#(255 0 0)"},
      {"#(120 100 100)", "#(0 255 0)"},
      {"#(240 100 100)", "#(0 0 255)"},
      {"#(300 100 100)", "#(255 0 255)"},
      {"#(30 100 100)", "#(255 127 0)"},
      {"#(-120 100 100)", "#(0 0 255)"},  // a negative hue is brought up once
      {"#(-360 100 100)", "#(255 0 0)"},
      {"#(419 100 100)", "#(255 250 0)"},
      {"#(0 0 0)", "#(0 0 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(hsv_to_rgb(rd(c.hsv))), c.rgb) << c.hsv;
}

TEST(ColourDeathTest, HuesOutsideTheSectorsPanic) {
  as_program();
  for (const char* hsv : {"#(420 100 100)", "#(-361 100 100)", "#(1000 50 50)"})
    EXPECT_EXIT(hsv_to_rgb(rd(hsv)), testing::ExitedWithCode(255), exact_text("imagetest: Inappropriate hue angle\n"))
        << hsv;
  // Without saturation the hue is never looked at.
  EXPECT_EQ(w(hsv_to_rgb(rd("#(1000 0 100)"))), "#(255 255 255)");
  EXPECT_EXIT(rgb_to_hsv(rd("#(1 2)")), testing::ExitedWithCode(1), "Index is not in bounds");
}

TEST(Colour, RgbToChromaticity) {
  struct Case {
    const char* rgb;
    const char* cd;
  };
  const Case cases[] = {
      {"#(0 0 0)", "#(0 0)"},  // the divisor is 1
      {"#(255 0 0)", "#(255 0)"},
      {"#(100 100 100)", "#(85 85)"},
      {"#(10 20 30)", "#(42 85)"},
      {"#(0 0 255)", "#(0 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(rgb_to_cd(rd(c.rgb))), c.cd) << c.rgb;
}

}  // namespace
}  // namespace imagetest
