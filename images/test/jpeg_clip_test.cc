// What a clip reader refuses at the opening: a clip is a regular file, and
// anything else (a FIFO, a directory, a name that is not there) is refused
// with its message at once, without waiting for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "images/jpeg_clip.h"
#include "images/test/damaged_jpeg.h"
#include "images/test/test_files.h"
#include "images/video_jpeg.h"

namespace imagetest {
namespace {

// What opening `path` and reading its first frame gives: the refusal's
// message, or "frame W x H".  The reader runs in a child, so that a reader
// that blocks is ended and reported instead of holding the test.
std::string opening(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string said;
    try {
      caldrakit::ClipReader reader(path);
      said = reader.next() ? "frame " + std::to_string(reader.frame().width()) + " x " +
                                 std::to_string(reader.frame().height())
                           : "no frame";
    } catch (const caldrakit::ClipError& e) {
      said = e.what();
    }
    ssize_t written = write(fds[1], said.data(), said.size());
    _exit(written == ssize_t(said.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string said;
  pollfd p{fds[0], POLLIN, 0};
  // Far longer than an opening takes on a loaded machine.
  for (;;) {
    int ready = poll(&p, 1, 60000);
    if (ready <= 0) {
      kill(pid, SIGKILL);
      said = "the reader was still opening " + path + " after a minute";
      break;
    }
    char buffer[512];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, std::size_t(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

TEST(ClipReader, OpensOnlyRegularFilesAndNeverWaits) {
  ScratchDir dir;
  const std::string clip = dir.path("one.Jpeg"), fifo = dir.path("fifo.Jpeg"), folder = dir.path("folder.Jpeg");
  {
    std::FILE* f = std::fopen(clip.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    caldrakit::JpegWriter writer(f, clip);
    std::vector<std::uint8_t> rgb(16 * 8 * 3, 90);
    writer.write(rgb.data(), 16, 8, 16 * 3);
    writer.finish();
    std::fclose(f);
  }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path, said;
  } cases[] = {
      {clip, "frame 16 x 8"},
      {fifo, "cannot open " + fifo + ": not a regular file"},
      {folder, "cannot open " + folder + ": not a regular file"},
      {"/dev/null", "cannot open /dev/null: not a regular file"},
      {dir.path("none.Jpeg"), "cannot open " + dir.path("none.Jpeg") + ": No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(opening(c.path), c.said) << c.path;
}

// What reading the whole clip at `path` says: "F frames, D damaged" or the
// refusal, and its standard error.  In a child, whose standard error is a
// file.
struct Reading {
  std::string said, err;
};
Reading reading(const std::string& path, const ScratchDir& dir) {
  const std::string said_path = dir.path(".said"), err_path = dir.path(".err");
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(126);
    std::string said;
    try {
      caldrakit::ClipReader reader(path);
      while (reader.next()) {
      }
      said = std::to_string(reader.frames().frames) + " frames, " + std::to_string(reader.frames().damaged) +
             " damaged; " + caldrakit::damage_note(path, reader.frames());
    } catch (const caldrakit::ClipError& e) {
      said = e.what();
    }
    spit(said_path, said);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {slurp(said_path), slurp(err_path)};
}

// A clip with a few damaged frames is read whole, as libjpeg decodes it:
// each of libjpeg's warnings names the clip's frame (the frames djpeg warns
// of, with djpeg's text), and the damaged frames are counted.
TEST(ClipReader, NamesTheFrameOfEachWarningAndCountsTheDamagedFrames) {
  ScratchDir dir;
  const int w = 48, h = 32;
  const auto frames = gradient_frames(5, w, h);
  const std::string clip = dir.path("clip.Jpeg");
  struct Case {
    std::vector<int> damage;
    std::string note;
  } cases[] = {
      {{}, ""},
      {{2}, clip + ": 1 of 5 frames is damaged (libjpeg's warnings above name them); the events may be wrong"},
      {{0, 3, 4}, clip + ": 3 of 5 frames are damaged (libjpeg's warnings above name them); the events may be wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.damage));
    std::vector<std::string> singles;
    spit(clip, damaged_clip(frames, w, h, c.damage, &singles));
    std::string warned;
    for (std::size_t f = 0; f < singles.size(); ++f) {
      spit(dir.path("frame.jpg"), singles[f]);
      ProgramRun d = run_program({"djpeg", "-ppm", dir.path("frame.jpg")}, dir);
      if (!d.err.empty()) warned += clip + ": frame " + std::to_string(f) + ": " + d.err;
    }
    EXPECT_EQ(warned.empty(), c.damage.empty()) << "djpeg warns of the damaged frames only";
    Reading r = reading(clip, dir);
    EXPECT_EQ(r.said, "5 frames, " + std::to_string(c.damage.size()) + " damaged; " + c.note);
    EXPECT_EQ(r.err, warned);
  }
}

}  // namespace
}  // namespace imagetest
