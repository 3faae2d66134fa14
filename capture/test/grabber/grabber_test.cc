// The grabber over the simulated device: the requests of the start-up,
// shutdown and restart in their order with their exact argument bytes, and
// every failing step's text and status.
#include <cerrno>
#include <cstring>

#include "capture/test/grabber/grabber_fixture.h"
#include "capture/viewfinder.h"

namespace grabbertest {
namespace {

using caldratest::exact_text;

// The header's lists are defined earlier in this translation unit, so they are initialised before
// this one is built from them: seven set-up calls, then the two that start capture.
const Lines kStartup = joined({kOpenAndMap, kStartCapture});
// Capture is stopped and the frame signal switched off before the mapping and the descriptor go,
// so no signal finds the frame unmapped. The 311296 bytes are 76 pages of 4096, which ties this
// list to a run of 240 x 320.
const Lines kShutdown = {
    "ioctl METEORCAPFRM 02 00 00 00 00 00",
    "ioctl METEORSSIGNAL 00 00 00 00",
    "munmap 311296",
    "close",
};

TEST_F(GrabberTest, StartupAndShutdownInTheirOrder) {
  start(16);
  EXPECT_EQ(grabbersim::log(), kStartup);
  EXPECT_EQ(meteor_height, 240);
  EXPECT_EQ(meteor_width, 320);
  EXPECT_EQ(meteor_frame_slots, 16);
  // A plain start opens no viewfinder, so there is no display.
  EXPECT_EQ(meteor_display, nullptr);
  // The handler reads the frame at the block's offset, not at the start of
  // the mapping: a frame delivered is what gets captured.
  meteor_turn_on_capturing(0, 1, 1);
  deliver(Frame(240, 320, 10, 20, 30));
  EXPECT_EQ(get_current_frame(), 0);
  EXPECT_EQ(capturetest::pixel(0, 5, 7), (capturetest::Rgb{10, 20, 30}));

  // The log keeps growing through the test, so its size now marks where the shut-down's own calls
  // begin.
  const std::size_t before = grabbersim::log().size();
  meteor_shutdown();
  EXPECT_EQ(grabbersim::log_since(before), kShutdown);
  EXPECT_EQ(meteor_frames, nullptr);
  EXPECT_EQ(meteor_handler_frame, nullptr);
  // The fixture's TearDown looks at this value: with -1 it does not shut the device down a second
  // time.
  EXPECT_EQ(meteor_port, -1);
}

TEST_F(GrabberTest, GeometryBytesOfAFullFrame) {
  start(2, 480, 640, 0);
  // Entry 2 follows the open and the sigaction. Rows and columns are 16-bit, low byte first: e0 01
  // is 0x01e0 = 480 and 80 02 is 0x0280 = 640.
  EXPECT_EQ(grabbersim::log()[2], "ioctl METEORSETGEO e0 01 80 02 01 00 00 00 00 00 02 00");
  // With uninterlaced 0 a slot stores every row of the picture; with 1 it stores half of them.
  EXPECT_EQ(meteor_slot_rows(), 480);
}

TEST_F(GrabberTest, RestartStopsThenStartsWithoutReinstallingTheHandler) {
  start(16);
  const std::size_t before = grabbersim::log().size();
  meteor_restartup(120, 160, 8, 1);
  // The restart first releases the old run, so the munmap carries the size of the 240 x 320
  // mapping. The new one is smaller: 120 * 160 * 4 = 76800 bytes round up to 19 pages, and the
  // page before the frame makes 20 * 4096 = 81920.
  Lines expected = kShutdown;
  expected.insert(expected.end(), {
                                      "open /dev/mmetfgrab0 O_RDONLY",
                                      "ioctl METEORSETGEO 78 00 a0 00 01 00 00 00 00 00 02 00",
                                      "ioctl METEORGFROFF",
                                      "ioctl METEORSFMT 00 01 00 00",
                                      "ioctl METEORSINPUT 00 10 00 00",
                                      "mmap 81920 PROT_READ MAP_SHARED offset 0",
                                      "ioctl METEORSSIGNAL 0c 00 00 00",
                                      "ioctl METEORCAPTUR 02 00 00 00",
                                  });
  EXPECT_EQ(grabbersim::log_since(before), expected);
  EXPECT_EQ(meteor_frame_slots, 8);
  // The handler installed by the first start-up still tracks.
  meteor_turn_on_capturing(0, 1, 1);
  deliver(Frame(120, 160, 1, 2, 3));
  EXPECT_EQ(get_current_frame(), 0);
}

TEST_F(GrabberTest, FrameSignalInFlightDuringShutdownDoesNothing) {
  start(16);
  meteor_turn_on_polygon_tracker_with_capturing(0, 1, 16, 1);
  deliver(Frame(240, 320));
  ASSERT_EQ(get_current_frame(), 0);
  // A frame arrives while the stop command is being served: the dividers
  // are already 0, so it is neither tracked nor stored.
  grabbersim::deliver_during("METEORCAPFRM");
  // The count proves that the device did deliver the frame during the shut-down. Without it, an
  // unchanged current frame could simply mean that nothing had arrived.
  const int frames = grabbersim::delivered();
  meteor_shutdown();
  EXPECT_EQ(grabbersim::delivered(), frames + 1);
  EXPECT_EQ(get_current_frame(), 0);
  // After the stop the device sends nothing.
  EXPECT_FALSE(grabbersim::deliver());
}

// No device is started here: blocking works on the process's signal mask alone. The helper passes
// a null set to sigprocmask, so looking at the mask does not change it.
TEST_F(GrabberTest, BlockAndUnblockTheFrameSignal) {
  EXPECT_EQ(meteor_block(), 0);
  EXPECT_TRUE(frame_signal_blocked());
  EXPECT_EQ(meteor_unblock(), 0);
  EXPECT_FALSE(frame_signal_blocked());
}

TEST_F(GrabberTest, WallClockCountsTicks) {
  const std::int32_t a = wall_clock();
  // nanosleep writes the time still to sleep back into pause, so a signal that interrupts it makes
  // the loop finish the rest and not start over. The check is only a lower bound, as a busy
  // machine can stretch the pause.
  timespec pause{0, 30'000'000};
  while (nanosleep(&pause, &pause) != 0) {
  }
  EXPECT_GE(wall_clock() - a, 2);
}

// The end slot is exclusive: (1, 2) touches slot 1 and leaves slots 0 and 2. Each byte wraps by
// itself, so FF becomes 00 with no carry into its neighbour, and 0x0102FF turns into 0x020300.
TEST_F(GrabberTest, PageInFramesAddsOneToEveryByte) {
  meteor_startup_offline(4, 4, 3, 1);
  for (int s = 0; s < 3; ++s) meteor_set_pixel(s, 0, 0, 0x0102FF);
  meteor_page_in_frames(1, 2);
  EXPECT_EQ(meteor_get_pixel(0, 0, 0), 0x0102FF);
  EXPECT_EQ(meteor_get_pixel(1, 0, 0), 0x020300);
  EXPECT_EQ(meteor_get_pixel(2, 0, 0), 0x0102FF);
  meteor_shutdown_offline();
}

// Each failing step ends the process with its text and status 1.
struct Failure {
  // The name the simulated device knows the step by: a system call, or an ioctl's request.
  const char* call;
  int error;
  // Set for the steps that are made to fail in meteor_shutdown, after a start that succeeded.
  bool at_shutdown;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Failure; otherwise a failing case would be reported as raw bytes.
void PrintTo(const Failure& f, std::ostream* os) {
  *os << f.call << " failing with " << std::strerror(f.error) << (f.at_shutdown ? " at shut-down" : " at start-up")
      << ": \"" << f.text << "\"";
}

class GrabberFailureTest : public GrabberTest, public ::testing::WithParamInterface<Failure> {};

// EXPECT_EXIT runs the block in a child process, so neither the armed failure nor the
// half-finished start reaches the parent's device state.
TEST_P(GrabberFailureTest, PrintsItsTextAndExitsWithOne) {
  const Failure& f = GetParam();
  EXPECT_EXIT(
      {
        if (f.at_shutdown) start();
        grabbersim::fail(f.call, f.error);
        if (f.at_shutdown)
          meteor_shutdown();
        else
          start();
      },
      ::testing::ExitedWithCode(1), exact_text(f.text));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GrabberFailureTest,
    ::testing::Values(Failure{"open", ENOENT, false, "meteor open failed: No such file or directory\n"},
                      Failure{"sigaction", EINVAL, false, "meteor sigaction failed: Invalid argument\n"},
                      Failure{"METEORSETGEO", EINVAL, false, "METEORSETGEO ioctl failed: Invalid argument\n"},
                      Failure{"METEORGFROFF", EIO, false, "METEORGFROFF ioctl failed: Input/output error\n"},
                      Failure{"METEORSFMT", EINVAL, false, "METEORSFMT ioctl failed: Invalid argument\n"},
                      Failure{"METEORSINPUT", EINVAL, false, "METEORSINPUT ioctl failed: Invalid argument\n"},
                      Failure{"mmap", ENOMEM, false, "meteor mmap failed: Cannot allocate memory\n"},
                      Failure{"METEORSSIGNAL", EINVAL, false, "METEORSSIGNAL ioctl failed: Invalid argument\n"},
                      Failure{"METEORCAPTUR", EBUSY, false, "METEORCAPTUR ioctl failed: Device or resource busy\n"},
                      Failure{"METEORCAPFRM", EINVAL, true, "METEORCAPFRM ioctl failed: Invalid argument\n"},
                      Failure{"munmap", EINVAL, true, "meteor munmap failed: Invalid argument\n"},
                      Failure{"close", EIO, true, "meteor close failed: Input/output error\n"}),
    [](const ::testing::TestParamInfo<Failure>& info) {
      // GoogleTest wants these names unique and made of letters, digits and underscores, which the
      // call names are; the close step becomes closeAtShutdown.
      std::string name = info.param.call;
      return name + (info.param.at_shutdown ? "AtShutdown" : "");
    });

// No failure is armed here. The simulated device itself refuses 481 rows, one more than the 480 x
// 640 picture accepted above, and the text is that of any other failed METEORSETGEO.
TEST_F(GrabberTest, DeviceRefusesAPictureLargerThanItCanGrab) {
  EXPECT_EXIT(start(1, 481, 640), ::testing::ExitedWithCode(1),
              exact_text("METEORSETGEO ioctl failed: Invalid argument\n"));
}

}  // namespace
}  // namespace grabbertest
