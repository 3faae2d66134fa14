// "Mpeg1" video files judged by ffprobe, ffmpeg and a start-code scan, and
// our reader on streams that ffmpeg made.
#include <gtest/gtest.h>

#include <sstream>

#include "core/globals.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"

namespace imagetest {
namespace {

using caldrakit::Image;

// Writes "Mpeg1" files from generated frames, then checks them at three levels: the raw start
// codes, what ffprobe reports, and the samples that ffmpeg decodes. The same ffmpeg decoding
// serves as the reference for our reader, on our files and on streams that ffmpeg encoded. The
// remaining tests cover frames of mixed sizes, files without pictures, refused input and the
// picture rate codes. Files are made in the scratch directory, and the refusals run in death tests
// because they end the process.
class Mpeg1 : public ::testing::Test {
 protected:
  void SetUp() override { as_program(); }
  ProgramRun run(const std::vector<std::string>& argv) {
    ProgramRun r = run_program(argv, dir_, "/dev/null");
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r;
  }
  // Writes `written` frames of the size to a file declared to hold `declared`.
  std::string write(const std::string& name, int width, int height, int written, int declared) {
    // The two counts are separate so that tests can write more frames than declared, or fewer. The
    // file is complete once call_with_video_output_file returns, so callers may read the path at
    // once.
    std::string path = dir_.path(name);
    caldrakit::call_with_video_output_file(path, "Mpeg1", declared, [&](caldrakit::VideoOutputPort port) {
      for (int t = 0; t < written; ++t) caldrakit::write_pnm_to_video_output_port(Image(test_frame(width, height, t)), port);
      return caldrakit::Value::boolean(false);
    });
    return path;
  }
  // ffmpeg's own decoding of the file, frame by frame, as rgb24.
  std::vector<std::string> ffmpeg_frames(const std::string& path, int width, int height) {
    // The passthrough mode keeps ffmpeg from repeating or dropping frames to hold a steady rate,
    // so the output has one block of samples per decoded picture.
    std::string all = run({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}).out;
    // rgb24 takes three bytes a pixel: a 320 x 240 frame is 230400 bytes. A remainder fails the
    // check below, and the loop leaves an incomplete last frame out.
    std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    EXPECT_EQ(all.size() % size, 0u);
    std::vector<std::string> frames;
    for (std::size_t i = 0; i + size <= all.size(); i += size) frames.push_back(all.substr(i, size));
    return frames;
  }
  ScratchDir dir_;
};

TEST_F(Mpeg1, HeadersAndPicturesAsTheStartCodesShowThem) {
  struct Case {
    int width, height, written, declared;
    int pictures;
    std::vector<int> gop_before;  // pictures with a group header before them
  };
  // The picture count is the smaller of written and declared: 20 written of 16 give 16, and 17
  // written of 100 give 17. Groups hold 16 pictures, so 40 pictures start groups at 0, 16 and 32.
  for (const Case& c : std::vector<Case>{{330, 250, 20, 16, 16, {0}},
                                         {320, 240, 40, 40, 40, {0, 16, 32}},
                                         {48, 32, 17, 100, 17, {0, 16}}}) {
    SCOPED_TRACE(c.written);
    std::string bytes = slurp(write("x.Mpeg1", c.width, c.height, c.written, c.declared));
    // The 12 header bytes and 4 end bytes compared below need this much; on a shorter file the
    // subtraction from size() could wrap around.
    ASSERT_GE(bytes.size(), 16u);
    // Sizes are cut down to whole 16 x 16 macroblocks: 330 becomes 320 and 250 becomes 240.
    int w = c.width / 16 * 16, h = c.height / 16 * 16;
    // Width and height take 12 bits each and share the middle byte. For 320 x 240 (0x140 and
    // 0x0F0) the three bytes are 14 00 F0.
    std::string header = {0, 0, 1, char(0xB3), char(w >> 4), char(((w & 15) << 4) | (h >> 8)), char(h & 0xFF),
                          0x15, 0x02, 0x71, 0x20, char(0xA0)};
    EXPECT_EQ(bytes.substr(0, 12), header);
    // The length is passed because the code starts with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\1\xB7", 4));
    std::vector<StartCode> codes = start_codes(bytes);
    int sequences = 0, ends = 0, pictures = 0, slices = 0;
    std::vector<int> gops;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      int code = codes[i].code;
      if (code == 0xB3) ++sequences;
      if (code == 0xB7) ++ends;
      if (code == 0xB8) {
        ASSERT_LT(i + 1, codes.size());
        EXPECT_EQ(codes[i + 1].code, 0x00) << "a group header stands right before a picture";
        // The pictures counted so far equal the index, from 0, of the picture that follows this
        // header.
        gops.push_back(pictures);
      }
      // Codes 01 to AF are slices, numbered by the macroblock row they start in.
      if (code >= 0x01 && code <= 0xAF) ++slices;
      if (code == 0x00) {
        ++pictures;
        // The temporal reference counts within the group.
        int tr = (std::uint8_t(bytes[codes[i].at + 4]) << 2) | (std::uint8_t(bytes[codes[i].at + 5]) >> 6);
        // The ten bits are the whole byte at offset 4 and the top two bits of the next. The count
        // already includes this picture, hence the minus 1: the 17th has index 16 and starts again
        // at 0.
        EXPECT_EQ(tr, (pictures - 1) % 16);
        EXPECT_EQ((std::uint8_t(bytes[codes[i].at + 5]) >> 3) & 7, 1) << "an I picture";
      }
    }
    EXPECT_EQ(sequences, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(slices, c.pictures) << "one slice a picture";
    EXPECT_EQ(gops, c.gop_before);
  }
}

TEST_F(Mpeg1, FfprobeSeesIntraPicturesOfTheTrimmedSize) {
  std::string path = write("x.Mpeg1", 330, 250, 20, 16);
  std::string streams = run({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "flat", path}).out;
  EXPECT_NE(streams.find("codec_name=\"mpeg1video\""), std::string::npos) << streams;
  // The leading dot keeps coded_width from matching, and the newline keeps out longer numbers such
  // as 3200.
  EXPECT_NE(streams.find(".width=320\n"), std::string::npos) << streams;
  EXPECT_NE(streams.find(".height=240\n"), std::string::npos) << streams;
  EXPECT_NE(streams.find("r_frame_rate=\"30/1\""), std::string::npos) << streams;
  // ffprobe fills in this field because -count_frames makes it decode the whole stream.
  EXPECT_NE(streams.find("nb_read_frames=\"16\""), std::string::npos) << streams;
  EXPECT_NE(streams.find("sample_aspect_ratio=\"1:1\""), std::string::npos) << streams;
  std::string frames =
      run({"ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path}).out;
  std::istringstream lines(frames);
  std::string line, types;
  while (std::getline(lines, line))
    if (!line.empty()) types += line.substr(0, line.find(','));
  EXPECT_EQ(types, std::string(16, 'I'));
}

TEST_F(Mpeg1, FramesDecodeCloseToTheTopLeftOfTheSources) {
  std::string path = write("x.Mpeg1", 330, 250, 20, 16);
  std::vector<std::string> frames = ffmpeg_frames(path, 320, 240);
  ASSERT_EQ(frames.size(), 16u);
  // The source is cropped to 320 x 240 before comparing, so a writer that scaled the frame would
  // score badly. 28 dB is a mean squared error of about 103.
  for (int t = 0; t < 16; ++t) EXPECT_GE(psnr(frames[t], rgb_bytes(test_frame(330, 250, t), 320, 240)), 28.0) << t;

  // Our reader gives the same pictures as ffmpeg, then false.
  caldrakit::VideoInputPort port = caldrakit::open_video_input_file(path, "Mpeg1");
  // The size is known as soon as the port opens, before a frame is read; a "Jpeg" port still gives
  // 0 at this point.
  EXPECT_EQ(caldrakit::get_video_width(port), 320);
  EXPECT_EQ(caldrakit::get_video_height(port), 240);
  for (int t = 0; t < 16; ++t) {
    auto frame = caldrakit::read_ppm_from_video_input_port(port);
    ASSERT_TRUE(frame) << t;
    EXPECT_TRUE(frame->raw);
    EXPECT_EQ(frame->maxval, 255);
    // Decoders may round the inverse transform and the colour conversion differently, so a few
    // levels are allowed. Buffers of different sizes count as a difference of 256 and fail.
    EXPECT_LE(max_difference(rgb_bytes(*frame, 320, 240), frames[t]), 3) << t;
  }
  EXPECT_FALSE(caldrakit::read_ppm_from_video_input_port(port));
  EXPECT_FALSE(caldrakit::read_ppm_from_video_input_port(port));
  caldrakit::close_video_input_port(port);
}

// Streams with B pictures from ffmpeg, raw and in a system stream, with and
// without their end code; 328 is no multiple of 16.
TEST_F(Mpeg1, ReaderTakesFfmpegStreamsInDisplayOrder) {
  // ffmpeg ends its raw stream without the sequence end code.
  std::string cut = dir_.path("t.Mpeg1"), system = dir_.path("t.mpg"), ended = dir_.path("ended.Mpeg1");
  // With -bf 2 the stream holds B pictures, which are stored after the later picture they depend
  // on. The reader therefore has to put frames back into display order.
  run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=328x240:rate=30", "-frames:v", "10", "-c:v",
       "mpeg1video", "-bf", "2", "-f", "mpeg1video", cut});
  run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=328x240:rate=30", "-frames:v", "10", "-c:v",
       "mpeg1video", "-bf", "2", "-f", "mpeg", system});
  std::string bytes = slurp(cut);
  // Guards the premise that `cut` lacks the end code; otherwise `ended` would carry it twice and
  // no case would cover its absence.
  ASSERT_NE(bytes.substr(bytes.size() - 4), std::string("\0\0\1\xB7", 4));
  spit(ended, bytes + std::string("\0\0\1\xB7", 4));
  std::string types = run({"ffprobe", "-v", "error", "-show_entries", "frame=pict_type", "-of", "csv=p=0", cut}).out;
  ASSERT_NE(types.find('B'), std::string::npos) << types;

  for (const std::string& path : {ended, cut, system}) {
    SCOPED_TRACE(path);
    std::vector<std::string> expected = ffmpeg_frames(path, 328, 240);
    ASSERT_EQ(expected.size(), 10u);
    caldrakit::VideoInputPort port = caldrakit::open_video_input_file(path, "Mpeg1");
    EXPECT_EQ(caldrakit::get_video_width(port), 328);
    EXPECT_EQ(caldrakit::get_video_height(port), 240);
    for (int t = 0; t < 10; ++t) {
      auto frame = caldrakit::read_ppm_from_video_input_port(port);
      ASSERT_TRUE(frame) << t;
      // The coded picture is 336 wide, 21 macroblocks, so the reader must leave out the 8 columns
      // of padding.
      ASSERT_EQ(frame->width(), 328);
      EXPECT_LE(max_difference(rgb_bytes(*frame, 328, 240), expected[t]), 3) << t;
    }
    EXPECT_FALSE(caldrakit::read_ppm_from_video_input_port(port));
    caldrakit::close_video_input_port(port);
  }
  EXPECT_EQ(caldrakit::video_file_length(cut, "Mpeg1"), 10);
}

// The first frame fixes the picture; later frames of other sizes are cut to
// it or filled out with black.
TEST_F(Mpeg1, TheFirstFrameFixesThePictureSize) {
  std::string path = dir_.path("sizes.Mpeg1");
  caldrakit::pnm_movie_to_video_file(
      std::vector<Image>{test_frame(64, 48, 0), test_frame(32, 32, 1), test_frame(80, 80, 2)}, path, "Mpeg1");
  std::vector<Ppm> frames = caldrakit::video_file_to_pnm_movie(path, "Mpeg1");
  ASSERT_EQ(frames.size(), 3u);
  for (const Ppm& f : frames) {
    EXPECT_EQ(f.width(), 64);
    EXPECT_EQ(f.height(), 48);
  }
  EXPECT_NEAR(frames[1].red.integer(8, 8), test_frame(32, 32, 1).red.integer(8, 8), 6);
  // Row 40, column 56 lies outside the 32 x 32 source but inside the 64 x 48 picture. The margin
  // of 8 is for lossy coding.
  EXPECT_LE(frames[1].red.integer(40, 56), 8) << "filled out with black";
  // At column 60 the source's red is 40 + 60 * 160 / 80 = 160. Scaling 80 columns to 64 would
  // bring column 75 here, with red 190, far outside the tolerance.
  EXPECT_NEAR(frames[2].red.integer(10, 60), test_frame(80, 80, 2).red.integer(10, 60), 6) << "cut, not scaled";
}

TEST_F(Mpeg1, AFileWithoutPicturesHasNoFrames) {
  std::string path = write("empty.Mpeg1", 64, 64, 0, 0);
  // With no frame there is no size to put in a sequence header, so the end code is the whole file.
  // The reader takes this, and a file of no bytes, as zero frames.
  EXPECT_EQ(slurp(path), std::string("\0\0\1\xB7", 4));
  EXPECT_EQ(caldrakit::video_file_length(path, "Mpeg1"), 0);
  spit(dir_.path("nothing.Mpeg1"), "");
  EXPECT_EQ(caldrakit::video_file_length(dir_.path("nothing.Mpeg1"), "Mpeg1"), 0);
}

TEST_F(Mpeg1, StreamsAndFramesItRefuses) {
  spit(dir_.path("text.Mpeg1"), "not a stream at all");
  EXPECT_EXIT(caldrakit::video_file_length(dir_.path("text.Mpeg1"), "Mpeg1"), testing::ExitedWithCode(1),
              "does not begin with an MPEG sequence header");
  EXPECT_EXIT(caldrakit::video_file_length(dir_.path("missing"), "Mpeg1"), testing::ExitedWithCode(1),
              exact_text("mpeg_play: Could not open MPEG input file\n"));
  // A width of 15 trims to 0, which leaves no whole macroblock to encode.
  EXPECT_EXIT(write("small.Mpeg1", 15, 64, 1, 1), testing::ExitedWithCode(1), "holds no 16 x 16 picture");
}

TEST(FrameRate, CodesOfTheMpegPictureRates) {
  struct Case {
    const char* text;
    int code;
  };
  // The rate is matched as a number with some tolerance, not as text: 30.0004 still gives code 5.
  for (const Case& c : std::vector<Case>{{"23.976", 1}, {"24", 2}, {"25", 3}, {"29.97", 4}, {"30", 5},
                                         {"30.0004", 5}, {"50", 6}, {"59.94", 7}, {"60", 8}})
    EXPECT_EQ(caldrakit::myGetFrameRate(c.text), c.code) << c.text;
  // A number between two known rates is refused, not rounded to the nearer one, and text that is
  // no number ends with the same message.
  EXPECT_EXIT(caldrakit::myGetFrameRate("31"), testing::ExitedWithCode(1),
              exact_text("INVALID FRAME RATE: 31 frames/sec\n"));
  EXPECT_EXIT(caldrakit::myGetFrameRate("fast"), testing::ExitedWithCode(1),
              exact_text("INVALID FRAME RATE: fast frames/sec\n"));
}

}  // namespace
}  // namespace imagetest
