// The library's grabber operations: the widened wall clock and its sleep,
// the captures of n frames at the frame rate's downsample factor, stored
// frames as pixmaps and motion pictures under an X server of the test's
// own, the visual the viewfinder needs, and the slot checks.
#include <chrono>

#include "capture/grabber_library.h"
#include "capture/test/grabber/grabber_fixture.h"
#include "core/globals.h"
#include "images/video.h"
#include "core/test/scratch_dir.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/pixmap.h"
#include "toolkit/test/xvfb.h"

namespace grabbertest {
namespace {

using caldratest::exact_text;

// A negative tick count means the 32-bit clock has passed its upper half, and 2^32 is added once
// on entering that half, not on each reading. The addition stays when the count is positive again:
// after -1 gives 4294967295, 0 gives 4294967296.
TEST(WallClock, EveryTurnToNegativeAddsTwoToTheThirtySecondOnce) {
  struct Step {
    std::int32_t ticks;
    double widened;
  };
  // The smallest value is written as a subtraction because 2147483648 alone does not fit an int.
  // The second run begins with a negative count, which must be corrected on the very first
  // reading.
  const std::vector<std::vector<Step>> runs = {
      {{2147483647, 2147483647.0}, {-2147483647 - 1, 2147483648.0}, {-2147483647, 2147483649.0}},
      {{-2, 4294967294.0}, {-1, 4294967295.0}, {0, 4294967296.0}, {5, 4294967301.0}},
  };
  for (const auto& run : runs) {
    // The sum added so far and the flag that arms the next addition are globals, so each run has
    // to start them afresh.
    wall_fix = 0.0;
    wall_bad = true;
    for (const Step& s : run) EXPECT_DOUBLE_EQ(widen_wall_clock(s.ticks), s.widened) << s.ticks;
  }
  // A second wrap adds again.
  wall_fix = 0.0;
  wall_bad = true;
  widen_wall_clock(-1);
  // A count that is not negative arms the addition again; without this step the next -1 would
  // still widen to 2^32 - 1.
  widen_wall_clock(1);
  EXPECT_DOUBLE_EQ(widen_wall_clock(-1), 2 * 4294967296.0 - 1);
  // The globals outlive this test, so later readings of the clock must not inherit two wraps.
  wall_fix = 0.0;
  wall_bad = true;
}

// The steady clock cannot be set back, so it can judge the sleep by itself. Both checks are lower
// bounds, since a sleep may run long under load.
TEST(WallClock, SleepOfZeroStillSleepsOneSlice) {
  const auto start = std::chrono::steady_clock::now();
  interruptible_usleep(0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  const double before = read_wall_clock();
  interruptible_usleep(20000);
  EXPECT_GT(read_wall_clock(), before + 2);
}

TEST(Downsample, FrameRatesThatDivideThirty) {
  caldratest::as_program("grab");
  // The rate is a global shared with the other tests. The factor is 30 divided by it: 30 / 15 = 2
  // and 30 / 30 = 1, while 30 / 7 is not whole and ends the process.
  const double saved = caldrakit::frame_rate;
  caldrakit::frame_rate = 15;
  EXPECT_EQ(meteor_downsample_factor(), 2);
  caldrakit::frame_rate = 30;
  EXPECT_EQ(meteor_downsample_factor(), 1);
  caldrakit::frame_rate = 7;
  EXPECT_EXIT(meteor_downsample_factor(), ::testing::ExitedWithCode(255),
              exact_text("grab: Frame rate does not yield an integral downsample factor\n"));
  caldrakit::frame_rate = saved;
}

TEST_F(GrabberTest, CaptureOfNFramesKeepsEveryDthFrame) {
  const double saved = caldrakit::frame_rate;
  caldrakit::frame_rate = 15;
  // Each frame carries its number as its red value, so the stored pictures tell which deliveries
  // were kept.
  for (int f = 1; f <= 6; ++f) queue(Frame(240, 320, f, 0, 0));
  std::vector<std::string> calls;
  // The two procedures note how many frames had been delivered when they were called, which places
  // them before the first and after the last. They hold calls by reference and must not be used
  // after this test.
  Value before = caldrakit::make_procedure("before", 0, [&](std::span<const Value>) {
    calls.push_back("before " + std::to_string(grabbersim::delivered()));
    return caldrakit::kFalse;
  });
  Value after = caldrakit::make_procedure("after", 0, [&](std::span<const Value>) {
    calls.push_back("after " + std::to_string(grabbersim::delivered()));
    return caldrakit::kFalse;
  });
  Value movie = meteor_to_pnm_movie(before, after, 240, 320, 3, true);
  // Put back before the ASSERT below, which would leave the test early on failure.
  caldrakit::frame_rate = saved;
  EXPECT_EQ(calls, (std::vector<std::string>{"before 0", "after 6"}));
  ASSERT_EQ(caldrakit::vector_length(movie), 3u);
  for (int k = 0; k < 3; ++k) {
    caldrakit::Ppm ppm = caldrakit::ppm_from_value(caldrakit::vector_ref(movie, k));
    EXPECT_EQ(ppm.height(), 240);
    // At a factor of 2, three pictures use up six deliveries and keep the second, fourth and
    // sixth, so k = 0, 1, 2 gives red 2, 4, 6. The last row and column show that the whole picture
    // was copied.
    EXPECT_EQ(ppm.red.integer(239, 319), 2 * (k + 1)) << k;
  }
  // The grabber is shut down.
  EXPECT_EQ(meteor_port, -1);
  EXPECT_EQ(grabbersim::log().back(), "close");
}

TEST_F(GrabberTest, CaptureToAVideoFile) {
  caldratest::ScratchDir dir;
  for (int f = 1; f <= 2; ++f) queue(Frame(240, 320, 40 * f, 80, 120));
  Value nothing = caldrakit::make_procedure("nothing", 0, [](std::span<const Value>) { return caldrakit::kFalse; });
  const std::string path = dir.path("clip.Jpeg");
  meteor_to_video_file(nothing, nothing, 240, 320, 2, true, path, "Jpeg");
  EXPECT_EQ(caldrakit::video_file_length(path, "Jpeg"), 2);
  std::optional<caldrakit::Ppm> second = caldrakit::video_file_frame_to_ppm(path, "Jpeg", 1);
  ASSERT_TRUE(second.has_value());
  // JPEG is lossy, hence the tolerance; the first frame's red of 40 is far outside it, so a mix-up
  // of the two would show.
  EXPECT_NEAR(static_cast<double>(second->red.integer(100, 100)), 80.0, 3.0);
}

TEST_F(GrabberTest, SlotArgumentsOutsideTheStoreAreRefused) {
  caldratest::as_program("grab");
  // Slots 0 to 3 exist. Ranges exclude their end, so (2, 5) would reach slot 4. A single motion
  // picture compares a slot with the next one, so slot 3 is refused as well.
  start(4);
  EXPECT_EXIT(meteor_frames_to_ppm_movie(2, 5), ::testing::ExitedWithCode(255), exact_text("grab: Slot out of bounds\n"));
  // The path cannot be written either, so the slot text shows that the range is checked first.
  EXPECT_EXIT(meteor_frames_to_video_file(-1, 2, "/nonexistent/x", "Jpeg"), ::testing::ExitedWithCode(255),
              exact_text("grab: Slot out of bounds\n"));
  EXPECT_EXIT(meteor_motion_to_pixmap(3), ::testing::ExitedWithCode(255), exact_text("grab: Slot out of bounds\n"));
  // An end equal to the number of slots is still valid: 1 to 4 gives slots 1, 2 and 3.
  EXPECT_EQ(caldrakit::vector_length(meteor_code_frames_to_ppm_movie(1, 4)), 3u);
}

class PixmapTest : public GrabberTest {
 protected:
  // The server has to be running and its name set before the display is opened. The depth is the
  // test's choice, so each test calls this itself.
  void open(int depth) {
    server_ = std::make_unique<toolkittest::XvfbServer>(depth);
    caldrakit::display_name = server_->name();
    caldrakit::open_display();
  }
  // The grabber stops first, then the connection is closed while its server still runs: Xlib
  // treats a lost server as a fatal error and would end the test program.
  void TearDown() override {
    GrabberTest::TearDown();
    caldrakit::close_display();
    server_.reset();
  }
  std::unique_ptr<toolkittest::XvfbServer> server_;
};

TEST_F(PixmapTest, StoredFramesAndMotionAsPixmaps) {
  open(24);
  // Six rows by eight columns, and all six rows are stored because uninterlaced is 0. This call
  // takes the height first, whereas drawable_to_ppm below takes the width first.
  meteor_startup_offline(6, 8, 4, 0);
  for (int s = 0; s < 4; ++s)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) meteor_set_pixel(s, y, x, 0x102030);
  meteor_set_pixel(1, 2, 3, 0x112233);  // too small a change
  meteor_set_pixel(2, 4, 5, 0xFF2030);  // 0 -> 1 unchanged, 1 -> 2 changed at (5, 4)
  meteor_set_pixel(3, 4, 5, 0x102030);  // and back again 2 -> 3

  Pixmap frame = meteor_frame_to_pixmap(2);
  caldrakit::Ppm shown = caldrakit::drawable_to_ppm(frame, 8, 6);
  EXPECT_EQ(shown.red.integer(4, 5), 0xFF);
  EXPECT_EQ(shown.green.integer(0, 0), 0x20);

  // Motion pixmaps of slots 1 .. 3: pairs (1, 2), (2, 3) and (2, 3) again.
  std::vector<Pixmap> motion = meteor_motion_to_pixmaps(1, 4);
  ASSERT_EQ(motion.size(), 3u);
  for (std::size_t i = 0; i < motion.size(); ++i) {
    caldrakit::Ppm p = caldrakit::drawable_to_ppm(motion[i], 8, 6);
    // A moving pixel has red 0 and a resting one 255. The pixel at row 4, column 5 changes in both
    // pairs, there and back.
    EXPECT_EQ(p.red.integer(4, 5), 0) << i;
    EXPECT_EQ(p.red.integer(2, 3), 255) << i;
    EXPECT_EQ(p.blue.integer(0, 0), 255) << i;
  }
  caldrakit::Ppm first = caldrakit::drawable_to_ppm(meteor_motion_to_pixmap(0), 8, 6);
  EXPECT_EQ(first.red.integer(2, 3), 255);  // the change below 48 is not motion
  std::vector<Pixmap> frames = meteor_frames_to_pixmaps(0, 2);
  ASSERT_EQ(frames.size(), 2u);
  // Index 1 is slot 1, whose 0x112233 at row 2, column 3 has blue 0x33; the slots around it have
  // 0x30 there.
  EXPECT_EQ(caldrakit::drawable_to_ppm(frames[1], 8, 6).blue.integer(2, 3), 0x33);
  // The fixture's TearDown stops only a device run, so an offline store is released here.
  meteor_shutdown_offline();
}

// The 16-bit server is a working display, so the start-up fails on the visual and not on a missing
// connection.
TEST_F(PixmapTest, ViewfinderNeedsATwentyFourBitTrueColorScreen) {
  caldratest::as_program("grab");
  open(16);
  EXPECT_EXIT(meteor_startup_with_viewfinder_in_pane(240, 320, 2, true), ::testing::ExitedWithCode(255),
              exact_text("grab: Meteor can only handle 24-bit TRUECOLOR visuals\n"));
}

}  // namespace
}  // namespace grabbertest
