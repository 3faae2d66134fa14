// tools/recognise and build/examples/road as a user meets them with clips
// and directories that are not what they need: both take the same clips
// and refuse the others with the same words; a clip cut short is used up to
// its last whole frame, and said so; recognise stops, with the reason,
// where it cannot go on, and cleans up after itself when a signal ends it.
// Each recognise runs under an X server of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/test/scratch_dir.h"
#include "examples/test/events_text.h"
#include "images/video_jpeg.h"
#include "toolkit/test/xvfb.h"
#include "core/strings.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

Outcome run(const std::vector<std::string>& argv, const caldratest::ScratchDir& dir,
            const std::vector<std::string>& env = {}) {
  const auto t0 = Clock::now();
  toolkittest::Child child(argv, env, dir.path("child.err"));
  Outcome r;
  r.out = child.read_rest(std::chrono::seconds(900));
  r.status = child.wait();
  r.err = caldratest::text_of(dir.path("child.err"));
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r;
}

int exit_status(const Outcome& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

std::string bytes_of(const std::string& path) { return caldratest::text_of(path); }

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The offset of the last JPEG image of a clip (its start-of-image marker;
// inside an image's data a marker byte is always followed by a zero or a
// restart code).
std::size_t last_image(const std::string& clip) {
  const std::size_t at = clip.rfind(std::string("\xFF\xD8\xFF", 3));
  EXPECT_NE(at, std::string::npos);
  return at;
}

int frames_of(const std::string& bytes) {
  int n = 0;
  for (std::size_t at = 0; (at = bytes.find(std::string("\xFF\xD8\xFF", 3), at)) != std::string::npos; ++at) ++n;
  return n;
}

// A clip of one frame repeated: nothing ever moves.
void write_still_clip(const std::string& path, int frames) {
  std::FILE* in = std::fopen(LIFT_CLIP, "rb");
  ASSERT_NE(in, nullptr);
  caldrakit::JpegReader reader(in, LIFT_CLIP);
  ASSERT_TRUE(reader.read());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    caldrakit::JpegWriter writer(out, path);
    for (int k = 0; k < frames; ++k)
      writer.write(reader.rgb(), reader.width(), reader.height(), std::size_t(reader.width()) * 3);
    writer.finish();
  }
  std::fclose(out);
}

// ---------------------------------------------------------------------------
// Clips that neither takes: the same message from both, status 1, and
// recognise refuses before it starts anything.

struct Refused {
  const char* name;
  const char* says;     // part of the message
  bool ffmpeg = false;  // recognise adds the ffmpeg line that makes a clip of it
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedClip : public testing::TestWithParam<Refused> {};

void make_clip(const std::string& name, const std::string& path, const caldratest::ScratchDir& dir) {
  const std::string lift = bytes_of(LIFT_CLIP);
  if (name == "large") {
    toolkittest::Child scale({"ffmpeg", "-v", "error", "-y", "-f", "mjpeg", "-i", LIFT_CLIP, "-vf", "scale=640:480",
                              "-c:v", "mjpeg", "-q:v", "3", "-f", "mjpeg", path});
    scale.read_rest(std::chrono::seconds(300));
    ASSERT_EQ(scale.wait(), 0);
  } else if (name == "text") {
    write_bytes(path, "(PICK-UP MOVING RED BLUE)\n");
  } else if (name == "empty") {
    write_bytes(path, "");
  } else if (name == "cut_in_the_first_frame") {
    write_bytes(path, lift.substr(0, 300));
  } else if (name == "huge_header" || name == "huge_later_header") {
    // The frame header claims 16000 x 16000 pixels: refused from it, not
    // after three quarters of a gigabyte of decoding.
    std::string bytes = lift;
    std::size_t at = 0;
    for (int n = name == "huge_header" ? 0 : 1; n >= 0; --n) at = bytes.find(std::string("\xFF\xC0", 2), at + 1);
    ASSERT_NE(at, std::string::npos);
    const char side[2] = {char(16000 >> 8), char(16000 & 0xFF)};
    bytes.replace(at + 5, 2, side, 2);
    bytes.replace(at + 7, 2, side, 2);
    write_bytes(path, bytes);
  } else if (name == "junk_after_the_event") {
    // The event is over long before the fault: the clip is refused whole.
    write_bytes(path, lift + lift + "(PICK-UP MOVING RED BLUE)\n");
  } else if (name == "mixed_sizes") {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    caldrakit::JpegWriter writer(f, path);
    std::vector<std::uint8_t> rgb(320 * 240 * 3, 90);
    writer.write(rgb.data(), 320, 240, 320 * 3);
    writer.write(rgb.data(), 160, 240, 320 * 3);
    writer.finish();
    std::fclose(f);
  }
  (void)dir;
}

TEST_P(RefusedClip, BothRefuseItInTheSameWords) {
  const Refused& c = GetParam();
  caldratest::ScratchDir dir;
  const std::string clip = dir.path(std::string(c.name) + ".Jpeg");
  make_clip(c.name, clip, dir);
  Outcome road = run({ROAD, clip}, dir);
  EXPECT_EQ(exit_status(road), 1) << road.err;
  EXPECT_EQ(road.out, "");
  ASSERT_EQ(road.err.rfind("road: ", 0), 0u) << road.err;
  const std::string message = road.err.substr(6);
  EXPECT_NE(message.find(c.says), std::string::npos) << message;

  Outcome recognised = run({RECOGNISE, "--build", BUILD_DIR, clip, dir.path("run")}, dir);
  EXPECT_EQ(exit_status(recognised), 1) << recognised.err;
  EXPECT_EQ(recognised.out, "");
  const std::string first = recognised.err.substr(0, recognised.err.find('\n') + 1);
  EXPECT_EQ(first, "recognise: " + message);
  const std::string rest = recognised.err.substr(first.size());
  if (c.ffmpeg)
    EXPECT_EQ(rest.rfind("recognise: make a \"Jpeg\" clip of it, scaled whole into 320 x 240 with the room left "
                         "over filled from the picture's edges (a black band between the hand and the edge it comes "
                         "from can lose the hand): tools/make-clip " + clip + " ",
                         0),
              0u)
        << rest;
  else
    EXPECT_EQ(rest, "");
  // Nothing was started or made: no output directory, no scratch files.
  EXPECT_FALSE(std::filesystem::exists(dir.path("run")));
}

INSTANTIATE_TEST_SUITE_P(
    Clips, RefusedClip,
    testing::Values(Refused{"missing", "cannot open "},
                    Refused{"large", "are 640 x 480, not 320 x 240; scale them", true},
                    Refused{"text", "is not a \"Jpeg\" video (an MJPEG stream)", true},
                    Refused{"empty", " holds no frame"},
                    Refused{"cut_in_the_first_frame", "is truncated inside its first frame"},
                    Refused{"mixed_sizes", ": frame 1 is 160 x 240, not the size of the first (320 x 240)"},
                    Refused{"huge_header", "are 16000 x 16000, not 320 x 240; scale them", true},
                    Refused{"huge_later_header", ": frame 1 is 16000 x 16000, not the size of the first (320 x 240)"},
                    Refused{"junk_after_the_event", ": frame 348 is not a JPEG image: "}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A clip whose last image is cut short: the road says so, at which frame,
// and gives what the whole frames give; so does recognise, run as a user.

struct Cut {
  const char* name;
  std::size_t keep;  // bytes of the last image kept (0: half of them)
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class TruncatedClip : public testing::TestWithParam<Cut> {};

TEST_P(TruncatedClip, TheRoadSaysSoAndUsesTheWholeFrames) {
  const Cut& c = GetParam();
  caldratest::ScratchDir dir;
  const std::string lift = bytes_of(LIFT_CLIP);
  const std::size_t last = last_image(lift);
  const std::size_t keep = c.keep ? c.keep : (lift.size() - last) / 2;
  const std::string cut = dir.path("cut.Jpeg"), whole = dir.path("whole.Jpeg");
  write_bytes(cut, lift.substr(0, last + keep));
  write_bytes(whole, lift.substr(0, last));
  const int frames = frames_of(lift.substr(0, last));

  Outcome from_cut = run({ROAD, cut}, dir);
  Outcome from_whole = run({ROAD, whole}, dir);
  ASSERT_EQ(exit_status(from_cut), 0) << from_cut.err;
  ASSERT_EQ(exit_status(from_whole), 0) << from_whole.err;
  EXPECT_EQ(from_cut.err, "road: " + cut + " is truncated: frame " + std::to_string(frames) +
                              " (counting from 0) is cut short; going on with the whole frames 0 to " +
                              std::to_string(frames - 1) + "\n");
  EXPECT_EQ(from_whole.err, "");
  EXPECT_EQ(from_cut.out, from_whole.out);
  EXPECT_NE(from_cut.out.find("(PICK-UP MOVING RED BLUE)@{"), std::string::npos) << from_cut.out;
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedClip,
                         testing::Values(Cut{"inside_the_data", 0}, Cut{"inside_the_header", 40}),
                         [](const testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

TEST(TruncatedClip, RecogniseSaysSoAndFindsTheEvents) {
  caldratest::ScratchDir dir;
  const std::string lift = bytes_of(LIFT_CLIP);
  const std::size_t last = last_image(lift);
  const std::string cut = dir.path("cut.Jpeg");
  write_bytes(cut, lift.substr(0, last + (lift.size() - last) / 2));
  const int frames = frames_of(lift.substr(0, last));
  Outcome r = run({RECOGNISE, "--build", BUILD_DIR, cut, dir.path("run")}, dir);
  ASSERT_EQ(exit_status(r), 0) << r.err;
  const std::string note = "recognise: " + cut + " is truncated: frame " + std::to_string(frames) +
                           " (counting from 0) is cut short; going on with the whole frames 0 to " +
                           std::to_string(frames - 1) + "\n";
  EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;  // before anything runs
  EXPECT_NE(r.err.find(note, note.size()), std::string::npos) << r.err;  // and again beside the events
  const std::set<std::string> found =
      examplestest::compound_events(caldrakit::read_file_lines(dir.path("run/cut-run-events.text")));
  EXPECT_EQ(found.count("(PICK-UP MOVING RED BLUE)"), 1u) << examplestest::joined(found);
}

// A capture of a second or less: both run on to the events, and both say
// on standard error which slots the capture kept and why it stopped there.
TEST(ShortCapture, BothSayWhichSlotsTheyKept) {
  caldratest::ScratchDir dir;
  const std::string lift = bytes_of(LIFT_CLIP);
  const std::string marker("\xFF\xD8\xFF", 3);
  std::vector<std::string> images;
  for (std::size_t at = lift.find(marker); at != std::string::npos;) {
    const std::size_t next = lift.find(marker, at + 1);
    images.push_back(lift.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_GT(images.size(), 71u);
  // The empty table, a burst of the hand's frame swapped with it every
  // frame, and the empty table again.
  std::string clip;
  for (int k = 0; k < 40; ++k) clip += images[0];
  for (int k = 0; k < 30; ++k) clip += images[k % 2 ? 0 : 70];
  for (int k = 0; k < 60; ++k) clip += images[0];
  const std::string path = dir.path("burst.Jpeg");
  write_bytes(path, clip);
  Outcome road = run({ROAD, path}, dir);
  EXPECT_EQ(exit_status(road), 0) << road.err;
  EXPECT_NE(road.err.find("road: capture: "), std::string::npos) << road.err;
  EXPECT_NE(road.err.find("; that is a second or less of video"), std::string::npos) << road.err;
  Outcome r = run({RECOGNISE, "--build", BUILD_DIR, path, dir.path("run")}, dir);
  EXPECT_EQ(exit_status(r), 0) << r.err;
  const std::size_t at = r.err.find("\nostrel: capture: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; that is a second or less of video", at), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Where recognise cannot go on: status 1 within a minute, with the reason.

struct Stop {
  const char* name;
  const char* says;
};

void PrintTo(const Stop& c, std::ostream* os) { *os << c.name; }

class RecogniseStops : public testing::TestWithParam<Stop> {};

bool root() { return ::geteuid() == 0; }

TEST_P(RecogniseStops, WithTheReasonWithinAMinute) {
  const Stop& c = GetParam();
  caldratest::ScratchDir dir;
  const std::string name = c.name;
  std::string clip = LIFT_CLIP, out = dir.path("run");
  std::vector<std::string> argv{RECOGNISE, "--build", BUILD_DIR};
  if (name == "read_only_directory") {
    std::filesystem::create_directories(out);
    if (root()) {
      // A read-only file system of its own, in a mount namespace of its own
      // (the mode of a directory does not stop root).
      Outcome probe = run({"unshare", "--mount", "--", "sh", "-c", "mount -t tmpfs -o ro,size=64k none \"$0\"", out},
                          dir);
      if (exit_status(probe) != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
      argv = {"unshare", "--mount", "--", "sh", "-c", "mount -t tmpfs -o ro,size=64k none \"$0\" && exec \"$@\"",
              out, RECOGNISE, "--build", BUILD_DIR};
    } else {
      ::chmod(out.c_str(), 0555);
    }
  } else if (name == "one_frame" || name == "still") {
    clip = dir.path("still.Jpeg");
    write_still_clip(clip, name == "one_frame" ? 1 : 90);
  } else if (name == "export_refused") {
    // Where the export's video would go, a directory.
    std::filesystem::create_directories(out + "/lift-block-run.Jpeg");
  }
  argv.push_back(clip);
  argv.push_back(out);
  Outcome r = run(argv, dir);
  EXPECT_EQ(exit_status(r), 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  // About half a minute on a quiet machine (the export's case runs the
  // capture and the models first); the bound leaves room for a busy one.
  EXPECT_LT(r.seconds, name == "export_refused" ? 240 : 90) << r.err;
  if (!root() && name == "read_only_directory") ::chmod(out.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecogniseStops,
    testing::Values(Stop{"read_only_directory", "recognise: cannot write the output directory "},
                    Stop{"one_frame", "/still.Jpeg has 1 frame (0.03 s): too short for an event"},
                    Stop{"still", "recognise: the clip has played out and the capture saw no event"},
                    Stop{"export_refused", "recognise: the export failed: Is a directory: "}),
    [](const testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Ended by a signal while the clip plays, by a user's kill, by timeout's
// signal to the whole group, or killed outright (SIGKILL, which leaves no
// clean-up to recognise itself): no X server, program, shared-memory
// segment or scratch file of the run is left, and the output directory's
// lock stays taken while anything of the run is left.

// A file of /proc, whole; empty where it cannot be read, as when its
// process ends between the open and the read (a read then fails with
// ESRCH, which a stream would throw as an error).
std::string proc_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) text.clear();
      break;
    }
    text.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return text;
}

std::vector<pid_t> descendants(pid_t root_pid) {
  std::vector<pid_t> out{root_pid};
  for (std::size_t k = 0; k < out.size(); ++k)
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string text = proc_text(entry.path() / "stat");
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == out[k])
        out.push_back(std::stoi(pid));
    }
  out.erase(out.begin());
  return out;
}

bool running(pid_t pid) {
  const std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

std::string command_of(pid_t pid) {
  const std::string text = proc_text("/proc/" + std::to_string(pid) + "/comm");
  return text.substr(0, text.find('\n'));
}

// The words of each line of an ipcs listing.
std::vector<std::vector<std::string>> ipcs_lines(const std::vector<std::string>& argv) {
  toolkittest::Child ipcs(argv);
  std::istringstream text(ipcs.read_rest(std::chrono::seconds(60)));
  ipcs.wait();
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(text, line);) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    lines.push_back(words);
  }
  return lines;
}

// The ids of the segments a process made (`ipcs -m -p`: shmid, owner,
// cpid, lpid).
std::vector<std::string> segments_made_by(pid_t pid) {
  std::vector<std::string> ids;
  for (const auto& words : ipcs_lines({"ipcs", "-m", "-p"}))
    if (words.size() >= 4 && words[2] == std::to_string(pid)) ids.push_back(words[0]);
  return ids;
}

// The line of `ipcs -m` (key, shmid, owner, perms, bytes, nattch, status)
// of a segment id, in words; empty when there is none.
std::vector<std::string> segment_of_id(const std::string& id) {
  for (const auto& words : ipcs_lines({"ipcs", "-m"}))
    if (words.size() > 1 && words[1] == id) return words;
  return {};
}

bool lock_free(const std::string& path) {
  toolkittest::Child flock({"flock", "-n", path, "true"});
  flock.read_rest(std::chrono::seconds(60));
  const int status = flock.wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Ending { kKill, kTimeout, kKillOutright };

class RecogniseSignalled : public testing::TestWithParam<Ending> {};

TEST_P(RecogniseSignalled, LeavesNothingBehind) {
  const Ending ending = GetParam();
  const bool by_timeout = ending == Ending::kTimeout;
  caldratest::ScratchDir dir;
  const std::string scratch = dir.path("tmp");
  std::filesystem::create_directories(scratch);
  // Its progress on the pipe, to see when the clip plays.
  std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2>&1", "sh"};
  if (by_timeout) argv.insert(argv.end(), {"timeout", "3600"});
  argv.insert(argv.end(), {RECOGNISE, "--build", BUILD_DIR, LIFT_CLIP, dir.path("run")});
  toolkittest::Child child(argv, {"TMPDIR=" + scratch});
  bool playing = false;
  std::string said_before;
  while (auto line = child.read_line(std::chrono::seconds(300))) {
    said_before += *line + "\n";
    if ((playing = line->rfind("recognise: the clip plays", 0) == 0)) break;
  }
  ASSERT_TRUE(playing) << said_before;
  // What the run has started and made.
  std::vector<pid_t> started = descendants(child.pid());
  std::set<std::string> names;
  pid_t ostrel = -1;
  for (pid_t p : started) {
    names.insert(command_of(p));
    if (command_of(p) == "ostrel") ostrel = p;
  }
  EXPECT_EQ(names.count("Xvfb"), 1u);
  ASSERT_EQ(names.count("ostrel"), 1u);
  // The viewfinder's segment, which the program made and attached, is
  // marked for removal already: it goes with the last process that has it
  // attached, whoever removes it or not.
  const std::vector<std::string> made = segments_made_by(ostrel);
  ASSERT_EQ(made.size(), 1u) << "segments made by ostrel " << ostrel;
  const std::string segment_id = made[0];
  const std::vector<std::string> segment = segment_of_id(segment_id);
  ASSERT_GE(segment.size(), 5u);
  EXPECT_EQ(segment.back(), "dest") << "segment " << segment_id;
  EXPECT_EQ(segment[4], "1228800");

  if (by_timeout) {
    // The child is timeout, which, told to stop, signals its whole group
    // as when its time is up.
    ASSERT_EQ(command_of(child.pid()), "timeout");
  }
  ::kill(child.pid(), ending == Ending::kKillOutright ? SIGKILL : SIGTERM);
  const std::string lock = dir.path("run/.recognise.lock");
  auto left = [&] {
    std::string alive;
    for (pid_t p : started)
      if (running(p)) alive += caldrakit::concat(" ", std::to_string(p), " ", command_of(p));
    return alive;
  };
  if (ending == Ending::kKillOutright) {
    // Another run cannot start beside what is left of this one: while
    // anything of it runs, its lock is held.
    const bool free = lock_free(lock);
    const std::string alive = left();
    if (!alive.empty()) {
      EXPECT_FALSE(free) << "the lock went while these run:" << alive;
      Outcome second = run({RECOGNISE, "--build", BUILD_DIR, LIFT_CLIP, dir.path("run")}, dir);
      if (!left().empty()) {
        EXPECT_EQ(exit_status(second), 1) << second.err;
        EXPECT_EQ(second.err, "recognise: another tools/recognise is writing into " + dir.path("run") +
                                  "; wait for it to end or choose another output directory\n");
      }
    }
  }
  const std::string said = child.read_rest(std::chrono::seconds(120));
  const int status = child.wait();
  SCOPED_TRACE(said);
  if (by_timeout) {
    EXPECT_NE(status, 0);
  } else if (ending == Ending::kKillOutright) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  } else {
    // By the signal itself, or with its status where bash held it back.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM))
        << status;
  }
  // Everything gone (a process of the run may take a moment to be reaped,
  // and one killed outright leaves the clean-up to its watchdog).
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!left().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(left(), "");
  EXPECT_TRUE(segment_of_id(segment_id).empty()) << "segment " << segment_id;
  while (!std::filesystem::is_empty(scratch) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "scratch files left in " << scratch;
  EXPECT_TRUE(lock_free(lock));
}

INSTANTIATE_TEST_SUITE_P(Signals, RecogniseSignalled,
                         testing::Values(Ending::kKill, Ending::kTimeout, Ending::kKillOutright),
                         [](const testing::TestParamInfo<Ending>& info) {
                           switch (info.param) {
                             case Ending::kKill: return std::string("by_kill");
                             case Ending::kTimeout: return std::string("by_timeout");
                             case Ending::kKillOutright: return std::string("by_sigkill");
                           }
                           return std::string();
                         });

}  // namespace
