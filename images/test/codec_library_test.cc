// The MPEG-1 codec libraries, opened the first time an "Mpeg1" file needs
// them: absent from a process until then, and a clear error where one
// cannot be opened.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "images/detail/codec_library.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"
#include "images/test/video_files.h"
#include "images/video.h"

namespace imagetest {
namespace {

using caldrakit::Image;

// Whether the process has a file of that name mapped.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

void write_clip(const std::string& path, int frames) {
  caldrakit::call_with_video_output_file(path, "Mpeg1", frames, [&](caldrakit::VideoOutputPort port) {
    for (int t = 0; t < frames; ++t) caldrakit::write_pnm_to_video_output_port(Image(test_frame(32, 32, t)), port);
    return caldrakit::Value::boolean(false);
  });
}

TEST(CodecLibrary, TheBuildsSonamesAreOpened) {
  for (const char* library : {"avutil", "swscale", "avcodec", "avformat"})
    EXPECT_TRUE(std::regex_match(caldrakit::detail::codec_library_file(library),
                                 std::regex(std::string("lib") + library + "\\.so\\.[0-9]+")))
        << caldrakit::detail::codec_library_file(library);
}

// In a process of its own (the death test's), so that nothing else of this
// binary has read a video before.
TEST(CodecLibraryDeathTest, LoadedOnlyWhenAFileNeedsThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        as_program();
        ScratchDir dir;
        std::fprintf(stderr, "at start %d\n", mapped("libavcodec"));
        spit(dir.path("nothing.Mpeg1"), "");
        std::fprintf(stderr, "empty file: %d frames, %d\n",
                     caldrakit::video_file_length(dir.path("nothing.Mpeg1"), "Mpeg1"), mapped("libavcodec"));
        write_clip(dir.path("clip.Mpeg1"), 3);
        std::fprintf(stderr, "written %d\n", mapped("libavcodec"));
        std::fprintf(stderr, "read: %d frames\n", caldrakit::video_file_length(dir.path("clip.Mpeg1"), "Mpeg1"));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "at start 0\nempty file: 0 frames, 0\nwritten 1\nread: 3 frames\n");
}

TEST(CodecLibraryDeathTest, ALibraryThatCannotBeOpenedIsNamed) {
  as_program();
  ScratchDir dir;
  std::string clip = dir.path("clip.Mpeg1");
  write_clip(clip, 2);
  spit(dir.path("nothing.Mpeg1"), "");
  spit(dir.path("text.Mpeg1"), "not a stream at all");
  const std::string missing = "libcaldra-no-such-codec.so.0";
  enum Use { reading, writing };
  struct Case {
    const char* library;
    std::string file;
    Use use;
    std::string path;
    int status;
    std::string message;  // a regular expression of standard error
  };
  const std::vector<Case> cases = {
      {"avcodec", missing, reading, clip, 1,
       "^mpeg_play: cannot open the MPEG-1 codec library " + missing + " \\(.*No such file.*\\)\n$"},
      {"avformat", missing, reading, clip, 1, "^mpeg_play: cannot open the MPEG-1 codec library " + missing},
      {"avutil", missing, writing, "", 1, "^mpeg_encode: cannot open the MPEG-1 codec library " + missing},
      {"swscale", missing, writing, "", 1, "^mpeg_encode: cannot open the MPEG-1 codec library " + missing},
      // A library that opens but is not the codec's.
      {"avformat", "libc.so.6", reading, clip, 1,
       "^mpeg_play: the MPEG-1 codec library libc.so.6 has no avformat_version\n$"},
      // Files that need no codec are read without it.
      {"avcodec", missing, reading, dir.path("nothing.Mpeg1"), 0, "^0 frames\n$"},
      {"avcodec", missing, reading, dir.path("text.Mpeg1"), 1,
       "^mpeg_play: .* does not begin with an MPEG sequence header\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.file + " " + c.path);
    EXPECT_EXIT(
        {
          caldrakit::detail::replace_codec_library_for_test(c.library, c.file);
          if (c.use == reading)
            std::fprintf(stderr, "%d frames\n", caldrakit::video_file_length(c.path, "Mpeg1"));
          else
            write_clip(dir.path("out.Mpeg1"), 1);
          std::exit(0);
        },
        testing::ExitedWithCode(c.status), c.message);
  }
}

}  // namespace
}  // namespace imagetest
