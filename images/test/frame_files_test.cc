// Numbered frame files, and MPEG files converted by the build's own
// mpeg_play and mpeg_encode (a recording stand-in in front of mpeg_encode
// keeps the parameter file it was given).
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/files.h"
#include "core/globals.h"
#include "images/frame_files.h"
#include "images/pnm.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"

namespace imagetest {
namespace {

using caldrakit::Image;
using caldrakit::Pgm;

// The index counts from 0 and the file number from 1. Five digits are a minimum, not a limit:
// index 99999 gives the six digits of 100000. The number goes in front of the last dot, so
// "clip.tar.ppm" keeps its "clip.tar".
TEST(FramePathnames, NumbersPaddedToFiveDigits) {
  as_program();
  struct Case {
    const char* pathname;
    int i;
    const char* frame;
  };
  for (const Case& c : std::vector<Case>{{"movie.ppm", 0, "movie_00001.ppm"},
                                         {"movie.ppm", 9, "movie_00010.ppm"},
                                         {"movie.ppm", 9998, "movie_09999.ppm"},
                                         {"movie.ppm", 9999, "movie_10000.ppm"},
                                         {"movie.ppm", 99999, "movie_100000.ppm"},
                                         {"dir/movie.pgm", 4, "dir/movie_00005.pgm"},
                                         {"dir.d/movie.pgm", 4, "dir.d/movie_00005.pgm"},
                                         {"clip.tar.ppm", 0, "clip.tar_00001.ppm"}})
    EXPECT_EQ(caldrakit::pnm_movie_frame_pathname(c.pathname, c.i), c.frame);
  EXPECT_EXIT(caldrakit::pnm_movie_frame_pathname("movie", 0), testing::ExitedWithCode(255),
              exact_text("imagetest: No extension\n"));
  // A dot in a directory's name does not count as an extension.
  EXPECT_EXIT(caldrakit::pnm_movie_frame_pathname("dir.d/movie", 0), testing::ExitedWithCode(255),
              exact_text("imagetest: No extension\n"));
  // "-" has no extension either, yet it gets the message of its own, so that check has to come
  // first.
  EXPECT_EXIT(caldrakit::pnm_movie_frame_pathname("-", 0), testing::ExitedWithCode(255),
              exact_text("imagetest: Invalid pathname\n"));
}

// The length of a movie is found from the files themselves: counting starts at number 1 and stops
// at the first one that is absent.
TEST(FrameFiles, AMovieEndsAtTheFirstGap) {
  as_program();
  ScratchDir dir;
  std::vector<Image> movie;
  for (int v : {10, 20, 30}) movie.push_back(Pgm{true, 255, Plane::filled(2, 3, Value(v))});
  caldrakit::write_pnm_movie(movie, dir.path("clip.pgm"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip_00001.pgm", "clip_00002.pgm", "clip_00003.pgm"}));
  // The header gives width before height, 3 2, and the six samples follow as raw bytes.
  EXPECT_EQ(slurp(dir.path("clip_00002.pgm")), std::string("P5\n3 2\n255\n") + std::string(6, char(20)));
  std::vector<Image> back = caldrakit::read_pnm_movie(dir.path("clip.pgm"));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(std::get<Pgm>(back[2]).grey.integer(1, 2), 30);

  // With number 3 moved to 4, the files are 1, 2 and 4: the movie has two frames and the last file
  // is not reached.
  std::filesystem::rename(dir.path("clip_00003.pgm"), dir.path("clip_00004.pgm"));
  EXPECT_EQ(caldrakit::pnm_movie_length(dir.path("clip.pgm")), 2);
  EXPECT_EQ(caldrakit::read_pnm_movie(dir.path("clip.pgm")).size(), 2u);
  EXPECT_EQ(caldrakit::pnm_movie_length(dir.path("none.pgm")), 0);
}

// Gives each test a *tmp* directory of its own, apart from the directory of its inputs and
// outputs, so that an empty listing of it shows that a conversion cleaned up after itself.
class Mpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    as_program();
    use_built_programs();
    saved_tmp_ = caldrakit::tmp_;
    caldrakit::tmp_ = tmp_dir_.dir();
  }
  // The variable is global and outlives the fixture, so the next test must not inherit this one's
  // directory.
  void TearDown() override { caldrakit::tmp_ = saved_tmp_; }

  // An mpeg_encode in front of the built one that keeps its parameter file
  // as `record` (and then runs the real one), or fails.
  void stand_in(bool fail) {
    std::string script = stubs_.path("mpeg_encode");
    // The copy is made before the encoder runs, because the caller's scratch files are gone by the
    // time the test looks. The real encoder is started by its full path, since a search of PATH
    // would find this script again, and exec makes its exit status the script's own.
    spit(script, fail ? "#!/bin/sh\necho 'mpeg_encode: broken' >&2\nexit 3\n"
                      : "#!/bin/sh\ncp \"$1\" '" + record() + "'\nexec '" + std::string(IMAGES_BIN_DIR) +
                            "/mpeg_encode' \"$@\"\n");
    ::chmod(script.c_str(), 0755);
    // Kept as a string because setenv may invalidate the pointer that getenv returned. Call
    // restore_path before another stand_in, or the saved path would already contain the stub
    // directory.
    path_ = std::getenv("PATH");
    ::setenv("PATH", (stubs_.dir() + ":" + path_).c_str(), 1);
  }
  // Does nothing when stand_in was never called, as path_ is then empty.
  void restore_path() {
    if (!path_.empty()) ::setenv("PATH", path_.c_str(), 1);
  }
  std::string record() const { return files_.path("record.param"); }
  // Frame t depends only on its size and t, so a test can make it again later to compare with what
  // was decoded.
  std::vector<Image> movie(int frames) {
    std::vector<Image> m;
    for (int t = 0; t < frames; ++t) m.push_back(test_frame(64, 48, t));
    return m;
  }
  // The 22 lines the parameter file must hold: the test data's file with
  // its three fields filled in.
  static std::string expected_parameters(const std::string& output, const std::string& input_dir,
                                         const std::string& input) {
    // EXPECT and a fallback are used because ASSERT returns without a value, which a function
    // returning a string cannot do.
    const char* data = std::getenv("CALDRA_TEST_DATA");
    EXPECT_NE(data, nullptr) << "CALDRA_TEST_DATA names the test data";
    std::string text = slurp(std::string(data ? data : ".") + "/mpeg-encoder.param");
    EXPECT_FALSE(text.empty()) << "the encoder's parameter file is in the test data";
    for (const auto& [field, value] : {std::pair<std::string, std::string>{"@OUTPUT@", output},
                                       {"@INPUT_DIR@", input_dir},
                                       {"@INPUT@", input}}) {
      // Replaces the first occurrence only; a field absent from the file is reported and the rest
      // are still filled in.
      auto at = text.find(field);
      EXPECT_NE(at, std::string::npos) << field;
      if (at != std::string::npos) text.replace(at, field.size(), value);
    }
    return text;
  }
  // The INPUT_DIR line of the recorded file: a private directory under *tmp*.
  std::string recorded_input_dir() {
    // The key and its padding are 17 characters, 9 letters and signs and 8 spaces, and the value
    // runs from there to the end of the line. A file without the key gives an empty string.
    std::string text = slurp(record());
    auto at = text.find("INPUT_DIR        ");
    if (at == std::string::npos) return "";
    at += 17;
    return text.substr(at, text.find('\n', at) - at);
  }

  ScratchDir tmp_dir_, files_, stubs_;
  std::string saved_tmp_, path_;
};

// The movie is given as "out" and the encoder is told to write "out.Mpeg1". The frames go through
// a scratch directory as files numbered from 00001.
TEST_F(Mpeg, WriteMpegHandsTheEncoderItsParameterFile) {
  stand_in(false);
  caldrakit::write_mpeg(movie(12), files_.path("out"));
  restore_path();
  std::string dir = recorded_input_dir();
  // "/Caldrakit-" is 11 characters long; what follows it is not fixed, so only the beginning is
  // compared.
  EXPECT_EQ(dir.substr(0, tmp_dir_.dir().size() + 11), tmp_dir_.dir() + "/Caldrakit-");
  // The directory is taken from the record itself, so this line checks everything else in the file
  // and the line above checks the directory.
  EXPECT_EQ(slurp(record()),
            expected_parameters(files_.path("out.Mpeg1"), dir, "Caldrakit_*.pnm [00001-00012]"));
  EXPECT_EQ(tmp_dir_.entries(), std::vector<std::string>{}) << "the scratch directory is gone";
  std::vector<Ppm> back = caldrakit::video_file_to_pnm_movie(files_.path("out.Mpeg1"), "Mpeg1");
  ASSERT_EQ(back.size(), 12u);
  // The encoding loses detail, so the frames are held to a signal-to-noise ratio of at least 28
  // instead of equality.
  for (int t = 0; t < 12; ++t)
    EXPECT_GE(psnr(rgb_bytes(back[t], 64, 48), rgb_bytes(test_frame(64, 48, t), 64, 48)), 28.0) << t;
}

// The space and the semicolon in the name would split a shell command in two, so the name has to
// reach the programs as a single argument.
TEST_F(Mpeg, ReadAndClipThroughThePrograms) {
  caldrakit::pnm_movie_to_video_file(movie(12), files_.path("a b;echo x"), "Mpeg1");
  std::vector<Ppm> frames = caldrakit::read_mpeg(files_.path("a b;echo x"));
  std::vector<Ppm> direct = caldrakit::video_file_to_pnm_movie(files_.path("a b;echo x"), "Mpeg1");
  ASSERT_EQ(frames.size(), 12u);
  // Both ways decode the same stream, so here the bytes must be equal.
  for (int t = 0; t < 12; ++t) EXPECT_EQ(rgb_bytes(frames[t], 64, 48), rgb_bytes(direct[t], 64, 48)) << t;
  EXPECT_EQ(tmp_dir_.entries(), std::vector<std::string>{});

  stand_in(false);
  // Both ends are included: frames 0 .. 9 are ten frames, numbered 00001 to 00010. The record is
  // compared before the next clip, which overwrites it.
  caldrakit::clip_mpeg(files_.path("a b;echo x"), files_.path("clip"), 0, 9);
  EXPECT_EQ(slurp(record()),
            expected_parameters(files_.path("clip.Mpeg1"), recorded_input_dir(), "Caldrakit_*.ppm [00001-00010]"));
  EXPECT_EQ(caldrakit::video_file_length(files_.path("clip"), "Mpeg1"), 10);
  // Names that already end in .Mpeg1 are not given the extension a second time. Frames 2 .. 4 make
  // a clip of three, so its frame k is frame k + 2 of the input.
  caldrakit::clip_mpeg(files_.path("a b;echo x.Mpeg1"), files_.path("middle.Mpeg1"), 2, 4);
  restore_path();
  std::vector<Ppm> middle = caldrakit::video_file_to_pnm_movie(files_.path("middle"), "Mpeg1");
  ASSERT_EQ(middle.size(), 3u);
  // The clip is measured against the decoded input, not the frames first drawn, so only the loss
  // of the second encoding counts.
  for (int k = 0; k < 3; ++k)
    EXPECT_GE(psnr(rgb_bytes(middle[k], 64, 48), rgb_bytes(direct[k + 2], 64, 48)), 35.0) << k;
  EXPECT_EQ(tmp_dir_.entries(), std::vector<std::string>{});
}

TEST_F(Mpeg, FailuresAreReported) {
  caldrakit::pnm_movie_to_video_file(movie(3), files_.path("in"), "Mpeg1");
  stand_in(true);
  EXPECT_EXIT(caldrakit::write_mpeg(movie(2), files_.path("out")), testing::ExitedWithCode(255),
              exact_text("mpeg_encode: broken\nimagetest: mpeg_encode failed\n"));
  EXPECT_EXIT(caldrakit::clip_mpeg(files_.path("in"), files_.path("out"), 0, 1), testing::ExitedWithCode(255),
              exact_text("mpeg_encode: broken\nimagetest: mpeg_encode failed\n"));
  restore_path();
  // Frames past the end of the input: the real encoder finds no such frame.
  EXPECT_EXIT(caldrakit::clip_mpeg(files_.path("in"), files_.path("out"), 0, 5), testing::ExitedWithCode(255),
              "imagetest: mpeg_encode failed\n$");
  // The statement runs in the child process of the death test, so the changed PATH does not reach
  // the tests that follow.
  EXPECT_EXIT(
      {
        ::setenv("PATH", "/nonexistent", 1);
        caldrakit::read_mpeg(files_.path("in"));
      },
      testing::ExitedWithCode(255), exact_text("imagetest: mpeg_play failed\n"));
  // The children share this *tmp*, so a directory left by any of the failed runs above would be
  // listed here.
  EXPECT_EQ(tmp_dir_.entries(), std::vector<std::string>{}) << "no scratch directory is left behind";
  EXPECT_FALSE(std::filesystem::exists(files_.path("out.Mpeg1")));

  stand_in(false);
  // A newline in the name would break the parameter file, where the output's name takes one line.
  for (const char* bad : {"new\nline", "-"}) {
    EXPECT_EXIT(caldrakit::write_mpeg(movie(1), bad), testing::ExitedWithCode(255),
                exact_text("imagetest: Invalid pathname\n"));
    EXPECT_EXIT(caldrakit::clip_mpeg(files_.path("in"), bad, 0, 0), testing::ExitedWithCode(255),
                exact_text("imagetest: Invalid pathname\n"));
  }
  EXPECT_EXIT(caldrakit::read_mpeg("-"), testing::ExitedWithCode(255), exact_text("imagetest: Invalid pathname\n"));
  EXPECT_EXIT(caldrakit::clip_mpeg("-", files_.path("out"), 0, 0), testing::ExitedWithCode(255),
              exact_text("imagetest: Invalid pathname\n"));
  restore_path();
  EXPECT_FALSE(std::filesystem::exists(record())) << "the encoder never ran";
}

// Two processes that share *tmp* convert at the same time without meeting
// each other's scratch files.
TEST_F(Mpeg, ConversionsAtTheSameTimeKeepApart) {
  // The movies have 20 and 30 frames, so frames that strayed from one conversion into the other
  // would show in the lengths.
  std::vector<pid_t> children;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    // The child reports through its exit status, 0 when it reads back as many frames as it wrote.
    // It leaves by _exit, so that it neither runs the rest of the tests nor the parent's exit
    // handlers.
    if (pid == 0) {
      std::vector<Image> m;
      for (int t = 0; t < 20 + 10 * k; ++t) m.push_back(test_frame(64, 48, t));
      caldrakit::write_mpeg(m, files_.path("out" + std::to_string(k)));
      ::_exit(caldrakit::read_mpeg(files_.path("out" + std::to_string(k))).size() == m.size() ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children must be finished before the outputs and the shared directory are looked at.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(caldrakit::video_file_length(files_.path("out0"), "Mpeg1"), 20);
  EXPECT_EQ(caldrakit::video_file_length(files_.path("out1"), "Mpeg1"), 30);
  EXPECT_EQ(tmp_dir_.entries(), std::vector<std::string>{});
}

// The programs as a user runs them.
TEST_F(Mpeg, TheProgramsOnTheirOwn) {
  // A name with an extension is used as it stands: the file is m.mpg, as the listing below shows.
  caldrakit::pnm_movie_to_video_file(movie(3), files_.path("m.mpg"), "Mpeg1");
  ProgramRun play = run_program({std::string(IMAGES_BIN_DIR) + "/mpeg_play", "-quality", "on", "-dither", "ppm",
                                 "-quiet", files_.path("m.mpg")},
                                files_);
  EXPECT_EQ(play.status, 0) << play.err;
  // The player names the frames after the movie and numbers them from 1, the same pattern as the
  // frame files above.
  EXPECT_EQ(files_.entries(), (std::vector<std::string>{"m.mpg", "m_00001.ppm", "m_00002.ppm", "m_00003.ppm"}));
  // The header is 13 bytes: 3 for the format, 6 for the size and 4 for the maxval.
  EXPECT_EQ(slurp(files_.path("m_00001.ppm")).substr(0, 13), "P6\n64 48\n255\n");

  // A much shorter parameter file than the library writes; its input is the frames that the player
  // has just left.
  spit(files_.path("p.param"), "OUTPUT " + files_.path("e.mpg") + "\nINPUT_DIR " + files_.dir() +
                                   "\nFRAME_RATE 25\nIQSCALE 4\nINPUT\nm_*.ppm [00001-00003]\nEND_INPUT\n");
  ProgramRun encode = run_program({std::string(IMAGES_BIN_DIR) + "/mpeg_encode", files_.path("p.param")}, files_);
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_EQ(encode.out + encode.err, "");
  std::string bytes = slurp(files_.path("e.mpg"));
  ASSERT_GE(bytes.size(), 8u);
  // In an MPEG-1 sequence header the eighth byte holds the aspect ratio in its high four bits and
  // the picture rate in its low four, hence the mask of 15.
  EXPECT_EQ(std::uint8_t(bytes[7]) & 15, 3) << "picture-rate code of 25";
  EXPECT_EQ(caldrakit::video_file_length(files_.path("e.mpg"), "Mpeg1"), 3);

  ProgramRun missing = run_program({std::string(IMAGES_BIN_DIR) + "/mpeg_play", files_.path("none.mpg")}, files_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "mpeg_play: Could not open MPEG input file\n");
  // MPEG-1 has no code for 31 frames a second. The input list is empty as well, but the message is
  // about the rate alone.
  spit(files_.path("q.param"), "OUTPUT x.mpg\nFRAME_RATE 31\nINPUT\nEND_INPUT\n");
  ProgramRun rate = run_program({std::string(IMAGES_BIN_DIR) + "/mpeg_encode", files_.path("q.param")}, files_);
  EXPECT_EQ(rate.status, 1);
  EXPECT_EQ(rate.err, "INVALID FRAME RATE: 31 frames/sec\n");
}

}  // namespace
}  // namespace imagetest
