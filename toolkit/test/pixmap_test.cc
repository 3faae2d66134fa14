// Images as pixmaps under X servers of the test's own at depth 24, 16 and
// 8: the server's own pixels (XGetImage) against the packing of each
// visual, the colour cube and its nearest and dithered mappings, drawing
// into the display pane, and the visual table's refusals.
#include "toolkit/pixmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "core/globals.h"
#include "images/planes.h"
#include "toolkit/display.h"
#include "toolkit/dither.h"
#include "toolkit/panes.h"
#include "toolkit/test/drawing_session.h"
#include "toolkit/test/test_text.h"
#include "toolkit/test/xvfb.h"

namespace caldrakit {
namespace {

using toolkittest::Session;

// An image of rows of (r, g, b) samples, in planes of integers.
Ppm test_ppm(std::int64_t maxval, const std::vector<std::vector<std::array<int, 3>>>& rows,
             SampleKind kind = SampleKind::Int) {
  int h = int(rows.size()), w = int(rows[0].size());
  Plane r(h, w, kind), g(h, w, kind), b(h, w, kind);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      r.set_integer(y, x, rows[std::size_t(y)][std::size_t(x)][0]);
      g.set_integer(y, x, rows[std::size_t(y)][std::size_t(x)][1]);
      b.set_integer(y, x, rows[std::size_t(y)][std::size_t(x)][2]);
    }
  return Ppm{true, maxval, r, g, b};
}

// The pixels of a drawable as the server holds them, row by row.
std::vector<unsigned long> server_pixels(Drawable d, int x, int y, int w, int h) {
  XImage* image = XGetImage(display_, d, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  std::vector<unsigned long> out;
  if (!image) return out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

std::vector<unsigned long> pixmap_pixels(Pixmap p, int w, int h) { return server_pixels(p, 0, 0, w, h); }

TEST(Pixmap, Depth24PacksEachChannelIntoItsByte) {
  Session session(24);
  // Maxval 255: the channels themselves, from byte planes (the fast path)
  // and from planes of other kinds.
  const std::vector<std::vector<std::array<int, 3>>> rows = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                                             {{1, 2, 3}, {255, 255, 255}, {128, 64, 32}}};
  const std::vector<unsigned long> packed = {0xFF0000, 0x00FF00, 0x0000FF, 0x010203, 0xFFFFFF, 0x804020};
  Ppm bytes = test_ppm(255, rows, SampleKind::Byte);
  Ppm mixed = test_ppm(255, rows, SampleKind::Byte);
  mixed.green.widen(SampleKind::Any);
  for (const Ppm& image : {bytes, test_ppm(255, rows), mixed}) {
    Pixmap p = pnm_to_pixmap(Image(image));
    EXPECT_EQ(pixmap_pixels(p, 3, 2), packed);
    free_pixmap(p);
  }
  // A grey image: its plane in all three channels.
  Pixmap p = pnm_to_pixmap(Image(Pgm{true, 255, Plane::filled(2, 3, Value(7))}));
  EXPECT_EQ(pixmap_pixels(p, 3, 2), std::vector<unsigned long>(6, 0x070707));
  free_pixmap(p);

  // Maxval 15: quotient(256 c, 16) = 16 c.
  p = pnm_to_pixmap(Image(test_ppm(15, {{{15, 8, 1}, {0, 0, 0}}})));
  EXPECT_EQ(pixmap_pixels(p, 2, 1), (std::vector<unsigned long>{0xF08010, 0x000000}));
  free_pixmap(p);

  // A bitmap: false black, true white.
  Plane bits(1, 2, SampleKind::Bit);
  bits.set_bit(0, 1, true);
  p = pnm_to_pixmap(Image(Pbm{true, bits}));
  EXPECT_EQ(pixmap_pixels(p, 2, 1), (std::vector<unsigned long>{0x000000, 0xFFFFFF}));
  free_pixmap(p);
}

TEST(Pixmap, Depth16PacksFiveSixFive) {
  Session session(16);
  // 255,128,7 of 255: 31*2048 + 32*32 + 0; 8,4,8: 1*2048 + 1*32 + 1.
  Pixmap p = pnm_to_pixmap(Image(test_ppm(255, {{{255, 128, 7}, {8, 4, 8}, {255, 255, 255}}})));
  EXPECT_EQ(pixmap_pixels(p, 3, 1), (std::vector<unsigned long>{31 * 2048 + 32 * 32, 2048 + 32 + 1, 0xFFFF}));
  free_pixmap(p);
}

TEST(Pixmap, Depth8ColourCube) {
  Session session(8);
  Pixmap p = pnm_to_pixmap(Image(test_ppm(255, {{{0, 0, 0}}})));
  free_pixmap(p);
  // 4 x 8 x 4 colours, red outermost, each level at quotient(i 65536, n)
  // as far as the server's colour resolution keeps it.
  ASSERT_EQ(color_cube.size(), 128u);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k) {
        const XColor& c = color_cube[std::size_t((i * 8 + j) * 4 + k)];
        EXPECT_EQ(c.red >> 8, i * 65536 / 4 >> 8);
        EXPECT_EQ(c.green >> 8, j * 65536 / 8 >> 8);
        EXPECT_EQ(c.blue >> 8, k * 65536 / 4 >> 8);
      }
  // Asking again with other sizes keeps the cube.
  unsigned long first = color_cube[5].pixel;
  allocate_color_cube(2, 2, 2);
  ASSERT_EQ(color_cube.size(), 128u);
  EXPECT_EQ(color_cube[5].pixel, first);
}

TEST(Pixmap, Depth8NearestCubeColours) {
  Session session(8);
  dither_p = false;
  // Levels min(floor(n v / 256 + 0.5), n - 1): white (3,7,3); 100,100,100
  // (2,3,2) from 1.56, 3.125, 1.56; 31,32,33 (0,1,1) from 0.48, 1.0, 0.52.
  Pixmap p = pnm_to_pixmap(Image(test_ppm(255, {{{255, 255, 255}, {100, 100, 100}, {31, 32, 33}, {0, 0, 0}}})));
  std::vector<unsigned long> got = pixmap_pixels(p, 4, 1);
  free_pixmap(p);
  dither_p = true;
  auto cube = [](int i, int j, int k) { return color_cube[std::size_t((i * 8 + j) * 4 + k)].pixel; };
  EXPECT_EQ(got, (std::vector<unsigned long>{cube(3, 7, 3), cube(2, 3, 2), cube(0, 1, 1), cube(0, 0, 0)}));
}

TEST(Pixmap, Depth8DitheredThroughTheCube) {
  Session session(8);
  ASSERT_TRUE(dither_p);
  // A grey ramp of maxval 100: bytes quotient(255 v, 100), dithered onto the
  // cube as the server granted it.
  std::vector<std::vector<std::array<int, 3>>> rows(3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) rows[std::size_t(y)].push_back({x * 6, x * 6 + y, 100 - x * 6});
  Ppm ramp = test_ppm(100, rows);
  Pixmap p = pnm_to_pixmap(Image(ramp));
  std::vector<unsigned long> got = pixmap_pixels(p, 16, 3);
  free_pixmap(p);

  std::vector<unsigned char> rgb;
  for (const auto& row : rows)
    for (const auto& c : row)
      for (int v : c) rgb.push_back((unsigned char)(255 * v / 100));
  std::vector<unsigned char> r, g, b, pix;
  for (const XColor& c : color_cube) {
    r.push_back((unsigned char)(c.red / 256));
    g.push_back((unsigned char)(c.green / 256));
    b.push_back((unsigned char)(c.blue / 256));
    pix.push_back((unsigned char)c.pixel);
  }
  unsigned char* expected = DoColorDither(rgb.data(), 16, 3, r.data(), g.data(), b.data(), pix.data(), 128);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(got, std::vector<unsigned long>(expected, expected + 48));
  std::free(expected);
  // Black and white land on the cube's darkest and brightest entries.
  p = pnm_to_pixmap(Image(test_ppm(255, {{{0, 0, 0}, {255, 255, 255}}})));
  EXPECT_EQ(pixmap_pixels(p, 2, 1), (std::vector<unsigned long>{color_cube[0].pixel, color_cube[127].pixel}));
  free_pixmap(p);
}

TEST(Pixmap, ReadBackAsAnImage) {
  struct Case {
    int depth;
    std::vector<std::array<int, 3>> in, out;
  };
  // 24 bits keep every value; 16 bits keep the top 5, 6 and 5 bits, scaled
  // back to 0 .. 255 (green 128 -> 32 of 63 -> 129); 8 bits give the cube colour of each pixel (dithered,
  // so only colours on the cube are certain).
  const Case cases[] = {
      {24, {{1, 2, 3}, {255, 128, 0}}, {{1, 2, 3}, {255, 128, 0}}},
      {16, {{255, 128, 8}, {0, 255, 255}}, {{255, 129, 8}, {0, 255, 255}}},
      {8, {{0, 0, 0}, {128, 64, 128}}, {{0, 0, 0}, {128, 64, 128}}},
  };
  for (const Case& c : cases) {
    Session session(c.depth);
    Pixmap p = pnm_to_pixmap(Image(test_ppm(255, {c.in})));
    Ppm back = drawable_to_ppm(p, 2, 1);
    free_pixmap(p);
    EXPECT_EQ(back.maxval, 255);
    EXPECT_TRUE(back.raw);
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(back.red.integer(0, x), c.out[std::size_t(x)][0]) << c.depth << " " << x;
      EXPECT_EQ(back.green.integer(0, x), c.out[std::size_t(x)][1]) << c.depth << " " << x;
      EXPECT_EQ(back.blue.integer(0, x), c.out[std::size_t(x)][2]) << c.depth << " " << x;
    }
  }
}

TEST(Pixmap, DrawnIntoTheDisplayPane) {
  Session session(24);
  display_pane = XCreateSimpleWindow(display_, window, 0, 0, 100, 50, 0, 0, 0xFFFFFF);
  XMapWindow(display_, window);
  XMapWindow(display_, display_pane);
  XSync(display_, False);
  Pixmap p = pnm_to_pixmap(Image(test_ppm(255, {{{10, 20, 30}, {40, 50, 60}}, {{70, 80, 90}, {1, 1, 1}}})));
  draw_pixmap(p, 5, 7);
  free_pixmap(p);
  EXPECT_EQ(server_pixels(display_pane, 4, 6, 4, 4),
            (std::vector<unsigned long>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,  //
                                        0xFFFFFF, 0x0A141E, 0x28323C, 0xFFFFFF,  //
                                        0xFFFFFF, 0x46505A, 0x010101, 0xFFFFFF,  //
                                        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
}

TEST(Pixmap, FrameInterval) {
  double saved = frame_rate;
  struct Case {
    double rate;
    long microseconds;
  };
  for (Case c : {Case{30.0, 33333}, Case{25.0, 40000}, Case{7.5, 133333}, Case{15.0, 66667}}) {
    frame_rate = c.rate;
    EXPECT_EQ(frame_interval_microseconds(), c.microseconds) << c.rate;
  }
  frame_rate = saved;
}

TEST(PixmapDeathTest, VisualsThatCannotBeServed) {
  struct Case {
    int visual_class, depth, entries;
    unsigned long r, g, b;
    const char* text;
  };
  const Case cases[] = {
      {StaticGray, 8, 256, 0, 0, 0, "Cannot (yet) handle STATICGRAY visual"},
      {GrayScale, 8, 256, 0, 0, 0, "Cannot (yet) handle GRAYSCALE visual"},
      {StaticColor, 8, 256, 0, 0, 0, "Cannot (yet) handle STATICCOLOR visual"},
      {PseudoColor, 8, 64, 0, 0, 0, "Can (currently) only handle 8-bit PSEUDOCOLOR visual"},
      {PseudoColor, 4, 256, 0, 0, 0, "Can (currently) only handle 8-bit PSEUDOCOLOR visual"},
      {TrueColor, 16, 0, 0x7C00, 0x3E0, 0x1F,
       "Can (currently) only handle 16-bit (5-6-5), 24-bit, and 32-bit TRUECOLOR visuals"},
      {TrueColor, 24, 0, 0xFF, 0xFF00, 0xFF0000,
       "Can (currently) only handle 16-bit (5-6-5), 24-bit, and 32-bit TRUECOLOR visuals"},
      {DirectColor, 24, 0, 0xFF0000, 0xFF00, 0xFF, "Cannot (yet) handle DIRECTCOLOR visual"},
      {9, 24, 0, 0, 0, 0, "Unrecognized visual"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          toolkittest::as_program();
          pixmap_path(c.visual_class, c.depth, c.entries, c.r, c.g, c.b);
        },
        testing::ExitedWithCode(255), toolkittest::exact_text(std::string("tktest: ") + c.text + "\n"))
        << c.text;
  EXPECT_EQ(pixmap_path(PseudoColor, 8, 256, 0, 0, 0), PixmapPath::PseudoColor8);
  EXPECT_EQ(pixmap_path(TrueColor, 16, 0, 0xF800, 0x7E0, 0x1F), PixmapPath::TrueColor16);
  EXPECT_EQ(pixmap_path(TrueColor, 24, 0, 0xFF0000, 0xFF00, 0xFF), PixmapPath::TrueColor24);
  EXPECT_EQ(pixmap_path(TrueColor, 32, 0, 0xFF0000, 0xFF00, 0xFF), PixmapPath::TrueColor24);
}

TEST(PixmapDeathTest, ArgumentsThatAreNotImages) {
  EXPECT_EXIT(
      {
        toolkittest::as_program();
        pnm_to_pixmap(Value(5));
      },
      testing::ExitedWithCode(255), toolkittest::exact_text("tktest: Argument not PNM\n"));
  EXPECT_EXIT(
      {
        Session session(24);
        pnm_to_pixmap(Image(test_ppm(10, {{{1, 11, 2}}})));
      },
      testing::ExitedWithCode(1),
      toolkittest::leading_text("***** PNM->PIXMAP Sample is not within 0 and the maxval: 11\n"));
}

}  // namespace
}  // namespace caldrakit
