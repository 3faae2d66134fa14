// The hue-histogram and motion tracker on small synthetic videos: a green
// disc moving over grey (excluded by its chromaticity), adjacent patches of
// nearly equal hues, a patch at the left edge, and the limits.
#include "tracking/chmt.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

using marlib::ChmtParameters;

constexpr int kHeight = 128, kWidth = 160;
// The chromaticity of any grey: equal channels give 128 / 384 = 1/3, which is 85 / 255.
const double kGreyChroma = 85.0 / 255;

struct Scene {
  std::vector<RgbFrame> frames;
};

// A green disc of radius 12 at (x(t), 60) on grey.
std::vector<RgbFrame> moving_disc(const std::vector<double>& xs) {
  // One frame per element, so frame t shows the disc at xs[t]; an empty list gives a video without
  // frames.
  std::vector<RgbFrame> frames;
  for (double x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).disc(x, 60, 12, 40, 200, 40));
  return frames;
}

// Shared settings under which the disc counts and the grey does not: a disc of radius 12 has about
// 450 pixels, well over the colour mass of 50. Tests copy the result and change single fields. The
// two arrays are static because the returned parameters go on referring to them after this
// function has ended.
ChmtParameters parameters() {
  static const double red[] = {kGreyChroma}, green[] = {kGreyChroma};
  ChmtParameters p;
  p.exclusion_radius = 20.0 / 255;
  p.hue_bin_width = 10;
  p.colour_mass = 50;
  p.hue_merge_distance = 20;
  p.colour_proximity = 2;
  // Passed already squared, so a threshold of 30 becomes 900.
  p.squared_motion_threshold = 30 * 30;
  p.motion_mass = 20;
  p.motion_proximity = 8;
  p.excluded = 1;
  p.excluded_red = red;
  p.excluded_green = green;
  return p;
}

class ChmtTest : public VideoFileTrackerTest {
 protected:
  // Writes the frames as the input video, tracks it and returns chmt's frame count. The same type
  // goes to the writer and to chmt, so the file is read in the format it was written in. The count
  // stays -1 if chmt never assigns it.
  int track(const std::vector<RgbFrame>& frames, const ChmtParameters& p, int type = 0) {
    int n = -1;
    run(frames, type, [&] { n = marlib::chmt(input_.c_str(), output_.c_str(), type, p); });
    return n;
  }
};

TEST_F(ChmtTest, TheDiscIsAColourObjectAndItsWakeAMotionObject) {
  const std::vector<double> xs = {40, 45, 50, 55, 60, 65};
  // Neither 77 is a possible result for six frames, so the checks at the end show that chmt really
  // set both globals.
  marlib::gfirst_frame = marlib::glast_frame = 77;
  ASSERT_EQ(track(moving_disc(xs), parameters()), 6);
  for (int t = 0; t < 6; ++t) {
    SCOPED_TRACE(t);
    // Frame 0 has no earlier frame to differ from, so it holds the disc alone. From frame 1 on,
    // object 0 is the disc and object 1 the motion, colour objects coming first.
    ASSERT_EQ(marlib::gobject_k[t], t == 0 ? 1 : 2);
    EXPECT_NEAR(marlib::gellipse_x[t][0], xs[t], 1.0);
    EXPECT_NEAR(marlib::gellipse_y[t][0], 60, 1.0);
    // Semi-axes sqrt(2 lambda) of a uniform disc of radius 12: 12 / sqrt(2).
    EXPECT_NEAR(marlib::gellipse_r[t][0], 12 / std::sqrt(2.0), 1.0);
    EXPECT_NEAR(marlib::gellipse_s[t][0], 12 / std::sqrt(2.0), 1.0);
    if (t > 0) {
      // The pixels that changed: the two crescents, centred half-way.
      EXPECT_NEAR(marlib::gellipse_x[t][1], xs[t] - 2.5, 1.5);
      EXPECT_NEAR(marlib::gellipse_y[t][1], 60, 1.5);
    }
  }
  EXPECT_EQ(marlib::gfirst_frame, 1);
  EXPECT_EQ(marlib::glast_frame, 5);
  EXPECT_FALSE(std::filesystem::exists(output_));  // not asked for
}

// Frame 0 has no motion and no earlier mask to fall back on, hence "can't conjure". The last line
// has no time because the attempt to read frame 2 meets the end of the video.
TEST_F(ChmtTest, EveryStageIsReportedWithItsTime) {
  ASSERT_EQ(track(moving_disc({40, 46}), parameters()), 2);
  EXPECT_EQ(without_times(printed_),
            "Getting frame 0 - N\n"
            "Histogram clusterer - N\n"
            "Motion detection - N\n"
            "Colour proximity clusterer - N\n"
            "Motion proximity clusterer can't conjure - N\n"
            "Computing ellipses - N\n"
            "Getting frame 1 - N\n"
            "Histogram clusterer - N\n"
            "Motion detection - N\n"
            "Colour proximity clusterer - N\n"
            "Motion proximity clusterer - N\n"
            "Computing ellipses - N\n"
            "Getting frame 2");
}

TEST_F(ChmtTest, AFrameWithoutMotionAfterMotionConjuresTheLastMask) {
  // The disc moves into frames 1 and 2 and then rests, so frames 3 and 4 equal frame 2 and have no
  // motion of their own.
  ASSERT_EQ(track(moving_disc({40, 46, 52, 52, 52}), parameters()), 5);
  const std::string text = without_times(printed_);
  const std::size_t frame3 = text.find("Getting frame 3 - N\n"), frame4 = text.find("Getting frame 4 - N\n");
  ASSERT_NE(frame4, std::string::npos) << printed_;
  // The newlines at both ends make the search match a whole line within frame 3's part of the
  // output.
  EXPECT_NE(text.substr(frame3, frame4 - frame3).find("\nMotion proximity clusterer conjuring - N\n"), std::string::npos)
      << printed_;
  // Frames 3 and 4 reuse the wake of frame 2, which stays the last motion frame.
  for (int t : {3, 4}) {
    ASSERT_EQ(marlib::gobject_k[t], 2);
    EXPECT_NEAR(marlib::gellipse_x[t][1], marlib::gellipse_x[2][1], 1e-9);
  }
  // A conjured mask does not count as motion, so the last motion frame does not advance to 4.
  EXPECT_EQ(marlib::glast_frame, 2);
}

// Two touching patches of hues about 355 and 4 degrees: one object when the
// merge distance joins their bins across 0, two when it does not.
TEST_F(ChmtTest, HuesAcrossZeroMergeIntoOneCluster) {
  // With bins of 10 degrees the hues fall into bins 35 and 0, which lie 10 degrees apart around
  // the circle: a merge distance of 15 joins them, 5 does not.
  struct Case {
    int merge, objects;
  } cases[] = {{15, 1}, {5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merge);
    RgbFrame f(kHeight, kWidth, 128, 128, 128);
    f.rect(40, 79, 40, 79, 255, 0, 20).rect(80, 119, 40, 79, 255, 20, 0);
    ChmtParameters p = parameters();
    p.hue_merge_distance = c.merge;
    ASSERT_EQ(track({f}, p), 1);
    ASSERT_EQ(marlib::gobject_k[0], c.objects);
    if (c.objects == 1) {
      // The joined patches span columns 40 to 119, with their centre at 79.5.
      EXPECT_NEAR(marlib::gellipse_x[0][0], 79.5, 1.0);
    }
  }
}

TEST_F(ChmtTest, TheStripKeepsTheLeftColumnsOutOfColourObjects) {
  struct Case {
    int strip;
    // The patch covers columns 0 to 39, centre 19.5. With the strip on, the centre of 27.5 is that
    // of columns 16 to 39, so the first 16 columns are left out.
    double x;
  } cases[] = {{0, 19.5}, {1, 27.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strip);
    RgbFrame f(kHeight, kWidth, 128, 128, 128);
    f.rect(0, 39, 40, 79, 40, 200, 40);
    ChmtParameters p = parameters();
    p.strip = c.strip;
    ASSERT_EQ(track({f}, p), 1);
    ASSERT_EQ(marlib::gobject_k[0], 1);
    EXPECT_NEAR(marlib::gellipse_x[0][0], c.x, 0.6);
  }
}

// Hues are truncated: (255, 20, 0) lies at 4.7 degrees and gives 4. The way back assumes full
// saturation and value, so it need not return the original pixel: hue 4 gives green 4 / 60 * 255 =
// 17. Grey gets hue 0 and would show as red.
TEST_F(ChmtTest, HuesAndTheirColours) {
  struct Case {
    int r, g, b, hue;
    marlib::ChmtRgb shown;
  } cases[] = {
      {128, 128, 128, 0, {255, 0, 0}},  // grey: saturation 0
      {255, 0, 20, 355, {255, 0, 21}},   {255, 20, 0, 4, {255, 17, 0}}, {40, 200, 40, 120, {0, 255, 0}},
      {0, 0, 255, 240, {0, 0, 255}},     {255, 0, 255, 300, {255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(marlib::chmt_pixel_hue(c.r, c.g, c.b), c.hue);
    marlib::ChmtRgb s = marlib::chmt_hue_colour(c.hue);
    EXPECT_EQ(s.red, c.shown.red);
    EXPECT_EQ(s.green, c.shown.green);
    EXPECT_EQ(s.blue, c.shown.blue);
  }
}

// The annotated video in both formats: as many frames as the input, the
// disc in its hue, its wake black, the rest white.
TEST_F(ChmtTest, TheAnnotatedVideoInBothFormats) {
  const std::vector<double> xs = {40, 46, 52, 58};
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    ChmtParameters p = parameters();
    p.write = 1;
    ASSERT_EQ(track(moving_disc(xs), p, type), 4);
    std::vector<caldrakit::Ppm> back = tracked_video(type, 4, kWidth, kHeight);
    ASSERT_EQ(back.size(), 4u);
    const caldrakit::Ppm& f = back[2];
    // The wide tolerance of 60 allows for the loss in coding the video.
    auto near = [&](int x, int y, int r, int g, int b) {
      EXPECT_NEAR(f.red.integer(y, x), r, 60) << x << "," << y;
      EXPECT_NEAR(f.green.integer(y, x), g, 60) << x << "," << y;
      EXPECT_NEAR(f.blue.integer(y, x), b, 60) << x << "," << y;
    };
    near(52, 60, 0, 255, 0);        // inside the disc
    near(130, 20, 255, 255, 255);   // background
    // In frame 2 the disc has moved from 46 to 52, that is from columns 34-58 to 40-64. Column 36
    // belongs only to the old disc.
    near(52 - 16, 60, 0, 0, 0);     // uncovered by the move
    // Column 62 belongs only to the new disc. It is black although it lies inside the disc, so
    // motion is drawn over the colour object.
    near(52 + 10, 60, 0, 0, 0);     // covered by the move
  }
}

TEST_F(ChmtTest, NoBinReachesTheMassSoNoColourObjects) {
  ChmtParameters p = parameters();
  // One more than the pixels of a frame, so not even a bin holding all of them could reach it.
  p.colour_mass = kHeight * kWidth + 1;
  p.write = 1;
  ASSERT_EQ(track(moving_disc({40}), p), 1);
  EXPECT_EQ(marlib::gobject_k[0], 0);
  std::vector<caldrakit::Ppm> back = caldrakit::video_file_to_pnm_movie(output_, "Jpeg");
  ASSERT_EQ(back.size(), 1u);
  for (int y = 0; y < kHeight; y += 4)
    for (int x = 0; x < kWidth; x += 4) ASSERT_GT(back[0].green.integer(y, x), 215) << x << "," << y;
}

TEST_F(ChmtTest, AnEmptyVideo) {
  // A stale value, to show that a video without motion resets the global to 0.
  marlib::gfirst_frame = 9;
  ASSERT_EQ(track({}, parameters()), 0);
  EXPECT_EQ(printed_, "Getting frame 0");
  EXPECT_EQ(marlib::gfirst_frame, 0);
}

void as_program() { caldratest::as_program("capturetest"); }

TEST_F(ChmtTest, TooManyObjects) {
  RgbFrame f(kHeight, kWidth, 128, 128, 128);
  // Three rows of seven discs with centres 20 apart. The radius of 5 leaves gaps of 9 columns,
  // more than the colour proximity of 2, so they stay 21 separate objects; each has about 80
  // pixels, over the colour mass.
  for (int k = 0; k < 21; ++k) f.disc(10 + 20 * (k % 7), 15 + 40 * (k / 7), 5, 40, 200, 40);
  write_frames(dir_.path("many.Jpeg"), 0, {f});
  as_program();
  // The pattern is anchored only at its end, so output before the panic is accepted.
  EXPECT_EXIT(marlib::chmt(dir_.path("many.Jpeg").c_str(), dir_.path("o.Jpeg").c_str(), 0, parameters()),
              ::testing::ExitedWithCode(1), "panic: Too many objects\n$");
}

TEST_F(ChmtTest, AnUnknownVideoTypeIsRefused) {
  // The input exists and is a valid video, so the refusal comes from the type 2 and not from a
  // missing file.
  write_frames(dir_.path("a.Jpeg"), 0, moving_disc({40}));
  as_program();
  EXPECT_EXIT(marlib::chmt(dir_.path("a.Jpeg").c_str(), dir_.path("o.Jpeg").c_str(), 2, parameters()),
              ::testing::ExitedWithCode(1), caldratest::exact_text("panic: Can't open video input file\n"));
}

TEST_F(ChmtTest, FramesOfChangingSizeAreRefusedFirst) {
  write_frames(dir_.path("sizes.Jpeg"), 0, {RgbFrame(16, 16, 40, 200, 40), RgbFrame(8, 16, 40, 200, 40)});
  ChmtParameters p = parameters();
  // Writing is asked for, since otherwise the missing output file would prove nothing.
  p.write = 1;
  as_program();
  EXPECT_EXIT(marlib::chmt(dir_.path("sizes.Jpeg").c_str(), dir_.path("sizes-tracked.Jpeg").c_str(), 0, p),
              ::testing::ExitedWithCode(1), caldratest::exact_text("panic: Frames differ in size\n"));
  // The exit test runs chmt in a child process, but a file it had created would still be visible
  // here.
  EXPECT_FALSE(std::filesystem::exists(dir_.path("sizes-tracked.Jpeg")));
}

// A video that fills the tables' 5,400 slots is tracked; one frame more is
// refused before anything is printed or written.
TEST_F(ChmtTest, TheTablesLastSlotIsUsedAndALongerVideoRefused) {
  std::vector<RgbFrame> frames(marlib::kTrackerSlots, RgbFrame(8, 8, 40, 200, 40));
  ChmtParameters p = parameters();
  p.colour_mass = 10;
  p.write = 1;
  ASSERT_EQ(track(frames, p), marlib::kTrackerSlots);
  // The frames are identical, so the last one holds just its colour object and no motion.
  EXPECT_EQ(marlib::gobject_k[marlib::kTrackerSlots - 1], 1);

  frames.push_back(frames.back());
  const std::string longer = dir_.path("longer.Jpeg"), out = dir_.path("longer-tracked.Jpeg");
  write_frames(longer, 0, frames);
  as_program();
  EXPECT_EXIT(marlib::chmt(longer.c_str(), out.c_str(), 0, p), ::testing::ExitedWithCode(1),
              caldratest::exact_text("panic: Too many frames\n"));
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace capturetest
