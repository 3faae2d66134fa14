// Each bundled clip through the whole road as a user runs it
// (tools/recognise: the interactive program on the simulated grabber,
// Capture, Events, the export): every frame of the captured stretch is the
// clip's next frame, whole (the clip waits for a program that is late, so
// this holds however busy the machine is), the compound event that the
// scene performs is found with its objects in their roles, and no compound
// event that the scene does not perform (the parts of a performed event
// count as performed: the PICK-UP and PUT-DOWN inside a MOVE, the STACK
// inside an ASSEMBLE).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "images/video_jpeg.h"
#include "core/test/scratch_dir.h"
#include "examples/test/events_text.h"
#include "toolkit/test/xvfb.h"
#include "core/strings.h"

namespace {

struct ClipCase {
  const char* clip;
  const char* event;                 // the event the scene performs
  std::set<std::string> performed;   // it and its parts
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << c.clip << ": " << c.event << ", performing";
  for (const std::string& e : c.performed) *os << " " << e;
}

const std::vector<ClipCase>& cases() {
  static const std::vector<ClipCase> all{
      {"lift-block", "(PICK-UP MOVING RED BLUE)", {"(PICK-UP MOVING RED BLUE)", "(PUT-DOWN MOVING RED BLUE)"}},
      {"stack", "(STACK MOVING GREEN RED BLUE)", {"(STACK MOVING GREEN RED BLUE)", "(PUT-DOWN MOVING GREEN RED)"}},
      {"unstack", "(UNSTACK MOVING GREEN RED BLUE)", {"(UNSTACK MOVING GREEN RED BLUE)", "(PICK-UP MOVING GREEN RED)"}},
      {"move",
       "(MOVE MOVING RED BLUE GREEN)",
       {"(MOVE MOVING RED BLUE GREEN)", "(PICK-UP MOVING RED BLUE)", "(PUT-DOWN MOVING RED GREEN)"}},
      {"assemble",
       "(ASSEMBLE MOVING GREEN RED BLUE)",
       {"(ASSEMBLE MOVING GREEN RED BLUE)", "(PUT-DOWN MOVING RED BLUE)", "(STACK MOVING GREEN RED BLUE)",
        "(PUT-DOWN MOVING GREEN RED)"}},
      {"disassemble",
       "(DISASSEMBLE MOVING GREEN RED BLUE)",
       {"(DISASSEMBLE MOVING GREEN RED BLUE)", "(UNSTACK MOVING GREEN RED BLUE)", "(PICK-UP MOVING GREEN RED)",
        "(PICK-UP MOVING RED BLUE)"}},
  };
  return all;
}

class ClipEvents : public testing::TestWithParam<ClipCase> {};

constexpr std::size_t kRowBytes = 320 * 3, kRows = 240;

// A hash of the rows that the frame store keeps (the even ones) of 320 x
// 240 red, green, blue pixels.
std::size_t kept_rows_hash(std::string_view pixels) {
  std::string rows;
  for (std::size_t y = 0; y < kRows; y += 2) rows += pixels.substr(y * kRowBytes, kRowBytes);
  return std::hash<std::string>()(rows);
}

// That hash of each frame of a "Jpeg" clip, in clip order.
std::vector<std::size_t> clip_frame_hashes(const std::string& clip) {
  std::vector<std::size_t> hashes;
  std::FILE* f = std::fopen(clip.c_str(), "rb");  // closed by the reader
  if (!f) return hashes;
  caldrakit::JpegReader reader(f, clip);
  while (reader.read())
    hashes.push_back(kept_rows_hash(std::string_view(reinterpret_cast<const char*>(reader.rgb()), kRows * kRowBytes)));
  return hashes;
}

// That hash of a stored frame as the export writes it (a raw PPM file of
// 320 x 240, each kept row twice), or nothing when there is no such file.
std::optional<std::size_t> stored_frame_hash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t bytes = kRows * kRowBytes;
  if (text.rfind("P6", 0) != 0 || text.size() < bytes) return std::nullopt;
  return kept_rows_hash(std::string_view(text).substr(text.size() - bytes));
}

TEST_P(ClipEvents, TheRoadFindsTheSceneEventAndNoOther) {
  const ClipCase& c = GetParam();
  caldratest::ScratchDir dir;
  const std::string clip = std::string(BUILD_DIR) + "/examples/" + c.clip + ".Jpeg";
  toolkittest::Child road({RECOGNISE, "--build", BUILD_DIR, clip, dir.path("run")}, {}, dir.path("stderr"));
  std::string output = road.read_rest(std::chrono::seconds(900));
  int status = road.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << caldratest::text_of(dir.path("stderr"));
  // The stored frames of the movie (the export's K-image files) are clip
  // frames one after another: none left out, none twice, none torn.
  const std::vector<std::size_t> clip_frames = clip_frame_hashes(clip);
  std::vector<std::size_t> movie_frames;
  while (std::optional<std::size_t> h = stored_frame_hash(
             dir.path("run/" + std::string(c.clip) + "-run-" + std::to_string(movie_frames.size()) + "-image.ppm")))
    movie_frames.push_back(*h);
  ASSERT_GT(movie_frames.size(), 11u);
  bool consecutive = false;
  for (std::size_t first = 0; first + movie_frames.size() <= clip_frames.size() && !consecutive; ++first)
    consecutive = std::equal(movie_frames.begin(), movie_frames.end(), clip_frames.begin() + std::ptrdiff_t(first));
  std::string where;  // the clip frame of each movie frame, -1 for none
  for (std::size_t h : movie_frames) {
    auto at = std::find(clip_frames.begin(), clip_frames.end(), h);
    where += caldrakit::concat(" ", std::to_string(at == clip_frames.end() ? -1 : at - clip_frames.begin()));
  }
  EXPECT_TRUE(consecutive) << "clip frames of the movie:" << where;
  const std::vector<std::string> lines =
      caldrakit::read_file_lines(dir.path("run/" + std::string(c.clip) + "-run-events.text"));
  // What is printed is the events text.
  for (const std::string& line : lines) EXPECT_NE(output.find(line + "\n"), std::string::npos) << line;
  std::set<std::string> found = examplestest::compound_events(lines);
  EXPECT_EQ(found.count(c.event), 1u) << "found:\n" << examplestest::joined(found);
  for (const std::string& e : found) EXPECT_EQ(c.performed.count(e), 1u) << e << " is not what the scene does";
}

INSTANTIATE_TEST_SUITE_P(Bundled, ClipEvents, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                           std::string name;
                           for (const char* p = info.param.clip; *p; ++p) name += *p == '-' ? '_' : *p;
                           return name;
                         });

// The help's command for a phone's video, run as written on a video of
// another size, codec and frame rate made from the bundled clip: the result
// is a "Jpeg" video of 320 x 240 frames that the system reads; a clip left
// at the phone's size is refused before anything runs.
TEST(PhoneVideo, TheHelpsRecipeMakesAClipThatIsRead) {
  caldratest::ScratchDir dir;
  const std::string clip = std::string(BUILD_DIR) + "/examples/lift-block.Jpeg";
  toolkittest::Child phone({"ffmpeg", "-v", "error", "-y", "-f", "mjpeg", "-framerate", "30", "-i", clip, "-vf",
                            "scale=640:480,fps=25", "-c:v", "mpeg4", "-q:v", "4", dir.path("phone.mp4")});
  phone.read_rest(std::chrono::seconds(300));
  ASSERT_EQ(phone.wait(), 0);

  toolkittest::Child help({RECOGNISE, "--help"});
  std::string text = help.read_rest();
  ASSERT_EQ(help.wait(), 0);
  // The help names the command, tools/make-clip VIDEO CLIP.Jpeg, beside
  // recognise itself.
  std::string flat = text;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  ASSERT_NE(flat.find("tools/make-clip VIDEO CLIP.Jpeg"), std::string::npos) << text;
  const std::string make_clip = std::filesystem::path(RECOGNISE).parent_path() / "make-clip";
  toolkittest::Child convert({make_clip, dir.path("phone.mp4"), dir.path("clip.Jpeg")});
  convert.read_rest(std::chrono::seconds(300));
  ASSERT_EQ(convert.wait(), 0);

  std::FILE* f = std::fopen(dir.path("clip.Jpeg").c_str(), "rb");  // closed by the reader
  ASSERT_NE(f, nullptr);
  int frames = 0;
  {
    caldrakit::JpegReader reader(f, dir.path("clip.Jpeg"));
    for (; reader.read(); ++frames) {
      ASSERT_EQ(reader.width(), 320);
      ASSERT_EQ(reader.height(), 240);
    }
  }
  // The bundled clip's frames, 30 a second, resampled to 25 and back.
  int original = 0;
  {
    std::FILE* g = std::fopen(clip.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    caldrakit::JpegReader reader(g, clip);
    while (reader.read()) ++original;
  }
  EXPECT_NEAR(frames, original, 8);

  // The same recipe without the scaling keeps the phone's size: refused.
  toolkittest::Child large({"ffmpeg", "-v", "error", "-y", "-i", dir.path("phone.mp4"), "-an", "-c:v", "mjpeg", "-f",
                            "mjpeg", dir.path("large.Jpeg")});
  large.read_rest(std::chrono::seconds(300));
  ASSERT_EQ(large.wait(), 0);
  toolkittest::Child refused({RECOGNISE, "--build", BUILD_DIR, dir.path("large.Jpeg"), dir.path("run")}, {},
                             dir.path("stderr"));
  refused.read_rest(std::chrono::seconds(300));
  int status = refused.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(caldratest::text_of(dir.path("stderr")).find("are 640 x 480, not 320 x 240"), std::string::npos)
      << caldratest::text_of(dir.path("stderr"));
}

}  // namespace
