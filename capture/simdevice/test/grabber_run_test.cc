// The real grabber, unchanged, on the simulated device preloaded into its
// program: the exact start-up and shutdown requests, frames of the clip
// arriving in the frame store, and every request's failure ending the
// program with its own error text and status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/simdevice/test/simgrab_fixture.h"
#include "core/test/scratch_dir.h"
#include "remote/test/test_support.h"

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
