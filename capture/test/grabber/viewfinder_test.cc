// The viewfinder under an X server of the test's own: the start-up and
// shutdown with the shared segment in their place, frames and shapes as the
// server shows them, stored frames and code frames, the segment left for
// the next run, the cleared picture of a restart, and the refused visuals.
#include <sys/shm.h>

#include "capture/test/grabber/grabber_fixture.h"
#include "capture/viewfinder.h"
#include "toolkit/test/xvfb.h"

namespace grabbertest {
namespace {

using caldratest::exact_text;
using capturetest::kRed;

constexpr unsigned long kBackground = 0x00FF00;  // the window's own colour

Frame red_square() {
  Frame f(240, 320);
  f.rect(100, 119, 60, 79, kRed.r, kRed.g, kRed.b);
  return f;
}

class ViewfinderTest : public GrabberTest {
 protected:
  void SetUp() override {
    GrabberTest::SetUp();
    server_ = std::make_unique<toolkittest::XvfbServer>(24);
    grabbersim::segment_key();  // the placeholder, shared with death-test children
    open_window();
  }
  void TearDown() override {
    GrabberTest::TearDown();
    if (display_ != nullptr) XCloseDisplay(display_);
    server_.reset();
    grabbersim::remove_segment();
  }
  // Also called first in death-test children, which must not write on the
  // connection of their parent: that one is left as it is, and held, so
  // that the child's exit does not count it as lost.
  void open_window() {
    if (display_ != nullptr) parents_display_ = display_;
    display_ = XOpenDisplay(server_->name().c_str());
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, kBackground);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  void start_viewfinder(int height = 240, int width = 320, int window_width = 400, int window_height = 300) {
    meteor_startup_with_viewfinder(height, width, 8, 1, display_, DefaultScreen(display_), window_, window_width,
                                   window_height);
  }
  // The window's pixel at (x, y) as the server has it.
  unsigned long at(int x, int y) {
    XSync(display_, False);
    XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  int segment() { return shmget(grabbersim::segment_key(), 0, 0); }

  std::unique_ptr<toolkittest::XvfbServer> server_;
  Display* display_ = nullptr;
  Display* parents_display_ = nullptr;
  Window window_ = 0;
};

TEST_F(ViewfinderTest, StartupAndShutdownAttachAndDetachTheSegmentInPlace) {
  start_viewfinder();
  // The shared segment of the window's image comes between mapping the
  // frames and starting capture.
  const Lines expected = joined(
      {kOpenAndMap, {"ftok /dev/mmetfgrab0 118", "shmget 1228800 IPC_CREAT 600", "shmat"}, kStartCapture});
  EXPECT_EQ(grabbersim::log(), expected);
  EXPECT_EQ(meteor_display, display_);
  // The image is the smaller of window and frame.
  ASSERT_NE(meteor_shmimage, nullptr);
  EXPECT_EQ(meteor_shmimage->width, 320);
  EXPECT_EQ(meteor_shmimage->height, 240);

  const int id = segment();
  ASSERT_GE(id, 0);
  const std::size_t before = grabbersim::log().size();
  meteor_shutdown();
  EXPECT_EQ(grabbersim::log_since(before), (Lines{"ioctl METEORCAPFRM 02 00 00 00 00 00",
                                                  "ioctl METEORSSIGNAL 00 00 00 00", "shmdt", "munmap 311296",
                                                  "close"}));
  EXPECT_EQ(meteor_display, nullptr);
  // The segment stays, of its full size, and the next run attaches it.
  shmid_ds info;
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, 1228800u);
  start_viewfinder();
  EXPECT_EQ(segment(), id);
  ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
  EXPECT_GE(info.shm_nattch, 1u);
}

TEST_F(ViewfinderTest, ShowsFramesWithTheLatestShapesInWhite) {
  start_viewfinder();
  meteor_turn_on_viewfinder(1);
  deliver(red_square());
  EXPECT_EQ(at(110, 70), 0x963C3Cu);
  EXPECT_EQ(at(0, 0), 0x808080u);
  EXPECT_EQ(at(330, 10), kBackground);  // beyond the frame

  // Tracking with the viewfinder on: slot 0's polygon over the frame.
  meteor_turn_on_polygon_tracker(0, 1, 8, 1);
  deliver(red_square());
  EXPECT_EQ(get_current_frame(), 0);
  EXPECT_EQ(at(118, 60), 0xFFFFFFu);
  EXPECT_EQ(at(100, 70), 0xFFFFFFu);
  EXPECT_EQ(at(110, 70), 0x963C3Cu);

  // Every second frame shown: the first of two is not.
  meteor_turn_on_viewfinder(2);
  deliver(Frame(240, 320, 0, 0, 255));
  EXPECT_EQ(at(0, 0), 0x808080u);
  deliver(Frame(240, 320, 0, 0, 255));
  EXPECT_EQ(at(0, 0), 0x0000FFu);
}

TEST_F(ViewfinderTest, WithoutTheViewfinderTheWindowShowsTheNewShapesInBlack) {
  start_viewfinder();
  meteor_turn_on_viewfinder(1);
  deliver(Frame(240, 320, 0, 0, 255));
  meteor_turn_off();
  meteor_turn_on_ellipse_tracker_with_capturing(0, 1, 8);
  deliver(red_square());
  // Cleared to the window's colour; the ellipse of radius sqrt(66) about
  // (109, 69) drawn in black.
  EXPECT_EQ(at(0, 0), kBackground);
  EXPECT_EQ(at(109, 69), kBackground);
  EXPECT_EQ(at(109, 69 + 8), 0u);

  // A stored frame and its code frame shown again.
  meteor_show_frame(0);
  EXPECT_EQ(at(110, 70), 0x963C3Cu);
  EXPECT_EQ(at(0, 0), 0x808080u);
  meteor_show_code_frame(0);
  EXPECT_EQ(at(110, 70), 0xFF0000u);
  EXPECT_EQ(at(0, 0), 0xFFFFFFu);
}

TEST_F(ViewfinderTest, RestartClearsTheOldPictureAndKeepsTheWindow) {
  start_viewfinder();
  meteor_turn_on_viewfinder(1);
  deliver(red_square());
  ASSERT_EQ(at(200, 200), 0x808080u);
  meteor_restartup(120, 160, 4, 1);
  EXPECT_EQ(at(200, 200), kBackground);
  EXPECT_EQ(meteor_window, window_);
  ASSERT_NE(meteor_shmimage, nullptr);
  EXPECT_EQ(meteor_shmimage->width, 160);
  meteor_turn_on_viewfinder(1);
  deliver(Frame(120, 160, 255, 0, 0));
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  EXPECT_EQ(at(200, 200), kBackground);
}

TEST_F(ViewfinderTest, MotionPictureIsBlackWhereTheColourChanged) {
  meteor_startup_offline(4, 4, 2, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      meteor_set_pixel(0, y, x, 0x808080);
      meteor_set_pixel(1, y, x, 0x808080);
    }
  meteor_set_red(1, 1, 1, 128 + 48);
  meteor_set_red(1, 2, 2, 128 - 47);
  Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
  XImage* image = XCreateImage(display_, visual, 24, ZPixmap, 0, static_cast<char*>(std::calloc(64, 1)), 4, 4, 32, 0);
  meteor_motion_detector(0, image);
  EXPECT_EQ(XGetPixel(image, 1, 1), 0u);
  EXPECT_EQ(XGetPixel(image, 2, 2), 0xFFFFFFu);
  EXPECT_EQ(XGetPixel(image, 0, 0), 0xFFFFFFu);
  meteor_copy_frame_to_ximage(1, image);
  EXPECT_EQ(XGetPixel(image, 1, 1), 0xB08080u);
  XDestroyImage(image);
  meteor_shutdown_offline();
}

TEST(ViewfinderVisual, OnlyTrueColorOfTwentyFourBitsIsShown) {
  toolkittest::XvfbServer server(16);
  EXPECT_EXIT(
      {
        grabbersim::reset();
        Display* d = XOpenDisplay(server.name().c_str());
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, 0);
        meteor_startup_with_viewfinder(240, 320, 2, 1, d, DefaultScreen(d), w, 320, 240);
      },
      ::testing::ExitedWithCode(1), exact_text("panic: unrecognized depth\n"));
}

TEST_F(ViewfinderTest, AFrameTooWideForTheSegmentIsRefused) {
  // 641 x 480 pixels of 4 bytes: more than 2560 bytes a row.
  EXPECT_EXIT(
      {
        open_window();
        XResizeWindow(display_, window_, 700, 500);
        meteor_height = 480;
        meteor_width = 641;
        meteor_attach_viewfinder(display_, DefaultScreen(display_), window_, 700, 500);
      },
      ::testing::ExitedWithCode(1), exact_text("you don't want to know\n"));
}

TEST_F(ViewfinderTest, SegmentFailuresPrintTheirTexts) {
  struct Case {
    const char* call;
    const char* text;
  } cases[] = {
      {"ftok", "meteor ftok failed: No such file or directory\n"},
      {"shmget", "meteor shmget failed: No such file or directory\n"},
      {"shmat", "meteor shmat failed: No such file or directory\n"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          open_window();
          grabbersim::fail(c.call, ENOENT);
          start_viewfinder();
        },
        ::testing::ExitedWithCode(1), exact_text(c.text))
        << c.call;
  EXPECT_EXIT(
      {
        open_window();
        start_viewfinder();
        grabbersim::fail("shmdt", EINVAL);
        meteor_shutdown();
      },
      ::testing::ExitedWithCode(1), exact_text("meteor shmdt failed: Invalid argument\n"));
}

}  // namespace
}  // namespace grabbertest
