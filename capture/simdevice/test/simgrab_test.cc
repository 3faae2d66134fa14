// The simulated grabber preloaded into a probe that makes the grabber's
// requests: the request log, frames played from a clip in the three modes,
// the fit of a clip to the requested geometry, injected failures, the ftok
// stand-in, the safety of its files, and the clip tool against djpeg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/simdevice/simgrab_clip.h"
#include "core/sanitizers.h"
#include "core/test/scratch_dir.h"
#include "images/test/damaged_jpeg.h"
#include "images/video_jpeg.h"
#include "capture/simdevice/test/simgrab_fixture.h"
#include "remote/test/test_support.h"

namespace {

using caldratest::ScratchDir;
using remote_test::Child;
using remote_test::Stdio;

using namespace simgrabtest;

std::string frame_line(const Rgb& c) { return "frame " + rgb_text(c); }

class SimGrab : public ::testing::Test {
 protected:
  // A clip of solid frames, `width` x `height`, one per colour.
  std::string solid_clip(int count) {
    std::string path = dir_.path("clip");
    write_solid_clip(path, count);
    return path;
  }
  std::vector<std::string> env(std::vector<std::string> more = {}) {
    more.push_back(std::string("LD_PRELOAD=") + SIMGRAB_LIBRARY);
    more.push_back("SIMGRAB_LOG=" + log_);
    return more;
  }
  Child probe(const std::vector<std::string>& args, const std::vector<std::string>& e) {
    std::vector<std::string> argv = {SIMGRAB_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    return remote_test::spawn(argv, e, Stdio::kPipes);
  }
  // Reads "frame" lines until `done` holds for the indices seen so far (or
  // the output ends); the indices of the clip colours shown.
  template <class Done>
  std::vector<int> frames_until(Child& c, int count, Done done, std::size_t most = 2000) {
    std::vector<int> seen;
    while (seen.size() < most && !done(seen)) {
      std::optional<std::string> line = remote_test::read_line(c);
      if (!line) break;
      if (line->rfind("frame ", 0) == 0) seen.push_back(colour_index(*line, count));
    }
    return seen;
  }
  void read_until_ready(Child& c) {
    while (std::optional<std::string> line = remote_test::read_line(c)) {
      if (*line == "ready") return;
      other_.push_back(*line);
    }
    ADD_FAILURE() << "the probe did not start";
  }
  std::string log() { return remote_test::slurp(log_); }

  ScratchDir dir_;
  std::string log_ = dir_.path("requests.log");
  std::vector<std::string> other_;  // lines before "ready"
};

TEST_F(SimGrab, LogsTheStartUpAndShutdownRequestsInOrder) {
  Child c = probe({"5"}, env({"SIMGRAB_CLIP=" + solid_clip(1)}));
  remote_test::Exit e = remote_test::wait_for(c);
  ASSERT_TRUE(e.exited) << e.err;
  EXPECT_EQ(e.status, 0) << e.out << e.err;
  std::vector<std::string> out = lines_of(e.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "done");
  EXPECT_NE(std::find(out.begin(), out.end(), "map 307200"), out.end()) << e.out;
  EXPECT_EQ(std::count(out.begin(), out.end(), frame_line(kColours[0])), 5) << e.out;
  EXPECT_EQ(requests_of(log()), startup_and_shutdown_requests()) << log();
}

TEST_F(SimGrab, OnceModePlaysTheClipFromTheStartAndHoldsItsLastFrame) {
  Child c = probe({"1000"}, env({"SIMGRAB_CLIP=" + solid_clip(3)}));
  read_until_ready(c);
  // Until the last frame has been shown for ten frames.
  std::vector<int> seen = frames_until(c, 3, [](const std::vector<int>& s) {
    return s.size() >= 10 && std::all_of(s.end() - 10, s.end(), [](int i) { return i == 2; });
  });
  remote_test::kill_child(c);
  remote_test::wait_for(c);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 2);
  EXPECT_TRUE(never_back(seen));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0);
  EXPECT_NE(log().find("# end\n"), std::string::npos) << log();
}

TEST_F(SimGrab, TriggerModeHoldsTheFirstFrameUntilAByteArrivesOnTheFifo) {
  std::string fifo = dir_.path("trigger");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The middle colour a second long, so that even a busy probe sees a play
  // begin.
  std::vector<int> colours = {0};
  colours.insert(colours.end(), 30, 1);
  colours.push_back(2);
  std::string clip = dir_.path("clip");
  write_solid_clip(clip, colours);
  Child c = probe({"1000"}, env({"SIMGRAB_CLIP=" + clip, "SIMGRAB_MODE=trigger", "SIMGRAB_TRIGGER=" + fifo}));
  read_until_ready(c);
  std::vector<int> before = frames_until(c, 3, [](const std::vector<int>& s) { return s.size() >= 15; });
  EXPECT_EQ(before, std::vector<int>(15, 0));
  EXPECT_EQ(log().find("# play"), std::string::npos);
  for (int round = 0; round < 2; ++round) {
    // Not a blocking open: a probe that died leaves the fifo without a
    // reader, and the test would wait for one for good.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1200; ++tries)
      if ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) ::usleep(50000);
    ASSERT_GE(fd, 0) << "nothing reads the fifo: " << std::strerror(errno);
    ASSERT_EQ(::write(fd, "g", 1), 1);
    ::close(fd);
    std::vector<int> after = frames_until(c, 3, [](const std::vector<int>& s) {
      return s.size() >= 5 && std::all_of(s.end() - 5, s.end(), [](int i) { return i == 2; });
    });
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), 2) << "round " << round;
    // The first round goes on from the first frame held; the second starts
    // again from the first frame.
    std::size_t first = std::find_if(after.begin(), after.end(), [](int i) { return i != 2; }) - after.begin();
    std::vector<int> played(after.begin() + std::ptrdiff_t(round == 0 ? 0 : first), after.end());
    if (round == 1) {
      EXPECT_LT(first, after.size()) << "the second byte plays the clip again";
    }
    EXPECT_TRUE(never_back(played)) << "round " << round;
  }
  remote_test::kill_child(c);
  remote_test::wait_for(c);
  std::string l = log();
  EXPECT_NE(l.find("# play\n"), std::string::npos);
  EXPECT_NE(l.find("# end\n"), std::string::npos);
}

TEST_F(SimGrab, LoopModeHoldsBothEndsAndStartsAgain) {
  Child c = probe({"2000"}, env({"SIMGRAB_CLIP=" + solid_clip(2), "SIMGRAB_MODE=loop", "SIMGRAB_HOLD=15"}));
  read_until_ready(c);
  // First frame, last frame, first frame again: the loop came round.
  std::vector<int> seen = frames_until(c, 2, [](const std::vector<int>& s) {
    std::size_t changes = 0;
    for (std::size_t i = 1; i < s.size(); ++i) changes += s[i] != s[i - 1];
    return changes >= 2;
  });
  remote_test::kill_child(c);
  remote_test::wait_for(c);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 0);
  EXPECT_NE(std::find(seen.begin(), seen.end(), 1), seen.end());
}

// A handler that takes three frames' time over each frame.  Paced by the
// program, the clip waits for it: it gets every frame of the clip, once and
// in order.  Paced as a camera, the clip plays on and drops the frames it
// misses, but never goes back.  Either way a handler installed, as the
// grabber installs it, while the device is open reads every frame whole,
// never overwritten by the next while it reads it; one installed before the
// open is taken to be done once its signal is no longer pending, so the
// next frame may be written while it still reads one.
TEST_F(SimGrab, AProgramThatIsLateGetsEveryFrameOfTheClipInOrder) {
  constexpr int kFrames = 10;
  auto colour = [](int i) { return Rgb{10 + 20 * i, 100, 200 - 15 * i}; };
  std::string path = dir_.path("numbered");
  {
    std::ofstream out(path, std::ios::binary);
    out << marlib::sim_clip_header(8, 6, kFrames);
    for (int i = 0; i < kFrames; ++i)
      for (int p = 0; p < 8 * 6; ++p) out.put(char(colour(i).r)).put(char(colour(i).g)).put(char(colour(i).b));
  }
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool every;  // every frame of the clip, once
    bool whole;  // every frame read whole
  } cases[] = {
      {"paced by the program", {"SIMGRAB_PACING=program"}, true, true},
      {"paced by the program, handler installed before the open",
       {"SIMGRAB_PACING=program", "SIMGRAB_PROBE_HANDLER_FIRST=1"},
       true,
       false},
      {"paced as a camera", {"SIMGRAB_PACING=camera"}, false, true},
      {"paced as a camera by default", {}, false, true},
  };
  for (const Case& k : cases) {
    std::vector<std::string> e = env(k.env);
    e.push_back("SIMGRAB_CLIP=" + path);
    e.push_back("SIMGRAB_PROBE_SLOW=100");
    Child c = probe({std::to_string(kFrames + 2)}, e);
    remote_test::Exit done = remote_test::wait_for(c);
    ASSERT_TRUE(done.exited) << k.name;
    ASSERT_EQ(done.status, 0) << k.name << ": " << done.out << done.err;
    std::vector<int> seen;
    int torn = 0;
    for (const std::string& line : lines_of(done.out)) {
      bool is_torn = line.rfind("torn frame ", 0) == 0;
      if (!is_torn && line.rfind("frame ", 0) != 0) continue;
      torn += is_torn;
      int index = -1;
      for (int i = 0; i < kFrames; ++i)
        if (line.substr(line.find("frame ") + 6) == rgb_text(colour(i))) index = i;
      seen.push_back(index);
    }
    if (k.every) {
      std::vector<int> expected;
      for (int i = 0; i < kFrames; ++i) expected.push_back(i);
      expected.insert(expected.end(), 2, kFrames - 1);  // then the last frame, held
      EXPECT_EQ(seen, expected) << k.name << ":\n" << done.out;
    } else {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0) << k.name << ":\n" << done.out;
      EXPECT_TRUE(never_back(seen)) << k.name << ":\n" << done.out;
    }
    if (k.whole) {
      EXPECT_EQ(torn, 0) << k.name << ":\n" << done.out;
    }
  }
}

// A clip of another size is fitted to the requested picture: each frame
// pixel shows the clip pixel at the same relative place.
TEST_F(SimGrab, FitsTheClipToTheRequestedGeometry) {
  // 4 x 2 pixels: pixel (x, y) has red 10 + x, green 20 + y, blue 30.
  std::string path = dir_.path("small");
  {
    std::ofstream out(path, std::ios::binary);
    out << marlib::sim_clip_header(4, 2, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) out.put(char(10 + x)).put(char(20 + y)).put(char(30));
  }
  struct Case {
    int rows, columns;
    std::string map, centre;
  } cases[] = {
      {240, 320, "map 307200", "frame 12 21 30"},   // centre (160, 120) -> clip (2, 1)
      {480, 640, "map 1228800", "frame 12 21 30"},  // centre (320, 240) -> clip (2, 1)
      {2, 6, "map 4096", "frame 12 21 30"},         // centre (3, 1) -> clip (2, 1): a page at least
      {120, 160, "map 77824", "frame 12 21 30"},    // 76,800 bytes rounded up to pages
  };
  for (const Case& k : cases) {
    Child c = probe({"1", std::to_string(k.rows), std::to_string(k.columns)}, env({"SIMGRAB_CLIP=" + path}));
    remote_test::Exit e = remote_test::wait_for(c);
    std::vector<std::string> out = lines_of(e.out);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_NE(std::find(out.begin(), out.end(), k.map), out.end()) << k.rows << "x" << k.columns << ": " << e.out;
    EXPECT_NE(std::find(out.begin(), out.end(), k.centre), out.end()) << k.rows << "x" << k.columns << ": " << e.out;
  }
}

// Each request's failure, injected: the probe's step fails with the error
// asked for, and the log marks the failed request.
TEST_F(SimGrab, InjectedFailuresFailTheirOwnRequest) {
  struct Case {
    std::string fail, step, error, logged;
  } cases[] = {
      {"open", "open", "Input/output error", "open /dev/mmetfgrab0 O_RDONLY -> EIO"},
      {"sigaction:EINVAL", "sigaction", "Invalid argument", "sigaction SIGUSR2 flags=SA_RESTART mask=empty -> EINVAL"},
      {"METEORSETGEO", "METEORSETGEO", "Input/output error",
       "METEORSETGEO rows=240 columns=320 frames=1 format=0x20000 -> EIO"},
      {"METEORGFROFF:EBUSY", "METEORGFROFF", "Device or resource busy", "METEORGFROFF -> EBUSY"},
      {"METEORSFMT", "METEORSFMT", "Input/output error", "METEORSFMT 0x100 -> EIO"},
      {"METEORSINPUT:ENODEV", "METEORSINPUT", "No such device", "METEORSINPUT 0x1000 -> ENODEV"},
      {"mmap:ENOMEM", "mmap", "Cannot allocate memory",
       "mmap length=307200 prot=PROT_READ flags=MAP_SHARED offset=0 -> ENOMEM"},
      {"METEORSSIGNAL", "METEORSSIGNAL", "Input/output error", "METEORSSIGNAL 12 -> EIO"},
      {"METEORCAPTUR", "METEORCAPTUR", "Input/output error", "METEORCAPTUR 2 -> EIO"},
      {"METEORCAPFRM", "METEORCAPFRM", "Input/output error", "METEORCAPFRM command=2 -> EIO"},
      {"METEORSSIGNAL@2:EPERM", "METEORSSIGNAL", "Operation not permitted", "METEORSSIGNAL 0 -> EPERM"},
      {"munmap:EINVAL", "munmap", "Invalid argument", "munmap length=307200 -> EINVAL"},
      {"close:5", "close", "Input/output error", "close -> EIO"},
  };
  for (const Case& k : cases) {
    ::unlink(log_.c_str());
    Child c = probe({"2"}, env({"SIMGRAB_FAIL=" + k.fail}));
    remote_test::Exit e = remote_test::wait_for(c);
    std::vector<std::string> out = lines_of(e.out);
    ASSERT_FALSE(out.empty()) << k.fail;
    EXPECT_EQ(out.back(), k.step + " failed: " + k.error) << k.fail;
    EXPECT_EQ(e.status, 1) << k.fail;
    std::vector<std::string> logged = requests_of(log());
    ASSERT_FALSE(logged.empty()) << k.fail;
    EXPECT_EQ(logged.back(), k.logged) << k.fail;
  }
}

// What the device refuses of itself: a picture larger than the hardware's,
// another output format.
TEST_F(SimGrab, RefusesAPictureLargerThanTheHardwareGives) {
  struct Case {
    std::string rows, columns;
  } cases[] = {{"482", "640"}, {"480", "642"}, {"0", "320"}};
  for (const Case& k : cases) {
    Child c = probe({"1", k.rows, k.columns}, env());
    remote_test::Exit e = remote_test::wait_for(c);
    std::vector<std::string> out = lines_of(e.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "METEORSETGEO failed: Invalid argument") << k.rows << "x" << k.columns;
    EXPECT_EQ(e.status, 1);
  }
}

// ftok of the device path, which does not exist here, is the key of the
// key file: the same file gives the same segment key run after run.
TEST_F(SimGrab, FtokOfTheDevicePathIsTheKeyOfTheKeyFile) {
  std::string key_file = dir_.path("key");
  std::ofstream(key_file) << "k";
  std::string expected = "key " + std::to_string(int(::ftok(key_file.c_str(), 118)));
  for (int run = 0; run < 2; ++run) {
    Child c = probe({"1"}, env({"SIMGRAB_KEY_FILE=" + key_file}));
    remote_test::Exit e = remote_test::wait_for(c);
    std::vector<std::string> out = lines_of(e.out);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(std::find(out.begin(), out.end(), expected), out.end()) << e.out;
  }
  // Without a key file of its own, the library's file stands in.
  Child c = probe({"1"}, env());
  remote_test::Exit e = remote_test::wait_for(c);
  std::vector<std::string> out = lines_of(e.out);
  std::string by_library = "key " + std::to_string(int(::ftok(SIMGRAB_LIBRARY, 118)));
  EXPECT_NE(std::find(out.begin(), out.end(), by_library), out.end()) << e.out;
}

// Settings the device cannot use make the open fail with a message, before
// anything is written; the log is never followed through a link.
TEST_F(SimGrab, UnusableSettingsFailTheOpenWithAMessage) {
  std::string target = dir_.path("target");
  std::ofstream(target) << "keep";
  std::string link = dir_.path("link.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string not_clip = dir_.path("not-a-clip");
  std::ofstream(not_clip) << "SIMCLIP1 but nothing after it";
  std::string short_clip = dir_.path("short-clip");
  std::ofstream(short_clip, std::ios::binary) << marlib::sim_clip_header(4, 4, 2) << std::string(48, 'x');
  struct Case {
    std::vector<std::string> env;
    std::string out, err;
  } cases[] = {
      {{"SIMGRAB_LOG=" + link}, "open failed: Too many levels of symbolic links",
       "simgrab: cannot open the log file " + link + ": Too many levels of symbolic links\n"},
      {{"SIMGRAB_MODE=fast"}, "open failed: Invalid argument", "simgrab: SIMGRAB_MODE must be once, trigger or loop\n"},
      {{"SIMGRAB_PACING=slow"}, "open failed: Invalid argument", "simgrab: SIMGRAB_PACING must be camera or program\n"},
      {{"SIMGRAB_MODE=trigger"}, "open failed: Invalid argument",
       "simgrab: SIMGRAB_MODE trigger needs SIMGRAB_TRIGGER\n"},
      {{"SIMGRAB_HOLD=-3"}, "open failed: Invalid argument", "simgrab: SIMGRAB_HOLD must be a number of frames\n"},
      {{"SIMGRAB_FAIL=open:ENOSUCH"}, "open failed: Invalid argument",
       "simgrab: SIMGRAB_FAIL names an unknown error\n"},
      {{"SIMGRAB_CLIP=" + not_clip}, "open failed: Invalid argument",
       "simgrab: the clip " + not_clip + " is not a whole clip file\n"},
      {{"SIMGRAB_CLIP=" + short_clip}, "open failed: Invalid argument",
       "simgrab: the clip " + short_clip + " is not a whole clip file\n"},
      {{"SIMGRAB_CLIP=" + dir_.path("absent")}, "open failed: Invalid argument",
       "simgrab: cannot open the clip " + dir_.path("absent") + ": No such file or directory\n"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> e = {std::string("LD_PRELOAD=") + SIMGRAB_LIBRARY};
    e.insert(e.end(), k.env.begin(), k.env.end());
    if (k.env[0].rfind("SIMGRAB_LOG=", 0) != 0) e.push_back("SIMGRAB_LOG=" + log_);
    Child c = probe({"1"}, e);
    remote_test::Exit x = remote_test::wait_for(c);
    std::vector<std::string> out = lines_of(x.out);
    ASSERT_FALSE(out.empty()) << k.env[0];
    EXPECT_EQ(out.back(), k.out) << k.env[0];
    EXPECT_EQ(x.err, k.err) << k.env[0];
    EXPECT_EQ(x.status, 1) << k.env[0];
  }
  EXPECT_EQ(remote_test::slurp(target), "keep");
}

// The clip tool against libjpeg's own decoder: every frame of the clip is
// what djpeg makes of that frame.
TEST(SimGrabClip, HoldsTheFramesAsDjpegDecodesThem) {
  ScratchDir dir;
  const int w = 40, h = 30;
  std::vector<std::string> singles;
  std::string video = dir.path("clip.Jpeg");
  std::FILE* all = std::fopen(video.c_str(), "wb");
  ASSERT_TRUE(all);
  caldrakit::JpegWriter writer(all, video);
  for (int f = 0; f < 3; ++f) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
        p[0] = std::uint8_t(x * 6 + f * 40), p[1] = std::uint8_t(y * 8), p[2] = std::uint8_t(255 - x * 3 - f * 20);
      }
    writer.write(rgb.data(), w, h, std::size_t(w) * 3);
    std::string single = dir.path("frame" + std::to_string(f) + ".jpg");
    std::FILE* one = std::fopen(single.c_str(), "wb");
    caldrakit::JpegWriter one_writer(one, single);
    one_writer.write(rgb.data(), w, h, std::size_t(w) * 3);
    one_writer.finish();
    std::fclose(one);
    singles.push_back(single);
  }
  writer.finish();
  std::fclose(all);
  std::string clip = dir.path("clip");
  Child c = remote_test::spawn({SIMGRAB_CLIP_TOOL, video, clip});
  remote_test::Exit e = remote_test::wait_for(c);
  ASSERT_EQ(e.status, 0) << e.err;
  std::string bytes = remote_test::slurp(clip);
  ASSERT_EQ(bytes.substr(0, marlib::kSimClipHeaderBytes), marlib::sim_clip_header(w, h, 3));
  ASSERT_EQ(bytes.size(), marlib::kSimClipHeaderBytes + 3u * w * h * 3);
  for (int f = 0; f < 3; ++f) {
    std::string ppm = dir.path("frame.ppm");
    Child d = remote_test::spawn({"sh", "-c", "djpeg -ppm \"$0\" > \"$1\"", singles[std::size_t(f)], ppm});
    ASSERT_EQ(remote_test::wait_for(d).status, 0);
    std::string decoded = remote_test::slurp(ppm);
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ASSERT_EQ(decoded.substr(0, header.size()), header);
    EXPECT_TRUE(decoded.substr(header.size()) ==
                bytes.substr(marlib::kSimClipHeaderBytes + std::size_t(f) * w * h * 3, std::size_t(w) * h * 3))
        << "frame " << f;
  }
}

TEST(SimGrabClip, RefusesVideosItCannotPlayAndLeavesNoFile) {
  ScratchDir dir;
  std::string mixed = dir.path("mixed.Jpeg"), empty = dir.path("empty.Jpeg");
  std::FILE* f = std::fopen(mixed.c_str(), "wb");
  caldrakit::JpegWriter writer(f, mixed);
  std::vector<std::uint8_t> rgb(8 * 8 * 3, 100);
  writer.write(rgb.data(), 8, 8, 24);
  writer.write(rgb.data(), 4, 8, 24);
  writer.finish();
  std::fclose(f);
  std::ofstream(empty).flush();
  // Frames whose headers claim 16000 x 16000 pixels (their data are those
  // of 8 x 8): refused from the header, as decoding them would take
  // three quarters of a gigabyte (and say the file ends inside the frame).
  const std::string small = remote_test::slurp(mixed);
  auto claiming_huge = [&](const std::string& name, int frame) {
    std::string bytes = small;
    std::size_t at = 0;
    for (int n = 0; n <= frame; ++n) at = bytes.find(std::string("\xFF\xC0", 2), at + 1);
    EXPECT_NE(at, std::string::npos);
    const char side[2] = {char(16000 >> 8), char(16000 & 0xFF)};
    bytes.replace(at + 5, 2, side, 2);  // height
    bytes.replace(at + 7, 2, side, 2);  // width
    std::ofstream(dir.path(name), std::ios::binary) << bytes;
    return dir.path(name);
  };
  const std::string huge = claiming_huge("huge.Jpeg", 0), huge_later = claiming_huge("huge-later.Jpeg", 1);
  // A clip past the file-size limit: its write fails, is said, and the
  // partial clip goes.
  std::string long_video = dir.path("long.Jpeg");
  f = std::fopen(long_video.c_str(), "wb");
  caldrakit::JpegWriter long_writer(f, long_video);
  std::vector<std::uint8_t> grey(64 * 64 * 3, 100);
  for (int n = 0; n < 4; ++n) long_writer.write(grey.data(), 64, 64, 64 * 3);
  long_writer.finish();
  std::fclose(f);
  struct Case {
    std::vector<std::string> options;
    std::string in, err;
    long size_limit = 0;  // in bytes
  } cases[] = {
      {{}, mixed, "simgrab-clip: " + mixed + ": frame 1 is 4 x 8, not the size of the first (8 x 8)\n"},
      {{}, empty, "simgrab-clip: " + empty + " holds no frame\n"},
      {{}, huge, "simgrab-clip: " + huge + ": frames larger than 4096 pixels a side\n"},
      {{"--size", "8x8"}, huge,
       "simgrab-clip: the frames of " + huge + " are 16000 x 16000, not 8 x 8; scale them (tools/recognise --help "
       "shows how)\n"},
      {{"--check", "--size", "8x8"}, huge,
       "simgrab-clip: the frames of " + huge + " are 16000 x 16000, not 8 x 8; scale them (tools/recognise --help "
       "shows how)\n"},
      {{"--check"}, huge_later,
       "simgrab-clip: " + huge_later + ": frame 1 is 16000 x 16000, not the size of the first (8 x 8)\n"},
      {{}, long_video, "simgrab-clip: cannot write " + dir.path("out") + ": File too large\n", 20000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    // Within an address space far smaller than decoding a huge frame takes
    // (not in a sanitized build, whose shadow memory alone is larger).
    std::vector<std::string> argv = {"prlimit"};
    if (!caldrakit::sanitized_build) argv.push_back("--as=400000000");
    if (k.size_limit) argv.push_back("--fsize=" + std::to_string(k.size_limit));
    argv.push_back(SIMGRAB_CLIP_TOOL);
    argv.insert(argv.end(), k.options.begin(), k.options.end());
    argv.push_back(k.in);
    if (std::find(k.options.begin(), k.options.end(), "--check") == k.options.end()) argv.push_back(dir.path("out"));
    Child run = remote_test::spawn(argv);
    remote_test::Exit r = remote_test::wait_for(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k.err);
  }
  std::vector<std::string> left = dir.entries();
  EXPECT_EQ(left, (std::vector<std::string>{"empty.Jpeg", "huge-later.Jpeg", "huge.Jpeg", "long.Jpeg", "mixed.Jpeg"}));
}

// A video with a few damaged frames is played as libjpeg decodes it, with
// status 0: each of libjpeg's warnings names its frame, and the last line
// of the conversion says how many frames were damaged.  run-on-clip
// converts before the program starts, so those lines come first on its
// standard error, where a script that runs a program on the video reads
// them.
TEST(SimGrabClip, NamesTheDamagedFramesAndCountsThem) {
  ScratchDir dir;
  const int w = 48, h = 32;
  const std::string video = dir.path("damaged.Jpeg");
  std::ofstream(video, std::ios::binary) << imagetest::damaged_clip(imagetest::gradient_frames(4, w, h), w, h, {1, 3});
  const std::string warning = ": Corrupt JPEG data: premature end of data segment\n";
  const std::string said = "simgrab-clip: " + video + ": frame 1" + warning + "simgrab-clip: " + video + ": frame 3" +
                           warning + "simgrab-clip: " + video +
                           ": 2 of 4 frames are damaged (libjpeg's warnings above name them); the events may be "
                           "wrong\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool whole;  // standard error is the conversion's alone
  } cases[] = {
      {"the conversion", {SIMGRAB_CLIP_TOOL, video, dir.path("clip")}, true},
      {"the check", {SIMGRAB_CLIP_TOOL, "--check", video}, true},
      {"run-on-clip", {RUN_ON_CLIP, "--build", BUILD_DIR, "--once", video, "--", SIMGRAB_PROBE, "1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child run = remote_test::spawn(c.argv, {"TMPDIR=" + dir.dir()});
    remote_test::Exit r = remote_test::wait_for(run);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.whole)
      EXPECT_EQ(r.err, said);
    else
      EXPECT_EQ(r.err.substr(0, said.size()), said);
  }
  // The damaged frames are played as libjpeg decoded them, all four.
  const std::string clip = remote_test::slurp(dir.path("clip"));
  EXPECT_EQ(clip.substr(0, marlib::kSimClipHeaderBytes), marlib::sim_clip_header(w, h, 4));
}

// The script a person runs: a "Jpeg" video played into a program.
TEST(RunOnClip, PlaysAJpegVideoIntoTheProgram) {
  ScratchDir dir;
  std::string video = dir.path("v.Jpeg"), log = dir.path("log");
  std::FILE* f = std::fopen(video.c_str(), "wb");
  caldrakit::JpegWriter writer(f, video);
  std::vector<std::uint8_t> grey(16 * 12 * 3, 128);
  writer.write(grey.data(), 16, 12, 16 * 3);
  writer.finish();
  std::fclose(f);
  Child c = remote_test::spawn({RUN_ON_CLIP, "--build", BUILD_DIR, "--once", "--log", log, video, "--", SIMGRAB_PROBE, "3"},
                               {"TMPDIR=" + dir.dir()});
  remote_test::Exit e = remote_test::wait_for(c);
  EXPECT_EQ(e.status, 0) << e.err;
  std::vector<std::string> out = lines_of(e.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), "frame 128 128 128"), 3) << e.out;
  EXPECT_EQ(requests_of(remote_test::slurp(log)).front(), "open /dev/mmetfgrab0 O_RDONLY");
  // Its scratch copy of the clip is gone with it.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"log", "v.Jpeg"}));
  // Without "--" before the program it only shows its usage.
  Child bad = remote_test::spawn({RUN_ON_CLIP, "--build", BUILD_DIR, video, SIMGRAB_PROBE});
  remote_test::Exit u = remote_test::wait_for(bad);
  EXPECT_EQ(u.status, 2);
  EXPECT_NE(u.err.find("tools/run-on-clip [options] VIDEO.Jpeg -- PROGRAM"), std::string::npos) << u.err;
}

// The viewfinder's segment, which the program leaves in place at its exit,
// is removed with the run: the one of the key file given, or of the run's
// own key file; the segment of any other key stays.
TEST(RunOnClip, RemovesTheViewfindersSegmentOfItsKeyFile) {
  ScratchDir dir;
  std::string video = dir.path("v.Jpeg");
  std::FILE* f = std::fopen(video.c_str(), "wb");
  caldrakit::JpegWriter writer(f, video);
  std::vector<std::uint8_t> grey(16 * 12 * 3, 128);
  writer.write(grey.data(), 16, 12, 16 * 3);
  writer.finish();
  std::fclose(f);
  const std::string given = dir.path("given.key");
  std::ofstream(given).flush();
  // A key made from a file's inode can meet a segment another run left
  // behind: the bystander takes the first key file whose key is free.
  key_t bystander = -1;
  int kept = -1;
  for (int k = 0; k < 50 && kept < 0; ++k) {
    const std::string other = dir.path("other-" + std::to_string(k) + ".key");
    std::ofstream(other).flush();
    bystander = ::ftok(other.c_str(), 118);
    ASSERT_NE(bystander, -1);
    kept = ::shmget(bystander, 1228800, IPC_CREAT | IPC_EXCL | 0600);
    if (kept < 0 && errno != EEXIST) break;
  }
  ASSERT_GE(kept, 0) << std::strerror(errno);
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "its own key file" : "--key-file");
    std::vector<std::string> argv{RUN_ON_CLIP, "--build", BUILD_DIR, "--once"};
    if (!own) argv.insert(argv.end(), {"--key-file", given});
    argv.insert(argv.end(), {video, "--", SIMGRAB_PROBE, "1"});
    Child c = remote_test::spawn(argv, {"TMPDIR=" + dir.dir(), "SIMGRAB_PROBE_SEGMENT=1"});
    remote_test::Exit e = remote_test::wait_for(c);
    ASSERT_EQ(e.status, 0) << e.err;
    key_t key = -1;
    for (const std::string& line : lines_of(e.out))
      if (line.rfind("key ", 0) == 0) key = key_t(std::stol(line.substr(4)));
    ASSERT_NE(key, -1) << e.out;
    if (!own) {
      EXPECT_EQ(key, ::ftok(given.c_str(), 118));
    }
    // Not the key of the library's file, which every run without a key
    // file of its own would share.
    EXPECT_NE(key, ::ftok(SIMGRAB_LIBRARY, 118));
    errno = 0;
    const int id = ::shmget(key, 0, 0);
    EXPECT_EQ(id, -1) << "the segment of key " << key << " is left";
    EXPECT_EQ(errno, ENOENT);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  }
  EXPECT_EQ(::shmget(bystander, 0, 0), kept);
  ::shmctl(kept, IPC_RMID, nullptr);
}

}  // namespace
