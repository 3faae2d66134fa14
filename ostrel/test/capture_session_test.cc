// A capture of the bundled clip in the window, and what a user does with
// the movie next: stepping through it and saving a chosen range.
#include <gtest/gtest.h>

#include "core/files.h"
#include "geometry/point.h"
#include "ostrel/test/jpeg_frames.h"
#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;

// The JPEG images of a "Jpeg" video file.
int jpeg_images(const std::string& path) { return int(split_jpegs(bytes_of(path)).size()); }

struct CaptureSession : OstrelSession {};

TEST_F(CaptureSession, CaptureSteppingAndSavingAChosenRange) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  // The whole movie, saved: every frame lists the same objects, with
  // integer vertices inside the frame.
  set_pathname(dir.path("all"));
  click(3, 3);
  ASSERT_TRUE(appears(dir.path("all.Jpeg")));
  ASSERT_TRUE(appears(dir.path("all.polygon-movie")));
  const caldrakit::PolygonMovie movie =
      caldrakit::polygon_movie_from_value(caldrakit::read_object_from_file(dir.path("all.polygon-movie")));
  const std::size_t n = movie.size();
  ASSERT_GE(n, 11u);
  EXPECT_EQ(movie[0].size(), 3u) << "the hand and both blocks";
  for (std::size_t t = 0; t < n; ++t) {
    ASSERT_EQ(movie[t].size(), movie[0].size()) << "frame " << t;
    for (const caldrakit::Polygon& polygon : movie[t])
      for (const caldrakit::Point& p : polygon) {
        ASSERT_TRUE(p.x.is_integer() && p.y.is_integer()) << "frame " << t;
        EXPECT_TRUE(p.x.v >= 0 && p.x.v <= 319 && p.y.v >= 0 && p.y.v <= 239) << "frame " << t;
      }
  }
  EXPECT_EQ(jpeg_images(dir.path("all.Jpeg")), int(n));
  // The range buttons after the capture.
  EXPECT_TRUE(button_reads(1, 4, "First 0", true));
  EXPECT_TRUE(button_reads(2, 4, "-T 0", true));
  EXPECT_TRUE(button_reads(3, 4, "+T 0", true));
  EXPECT_TRUE(button_reads(4, 4, "Last " + std::to_string(n - 1), true));
  // Stepping stops at both ends of the movie.
  key("alt+b");
  EXPECT_TRUE(says("At beginning of movie"));
  key("alt+greater alt+f");
  EXPECT_TRUE(says("At end of movie"));
  // Frames 2 to 5, chosen with the buttons, saved under another name.
  click(0, 4);
  click(3, 4);
  click(3, 4);
  click(1, 3);
  click(3, 4);
  click(3, 4);
  click(3, 4);
  click(4, 3);
  EXPECT_TRUE(button_reads(1, 4, "First 2", true));
  EXPECT_TRUE(button_reads(4, 4, "Last 5", true));
  set_pathname(dir.path("run"));
  click(3, 3);
  ASSERT_TRUE(appears(dir.path("run.polygon-movie")));
  const caldrakit::PolygonMovie range =
      caldrakit::polygon_movie_from_value(caldrakit::read_object_from_file(dir.path("run.polygon-movie")));
  ASSERT_EQ(range.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(range[k] == movie[k + 2]) << "frame " << k;
  ASSERT_TRUE(appears(dir.path("run.Jpeg")));
  EXPECT_EQ(jpeg_images(dir.path("run.Jpeg")), 4);
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

}  // namespace
