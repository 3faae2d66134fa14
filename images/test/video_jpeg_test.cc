// "Jpeg" video files judged by libjpeg's own tools: djpeg decodes every
// frame as our reader does, and the frames split from our file are what
// cjpeg -quality 75 makes of the sources.
#include <gtest/gtest.h>

#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"
#include "core/strings.h"

namespace imagetest {
namespace {

using caldrakit::Image;

// Feeds generated frames through the "Jpeg" writer and reader and compares bytes and samples with
// what cjpeg, djpeg and ffmpeg make of the same data. Sources, videos and split-out images live in
// the fixture's scratch directory, and a failing outside program becomes a test failure. Reading
// is tried on whole files and frame by frame through a port, on files of ours and on joined cjpeg
// output. Damaged files are read inside death tests, so the exit happens in a child process and
// the test itself goes on.
class Jpeg : public ::testing::Test {
 protected:
  void SetUp() override { as_program(); }
  // The status check is an EXPECT because an ASSERT cannot stand in a function that returns a
  // value; callers go on with whatever output was captured.
  ProgramRun run(const std::vector<std::string>& argv, const std::string& input = "/dev/null") {
    ProgramRun r = run_program(argv, dir_, input);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r;
  }
  // cjpeg -quality 75 of the frame.
  std::string cjpeg(const Ppm& frame, const std::string& name) {
    spit(dir_.path(name + ".ppm"), p6_bytes(frame));
    return run({"cjpeg", "-quality", "75", dir_.path(name + ".ppm")}).out;
  }
  std::vector<Ppm> read_all(const std::string& path) { return caldrakit::video_file_to_pnm_movie(path, "Jpeg"); }
  ScratchDir dir_;
};

TEST_F(Jpeg, FramesAreCjpegImagesBackToBackAndDjpegDecodesThemAsWeDo) {
  // The smaller middle frame shows that one file may mix sizes, since each JPEG image carries its
  // own.
  std::vector<Ppm> sources = {test_frame(320, 240, 0), test_frame(64, 48, 1), test_frame(320, 240, 2)};
  std::string path = dir_.path("m.Jpeg");
  caldrakit::pnm_movie_to_video_file(std::vector<Image>(sources.begin(), sources.end()), path, "Jpeg");
  std::string bytes = slurp(path);
  JpegImages images = jpeg_images(bytes);
  ASSERT_TRUE(images.complete);
  ASSERT_EQ(images.images.size(), 3u);
  EXPECT_EQ(images.images.back().second, bytes.size());

  // With -c copy ffmpeg splits the file without encoding again, so the pieces can be compared byte
  // for byte. image2 numbers its files from 1, so frame 0 is in f1.jpg.
  run({"ffmpeg", "-v", "error", "-f", "mjpeg", "-i", path, "-c", "copy", "-f", "image2", dir_.path("f%d.jpg")});
  std::vector<Ppm> ours = read_all(path);
  ASSERT_EQ(ours.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string split = slurp(dir_.path(caldrakit::concat("f", std::to_string(i + 1), ".jpg")));
    EXPECT_EQ(split, bytes.substr(images.images[i].first, images.images[i].second - images.images[i].first));
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(split == cjpeg(sources[i], "source" + std::to_string(i))) << "differs from cjpeg -quality 75";
    EXPECT_TRUE(run({"djpeg", "-ppm", dir_.path(caldrakit::concat("f", std::to_string(i + 1), ".jpg"))}).out == p6_bytes(ours[i]))
        << "differs from djpeg";
    EXPECT_TRUE(ours[i].raw);
    EXPECT_EQ(ours[i].maxval, 255);
    // 30 dB allows a mean squared error of 255 * 255 / 1000, about 65. A frame of the wrong size
    // scores 0 and fails as well.
    EXPECT_GE(psnr(rgb_bytes(ours[i], ours[i].width(), ours[i].height()),
                   rgb_bytes(sources[i], sources[i].width(), sources[i].height())),
              30.0);
  }
  EXPECT_EQ(caldrakit::video_file_length(path, "Jpeg"), 3);
  // Frames count from 0, so 3 is one past the last and gives no frame.
  EXPECT_FALSE(caldrakit::video_file_frame_to_ppm(path, "Jpeg", 3));
  auto second = caldrakit::video_file_frame_to_ppm(path, "Jpeg", 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width(), 64);
  EXPECT_EQ(second->height(), 48);
}

// Files that cjpeg made, joined with cat: the reader needs no file of ours,
// and a last frame shorter than the decompressor's input buffer still counts.
TEST_F(Jpeg, ReadsConcatenatedImagesToTheLastByte) {
  std::string a = cjpeg(test_frame(320, 240, 0), "a"), b = cjpeg(test_frame(8, 8, 1), "b");
  // Guards the premise of the cases below: a larger b would no longer be a last frame shorter than
  // the buffer.
  ASSERT_LT(b.size(), 4096u);
  struct Case {
    std::string bytes;
    int frames;
  };
  for (const Case& c : std::vector<Case>{{a + b, 2}, {a + a + b, 3}, {b, 1}, {"", 0}}) {
    spit(dir_.path("c.Jpeg"), c.bytes);
    // Opened as "c", the port reads c.Jpeg: the type name is added to a name without an extension.
    caldrakit::VideoInputPort port = caldrakit::open_video_input_file(dir_.path("c"), "Jpeg");
    EXPECT_EQ(caldrakit::get_video_width(port), 0) << "no frame read yet";
    int n = 0;
    while (caldrakit::read_ppm_from_video_input_port(port)) ++n;
    EXPECT_EQ(n, c.frames);
    EXPECT_FALSE(caldrakit::read_ppm_from_video_input_port(port)) << "stays at the end";
    if (c.frames) {
      EXPECT_EQ(caldrakit::get_video_width(port), 8) << "the last frame's";
    }
    // Only one input port may be open at a time, so the next case could not open its file without
    // this.
    caldrakit::close_video_input_port(port);
  }
}

TEST_F(Jpeg, GreyImagesComeOutAsThreeEqualPlanes) {
  spit(dir_.path("g.ppm"), p6_bytes(test_frame(32, 16, 0)));
  // The -grayscale option makes a JPEG with a single component, which the reader has to repeat in
  // red, green and blue.
  spit(dir_.path("g.Jpeg"), run({"cjpeg", "-grayscale", dir_.path("g.ppm")}).out);
  std::vector<Ppm> frames = read_all(dir_.path("g.Jpeg"));
  ASSERT_EQ(frames.size(), 1u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(frames[0].red.integer(y, x), frames[0].green.integer(y, x));
      EXPECT_EQ(frames[0].red.integer(y, x), frames[0].blue.integer(y, x));
    }
}

TEST_F(Jpeg, BadDataEndsTheProgramWithLibjpegsMessage) {
  std::string a = cjpeg(test_frame(16, 16, 0), "a");
  // The first image is whole, so the failure comes where a second should start: 0x67 0x61 are the
  // "ga" of "garbage".
  spit(dir_.path("tail.Jpeg"), a + "garbage");
  // libjpeg's own text, after the name of the file it concerns.
  EXPECT_EXIT(caldrakit::video_file_length(dir_.path("tail.Jpeg"), "Jpeg"), testing::ExitedWithCode(1),
              exact_text(dir_.path("tail.Jpeg") + ": Not a JPEG file: starts with 0x67 0x61\n"));
  // A frame cut short in its header: libjpeg's warning names the file as well.
  const std::string cut = dir_.path("cut.Jpeg");
  spit(cut, a.substr(0, a.size() / 2));
  EXPECT_EXIT(caldrakit::video_file_length(cut, "Jpeg"), testing::ExitedWithCode(1),
              exact_text(cut + ": Premature end of JPEG file\n" + cut +
                         ": Invalid JPEG file structure: missing SOS marker\n"));
  // A frame header claiming 20000 x 20000 pixels (over 2^28).
  std::string huge = a;
  // FF C0 marks a baseline frame header. Two length bytes and one precision byte follow it, so the
  // height is at offsets 5 and 6 and the width at 7 and 8, high byte first. 20000 is 0x4E20,
  // stored as 4E 20, and 20000 * 20000 = 400000000 exceeds the limit of 268435456.
  std::size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = char(20000 >> 8);
  huge[sof + 6] = char(20000 & 0xFF);
  huge[sof + 7] = char(20000 >> 8);
  huge[sof + 8] = char(20000 & 0xFF);
  spit(dir_.path("huge.Jpeg"), huge);
  EXPECT_EXIT(caldrakit::video_file_length(dir_.path("huge.Jpeg"), "Jpeg"), testing::ExitedWithCode(1),
              "a frame of 20000 x 20000 pixels is larger than 268435456 pixels");
  EXPECT_EXIT(caldrakit::video_file_length(dir_.path("missing"), "Jpeg"), testing::ExitedWithCode(1),
              exact_text("can't open " + dir_.path("missing.Jpeg") + "\n"));
}

}  // namespace
}  // namespace imagetest
