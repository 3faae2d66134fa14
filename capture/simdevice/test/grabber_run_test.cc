// The real grabber, unchanged, on the simulated device preloaded into its
// program: the exact start-up and shutdown requests, frames of the clip
// arriving in the frame store, and every request's failure ending the
// program with its own error text and status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <optional>
#include <string>
#include <vector>

#include "capture/simdevice/test/simgrab_fixture.h"
#include "core/test/scratch_dir.h"
#include "remote/test/test_support.h"
#include "toolkit/test/xvfb.h"
#include "toolkit/xlib.h"

namespace {

using namespace simgrabtest;
using caldratest::ScratchDir;
using remote_test::Child;
using remote_test::Stdio;

class GrabberRun : public ::testing::Test {
 protected:
  std::vector<std::string> env(std::vector<std::string> more) {
    more.push_back(std::string("LD_PRELOAD=") + SIMGRAB_LIBRARY);
    more.push_back("SIMGRAB_LOG=" + log_);
    return more;
  }
  std::string log() { return remote_test::slurp(log_); }
  ScratchDir dir_;
  std::string log_ = dir_.path("requests.log");
};

TEST_F(GrabberRun, CapturesTheClipBetweenTheExactStartUpAndShutdown) {
  std::string clip = dir_.path("clip"), fifo = dir_.path("trigger");
  write_solid_clip(clip, 3);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int n = 40;
  Child c = remote_test::spawn({GRABBER_PROBE, std::to_string(n)},
                               env({"SIMGRAB_CLIP=" + clip, "SIMGRAB_MODE=trigger", "SIMGRAB_TRIGGER=" + fifo}),
                               Stdio::kPipes);
  std::optional<std::string> ready = remote_test::read_line(c);
  ASSERT_EQ(ready, std::optional<std::string>("ready"));
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "g", 1), 1);
  ::close(fd);
  remote_test::Exit e = remote_test::wait_for(c);
  ASSERT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0) << e.err;
  std::vector<std::string> out = lines_of(e.out);
  ASSERT_EQ(out.size(), std::size_t(n + 1)) << e.out;
  EXPECT_EQ(out.back(), "done");
  // Slot after slot the clip's frames in order, none torn or mixed, ending
  // on the held last frame (the clip plays 3 of the 40 frames).
  std::vector<int> seen;
  for (int s = 0; s < n; ++s) {
    ASSERT_EQ(out[std::size_t(s)].rfind("slot " + std::to_string(s) + " ", 0), 0u) << out[std::size_t(s)];
    seen.push_back(colour_index(out[std::size_t(s)], 3));
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0) << e.out;
  EXPECT_TRUE(never_back(seen)) << e.out;
  EXPECT_EQ(seen.back(), 2) << e.out;
  EXPECT_EQ(requests_of(log()), startup_and_shutdown_requests()) << log();
}

// A restart stops the device as the shutdown does and starts it again with
// the new geometry; the frame handler stays installed from the first
// start-up.
TEST_F(GrabberRun, ARestartStopsAndStartsTheDeviceWithTheNewGeometry) {
  std::string clip = dir_.path("clip");
  write_solid_clip(clip, 1);
  Child c = remote_test::spawn({GRABBER_PROBE, "3", "restart"}, env({"SIMGRAB_CLIP=" + clip}));
  remote_test::Exit e = remote_test::wait_for(c);
  EXPECT_EQ(e.status, 0) << e.err;
  std::vector<std::string> out = lines_of(e.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), "slot 2 " + rgb_text(kColours[0])), 2) << e.out;
  std::vector<std::string> expected = startup_and_shutdown_requests();
  std::vector<std::string> restarted = {
      "open /dev/mmetfgrab0 O_RDONLY",
      "METEORSETGEO rows=120 columns=160 frames=1 format=0x20000",
      "METEORGFROFF",
      "METEORSFMT 0x100",
      "METEORSINPUT 0x1000",
      "mmap length=77824 prot=PROT_READ flags=MAP_SHARED offset=0",
      "METEORSSIGNAL 12",
      "METEORCAPTUR 2",
      "METEORCAPFRM command=2",
      "METEORSSIGNAL 0",
      "munmap length=77824",
      "close",
  };
  expected.insert(expected.end(), restarted.begin(), restarted.end());
  EXPECT_EQ(requests_of(log()), expected) << log();
}

// The bundled clip played live into the grabber's tracker: the blocks at
// rest, then the hand's motion, then rest again, as the capture waits for.
TEST_F(GrabberRun, TracksTheBundledClipPlayedLive) {
  std::string clip = dir_.path("clip"), fifo = dir_.path("trigger");
  Child convert = remote_test::spawn({SIMGRAB_CLIP_TOOL, LIFT_CLIP, clip});
  ASSERT_EQ(remote_test::wait_for(convert).status, 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int n = 200;  // the clip's 160 frames and its held last frame
  Child c = remote_test::spawn({GRABBER_PROBE, std::to_string(n), "track"},
                               env({"SIMGRAB_CLIP=" + clip, "SIMGRAB_MODE=trigger", "SIMGRAB_TRIGGER=" + fifo}),
                               Stdio::kPipes);
  ASSERT_EQ(remote_test::read_line(c), std::optional<std::string>("ready"));
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "g", 1), 1);
  ::close(fd);
  remote_test::Exit e = remote_test::wait_for(c);
  ASSERT_EQ(e.status, 0) << e.err;
  std::vector<std::string> out = lines_of(e.out);
  ASSERT_EQ(out.size(), std::size_t(n + 1));
  // Per slot: the motion flag and the colours; at rest red and blue only.
  std::vector<bool> motion;
  std::vector<std::string> colours;
  for (int s = 0; s < n; ++s) {
    std::istringstream line(out[std::size_t(s)]);
    std::string word;
    int slot, moving;
    line >> word >> slot >> moving;
    motion.push_back(moving != 0);
    std::string rest;
    std::getline(line, rest);
    colours.push_back(rest);
  }
  EXPECT_EQ(colours.front(), " 1 3");
  EXPECT_FALSE(motion.front());
  for (int s = n - 20; s < n; ++s) {
    EXPECT_EQ(colours[std::size_t(s)], " 1 3") << "slot " << s;
    EXPECT_FALSE(motion[std::size_t(s)]) << "slot " << s;
  }
  // Motion starts (2 of 3 slots) and stops (at most 1 of 15) once, with a
  // moving object first in the slots between.
  int start = -1, finish = -1;
  for (int s = 2; s < n && start < 0; ++s)
    if (motion[std::size_t(s)] + motion[std::size_t(s - 1)] + motion[std::size_t(s - 2)] >= 2) start = s;
  ASSERT_GE(start, 0) << e.out;
  for (int s = start + 15; s < n && finish < 0; ++s) {
    int k = 0;
    for (int t = s - 14; t <= s; ++t) k += motion[std::size_t(t)];
    if (k <= 1) finish = s - 18;
  }
  ASSERT_GE(finish - start, 11) << e.out;
  int with_hand = 0;
  for (int s = start; s < finish; ++s) with_hand += colours[std::size_t(s)].rfind(" 0", 0) == 0;
  EXPECT_GE(with_hand, (finish - start) * 8 / 10) << e.out;
}

// The pixel at the window's centre as the X server has it.
unsigned long centre_pixel(Display* d, Window w) {
  XImage* image = XGetImage(d, w, 160, 120, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

unsigned long pixel_of(const Rgb& c) { return (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | (unsigned long)c.b; }

// Polls the window until its centre shows `c`, for up to a minute.
bool shows(Display* d, Window w, const Rgb& c) {
  struct timespec slice = {0, 20000000};
  for (int i = 0; i < 3000; ++i) {
    if (centre_pixel(d, w) == pixel_of(c)) return true;
    nanosleep(&slice, nullptr);
  }
  return false;
}

// The viewfinder of the unchanged grabber in a window of an X server of the
// test's own: the clip's frames appear in it through the shared segment of
// the device path's key, which stays for the next run.
TEST_F(GrabberRun, TheViewfinderShowsTheClipThroughTheSharedSegment) {
  toolkittest::XvfbServer server(24);
  std::string clip = dir_.path("clip"), fifo = dir_.path("trigger"), key_file = dir_.path("key");
  write_solid_clip(clip, 3);
  std::ofstream(key_file) << "key";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  key_t key = ::ftok(key_file.c_str(), 118);
  ASSERT_NE(key, -1);
  Child c = remote_test::spawn({VIEWFINDER_PROBE},
                               env({server.display_env(), "SIMGRAB_CLIP=" + clip, "SIMGRAB_MODE=trigger",
                                    "SIMGRAB_TRIGGER=" + fifo, "SIMGRAB_KEY_FILE=" + key_file}),
                               Stdio::kPipes);
  std::optional<std::string> ready = remote_test::read_line(c);
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << remote_test::wait_for(c).err;
  Window window = std::stoul(ready->substr(6));
  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(shows(d, window, kColours[0]));
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "g", 1), 1);
  ::close(fd);
  EXPECT_TRUE(shows(d, window, kColours[2]));
  XCloseDisplay(d);
  ::close(c.stdin_fd);
  c.stdin_fd = -1;
  remote_test::Exit e = remote_test::wait_for(c);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(requests_of(log()), startup_and_shutdown_requests()) << log();
  // The segment of the key file's key is left in place at its full size.
  int id = ::shmget(key, 0, 0);
  ASSERT_GE(id, 0);
  struct shmid_ds info;
  ASSERT_EQ(::shmctl(id, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, 1228800u);
  ::shmctl(id, IPC_RMID, nullptr);
}

// Each device request and system call failing in turn: the grabber's own
// text, the system's error text and status 1, and no request after it.
TEST_F(GrabberRun, AFailingRequestEndsTheProgramWithItsTextAndStatus1) {
  struct Case {
    std::string fail, err;
    std::size_t requests;  // requests made, the failed one last
  } cases[] = {
      {"open", "meteor open failed: Input/output error", 1},
      {"sigaction:EINVAL", "meteor sigaction failed: Invalid argument", 2},
      {"METEORSETGEO:EINVAL", "METEORSETGEO ioctl failed: Invalid argument", 3},
      {"METEORGFROFF", "METEORGFROFF ioctl failed: Input/output error", 4},
      {"METEORSFMT:ENODEV", "METEORSFMT ioctl failed: No such device", 5},
      {"METEORSINPUT", "METEORSINPUT ioctl failed: Input/output error", 6},
      {"mmap:ENOMEM", "meteor mmap failed: Cannot allocate memory", 7},
      {"METEORSSIGNAL", "METEORSSIGNAL ioctl failed: Input/output error", 8},
      {"METEORCAPTUR:EBUSY", "METEORCAPTUR ioctl failed: Device or resource busy", 9},
      {"METEORCAPFRM", "METEORCAPFRM ioctl failed: Input/output error", 10},
      {"METEORSSIGNAL@2", "METEORSSIGNAL ioctl failed: Input/output error", 11},
      {"munmap:EINVAL", "meteor munmap failed: Invalid argument", 12},
      {"close", "meteor close failed: Input/output error", 13},
  };
  for (const Case& k : cases) {
    ::unlink(log_.c_str());
    Child c = remote_test::spawn({GRABBER_PROBE, "2"}, env({"SIMGRAB_FAIL=" + k.fail}));
    remote_test::Exit e = remote_test::wait_for(c);
    ASSERT_TRUE(e.exited) << k.fail;
    EXPECT_EQ(e.status, 1) << k.fail;
    EXPECT_EQ(e.err, k.err + "\n") << k.fail;
    std::vector<std::string> requests = requests_of(log());
    const std::vector<std::string>& all = startup_and_shutdown_requests();
    ASSERT_EQ(requests.size(), k.requests) << k.fail << "\n" << log();
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], all[i]) << k.fail;
    EXPECT_EQ(requests.back().rfind(all[k.requests - 1] + " -> ", 0), 0u) << k.fail << ": " << requests.back();
  }
}

}  // namespace
