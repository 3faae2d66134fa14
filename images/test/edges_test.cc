// Edges and line segments: the detector's 0/255 map on the boundaries of a
// square, its hysteresis, the fitter's four sides, the native layer's one
// segment image, and the video-file forms.
#include <gtest/gtest.h>

#include "images/edges.h"
#include "images/planes.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/video.h"

namespace imagetest {
namespace {

using namespace marlib;

// A square of grey `inside` on a background of 20: columns and rows
// 16 .. 47 of a 64 × 64 image, `raw` and `maxval` as given.
Pgm square(int inside, bool raw = true, std::int64_t maxval = 255) {
  Pgm g{raw, maxval, Plane(64, 64, SampleKind::Byte)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) g.grey.set_integer(y, x, x >= 16 && x < 48 && y >= 16 && y < 48 ? inside : 20);
  return g;
}

EdgeParameters parameters() {
  EdgeParameters p;
  p.a1 = 0.5;
  p.a2 = 0.9;
  p.low = 10;
  p.high = 40;
  p.minimum_size = 10;
  p.window = 7;
  return p;
}

// Cells of the map, as counts inside and outside a band of 2 cells round
// the square's boundary.
struct Count {
  int near = 0, far = 0, other = 0;  // 255 near the boundary, 255 elsewhere, neither 0 nor 255
};
Count count(const Pgm& map) {
  Count c;
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      auto v = map.grey.integer(y, x);
      if (v != 0 && v != 255) ++c.other;
      if (v != 255) continue;
      bool in_band = x >= 14 && x <= 49 && y >= 14 && y <= 49 && !(x >= 18 && x <= 45 && y >= 18 && y <= 45);
      (in_band ? c.near : c.far)++;
    }
  return c;
}

TEST(Edges, TheBoundaryOfASquare) {
  as_program();
  Pgm map = pnm_to_pgm_edges(Image(square(200)), parameters());
  Count c = count(map);
  EXPECT_EQ(c.other, 0);
  EXPECT_EQ(c.far, 0);
  EXPECT_GE(c.near, 4 * 28) << "every side found";
  // Each side is a thin line: about one cell a step along it.
  EXPECT_LE(c.near, 4 * 40);
  EXPECT_EQ(map.raw, true);
  EXPECT_EQ(map.maxval, 255);
  EXPECT_EQ(caldrakit::to_value(pnm_to_pgm_line_segments(Image(square(200)), parameters())) == caldrakit::to_value(map),
            false) << "new records";
  EXPECT_EQ(w(caldrakit::to_value(pnm_to_pgm_line_segments(Image(square(200)), parameters()))),
            w(caldrakit::to_value(map)));

  Pbm bits = pnm_to_pbm_edges(Image(square(200)), parameters());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(bits.bitmap.bit(y, x), map.grey.integer(y, x) == 255) << y << " " << x;
}

TEST(Edges, TheGreyImagesFlagsAndMaxvalAreKept) {
  as_program();
  struct Case {
    Image image;
    caldrakit::Num sigma;
    bool raw;
    std::int64_t maxval;
  };
  Ppm colour = caldrakit::pgm_to_ppm(square(200, false));
  for (const Case& c : std::vector<Case>{{Image(colour), 0, false, 255},
                                         {Image(square(90, true, 100)), 0, true, 100},
                                         {Image(square(200, false, 100)), 1.0, true, 255}}) {
    SCOPED_TRACE(std::to_string(c.maxval) + (c.sigma.v == 0 ? " unsmoothed" : " smoothed"));
    EdgeParameters p = parameters();
    p.sigma = c.sigma;
    Pgm map = pnm_to_pgm_edges(c.image, p);
    EXPECT_EQ(map.raw, c.raw);
    EXPECT_EQ(map.maxval, c.maxval);
    EXPECT_GT(count(map).near, 100);
    EXPECT_EQ(count(map).other, 0);
  }
}

TEST(Edges, HysteresisNeedsAStrongCellAndMoreThanTheMinimumSize) {
  as_program();
  struct Case {
    int inside;
    double high;
    int minimum_size;
    bool found;
  };
  // The boundary of the square is one set of about 120 cells.
  for (const Case& c : std::vector<Case>{{200, 40, 10, true},
                                         {200, 400, 10, false},  // nothing above the high threshold
                                         {200, 40, 1000, false},
                                         {28, 40, 10, false},  // a faint square
                                         {28, 5, 10, false},   // faint cells stay below the low threshold
                                         {60, 20, 10, true}}) {
    EdgeParameters p = parameters();
    p.high = c.high;
    p.minimum_size = c.minimum_size;
    Count n = count(pnm_to_pgm_edges(Image(square(c.inside)), p));
    EXPECT_EQ(n.near > 0, c.found) << c.inside << " " << c.high << " " << c.minimum_size;
    EXPECT_EQ(n.far, 0);
  }
}

TEST(Edges, FourSegmentsAlongTheSidesOfASquare) {
  as_program();
  std::vector<LineSegment> segments = pnm_to_line_segments(Image(square(200)), parameters());
  EXPECT_FALSE(line_segment_image_p()) << "freed before returning";
  ASSERT_GE(segments.size(), 4u);
  ASSERT_LE(segments.size(), 8u);
  // Every segment lies along one side; together they span each side.
  int horizontal = 0, vertical = 0;
  for (const LineSegment& s : segments) {
    double x1 = s.p.x.v, y1 = s.p.y.v, x2 = s.q.x.v, y2 = s.q.y.v;
    EXPECT_TRUE(s.p.x.exact && s.q.y.exact);
    for (double v : {x1, y1, x2, y2}) {
      EXPECT_GE(v, 13);
      EXPECT_LE(v, 50);
    }
    if (std::abs(y1 - y2) <= 2 && std::abs(x1 - x2) >= 20) ++horizontal;
    if (std::abs(x1 - x2) <= 2 && std::abs(y1 - y2) >= 20) ++vertical;
  }
  EXPECT_EQ(horizontal, 2);
  EXPECT_EQ(vertical, 2);
  EXPECT_EQ(w(line_segments_to_value({LineSegment(caldrakit::Point(1, 2), caldrakit::Point(3, 4))})),
            "(#(LINE-SEGMENT #(1 2) #(3 4)))");
}

// The native layer as its callers use it: the fitter draws what it found
// into the image, and the segment image lives until the next free.
TEST(Edges, TheNativeLayerKeepsOneSegmentImage) {
  as_program();
  Pgm grey = square(200);
  xvimage* image = create_image(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) viff_set_pixel(image, y, x, int(grey.grey.integer(y, x)) + 256);
  EXPECT_EQ(edge_pixel(image, 20, 20), 200) << "the low 8 bits";
  EdgeParameters p = parameters();
  ASSERT_EQ(detect_line_segments(p.a1, p.a2, p.low, p.high, p.minimum_size, p.window, image), 0);
  ASSERT_TRUE(line_segment_image_p());
  int n = number_of_line_segments();
  ASSERT_GE(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(edge_pixel(image, line_segment_y1(i), line_segment_x1(i)), 255);
    EXPECT_EQ(edge_pixel(image, line_segment_y2(i), line_segment_x2(i)), 255);
  }
  EXPECT_EQ(edge_pixel(image, 0, 0), 0);
  free_xvimage(image);
  EXPECT_FALSE(line_segment_image_p());
}

TEST(Edges, VideoFilesFrameByFrame) {
  as_program();
  ScratchDir dir;
  std::vector<Image> movie = {Image(square(200)), Image(square(20)), Image(square(150))};
  caldrakit::pnm_movie_to_video_file(movie, dir.path("m"), "Jpeg");
  EdgeParameters p = parameters();
  std::vector<std::vector<LineSegment>> lines = video_file_to_line_segments_movie(dir.path("m"), "Jpeg", p);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_GE(lines[0].size(), 4u);
  EXPECT_EQ(lines[1].size(), 0u) << "a blank frame";
  EXPECT_GE(lines[2].size(), 4u);
  EXPECT_FALSE(line_segment_image_p());
  std::vector<Pgm> greys = video_file_to_pgm_movie(dir.path("m"), "Jpeg");
  ASSERT_EQ(greys.size(), 3u);
  EXPECT_NEAR(double(greys[2].grey.integer(30, 30)), 150, 3);
  EXPECT_NEAR(double(video_file_frame_to_pgm(dir.path("m"), "Jpeg", 0).grey.integer(30, 30)), 200, 3);
  std::vector<Pgm> maps = video_file_to_pgm_edges_movie(dir.path("m"), "Jpeg", p);
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(w(caldrakit::to_value(maps[2])),
            w(caldrakit::to_value(video_file_frame_to_pgm_edges(dir.path("m"), "Jpeg", 2, p))));
  EXPECT_EQ(video_file_to_pgm_line_segments_movie(dir.path("m"), "Jpeg", p).size(), 3u);
  EXPECT_EQ(video_file_frame_to_line_segments(dir.path("m"), "Jpeg", 0, p).size(), lines[0].size());
  EXPECT_EQ(w(caldrakit::to_value(video_file_frame_to_pgm_line_segments(dir.path("m"), "Jpeg", 1, p))),
            w(caldrakit::to_value(maps[1])));
  EXPECT_EXIT(video_file_frame_to_pgm(dir.path("m"), "Jpeg", 3), testing::ExitedWithCode(255),
              exact_text("imagetest: This shouldn't happen\n"));
}

}  // namespace
}  // namespace imagetest
