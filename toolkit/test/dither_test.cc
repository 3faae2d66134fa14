// The dither as a pure function: small strips whose expected pixels are
// worked out by hand from the arithmetic (repairs, error limits, the
// nearest-colour search with its early stop and its cache, the spread of
// the errors), each trace written beside its case.
#include "toolkit/dither.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace caldrakit {
namespace {

struct Colour {
  int r, g, b;
};

// Runs the dither over pixels given row by row and returns the pixel values.
std::vector<int> dither(const std::vector<Colour>& image, int width, int height,
                        const std::vector<Colour>& palette, const std::vector<int>& pixel_values) {
  std::vector<unsigned char> rgb;
  for (const Colour& c : image) rgb.insert(rgb.end(), {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b});
  std::vector<unsigned char> reds, greens, blues, pixels;
  for (const Colour& c : palette) {
    reds.push_back((unsigned char)c.r);
    greens.push_back((unsigned char)c.g);
    blues.push_back((unsigned char)c.b);
  }
  for (int p : pixel_values) pixels.push_back((unsigned char)p);
  unsigned char* out = DoColorDither(rgb.data(), width, height, reds.data(), greens.data(), blues.data(),
                                     pixels.data(), int(palette.size()));
  if (!out) return {};
  std::vector<int> result(out, out + width * height);
  std::free(out);
  return result;
}

std::vector<int> identity(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

const std::vector<Colour> black_white = {{0, 0, 0}, {255, 255, 255}};

TEST(DoColorDither, GreyRowOnBlackAndWhite) {
  // x0: 128 -> white (381 < 384), error -127 -> limited -96, right -96*7/16 = -42
  // x1: 86 -> black (258 < 507), error 86 -> 76, right 532/16 = 33
  // x2: 161 -> white (282 < 483), error -94 -> -80, right -560/16 = -35
  // x3: 93 -> black (279 < 486)
  std::vector<Colour> row(4, {128, 128, 128});
  EXPECT_EQ(dither(row, 4, 1, black_white, {10, 20}), (std::vector<int>{20, 10, 20, 10}));
}

TEST(DoColorDither, GreyColumnPassesErrorsStraightDown) {
  // One pixel wide: nothing goes right, below left or below right.
  // y0: 128 -> white, error -96, below -480/16 = -30
  // y1: 98 -> black (294 < 471), error 98 -> 82, below 410/16 = 25
  // y2: 153 -> white (306 < 459)
  std::vector<Colour> column(3, {128, 128, 128});
  EXPECT_EQ(dither(column, 1, 3, black_white, {10, 20}), (std::vector<int>{20, 10, 20}));
}

TEST(DoColorDither, EveryNeighbourGetsItsShare) {
  // A palette of every red level in order: a red value v >= 7 stops the
  // search at entry v - 7, so each error is 7 and the shares are 7*7/16 = 3
  // right, 7*5/16 = 2 below, 7*3/16 = 1 below left and 7*1/16 = 0 below
  // right; the chosen entry shows each pixel's accumulated value.
  //   row 0: 50 -> 43; 90+3 = 93 -> 86; 130+3 = 133 -> 126
  //   row 1: 170+2+1 = 173 -> 166; 210+0+2+1+3 = 216 -> 209; 250+0+2+3 = 255 -> 248
  // The pixel values are 255 - entry.
  std::vector<Colour> palette;
  std::vector<int> pixel_values;
  for (int i = 0; i < 256; ++i) {
    palette.push_back({i, 0, 0});
    pixel_values.push_back(255 - i);
  }
  std::vector<Colour> image = {{50, 0, 0}, {90, 0, 0}, {130, 0, 0}, {170, 0, 0}, {210, 0, 0}, {250, 0, 0}};
  EXPECT_EQ(dither(image, 3, 2, palette, pixel_values),
            (std::vector<int>{255 - 43, 255 - 86, 255 - 126, 255 - 166, 255 - 209, 255 - 248}));
}

TEST(DoColorDither, NegativeComponentLiftsThePixel) {
  // x0: (0,128,128) -> entry 0 at distance 40 (the others 50), error
  //     (-40,0,0), right -280/16 = -17
  // x1: (-17,100,150): red is smallest; add 17 to all and take
  //     floor(3*17/2) = 25 off green and blue: (0,92,142), entry 1 exactly.
  //     (Clamping to (0,100,150) would pick entry 2, taking the 25 off
  //     without the lift (0,75,125) entry 3.)
  std::vector<Colour> palette = {{40, 128, 128}, {0, 92, 142}, {0, 100, 150}, {0, 75, 125}};
  std::vector<Colour> image = {{0, 128, 128}, {0, 100, 150}};
  EXPECT_EQ(dither(image, 2, 1, palette, identity(4)), (std::vector<int>{0, 1}));
}

TEST(DoColorDither, ComponentOver255ScalesTheOthers) {
  // x0: (255,128,0) -> entry 0 at 40 (the others 234 and more), error
  //     (40,0,0), right 280/16 = 17
  // x1: (267,220,160): red is largest; green 220*255/267 = 210, blue
  //     160*255/267 = 152, red 255: entry 1 exactly.  (Clamping red alone
  //     would pick entry 2; scaling blue only entry 4, green only entry 3.)
  std::vector<Colour> palette = {
      {215, 128, 0}, {255, 210, 152}, {255, 220, 160}, {255, 210, 160}, {255, 220, 152}};
  std::vector<Colour> image = {{255, 128, 0}, {250, 220, 160}};
  EXPECT_EQ(dither(image, 2, 1, palette, identity(5)), (std::vector<int>{0, 1}));
}

TEST(DoColorDither, LargeErrorsAreHeldAt97) {
  // x0: (200,200,200) -> entry 2 (390 < 480 < 600), error 130 -> 97,
  //     right 679/16 = 42
  // x1: (42,42,42) -> entry 1 at distance 6.  (The raw error would give
  //     910/16 = 56 and entry 2.)
  std::vector<Colour> palette = {{0, 0, 0}, {40, 40, 40}, {70, 70, 70}};
  std::vector<Colour> image = {{200, 200, 200}, {0, 0, 0}};
  EXPECT_EQ(dither(image, 2, 1, palette, identity(3)), (std::vector<int>{2, 1}));
}

TEST(DoColorDither, NearestColourSearch) {
  struct Case {
    const char* what;
    std::vector<Colour> palette;
    Colour pixel;
    int expected;
  };
  const Case cases[] = {
      {"a distance of 7 stops the search", {{100, 100, 100}, {107, 100, 100}}, {107, 100, 100}, 0},
      {"a distance of 8 does not", {{100, 100, 100}, {107, 100, 100}}, {108, 100, 100}, 1},
      {"a tie keeps the earlier entry", {{0, 0, 0}, {20, 0, 0}}, {10, 0, 0}, 0},
      {"a tie keeps the earlier entry, reversed", {{20, 0, 0}, {0, 0, 0}}, {10, 0, 0}, 0},
      {"the distance adds the three differences", {{30, 0, 0}, {12, 12, 12}}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dither({c.pixel}, 1, 1, c.palette, identity(int(c.palette.size()))), (std::vector<int>{c.expected}));
  }
}

TEST(DoColorDither, CacheServesEveryPixelOfTheSameQuantisedColour) {
  // x0: (16,16,16) -> entry 0 exactly, no error.
  // x1: (23,23,31) has x0's key (red and green in 16..23, blue in 16..31),
  //     so it takes entry 0 from the cache though entry 1 is exact; its
  //     error (7,7,15) goes right as (3,3,6).
  // x2: (27,26,37): a new key; entry 1 at 13 beats entry 0 at 42.
  std::vector<Colour> palette = {{16, 16, 16}, {23, 23, 31}};
  std::vector<Colour> image = {{16, 16, 16}, {23, 23, 31}, {24, 23, 31}};
  EXPECT_EQ(dither(image, 3, 1, palette, identity(2)), (std::vector<int>{0, 0, 1}));
}

TEST(DoColorDither, NoBufferForImpossibleRequests) {
  unsigned char rgb[3] = {1, 2, 3}, map[1] = {0};
  EXPECT_EQ(DoColorDither(rgb, 0, 1, map, map, map, map, 1), nullptr);
  EXPECT_EQ(DoColorDither(rgb, 1, -1, map, map, map, map, 1), nullptr);
  EXPECT_EQ(DoColorDither(rgb, 1, 1, map, map, map, map, 0), nullptr);
  EXPECT_EQ(DoColorDither(rgb, 1, 1, map, map, map, map, 257), nullptr);
}

TEST(DoColorDither, NoBufferWhenMemoryRunsOut) {
  // A terabyte of output cannot be had unless the kernel promises every
  // allocation; the input is never read before the allocations succeed.
  std::ifstream policy("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  if (policy >> mode && mode == 1) GTEST_SKIP() << "the kernel grants every allocation";
  unsigned char rgb[3] = {1, 2, 3}, map[1] = {0};
  EXPECT_EQ(DoColorDither(rgb, 1 << 20, 1 << 20, map, map, map, map, 1), nullptr);
}

}  // namespace
}  // namespace caldrakit
