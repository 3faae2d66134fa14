// The frame store's pixel access, the tables read back as movies, and the
// off-line tracking of video files.
#include "capture/table_movies.h"

#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/frame_store.h"
#include "capture/test/tracker_fixture.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "images/video.h"

namespace capturetest {
namespace {

using caldrakit::Plane;
using caldrakit::Ppm;
using caldrakit::Value;
using caldrakit::write_to_string;

using caldratest::ScratchDir;

void as_program() { caldratest::as_program("capturetest"); }

// A raw PPM of the frame's pixels.
Ppm ppm_of(const Frame& f) {
  Ppm p;
  p.raw = true;
  p.red = Plane(f.height, f.width);
  p.green = Plane(f.height, f.width);
  p.blue = Plane(f.height, f.width);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint8_t* q = &f.bytes[(std::size_t(y) * f.width + x) * 4];
      p.red.set_integer(y, x, q[2]);
      p.green.set_integer(y, x, q[1]);
      p.blue.set_integer(y, x, q[0]);
    }
  return p;
}

void write_video(const std::string& path, const std::vector<Frame>& frames) {
  std::vector<caldrakit::Image> movie;
  for (const Frame& f : frames) movie.emplace_back(ppm_of(f));
  caldrakit::pnm_movie_to_video_file(movie, path, "Jpeg");
}

class FrameStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (meteor_frames) meteor_shutdown_offline();
  }
};

TEST_F(FrameStoreTest, UninterlacedRowsShareAStoredRow) {
  meteor_startup_offline(240, 320, 2, 1);
  EXPECT_EQ(meteor_frame_slots, 2);
  EXPECT_EQ(meteor_starting, 1);
  meteor_set_red(1, 0, 7, 11);
  meteor_set_red(1, 1, 8, 12);
  EXPECT_EQ(meteor_get_red(1, 1, 7), 11);
  EXPECT_EQ(meteor_get_red(1, 0, 8), 12);
  meteor_set_pixel(0, 5, 3, 0x12345678);
  EXPECT_EQ(meteor_get_red(0, 4, 3), 0x34);
  EXPECT_EQ(meteor_get_green(0, 4, 3), 0x56);
  EXPECT_EQ(meteor_get_blue(0, 4, 3), 0x78);
  EXPECT_EQ(meteor_get_pixel(0, 5, 3), 0x345678);
  meteor_set_green(0, 9, 9, 0x1FF);  // the low byte
  EXPECT_EQ(meteor_get_green(0, 8, 9), 0xFF);
}

// Frames of odd height in a store of three slots: each slot keeps to its
// own rows.  Uninterlaced, stored row r keeps the odd row 2r + 1 of its pair;
// the last row of an odd height has no stored row of its own: writing it
// changes nothing and it reads as the slot's last stored row; a frame one
// row high stores nothing and reads as 0.  Deinterlaced, an even row serves
// the odd row below it in the same slot.
TEST_F(FrameStoreTest, SlotsOfFramesOfOddHeightKeepToTheirRows) {
  struct Case {
    int height, uninterlaced, deinterlaced;
  };
  for (const Case c : {Case{1, 1, 0}, Case{2, 1, 0}, Case{3, 1, 0}, Case{241, 1, 0}, Case{3, 0, 1}, Case{241, 0, 1},
                       Case{241, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.height << " uninterlaced " << c.uninterlaced << " deinterlaced "
                                    << c.deinterlaced);
    meteor_startup_offline(c.height, 5, 3, c.uninterlaced);
    auto value = [](int s, int y) { return 10 * s + y % 10; };
    for (int s = 0; s < 3; ++s)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < 5; ++x) meteor_set_red(s, y, x, value(s, y));
    meteor_set_deinterlaced(c.deinterlaced);
    const int rows = c.height / 2;
    for (int s = 0; s < 3; ++s)
      for (int y = 0; y < c.height; ++y) {
        int expected = value(s, y);
        if (c.uninterlaced) expected = rows == 0 ? 0 : value(s, 2 * std::min(y / 2, rows - 1) + 1);
        if (c.deinterlaced) expected = value(s, y & ~1);
        ASSERT_EQ(meteor_get_red(s, y, 4), expected) << "slot " << s << " row " << y;
      }
    meteor_shutdown_offline();
  }
}

TEST_F(FrameStoreTest, DeinterlacedReadsTheEvenRowOfAFullHeightStore) {
  meteor_startup_offline(240, 320, 1, 0);
  meteor_set_blue(0, 10, 4, 1);
  meteor_set_blue(0, 11, 4, 2);
  EXPECT_EQ(meteor_get_blue(0, 11, 4), 2);
  meteor_set_deinterlaced(1);
  EXPECT_EQ(meteor_get_blue(0, 11, 4), 1);
  EXPECT_EQ(meteor_get_blue(0, 10, 4), 1);
  meteor_set_deinterlaced(0);
  // Every start-up clears the flag.
  meteor_set_deinterlaced(1);
  meteor_shutdown_offline();
  meteor_startup_offline(240, 320, 1, 0);
  EXPECT_EQ(meteor_deinterlaced, 0);
}

// A second start-up without a shutdown between takes the place of the
// first store: the memory in use grows by one store, not two (and a
// sanitizer build's leak check finds a first store left behind).
TEST_F(FrameStoreTest, AStartUpAgainGivesBackTheStoreBefore) {
  const std::size_t store = std::size_t(240) * 320 * 3 * 40;
  auto in_use = [] {
    struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  meteor_startup_offline(240, 320, 40, 0);
  const std::size_t after_first = in_use();
  meteor_startup_offline(120, 160, 2, 0);
  meteor_startup_offline(240, 320, 40, 0);
  EXPECT_LT(in_use(), after_first + store / 2);
  EXPECT_EQ(meteor_frame_slots, 40);
  meteor_set_red(39, 239, 319, 7);
  EXPECT_EQ(meteor_get_red(39, 239, 319), 7);
  meteor_shutdown_offline();
}

TEST_F(FrameStoreTest, CodeFramesShowTheirClassColours) {
  meteor_startup_offline(8, 8, 1, 1);
  const int codes[] = {kClassMoving, kClassRed, kClassGreen, kClassBlue, kClassYellow, kClassNone, 17};
  const Rgb shown[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}, {255, 255, 255}};
  for (int k = 0; k < 7; ++k) {
    meteor_code_frames[0] = std::uint8_t(codes[k]);  // grid cell (0, 0): pixels (0..1, 0..1)
    for (int y : {0, 1})
      for (int x : {0, 1})
        EXPECT_EQ((Rgb{meteor_get_code_frame_red(0, y, x), meteor_get_code_frame_green(0, y, x),
                       meteor_get_code_frame_blue(0, y, x)}),
                  shown[k])
            << codes[k];
  }
}

TEST_F(FrameStoreTest, PpmsInAndOut) {
  meteor_startup_offline(4, 6, 2, 1);
  Frame f(4, 6);
  for (int y = 0; y < 4; ++y) f.rect(0, 5, y, y, 10 * y, 20 + y, 30);
  meteor_ppm_to_frame(1, ppm_of(f));
  Ppm back = meteor_frame_to_ppm(1);
  ASSERT_EQ(back.height(), 4);
  ASSERT_EQ(back.width(), 6);
  EXPECT_TRUE(back.raw);
  // Rows 0 and 1 read the stored row, which holds the odd row 1.
  EXPECT_EQ(back.red.integer(0, 2), 10);
  EXPECT_EQ(back.red.integer(1, 2), 10);
  EXPECT_EQ(back.green.integer(3, 5), 23);
  EXPECT_EQ(back.blue.integer(2, 0), 30);
  as_program();
  EXPECT_EXIT(meteor_ppm_to_frame(0, ppm_of(Frame(6, 4))), ::testing::ExitedWithCode(255),
              exact_text("capturetest: Wrong height or width\n"));
}

TEST_F(FrameStoreTest, TablesAsMovies) {
  ASSERT_TRUE(meteor_tables_malloc());
  gobject_k[5] = 2;
  gobject_k[6] = 0;
  gellipse_x[5][1] = 1.5;
  gpolygon_l[5][0] = 2;
  gpolygon_x[5][0][0] = 3, gpolygon_y[5][0][0] = 4, gpolygon_x[5][0][1] = 5, gpolygon_y[5][0][1] = 6;
  gpolygon_l[5][1] = 0;
  gmotion[5] = 1;
  EXPECT_EQ(write_to_string(get_polygon_movie(5, 5)), "#()");
  EXPECT_EQ(write_to_string(get_polygon_movie(5, 7)), "#(#(#(#(3 4) #(5 6)) #()) #())");
  Value e = get_ellipse_movie(5, 6);
  EXPECT_EQ(caldrakit::length(caldrakit::vector_ref(e, 0)), 2u);
  EXPECT_EQ(write_to_string(caldrakit::vector_ref(caldrakit::car(caldrakit::cdr(caldrakit::vector_ref(e, 0))), 1)),
            "1.5");
  EXPECT_TRUE(get_motion_p(5));
  gmotion[6] = 0;
  EXPECT_FALSE(get_motion_p(6));
  // The fudged movie takes its frame 0 from slot 1.
  gobject_k[0] = 0;
  gobject_k[1] = 1;
  gpolygon_l[1][0] = 0;
  EXPECT_EQ(write_to_string(get_fudged_polygon_movie(2)), "#(#(#()) #(#()))");
}

TEST_F(FrameStoreTest, SlotArgumentsOutsideTheTablesOrTheStoreAreRefused) {
  meteor_startup_offline(8, 8, 2, 1);
  as_program();
  const std::string refused = exact_text("capturetest: Slot out of bounds\n");
  EXPECT_EXIT(get_polygon_movie(0, 5401), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(get_ellipse_movie(3, 2), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(get_fudged_polygon_movie(5401), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_frame_to_ppm(2), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_code_frame_to_ppm(-1), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_ppm_to_frame(2, ppm_of(Frame(8, 8))), ::testing::ExitedWithCode(255), refused);
  EXPECT_EQ(caldrakit::vector_length(get_polygon_movie(5399, 5400)), 1u);  // the tables' last slot
  EXPECT_EQ(meteor_frame_to_ppm(1).width(), 8);
}

TEST(CodeVideoName, BesideTheVideo) {
  EXPECT_EQ(code_video_pathname("clip.Jpeg"), "clip-code.Jpeg");
  EXPECT_EQ(code_video_pathname("clip"), "clip-code");
  EXPECT_EQ(code_video_pathname("/data/pick.up.Jpeg"), "/data/pick.up-code.Jpeg");
  EXPECT_EQ(code_video_pathname("run.d/clip"), "run.d/clip-code");
}

// Three 160 x 120 frames: a red square throughout, a dark block that
// appears in frame 2.
std::vector<Frame> clip() {
  std::vector<Frame> frames(3, Frame(120, 160));
  for (Frame& f : frames) f.rect(48, 79, 32, 63, kRed.r, kRed.g, kRed.b);
  frames[2].rect(96, 143, 64, 111, kDark.r, kDark.g, kDark.b);
  return frames;
}

TEST_F(FrameStoreTest, AVideoFileTrackedOffLine) {
  ScratchDir dir;
  const std::string video = dir.path("clip.Jpeg");
  write_video(video, clip());
  VideoTracking how;
  how.uninterlaced = false;
  how.code_video = true;
  how.shutdown = false;
  Value result = meteor_track_video_file(video, "Jpeg", how);
  ASSERT_EQ(caldrakit::length(result), 2u);
  Value ellipses = caldrakit::car(result), polygons = caldrakit::car(caldrakit::cdr(result));
  ASSERT_EQ(caldrakit::vector_length(polygons), 3u);
  ASSERT_EQ(caldrakit::vector_length(ellipses), 3u);
  // The slots hold the video's frames as our reader gives them.
  for (int t = 0; t < 3; ++t) {
    std::optional<Ppm> frame = caldrakit::video_file_frame_to_ppm(video, "Jpeg", t);
    ASSERT_TRUE(frame);
    for (auto [y, x] : {std::pair{0, 0}, {40, 60}, {100, 120}, {119, 159}})
      EXPECT_EQ(meteor_get_red(t, y, x), frame->red.integer(y, x)) << t;
  }
  // Slot 0 and 1: the square; slot 2: the square after the moving block.
  EXPECT_EQ(object_colours(0), (std::vector<int>{kClassRed}));
  EXPECT_EQ(object_colours(1), (std::vector<int>{kClassRed}));
  EXPECT_EQ(object_colours(2), (std::vector<int>{kClassMoving, kClassRed}));
  EXPECT_NEAR(get_ellipse_x(0, 0), 63, 2);
  EXPECT_NEAR(get_ellipse_y(0, 0), 47, 2);
  // Frame 0 of the movies is slot 1's.
  EXPECT_EQ(write_to_string(caldrakit::vector_ref(polygons, 0)), write_to_string(caldrakit::vector_ref(polygons, 1)));
  EXPECT_EQ(caldrakit::vector_length(caldrakit::vector_ref(polygons, 2)), 2u);
  EXPECT_EQ(caldrakit::length(caldrakit::vector_ref(ellipses, 2)), 2u);
  // The code video: three frames of the code colours.
  const std::string code = dir.path("clip-code.Jpeg");
  ASSERT_EQ(caldrakit::video_file_length(code, "Jpeg"), 3);
  std::optional<Ppm> c2 = caldrakit::video_file_frame_to_ppm(code, "Jpeg", 2);
  ASSERT_TRUE(c2);
  EXPECT_GT(c2->red.integer(48, 64), 200);    // the square: red
  EXPECT_LT(c2->green.integer(48, 64), 60);
  EXPECT_LT(c2->red.integer(90, 120), 60);    // the block: black
  EXPECT_GT(c2->blue.integer(5, 5), 200);     // none: white
  // Without shutdown the store stays for the frame conversions.
  ASSERT_NE(meteor_frames, nullptr);
  EXPECT_EQ(meteor_frame_to_ppm(1).height(), 120);
}

// Videos of every small and of odd heights track the grid of height / 2
// rows: the last row of an odd height is never sampled, a video one row high
// has an empty grid and no objects, and the code video shows the rows outside
// the grid as no class (white).
TEST_F(FrameStoreTest, VideosOfOddAndTinyHeightsTrackTheirGrid) {
  struct Case {
    int height;
    bool uninterlaced;
    int objects;  // in every slot: the red block
  };
  const Case cases[] = {{1, true, 0},  {1, false, 0},  {2, true, 1},    {2, false, 1},
                        {3, true, 1},  {3, false, 1},  {241, true, 1},  {241, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " uninterlaced " << c.uninterlaced);
    ScratchDir dir;
    const std::string video = dir.path("odd.Jpeg");
    std::vector<Frame> frames(3, Frame(c.height, 320));
    for (Frame& f : frames) f.rect(32, 287, 0, c.height - 1, kRed.r, kRed.g, kRed.b);
    write_video(video, frames);
    VideoTracking how;
    how.uninterlaced = c.uninterlaced;
    how.code_video = true;
    how.shutdown = false;
    Value result = meteor_track_video_file(video, "Jpeg", how);
    Value polygons = caldrakit::car(caldrakit::cdr(result));
    ASSERT_EQ(caldrakit::vector_length(polygons), 3u);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(object_colours(t), std::vector<int>(c.objects, kClassRed)) << t;
      for (int j = 0; j < get_object_k(t); ++j)
        for (int v = 0; v < get_polygon_l(t, j); ++v) EXPECT_LE(get_polygon_y(t, j, v), 2 * (c.height / 2 - 1));
    }
    // The frames read back at full height; the code video has the size of
    // the video, red inside the grid, white below it.
    Ppm frame = meteor_frame_to_ppm(2);
    EXPECT_EQ(frame.height(), c.height);
    std::optional<Ppm> code = caldrakit::video_file_frame_to_ppm(dir.path("odd-code.Jpeg"), "Jpeg", 2);
    ASSERT_TRUE(code);
    ASSERT_EQ(code->height(), c.height);
    ASSERT_EQ(code->width(), 320);
    if (c.height >= 2) {
      EXPECT_GT(code->red.integer(0, 160), 200);
      EXPECT_LT(code->green.integer(0, 160), 60);
    }
    // (Where the last row begins a JPEG block of its own, the codec keeps it apart.)
    if (c.height % 8 == 1) {
      EXPECT_GT(code->green.integer(c.height - 1, 160), 200) << "the last row: none";
    }
    meteor_shutdown_offline();
  }
}

TEST_F(FrameStoreTest, ChoicesOfWhatIsTrackedAndShutDown) {
  ScratchDir dir;
  const std::string video = dir.path("clip");  // the port adds ".Jpeg"
  write_video(video, clip());
  VideoTracking how;
  how.ellipses = false;
  Value result = meteor_track_video_file(video, "Jpeg", how);
  EXPECT_EQ(write_to_string(caldrakit::car(result)), "#F");
  EXPECT_EQ(caldrakit::vector_length(caldrakit::car(caldrakit::cdr(result))), 3u);
  EXPECT_EQ(meteor_frames, nullptr);  // shut down
  EXPECT_FALSE(std::filesystem::exists(dir.path("clip-code.Jpeg")));
}

TEST_F(FrameStoreTest, VideosLongerThanTheTablesOrEmptyAreRefused) {
  ScratchDir dir;
  as_program();
  const std::string empty = dir.path("empty.Jpeg");
  { std::ofstream(empty, std::ios::binary); }
  EXPECT_EXIT(meteor_track_video_file(empty, "Jpeg", VideoTracking{}), ::testing::ExitedWithCode(255),
              exact_text("capturetest: Video file has no frames\n"));
  const std::string longer = dir.path("long.Jpeg");
  std::vector<Frame> frames(kTrackerSlots + 1, Frame(16, 16));
  write_video(longer, frames);
  ASSERT_EQ(caldrakit::video_file_length(longer, "Jpeg"), kTrackerSlots + 1);
  EXPECT_EXIT(meteor_track_video_file(longer, "Jpeg", VideoTracking{}), ::testing::ExitedWithCode(255),
              exact_text("capturetest: Video file has more than 5400 frames\n"));
  // 5,400 frames are accepted.
  const std::string fits = dir.path("fits.Jpeg");
  frames.pop_back();
  write_video(fits, frames);
  Value result = meteor_track_video_file(fits, "Jpeg", VideoTracking{});
  EXPECT_EQ(caldrakit::vector_length(caldrakit::car(result)), std::size_t(kTrackerSlots));
}

}  // namespace
}  // namespace capturetest
