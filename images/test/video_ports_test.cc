// Video ports: type names, pathnames, one port a direction, the kinds of
// image written, the output put in place only when complete, and the
// whole-file operations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "core/error.h"
#include "core/files.h"
#include "images/planes.h"
#include "images/pnm.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"

namespace imagetest {
namespace {

using caldrakit::Image;
using caldrakit::Pbm;
using caldrakit::Pgm;

// Exercises the video ports through their public calls for both types: naming, opening, writing
// single samples or whole images, closing, and the operations that map one file to another. The
// ports are shared state of the process, one for input and one for output, so a test must close
// what it opens before the next open. Death tests leave ports open on purpose, because they run in
// a child process and the parent's ports stay as they were. Many tests end by comparing the
// scratch directory's entries, which shows stray temporary files as well as finished ones.
class VideoPorts : public ::testing::Test {
 protected:
  // With panic_p set, a panic ends the process with status 255 and a text that starts with
  // "imagetest: ". Failures of the JPEG and MPEG layers exit with status 1 and their own text, so
  // the expected status tells the two apart.
  void SetUp() override { as_program(); }
  // The path may lack an extension, in which case the type's name is added. The number of frames
  // is also the t of the last frame plus one, so frames of one movie differ.
  void write_movie(const std::string& path, const std::string& type, int frames, int width = 32, int height = 32) {
    std::vector<Image> movie;
    for (int t = 0; t < frames; ++t) movie.push_back(test_frame(width, height, t));
    caldrakit::pnm_movie_to_video_file(movie, path, type);
  }
  ScratchDir dir_;
};

TEST_F(VideoPorts, TypeNamesAreExact) {
  // These numbers are what the native open calls take as their type argument.
  EXPECT_EQ(caldrakit::video_type_enum("Jpeg"), 0);
  EXPECT_EQ(caldrakit::video_type_enum("Mpeg1"), 1);
  for (const char* name : {"jpeg", "MPEG1", "Mpeg", ""})
    EXPECT_EXIT(caldrakit::video_type_enum(name), testing::ExitedWithCode(255),
                exact_text("imagetest: Unrecognized video type\n"))
        << name;
  // The native calls answer an unknown type number with null where the name lookup panics. 2 and
  // -1 lie just outside the valid 0 and 1.
  EXPECT_EQ(caldrakit::open_video_input_file(dir_.path("x").c_str(), 2), nullptr);
  EXPECT_EQ(caldrakit::open_video_output_file(dir_.path("x").c_str(), -1, 1), nullptr);
}

TEST_F(VideoPorts, PathnamesGetTheTypeNameAsExtension) {
  write_movie(dir_.path("m"), "Jpeg", 1);
  // The same base name serves both types without a clash, as the files become m.Jpeg and m.Mpeg1.
  // A name that has an extension already, like n.mpg, is kept as it is.
  write_movie(dir_.path("m"), "Mpeg1", 2);
  write_movie(dir_.path("n.mpg"), "Mpeg1", 3);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"m.Jpeg", "m.Mpeg1", "n.mpg"}));
  EXPECT_EQ(caldrakit::video_file_length(dir_.path("m"), "Jpeg"), 1);
  EXPECT_EQ(caldrakit::video_file_length(dir_.path("m"), "Mpeg1"), 2);
  EXPECT_EQ(caldrakit::video_file_length(dir_.path("n.mpg"), "Mpeg1"), 3);
  EXPECT_EXIT(caldrakit::open_video_input_file("-", "Jpeg"), testing::ExitedWithCode(255),
              exact_text("imagetest: Invalid pathname\n"));
  EXPECT_EXIT(caldrakit::open_video_output_file("-", "Mpeg1", 1), testing::ExitedWithCode(255),
              exact_text("imagetest: Invalid pathname\n"));
}

TEST_F(VideoPorts, OnePortADirection) {
  write_movie(dir_.path("m"), "Jpeg", 1);
  EXPECT_EXIT(
      {
        caldrakit::open_video_input_file(dir_.path("m"), "Jpeg");
        caldrakit::open_video_input_file(dir_.path("m"), "Jpeg");
      },
      testing::ExitedWithCode(255), exact_text("imagetest: video input port already open\n"));
  // The limit holds across types: an open "Jpeg" output also blocks an "Mpeg1" one.
  EXPECT_EXIT(
      {
        caldrakit::open_video_output_file(dir_.path("a"), "Jpeg", 1);
        caldrakit::open_video_output_file(dir_.path("b"), "Mpeg1", 1);
      },
      testing::ExitedWithCode(255), exact_text("imagetest: video output port already open\n"));
  // One of each at once, and a port again after the close.
  caldrakit::map_adjacent_video_file(dir_.path("m"), "Jpeg", dir_.path("copy"), "Jpeg",
                                     [](const Ppm&, const Ppm& current) { return Image(current); });
  // This open would panic if map_adjacent_video_file had left its input port open.
  caldrakit::VideoInputPort in = caldrakit::open_video_input_file(dir_.path("m"), "Jpeg");
  caldrakit::close_video_input_port(in);
}

// The per-sample routines of the native layer, one sample a call.
TEST_F(VideoPorts, NativeSamplesRoundTrip) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    std::string path = dir_.path("native" + std::to_string(type));
    caldrakit::NativeVideoPort* out = caldrakit::open_video_output_file(path.c_str(), type, 1);
    // The frame and sample calls take no port: they act on the one open output port. The order is
    // begin, the samples, end, and then the close that completes the file.
    caldrakit::begin_video_frame(32, 16, 255);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        // The edge at column 16 falls on a macroblock border, so the two halves share no block and
        // the samples checked at columns 4 and 28 stay near 200 and 20.
        caldrakit::put_video_red(y, x, x < 16 ? 200 : 20);
        caldrakit::put_video_green(y, x, 100 + 256);  // the low 8 bits: 100
        caldrakit::put_video_blue(y, x, 50);
      }
    caldrakit::end_video_frame();
    caldrakit::close_video_output_port(out);
    caldrakit::NativeVideoPort* in = caldrakit::open_video_input_file(path.c_str(), type);
    // read_video gives 1 for a frame and 0 at the end of the file. The size and sample calls after
    // it refer to the frame just read, so it has to come first.
    ASSERT_EQ(caldrakit::read_video(in), 1);
    EXPECT_EQ(caldrakit::get_video_width(in), 32);
    EXPECT_EQ(caldrakit::get_video_height(in), 16);
    EXPECT_NEAR(caldrakit::get_video_red(in, 8, 4), 200, 4);
    EXPECT_NEAR(caldrakit::get_video_red(in, 8, 28), 20, 4);
    EXPECT_NEAR(caldrakit::get_video_green(in, 3, 3), 100, 4);
    EXPECT_NEAR(caldrakit::get_video_blue(in, 12, 20), 50, 4);
    EXPECT_EQ(caldrakit::read_video(in), 0);
    // A second read past the end must give 0 again, not fail or start over.
    EXPECT_EQ(caldrakit::read_video(in), 0);
    caldrakit::close_video_input_port(in);
  }
}

TEST_F(VideoPorts, GreyAndBitmapFramesBecomeColourFrames) {
  Pgm grey{true, 255, Plane(16, 32, SampleKind::Int)};
  Pbm bits{true, Plane(16, 32, SampleKind::Bit)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      grey.grey.set_integer(y, x, x < 16 ? 90 : 300);  // 300 is written as its low 8 bits, 44
      // A set bit comes out as 255 and a clear one as 0, as the checks on frames[1] show.
      bits.bitmap.set_bit(y, x, x < 16);
    }
  for (const char* type : {"Jpeg", "Mpeg1"}) {
    SCOPED_TRACE(type);
    std::string path = dir_.path(std::string("kinds.") + type);
    caldrakit::pnm_movie_to_video_file(std::vector<Image>{grey, bits}, path, type);
    std::vector<Ppm> frames = caldrakit::video_file_to_pnm_movie(path, type);
    ASSERT_EQ(frames.size(), 2u);
    for (const Ppm& f : frames)
      for (int y : {2, 13})
        for (int x : {3, 27}) {
          // Grey input should give equal planes, but the lossy colour conversion may move them
          // apart slightly.
          EXPECT_NEAR(f.red.integer(y, x), f.green.integer(y, x), 2);
          EXPECT_NEAR(f.red.integer(y, x), f.blue.integer(y, x), 2);
        }
    EXPECT_NEAR(frames[0].red.integer(8, 4), 90, 4);
    EXPECT_NEAR(frames[0].red.integer(8, 27), 44, 4);
    EXPECT_NEAR(frames[1].red.integer(8, 4), 255, 4);
    EXPECT_NEAR(frames[1].red.integer(8, 27), 0, 4);
  }
  caldrakit::VideoOutputPort port = caldrakit::open_video_output_file(dir_.path("v"), "Jpeg", 1);
  // The panic happens in the child, so the parent's port is still usable for the write that
  // follows.
  EXPECT_EXIT(caldrakit::write_pnm_to_video_output_port(rd("#(1 2 3)"), port), testing::ExitedWithCode(255),
              exact_text("imagetest: This shouldn't happen\n"));
  // An image may also be given in its vector form: type name, raw flag, maxval and rows of
  // samples, here 2 x 2.
  caldrakit::write_pnm_to_video_output_port(rd("#(PGM #T 255 #(#(1 2) #(3 4)))"), port);
  caldrakit::close_video_output_port(port);
  EXPECT_EQ(caldrakit::video_file_length(dir_.path("v"), "Jpeg"), 1);
}

TEST_F(VideoPorts, FramesOfAnotherMaxvalAreRefusedByBothTypes) {
  Pgm dark{true, 100, Plane::filled(16, 16, Value(50))};
  struct Case {
    const char* type;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"Jpeg", exact_text(dir_.path("dark.Jpeg") + ": frames must have maxval 255, not 100\n")},
           {"Mpeg1", exact_text("mpeg_encode: frames must have maxval 255, not 100\n")}}) {
    // A good frame goes first, so the refusal comes when output is already under way and there is
    // a partial file to remove.
    EXPECT_EXIT(caldrakit::pnm_movie_to_video_file(std::vector<Image>{test_frame(16, 16, 0), dark},
                                                   dir_.path("dark"), c.type),
                testing::ExitedWithCode(1), c.message);
  }
  // The child processes have exited by now, so an empty directory means that they removed their
  // temporary files themselves.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{}) << "nothing half-written";
}

TEST_F(VideoPorts, TheOutputIsPutInPlaceOnlyWhenClosed) {
  for (const char* type : {"Jpeg", "Mpeg1"}) {
    SCOPED_TRACE(type);
    std::string path = dir_.path(std::string("out.") + type);
    // An existing file under the final name shows whether the writer touches it before the close.
    spit(path, "old");
    caldrakit::VideoOutputPort port = caldrakit::open_video_output_file(path, type, 2);
    caldrakit::write_pnm_to_video_output_port(Image(test_frame(32, 32, 0)), port);
    std::vector<std::string> names = dir_.entries();
    // The two entries are the temporary file and the old output. The temporary name starts with a
    // dot, which sorts before "out", so it is names[0]; its prefix is 11 characters long.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 11), ".Caldrakit-");
    // One frame has been written, yet the old contents are still there: the new data goes to the
    // temporary file until the close.
    EXPECT_EQ(slurp(path), "old");
    caldrakit::write_pnm_to_video_output_port(Image(test_frame(32, 32, 1)), port);
    caldrakit::close_video_output_port(port);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{std::string("out.") + type});
    EXPECT_EQ(caldrakit::video_file_length(path, type), 2);
    // The next type expects exactly two entries during its write, so this output must be gone.
    std::filesystem::remove(path);
  }

  // A run that stops half-way: an exit, a stop signal, an error raised
  // inside the procedure that writes.
  EXPECT_EXIT(
      {
        caldrakit::VideoOutputPort port = caldrakit::open_video_output_file(dir_.path("stopped"), "Mpeg1", 3);
        caldrakit::write_pnm_to_video_output_port(Image(test_frame(32, 32, 0)), port);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The child is forked by hand so that the parent can look at the raw wait status and see which
  // signal ended it.
  pid_t pid = ::fork();
  if (pid == 0) {
    caldrakit::VideoOutputPort port = caldrakit::open_video_output_file(dir_.path("killed"), "Jpeg", 3);
    caldrakit::write_pnm_to_video_output_port(Image(test_frame(32, 32, 0)), port);
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Cleaning up must not hide the cause: the parent still has to see a death by SIGTERM, not a
  // normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // With panic_p off, a panic throws InternalError instead of ending the process. This lets the
  // test follow the error as it leaves call_with_video_output_file.
  caldrakit::panic_p = false;
  EXPECT_THROW(caldrakit::call_with_video_output_file(dir_.path("raised"), "Jpeg", 3,
                                                      [](caldrakit::VideoOutputPort port) -> Value {
                                                        // A frame is written before the panic, so the error
                                                        // strikes a port with output already begun.
                                                        caldrakit::write_pnm_to_video_output_port(
                                                            Image(test_frame(32, 32, 0)), port);
                                                        caldrakit::panic("Stop here");
                                                      }),
               caldrakit::InternalError);
  // Set back because the expectations on exit codes and panic texts depend on it. EXPECT_THROW
  // does not return from the test when it fails, so this line is reached either way.
  caldrakit::panic_p = true;
  // Covers all three interrupted runs at once: neither a temporary file nor a final one is left
  // from the exit, the signal or the error.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});
  // The abandoned port is closed: another opens.
  write_movie(dir_.path("after"), "Jpeg", 1);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"after.Jpeg"});
}

TEST_F(VideoPorts, FilesThatCannotBeOpened) {
  std::string nowhere = dir_.path("no/such/dir/m");
  // The failure comes at the open, before a frame is given. The "Jpeg" text names the file with
  // its added extension, while the "Mpeg1" text names no file.
  EXPECT_EXIT(caldrakit::open_video_output_file(nowhere, "Jpeg", 1), testing::ExitedWithCode(1),
              exact_text("can't open " + nowhere + ".Jpeg\n"));
  EXPECT_EXIT(caldrakit::open_video_output_file(nowhere, "Mpeg1", 1), testing::ExitedWithCode(1),
              exact_text("mpeg_encode: Could not open MPEG output file\n"));
}

// A directory opens, but is no video: it fails as a missing file does.
TEST_F(VideoPorts, DirectoriesCannotBeOpenedForInput) {
  for (const char* type : {"Jpeg", "Mpeg1"}) {
    std::string folder = dir_.path(std::string("clips.") + type);
    // Opening a directory for reading succeeds on POSIX systems and only reading from it fails, so
    // a check of the open call alone would not catch this.
    std::filesystem::create_directory(folder);
    const std::string message = std::string(type) == "Jpeg" ? "can't open " + folder + "\n"
                                                            : "mpeg_play: Could not open MPEG input file\n";
    EXPECT_EXIT(caldrakit::video_file_length(folder, type), testing::ExitedWithCode(1), exact_text(message)) << type;
    // Counting frames and reading the whole movie must both refuse the directory with the same
    // text.
    EXPECT_EXIT(caldrakit::video_file_to_pnm_movie(folder, type), testing::ExitedWithCode(1), exact_text(message))
        << type;
  }
}

// A colour frame whose green or blue plane holds fewer samples than its red
// one is refused before anything of it is written, as write-pnm refuses it.
TEST_F(VideoPorts, FramesWithPlanesOfUnequalSizeAreRefused) {
  // Plane sizes are given as height, then width, so `small` has 8 rows where `full` has 16, at the
  // same width.
  const Plane full = Plane::filled(16, 16, Value(9)), small = Plane::filled(8, 16, Value(9));
  struct Case {
    const char* name;
    caldrakit::Ppm frame;
  };
  const Case cases[] = {
      {"green smaller", caldrakit::Ppm{true, 255, full, small, full}},
      {"blue smaller", caldrakit::Ppm{true, 255, full, full, small}},
      {"both smaller", caldrakit::Ppm{false, 255, full, small, small}},
  };
  for (const Case& c : cases)
    for (const char* type : {"Jpeg", "Mpeg1"}) {
      SCOPED_TRACE(std::string(c.name) + " " + type);
      // The bad frame follows a good one, so the check is made for each frame written and not just
      // for the first.
      EXPECT_EXIT(caldrakit::pnm_movie_to_video_file(std::vector<Image>{test_frame(16, 16, 0), c.frame},
                                                     dir_.path("uneven"), type),
                  testing::ExitedWithCode(1),
                  "^\\*\\*\\*\\*\\* WRITE-PNM-TO-VIDEO-OUTPUT-PORT Planes of unequal size in an image\n");
      // write_pnm makes the same check under its own name, so the two texts differ only in the
      // procedure they mention. The asterisks are escaped because the pattern is a regular
      // expression.
      EXPECT_EXIT(caldrakit::write_pnm(Image(c.frame), dir_.path("uneven")), testing::ExitedWithCode(1),
                  "^\\*\\*\\*\\*\\* WRITE-PNM Planes of unequal size in an image\n");
      EXPECT_EQ(dir_.entries(), std::vector<std::string>{}) << "nothing written";
    }
}

TEST_F(VideoPorts, MapAdjacentWritesOneFrameFewer) {
  struct Case {
    int frames;
    const char* in_type;
    const char* out_type;
  };
  // Calls are made for neighbouring pairs, so 4 frames give 3 results. A single frame has no
  // neighbour and gives an output with no frames, which must still be a readable file in either
  // type.
  for (const Case& c : std::vector<Case>{{4, "Jpeg", "Mpeg1"}, {1, "Jpeg", "Jpeg"}, {1, "Mpeg1", "Mpeg1"}, {3, "Mpeg1", "Jpeg"}}) {
    SCOPED_TRACE(std::to_string(c.frames) + c.in_type + c.out_type);
    write_movie(dir_.path("in"), c.in_type, c.frames);
    std::vector<int> seen;
    caldrakit::map_adjacent_video_file(dir_.path("in"), c.in_type, dir_.path("out"), c.out_type,
                                       [&](const Ppm& previous, const Ppm& current) {
                                         // Frames are 32 wide, so each call records 32 + 32 = 64,
                                         // and the length of `seen` is the number of calls.
                                         seen.push_back(previous.width() + current.width());
                                         return Image(caldrakit::ppm_to_pgm(current));
                                       });
    EXPECT_EQ(seen, std::vector<int>(std::size_t(c.frames - 1), 64));
    EXPECT_EQ(caldrakit::video_file_length(dir_.path("out"), c.out_type), c.frames - 1);
    if (c.frames > 1) {
      // The output's frame k is the grey of input frame k + 1.
      auto grey = caldrakit::video_file_frame_to_ppm(dir_.path("out"), c.out_type, 0);
      auto second = caldrakit::video_file_frame_to_ppm(dir_.path("in"), c.in_type, 1);
      ASSERT_TRUE(grey && second);
      Pgm expected = caldrakit::ppm_to_pgm(*second);
      // The output has been compressed once more than the frame it is compared with, hence the
      // wider tolerance.
      EXPECT_NEAR(grey->red.integer(28, 28), expected.grey.integer(28, 28), 8);
    }
  }
  write_movie(dir_.path("three"), "Jpeg", 3);
  int k = 0;
  // Here the procedure's results are collected in an object file, not written as frames. Three
  // frames make two calls, with k at 0 and then 1: 32 * 10 + 0 = 320 and 321. Their order in the
  // vector shows the order of the calls.
  caldrakit::map_adjacent_video_file_to_object_file(dir_.path("three"), "Jpeg", dir_.path("results"),
                                                    [&](const Ppm& previous, const Ppm&) {
                                                      return Value(previous.width() * 10 + k++);
                                                    });
  EXPECT_EQ(w(caldrakit::read_object_from_file(dir_.path("results"))), "#(320 321)");
}

}  // namespace
}  // namespace imagetest
