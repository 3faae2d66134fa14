// Image and video-file processing: cells, kinds, pixels under masks, grid
// sampling, painting, masks, copying a stretch of a video file, point sets.
#include <gtest/gtest.h>

#include "images/image_operations.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"

namespace imagetest {
namespace {

using namespace marlib;

// SetUp runs again for every test, and the checks below expect exact messages that start with
// "imagetest: ". Two exit statuses are told apart throughout: 255 goes with those exact panic
// texts, and 1 with run-time errors such as a bad index.
class Processing : public ::testing::Test {
 protected:
  void SetUp() override { as_program(); }
};

TEST_F(Processing, CellsOfAColourImage) {
  // The three matrices are the red, green and blue planes, each a vector of rows.
  Value ppm = rd("#(PPM #T 255 #(#(1 2) #(3 4)) #(#(5 6) #(7 8)) #(#(9 10) #(11 12)))");
  // The indices are row, then column: (1, 0) is the first cell of the second row in each plane,
  // giving 3, 7 and 11.
  EXPECT_EQ(w(ppm_rgb_ref(ppm, Value(1), Value(0))), "#(3 7 11)");
  ppm_rgb_set(ppm, Value(0), Value(1), rd("#(20 30 40)"));
  EXPECT_EQ(w(ppm), "#(PPM #T 255 #(#(1 20) #(3 4)) #(#(5 30) #(7 8)) #(#(9 40) #(11 12)))");
  // One shared plane: every sample reads as the blue one.
  Value shared = pnm_to_ppm(rd("#(PGM #F 255 #(#(1 2)))"));
  // The three samples go into the same cell one after another, so 7 and 8 are replaced and only
  // the 9 is left.
  ppm_rgb_set(shared, Value(0), Value(0), rd("#(7 8 9)"));
  EXPECT_EQ(w(ppm_rgb_ref(shared, Value(0), Value(0))), "#(9 9 9)");
  EXPECT_EXIT(ppm_rgb_ref(ppm, Value(2), Value(0)), testing::ExitedWithCode(1), "Index is not in bounds");

  // The same names are overloaded for the typed Ppm record, where the indices are plain ints but
  // the colour is still a runtime vector.
  Ppm typed = caldrakit::ppm_from_value(rd("#(PPM #T 255 #(#(1)) #(#(2)) #(#(3)))"));
  ppm_rgb_set(typed, 0, 0, rd("#(4 5 6)"));
  EXPECT_EQ(w(ppm_rgb_ref(typed, 0, 0)), "#(4 5 6)");
}

TEST_F(Processing, KindsConverted) {
  Value ppm = rd("#(PPM #T 255 #(#(10)) #(#(20)) #(#(30)))");
  // An image already of the wanted kind comes back as the very same object, not a copy, so a later
  // write through the result also changes the argument.
  EXPECT_TRUE(pnm_to_ppm(ppm) == ppm) << "the same record";
  // A bit becomes a full-scale sample, #T as 255 and #F as 0, and the raw flag #F is carried over.
  EXPECT_EQ(w(pnm_to_ppm(rd("#(PBM #F #(#(#T #F)))"))), "#(PPM #F 255 #(#(255 0)) #(#(255 0)) #(#(255 0)))");
  // The plain mean of 10, 20 and 30 would be 20. The 18 shows that the channels do not weigh
  // equally in the grey.
  EXPECT_EQ(w(pnm_to_pgm(ppm)), "#(PGM #T 255 #(#(18)))");
  Value pgm = rd("#(PGM #T 100 #(#(1)))");
  EXPECT_TRUE(pnm_to_pgm(pgm) == pgm);
  EXPECT_EQ(w(pnm_to_pgm(rd("#(PBM #T #(#(#F #T)))"))), "#(PGM #T 255 #(#(0 255)))");
  using ValueOp = Value (*)(const Value&);
  // The casts pick the overloads that take a Value. Both must end in the same panic for a vector
  // that is none of the three image kinds.
  for (ValueOp op : {ValueOp(&marlib::pnm_to_ppm), ValueOp(&marlib::pnm_to_pgm)})
    EXPECT_EXIT(op(rd("#(1 2)")), testing::ExitedWithCode(255), exact_text("imagetest: This shouldn't happen\n"));
}

TEST_F(Processing, PixelsUnderAMaskLastScannedFirst) {
  Value mask = rd("#(PBM #T #(#(#T #F) #(#F #T)))");
  Value ppm = rd("#(PPM #T 255 #(#(255 0) #(0 0)) #(#(0 0) #(0 0)) #(#(0 0) #(0 255)))");
  // A pixel record holds x, y, then hue, saturation and value, then red, green and blue. The mask
  // is true at (0, 0), which is red with hue 0, and at (1, 1), which is blue with hue 240.
  EXPECT_EQ(w(pbm_pixels(mask, ppm)), "(#(PIXEL 1 1 240 100 100 0 0 255) #(PIXEL 0 0 0 100 100 255 0 0))");
  // Column-major: (x 0, y 1) comes before (x 1, y 0) in the scan.
  EXPECT_EQ(w(pbm_pixels(rd("#(PBM #T #(#(#F #T) #(#T #F)))"), ppm)),
            "(#(PIXEL 1 0 0 0 0 0 0 0) #(PIXEL 0 1 0 0 0 0 0 0))");
  EXPECT_EXIT(pbm_pixels(ppm, ppm), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument to PBM-PIXELS is not a PBM\n"));
}

TEST_F(Processing, GridSamplesFromMultiplesOfTheStep) {
  Ppm ppm{true, 255, Plane(4, 4), Plane(4, 4), Plane(4, 4)};
  // Each red sample spells out its own cell, row in the tens and column in the units, so the
  // expected lists show directly which cells were taken and in what order.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ppm.red.set_integer(y, x, 10 * y + x);
  // With step 2 the grid columns are 0 and 2. A first column of 1 drops column 0 but does not
  // shift the grid, so column 2 is sampled, in rows 0 and 2.
  EXPECT_EQ(w(subsample_ppm(ppm, 2, 1)), "(#(22 0 0) #(2 0 0))");
  EXPECT_EQ(w(subsample_ppm(ppm, 2, 0)), "(#(22 0 0) #(2 0 0) #(20 0 0) #(0 0 0))");
  int asked = 0;
  // Step 1 from column 3 visits the samples 3, 13, 23 and 33. The predicate rejects 3, and the
  // rest come back last visited first.
  Value kept = subsample_ppm_that(
      [&](const Value& rgb) {
        ++asked;
        return caldrakit::vector_ref(rgb, 0).fixnum_value() > 5;
      },
      ppm, 1, 3);
  EXPECT_EQ(asked, 4) << "only cells at or past the first column";
  EXPECT_EQ(w(kept), "(#(33 0 0) #(23 0 0) #(13 0 0))");
}

TEST_F(Processing, InjectingAndPainting) {
  Value target = rd("#(PPM #T 255 #(#(1 1 1)) #(#(1 1 1)) #(#(1 1 1)))");
  // A smaller image lands in the top left corner. The mask is two cells wide, so the third column
  // keeps its 1.
  inject_pnm(rd("#(PBM #T #(#(#T #F)))"), target);
  EXPECT_EQ(w(target), "#(PPM #T 255 #(#(255 0 1)) #(#(255 0 1)) #(#(255 0 1)))");
  inject_pnm(rd("#(PGM #T 100 #(#(7)))"), target);  // no scaling
  EXPECT_EQ(w(target), "#(PPM #T 255 #(#(7 0 1)) #(#(7 0 1)) #(#(7 0 1)))");
  // The source is wider than the target, which is an index error and not a silent crop.
  // EXPECT_EXIT runs the call in a child process, so nothing it wrote before failing shows in the
  // target used below.
  EXPECT_EXIT(inject_pnm(rd("#(PGM #T 255 #(#(1 2 3 4)))"), target), testing::ExitedWithCode(1),
              "Index is not in bounds");
  EXPECT_EXIT(inject_pnm(rd("#(1)"), target), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument to INJECT-PNM! is not a PNM\n"));
  // Here the source is fine and the target is the wrong kind, so the message comes from the
  // accessor that fetches the red plane.
  EXPECT_EXIT(inject_pnm(rd("#(PGM #T 255 #(#(1)))"), rd("#(PGM #T 255 #(#(1)))")), testing::ExitedWithCode(255),
              exact_text("imagetest: PPM-RED error\n"));

  // Only cells where the mask is true take the colour. The first cell is false and keeps its 7.
  overwrite_pbm(rd("#(PBM #T #(#(#F #T #T)))"), target, rd("#(1 2 3)"));
  EXPECT_EQ(w(target), "#(PPM #T 255 #(#(7 1 1)) #(#(7 2 2)) #(#(7 3 3)))");
  EXPECT_EXIT(overwrite_pbm(target, target, rd("#(1 2 3)")), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument to OVERWRITE-PBM! is not a PBM\n"));

  // The first two records name the same cell with different colours. Their hue, saturation and
  // value are left at 0, and the colours painted come from the last three fields.
  Value pixels = rd("(#(PIXEL 0 0 0 0 0 10 20 30) #(PIXEL 0 0 0 0 0 40 50 60) #(PIXEL 2 0 0 0 0 1 1 1))");
  EXPECT_EQ(w(overwrite_pixels(pixels, target)), "#F");
  EXPECT_EQ(w(target), "#(PPM #T 255 #(#(40 1 1)) #(#(50 2 1)) #(#(60 3 1)))") << "later pixels win";
  // The cells still come from the pixel list, but the one given colour replaces the colour in each
  // record, so columns 0 and 2 both become 9.
  overwrite_pixels_as(pixels, target, rd("#(9 9 9)"));
  EXPECT_EQ(w(target), "#(PPM #T 255 #(#(9 1 9)) #(#(9 2 9)) #(#(9 3 9)))");
  EXPECT_EXIT(overwrite_pixels(rd("(#(PIXEL 5 0 0 0 0 1 1 1))"), target), testing::ExitedWithCode(1),
              "Index is not in bounds");

  Ppm typed = caldrakit::ppm_from_value(rd("#(PPM #T 255 #(#(0 0)) #(#(0 0)) #(#(0 0)))"));
  // The typed overload changes its Ppm argument in place, with the same scaling of #T to 255.
  inject_pnm(Image(Pbm{true, Plane::filled(1, 1, Value::boolean(true))}), typed);
  EXPECT_EQ(w(caldrakit::to_value(typed)), "#(PPM #T 255 #(#(255 0)) #(#(255 0)) #(#(255 0)))");
}

TEST_F(Processing, MasksWithStrictThresholds) {
  // HSV: (255 0 0) 0/100/100, (128 128 128) 0/0/50, (100 50 50) 0/50/39.
  Value ppm = rd("#(PPM #F 255 #(#(255 128 100)) #(#(0 128 50)) #(#(0 128 50)))");
  // A pixel must exceed both limits. The third has saturation 50, which is not above 50, so it
  // fails here and passes with the limit 49 below. The grey one has saturation 0 and fails both
  // times.
  EXPECT_EQ(w(ppm_to_coloured_pbm(ppm, Value(50), Value(38))), "#(PBM #F #(#(#T #F #F)))");
  EXPECT_EQ(w(ppm_to_coloured_pbm(ppm, Value(49), Value(38))), "#(PBM #F #(#(#T #F #T)))");
  EXPECT_EQ(w(ppm_thresholded_absolute_difference(ppm, ppm, Value(0))), "#(PBM #F #(#(#F #F #F)))");
  // The first pixel differs by 3 in red and 4 in green, and the root of 9 + 16 is 5. The limits
  // 4.9 and 5 then sit on either side of the strict comparison.
  Value other = rd("#(PPM #F 255 #(#(252 128 100)) #(#(4 128 50)) #(#(0 128 50)))");  // distances 5, 0, 0
  EXPECT_EQ(w(ppm_thresholded_absolute_difference(ppm, other, Value(4.9))), "#(PBM #F #(#(#T #F #F)))");
  EXPECT_EQ(w(ppm_thresholded_absolute_difference(ppm, other, Value(5))), "#(PBM #F #(#(#F #F #F)))");
  // Each entry breaks one condition for a match with the first image: the raw flag, the maxval,
  // the size and the kind.
  for (const char* bad : {"#(PPM #T 255 #(#(1 1 1)) #(#(1 1 1)) #(#(1 1 1)))",
                          "#(PPM #F 100 #(#(1 1 1)) #(#(1 1 1)) #(#(1 1 1)))", "#(PPM #F 255 #(#(1)) #(#(1)) #(#(1)))",
                          "#(PGM #F 255 #(#(1 1 1)))"})
    EXPECT_EXIT(ppm_thresholded_absolute_difference(ppm, rd(bad), Value(0)), testing::ExitedWithCode(255),
                exact_text("imagetest: Arguments to PPM-THRESHOLDED-ABSOLUTE-DIFFERENCE are not matching PPMs\n"))
        << bad;
}

TEST_F(Processing, PointSets) {
  // Points are (x y), and the mask is just large enough for them: the largest x is 2 and the
  // largest y is 1, so it has 3 columns and 2 rows.
  Value mask = points_to_pbm(rd("(#(2 0) #(0 1))"));
  EXPECT_EQ(w(mask), "#(PBM #T #(#(#F #F #T) #(#T #F #F)))");
  EXPECT_EQ(w(pbm_to_points(mask)), "(#(2 0) #(0 1))");
  // No points give a single false cell, not a matrix without rows.
  EXPECT_EQ(w(points_to_pbm(Value::nil())), "#(PBM #T #(#(#F)))");
  // The order is by y first and by x among equal y, the same order that point_lt gives below.
  EXPECT_EQ(w(normalize_points(rd("(#(3 1) #(5 0) #(1 1) #(0 2))"))), "(#(5 0) #(1 1) #(3 1) #(0 2))");
  // A point stays only if both coordinates are multiples of 2, so (3 2) fails on x and (4 3) on y.
  // The points kept stay in their given order.
  EXPECT_EQ(w(subsample_points(rd("(#(4 2) #(3 2) #(2 4) #(4 3) #(0 0))"), rd("#(2 2)"))), "(#(4 2) #(2 4) #(0 0))");
  EXPECT_TRUE(point_lt(Point(5, 0), Point(1, 1)));
  // A point is not less than itself, as sorting with this comparison requires.
  EXPECT_FALSE(point_lt(Point(1, 1), Point(1, 1)));
  // Two groups more than the radius apart.
  EXPECT_EQ(w(points_proximity_clusterer(rd("(#(0 0) #(1 0) #(9 9))"), Value(2))), "((#(1 0) #(0 0)) (#(9 9)))");
}

TEST_F(Processing, ConvertVideoFileCopiesAStretch) {
  ScratchDir dir;
  std::vector<Image> movie;
  for (int t = 0; t < 6; ++t) movie.push_back(test_frame(32, 32, t));
  caldrakit::pnm_movie_to_video_file(movie, dir.path("in"), "Jpeg");
  // Both ends of the stretch are included, so 2 to 4 copies three frames. File names are given
  // without the suffix, which comes from the format name.
  convert_video_file(dir.path("in"), "Jpeg", dir.path("out"), "Jpeg", 2, 4);
  std::vector<Ppm> in = caldrakit::video_file_to_pnm_movie(dir.path("in"), "Jpeg");
  std::vector<Ppm> out = caldrakit::video_file_to_pnm_movie(dir.path("out"), "Jpeg");
  ASSERT_EQ(out.size(), 3u);
  // Jpeg loses detail at each encoding, so the frames are compared by signal-to-noise ratio with
  // the decoded input, not byte for byte.
  for (int k = 0; k < 3; ++k) EXPECT_GE(psnr(rgb_bytes(out[k], 32, 32), rgb_bytes(in[k + 2], 32, 32)), 30.0) << k;
  // Neighbouring frames may be alike enough to pass the limit above. This check catches a stretch
  // that starts one frame early.
  EXPECT_GT(psnr(rgb_bytes(out[0], 32, 32), rgb_bytes(in[2], 32, 32)), psnr(rgb_bytes(out[0], 32, 32), rgb_bytes(in[1], 32, 32)));
  convert_video_file(dir.path("in"), "Jpeg", dir.path("m"), "Mpeg1", 0, 5);
  EXPECT_EQ(caldrakit::video_file_length(dir.path("m"), "Mpeg1"), 6);
  EXPECT_EXIT(convert_video_file(dir.path("in"), "Jpeg", dir.path("short"), "Jpeg", 4, 6), testing::ExitedWithCode(255),
              exact_text("imagetest: This shouldn't happen\n"));
  // The failed call ran in a child process but on the same file system, so an output file left
  // behind would be seen here.
  EXPECT_FALSE(std::filesystem::exists(dir.path("short.Jpeg")));
}


TEST_F(Processing, ConvertVideoFileSaysWhenAnMpeg1OutputIsCut) {
  ScratchDir dir;
  // The frames are numbered 0 to 5001, so the stretch 1 to 5001 has 5001 frames, one more than the
  // Mpeg1 output keeps.
  std::vector<Image> movie(5002, test_frame(16, 16, 1));
  caldrakit::pnm_movie_to_video_file(movie, dir.path("in"), "Jpeg");
  ::testing::internal::CaptureStderr();
  convert_video_file(dir.path("in"), "Jpeg", dir.path("m"), "Mpeg1", 1, 5001);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), dir.path("m.Mpeg1") + ": only the first 5000 of 5001 frames were written\n");
  EXPECT_EQ(caldrakit::video_file_length(dir.path("m"), "Mpeg1"), 5000);
  // A stretch that fits, or a "Jpeg" output, which keeps every frame, is copied without a word.
  ::testing::internal::CaptureStderr();
  // Frames 2 to 5001 are exactly 5000, the longest stretch that is written whole.
  convert_video_file(dir.path("in"), "Jpeg", dir.path("fits"), "Mpeg1", 2, 5001);
  convert_video_file(dir.path("in"), "Jpeg", dir.path("j"), "Jpeg", 0, 5001);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(caldrakit::video_file_length(dir.path("j"), "Jpeg"), 5002);
}

}  // namespace
}  // namespace imagetest
