// The off-line full-resolution tracker on frames put into the frame store.
#include "capture/hack_tracker.h"

#include <cmath>

#include "capture/test/tracker_fixture.h"
#include "core/globals.h"
#include "core/value.h"

namespace capturetest {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

class HackTrackerTest : public TrackerTest {
 protected:
  // Eight slots, enough for four source slots and four painted ones in a run.
  void SetUp() override { start(120, 160, 8, 0); }
  // Colour mass 60, colour proximity 2, motion threshold 24, motion mass
  // 100, motion proximity 4.
  static void run(int first, int last, int output_first) { meteor_hack_track(first, last, output_first, 60, 2, 24, 100, 4); }
};

// Entry d is the half-width of the disc d rows from its centre, sqrt(r*r - d*d) rounded. For
// radius 4 the roots 4, 3.87, 3.46, 2.65 and 0 give 4, 4, 3, 3, 0.
TEST(HackTrackerWindow, DiscOffsetsRoundToTheNearest) {
  EXPECT_EQ(meteor_disc_offsets(0), (std::vector<int>{0}));
  EXPECT_EQ(meteor_disc_offsets(1), (std::vector<int>{1, 0}));
  EXPECT_EQ(meteor_disc_offsets(2), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(meteor_disc_offsets(4), (std::vector<int>{4, 4, 3, 3, 0}));
}

TEST_F(HackTrackerTest, ASingleSlotFindsNoMotionAndPaintsTheColourObjects) {
  Frame f(120, 160);
  // rect takes its column range before its row range, while pixel takes the row first: the dark
  // block's centre is read as pixel(1, 70, 110).
  f.rect(40, 59, 30, 49, kRed.r, kRed.g, kRed.b).rect(100, 119, 60, 79, kDark.r, kDark.g, kDark.b);
  load(0, f);
  // A marker that no slot number can equal; finding it again below shows that a run without motion
  // leaves the last frame alone.
  glast_frame = -7;
  run(0, 1, 1);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 0), 49.5);
  EXPECT_DOUBLE_EQ(get_ellipse_y(0, 0), 39.5);
  EXPECT_DOUBLE_EQ(get_ellipse_theta(0, 0), 0.0);
  // Twenty consecutive columns have variance (400 - 1) / 12 = 33.25, and the radius is the root of
  // twice that.
  EXPECT_DOUBLE_EQ(get_ellipse_r(0, 0), std::sqrt(66.5));
  EXPECT_DOUBLE_EQ(get_ellipse_s(0, 0), std::sqrt(66.5));
  EXPECT_EQ(pixel(1, 40, 50), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(1, 70, 110), kWhite);
  EXPECT_EQ(pixel(1, 0, 0), kWhite);
  EXPECT_EQ(get_first_frame(), 0);
  EXPECT_EQ(get_last_frame(), -7);
  EXPECT_EQ(meteor_last_moving, nullptr);  // freed at the end of the run
  // The source slot is left as it was.
  EXPECT_EQ(pixel(0, 40, 50), (Rgb{kRed.r, kRed.g, kRed.b}));
}

TEST_F(HackTrackerTest, MotionIsPaintedBlackAndLastsIntoStillSlots) {
  Frame f0(120, 160), f1(120, 160);
  f0.rect(20, 39, 40, 59, kDark.r, kDark.g, kDark.b);
  f1.rect(80, 99, 40, 59, kDark.r, kDark.g, kDark.b);
  load(0, f0);
  load(1, f1);
  load(2, f1);
  load(3, f1);
  run(0, 4, 4);
  // The first slot of a run has no predecessor to be compared with, so it has no moving objects.
  EXPECT_EQ(get_object_k(0), 0);
  EXPECT_EQ(pixel(4, 50, 30), kWhite);
  // Slots 2 and 3 equal slot 1, yet they still report both the vacated and the newly covered
  // block, because motion once found is carried forward.
  for (int s : {1, 2, 3}) {
    ASSERT_EQ(get_object_k(s), 2) << s;
    EXPECT_DOUBLE_EQ(get_ellipse_x(s, 0), 29.5) << s;  // the vacated block first
    EXPECT_DOUBLE_EQ(get_ellipse_x(s, 1), 89.5) << s;
    EXPECT_DOUBLE_EQ(get_ellipse_y(s, 1), 49.5) << s;
    EXPECT_EQ(pixel(4 + s, 50, 30), kBlack) << s;
    EXPECT_EQ(pixel(4 + s, 50, 90), kBlack) << s;
    EXPECT_EQ(pixel(4 + s, 50, 60), kWhite) << s;
  }
  // Both are 1 because slot 1 is the only one that differs from the slot before it.
  EXPECT_EQ(get_first_frame(), 1);
  EXPECT_EQ(get_last_frame(), 1);
}

TEST_F(HackTrackerTest, ColourObjectsInClassOrderPaintedInPureColours) {
  Frame f(120, 160);
  // The blocks lie from left to right as yellow, blue, green, red, the reverse of the expected
  // order, so sorting by position could not pass for sorting by class.
  f.rect(10, 19, 10, 19, kYellow.r, kYellow.g, kYellow.b)
      .rect(40, 49, 10, 19, kBlue.r, kBlue.g, kBlue.b)
      .rect(70, 79, 10, 19, kGreen.r, kGreen.g, kGreen.b)
      .rect(100, 109, 50, 59, kRed.r, kRed.g, kRed.b);
  load(0, f);
  run(0, 1, 1);
  ASSERT_EQ(get_object_k(0), 4);
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 0), 104.5);  // red
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 1), 74.5);   // green
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 2), 44.5);   // blue
  EXPECT_DOUBLE_EQ(get_ellipse_x(0, 3), 14.5);   // yellow
  EXPECT_EQ(pixel(1, 55, 105), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(1, 15, 75), (Rgb{0, 255, 0}));
  EXPECT_EQ(pixel(1, 15, 45), (Rgb{0, 0, 255}));
  EXPECT_EQ(pixel(1, 15, 15), (Rgb{255, 255, 0}));
}

TEST_F(HackTrackerTest, SmallClustersAreDroppedAndLeftWhite) {
  Frame f0(120, 160), f1(120, 160);
  f1.rect(10, 16, 10, 17, kRed.r, kRed.g, kRed.b);     // 56 pixels, mass 60
  f1.rect(100, 108, 60, 70, kDark.r, kDark.g, kDark.b);  // 99 moving pixels, mass 100
  load(0, f0);
  load(1, f1);
  run(0, 2, 2);
  EXPECT_EQ(get_object_k(1), 0);
  EXPECT_EQ(pixel(3, 12, 12), kWhite);
  EXPECT_EQ(pixel(3, 65, 104), kWhite);
}

TEST_F(HackTrackerTest, TheDiscWindowJoinsPixelsWithinItsRadius) {
  struct Case {
    // The first block ends at column 19 and the second starts at 20 + gap, so gap 1 puts the
    // nearest columns 2 apart and gap 2 puts them 3 apart.
    int gap, objects;
  } cases[] = {{1, 1}, {2, 2}};  // radius 2: columns 2 apart join, 3 apart do not
  for (const Case& c : cases) {
    Frame f(120, 160);
    f.rect(10, 19, 10, 19, kRed.r, kRed.g, kRed.b).rect(20 + c.gap, 29 + c.gap, 10, 19, kRed.r, kRed.g, kRed.b);
    load(0, f);
    run(0, 1, 1);
    EXPECT_EQ(get_object_k(0), c.objects) << c.gap;
  }
  // Diagonally the disc reaches less far: at two rows it has no width.
  Frame f(120, 160);
  // The nearest corners are (19, 19) and (21, 21). A square window of radius 2 would join them,
  // but the disc's half-width two rows away is 0.
  f.rect(10, 19, 10, 19, kRed.r, kRed.g, kRed.b).rect(21, 30, 21, 30, kRed.r, kRed.g, kRed.b);
  load(0, f);
  run(0, 1, 1);
  EXPECT_EQ(get_object_k(0), 2);
}

// `colour` squares of 8 x 8 pixels 8 pixels apart, and `moving` dark ones
// that appear.
void many_objects(int colour, int moving) {
  Frame f0(120, 160), f1(120, 160);
  int k = 0;
  for (; k < colour + moving; ++k) {
    // Nine objects a row on a 16-pixel grid. Facing edges are 9 columns apart for colour squares
    // and 7 for dark ones, beyond the proximities 2 and 4, so neighbours never merge.
    int x = 4 + 16 * (k % 9), y = 4 + 16 * (k / 9);
    if (k < colour) {
      f0.rect(x, x + 7, y, y + 7, kRed.r, kRed.g, kRed.b);
      // Present in both frames, so these squares count as colour but not as motion.
      f1.rect(x, x + 7, y, y + 7, kRed.r, kRed.g, kRed.b);
    } else {
      // Exactly the motion mass of 100, which is still enough for an object to be kept.
      f1.rect(x, x + 9, y, y + 9, kDark.r, kDark.g, kDark.b);  // 100 pixels
    }
  }
  load(0, f0);
  load(1, f1);
  meteor_hack_track(0, 2, 2, 60, 2, 24, 100, 4);
}

TEST_F(HackTrackerTest, TwentyObjectsAreKeptTwentyOneStopTheRun) {
  many_objects(18, 2);
  EXPECT_EQ(get_object_k(1), 20);
  // The run that exits does so in a child process, so the test itself goes on. Here slot 0 alone
  // already holds 21 objects.
  EXPECT_EXIT(many_objects(21, 0), ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
  // Colour and moving objects count together.
  EXPECT_EXIT(many_objects(19, 2), ::testing::ExitedWithCode(1), exact_text("panic: Too many objects\n"));
}

TEST_F(HackTrackerTest, UninterlacedSlotsAreReadAndPaintedThroughTheRowMapping) {
  start(120, 160, 4, 1);
  Frame f(120, 160);
  f.rect(40, 59, 30, 49, kRed.r, kRed.g, kRed.b);
  load(0, f);
  run(0, 1, 1);
  ASSERT_EQ(get_object_k(0), 1);
  EXPECT_DOUBLE_EQ(get_ellipse_y(0, 0), 39.5);
  // Stored row 20 of slot 1 holds full-frame rows 40 and 41.
  const std::uint8_t* row = &store_[(std::size_t(60) + 20) * 160 * 3];
  EXPECT_EQ(row[50 * 3 + 2], 255);
  EXPECT_EQ(row[50 * 3 + 1], 0);
}

TEST_F(HackTrackerTest, SlotRangesOutsideTheStoreAreRefused) {
  // With this set and a program name given, the refusal is printed with the name in front and the
  // process exits with 255.
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::make_string("capturetest");
  const std::string refused = exact_text("capturetest: Slot out of bounds\n");
  // The four cases in turn: sources running past slot 7, painted slots 5 to 8 running past it, a
  // negative first slot, and a first slot beyond the end of its range.
  EXPECT_EXIT(meteor_hack_track(0, 9, 9, 60, 2, 24, 100, 4), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_hack_track(0, 4, 5, 60, 2, 24, 100, 4), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_hack_track(-1, 2, 4, 60, 2, 24, 100, 4), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(meteor_hack_track(3, 2, 4, 60, 2, 24, 100, 4), ::testing::ExitedWithCode(255), refused);
  // Sources 0 to 3 and painted slots 4 to 7 use all eight slots, the largest run of this shape
  // that is accepted.
  meteor_hack_track(0, 4, 4, 60, 2, 24, 100, 4);  // the whole store
  EXPECT_EQ(get_object_k(3), 0);
}

}  // namespace
}  // namespace capturetest
