// Video frames as pixmaps under an X server of the test's own at depth 24,
// where a pixmap's pixels read back as the frame's samples exactly: every
// pixmap is compared with the frame the video layer decodes from the same
// file, for "Jpeg" and "Mpeg1" files.
#include "toolkit/video_pixmaps.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/operations.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "images/image_operations.h"
#include "images/video.h"
#include "images/video_console_ops.h"
#include "toolkit/console_ops.h"
#include "toolkit/pixmap.h"
#include "toolkit/test/drawing_session.h"

namespace caldrakit {
namespace {

using toolkittest::Session;

constexpr int kWidth = 32, kHeight = 16;

// Frame k: red rises along the rows and with k, green down the columns,
// blue falls along the rows; every frame differs from the one before.
Ppm source_frame(int k) {
  Ppm ppm{true, 255, Plane(kHeight, kWidth), Plane(kHeight, kWidth), Plane(kHeight, kWidth)};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      ppm.red.set_integer(y, x, (6 * x + 50 * k) % 256);
      ppm.green.set_integer(y, x, 15 * y);
      ppm.blue.set_integer(y, x, 255 - 7 * x);
    }
  return ppm;
}

// The samples of a colour image, row by row, red, green, blue.
std::vector<std::array<std::int64_t, 3>> samples(const Ppm& ppm) {
  std::vector<std::array<std::int64_t, 3>> out;
  for (int y = 0; y < ppm.height(); ++y)
    for (int x = 0; x < ppm.width(); ++x)
      out.push_back({ppm.red.integer(y, x), ppm.green.integer(y, x), ppm.blue.integer(y, x)});
  return out;
}

std::vector<std::array<std::int64_t, 3>> pixmap_samples(Pixmap p, int width, int height) {
  return samples(drawable_to_ppm(p, width, height));
}

// A video file of `frames` source frames in the scratch directory.
std::string make_video(const caldratest::ScratchDir& dir, const std::string& type, int frames) {
  std::vector<Image> movie;
  for (int k = 0; k < frames; ++k) movie.emplace_back(source_frame(k));
  std::string path = dir.path("clip-" + std::to_string(frames));
  pnm_movie_to_video_file(movie, path, type);
  return path;
}

const char* const kTypes[] = {"Jpeg", "Mpeg1"};

TEST(VideoPixmaps, EveryFrameOfBothTypes) {
  Session session(24);
  caldratest::ScratchDir dir;
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    std::string path = make_video(dir, type, 3);
    std::vector<Ppm> frames = video_file_to_pnm_movie(path, type);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(frames[0].width(), kWidth);
    ASSERT_EQ(frames[0].height(), kHeight);

    std::vector<Pixmap> all = video_file_to_pixmaps(path, type);
    ASSERT_EQ(all.size(), frames.size());
    for (std::size_t k = 0; k < all.size(); ++k)
      EXPECT_EQ(pixmap_samples(all[k], kWidth, kHeight), samples(frames[k])) << "frame " << k;
    free_pixmaps(all);

    for (int k = 0; k < 3; ++k) {
      std::optional<Pixmap> one = video_file_frame_to_pixmap(path, type, k);
      ASSERT_TRUE(one.has_value()) << "frame " << k;
      EXPECT_EQ(pixmap_samples(*one, kWidth, kHeight), samples(frames[std::size_t(k)])) << "frame " << k;
      free_pixmap(*one);
    }
    EXPECT_FALSE(video_file_frame_to_pixmap(path, type, 3).has_value());

    // Through a port: the frames in order, then nothing, also when asked
    // again.
    VideoInputPort port = open_video_input_file(path, type);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      std::optional<Pixmap> p = read_pixmap_from_video_input_port(port);
      ASSERT_TRUE(p.has_value()) << "frame " << k;
      EXPECT_EQ(pixmap_samples(*p, kWidth, kHeight), samples(frames[k])) << "frame " << k;
      free_pixmap(*p);
    }
    EXPECT_FALSE(read_pixmap_from_video_input_port(port).has_value());
    EXPECT_FALSE(read_pixmap_from_video_input_port(port).has_value());
    close_video_input_port(port);
  }
}

// The image of a pair: red of the previous frame, green of the current one,
// blue 0.
Ppm mix(const Ppm& previous, const Ppm& current) {
  Ppm out{true, 255, previous.red, current.green, Plane(previous.height(), previous.width())};
  return out;
}

TEST(VideoPixmaps, ProcessedPairsOfAdjacentFrames) {
  Session session(24);
  caldratest::ScratchDir dir;
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    std::string path = make_video(dir, type, 4);
    std::vector<Ppm> frames = video_file_to_pnm_movie(path, type);
    ASSERT_EQ(frames.size(), 4u);

    // Which frames each call saw, by their samples.
    std::vector<std::pair<int, int>> calls;
    auto index_of = [&](const Ppm& f) {
      for (std::size_t k = 0; k < frames.size(); ++k)
        if (samples(frames[k]) == samples(f)) return int(k);
      return -1;
    };
    std::vector<Pixmap> mixed =
        marlib::processed_video_file_to_pixmaps(path, type, [&](const Ppm& previous, const Ppm& current) {
          calls.emplace_back(index_of(previous), index_of(current));
          return Image(mix(previous, current));
        });
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    ASSERT_EQ(mixed.size(), 3u);
    for (std::size_t k = 0; k < mixed.size(); ++k)
      EXPECT_EQ(pixmap_samples(mixed[k], kWidth, kHeight), samples(mix(frames[k], frames[k + 1]))) << k;
    free_pixmaps(mixed);

    // A bitmap result: white where the pair differs, black elsewhere.
    std::vector<Pixmap> masks =
        marlib::processed_video_file_to_pixmaps(path, type, [](const Ppm& previous, const Ppm& current) {
          return Image(marlib::ppm_thresholded_absolute_difference(previous, current, 20.0));
        });
    ASSERT_EQ(masks.size(), 3u);
    for (std::size_t k = 0; k < masks.size(); ++k) {
      Pbm mask = marlib::ppm_thresholded_absolute_difference(frames[k], frames[k + 1], 20.0);
      std::vector<std::array<std::int64_t, 3>> expected;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          std::int64_t s = mask.bitmap.bit(y, x) ? 255 : 0;
          expected.push_back({s, s, s});
        }
      EXPECT_EQ(pixmap_samples(masks[k], kWidth, kHeight), expected) << k;
    }
    free_pixmaps(masks);

    // One frame: no pixmap, and the procedure is never called.
    std::string single = make_video(dir, type, 1);
    bool called = false;
    EXPECT_TRUE(marlib::processed_video_file_to_pixmaps(single, type, [&](const Ppm& p, const Ppm&) {
                  called = true;
                  return Image(p);
                }).empty());
    EXPECT_FALSE(called);
  }
}

TEST(VideoPixmaps, AnErrorInTheProcedureClosesTheInput) {
  Session session(24);
  caldratest::ScratchDir dir;
  std::string path = make_video(dir, "Jpeg", 4);
  int calls = 0;
  EXPECT_THROW(marlib::processed_video_file_to_pixmaps(path, "Jpeg",
                                                       [&](const Ppm& previous, const Ppm&) {
                                                         if (++calls == 2) throw std::runtime_error("stop");
                                                         return Image(previous);
                                                       }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  // The input port was closed: a second open succeeds (an open port would
  // be the panic "video input port already open").
  std::vector<Pixmap> again = video_file_to_pixmaps(path, "Jpeg");
  EXPECT_EQ(again.size(), 4u);
  free_pixmaps(again);
}

// The console's operations, in a table of the test's own.
class VideoPixmapConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    register_video_operations(ops_);
    register_video_pixmap_operations(ops_);
  }
  Value call(const char* name, std::vector<Value> args) {
    const Operation* op = ops_.find(name);
    if (op == nullptr) throw std::runtime_error(std::string("no operation ") + name);
    return Operations::apply(*op, args);
  }
  Operations ops_;
};

TEST_F(VideoPixmapConsole, PortsFramesAndProcedures) {
  Session session(24);
  caldratest::ScratchDir dir;
  std::string path = make_video(dir, "Jpeg", 3);
  std::vector<Ppm> frames = video_file_to_pnm_movie(path, "Jpeg");
  ASSERT_EQ(frames.size(), 3u);
  auto pixmap_of = [](const Value& v) {
    EXPECT_TRUE(v.is_fixnum()) << caldratest::w(v);
    return Pixmap(v.is_fixnum() ? v.fixnum_value() : 0);
  };

  Value port = call("open-video-input-file", {Value(path), Value("Jpeg")});
  for (const Ppm& frame : frames) {
    Pixmap p = pixmap_of(call("read-pixmap-from-video-input-port", {port}));
    EXPECT_EQ(pixmap_samples(p, kWidth, kHeight), samples(frame));
    free_pixmap(p);
  }
  EXPECT_EQ(caldratest::w(call("read-pixmap-from-video-input-port", {port})), "#F");
  call("close-video-input-port", {port});

  Pixmap second = pixmap_of(call("video-file-frame->pixmap", {Value(path), Value("Jpeg"), Value(1)}));
  EXPECT_EQ(pixmap_samples(second, kWidth, kHeight), samples(frames[1]));
  free_pixmap(second);
  EXPECT_EQ(caldratest::w(call("video-file-frame->pixmap", {Value(path), Value("Jpeg"), Value(3)})), "#F");

  Value all = call("video-file->pixmaps", {Value(path), Value("Jpeg")});
  ASSERT_TRUE(vector_p(all));
  ASSERT_EQ(vector_length(all), 3);
  for (int k = 0; k < 3; ++k) {
    Pixmap p = pixmap_of(vector_ref(all, k));
    EXPECT_EQ(pixmap_samples(p, kWidth, kHeight), samples(frames[std::size_t(k)]));
    free_pixmap(p);
  }

  // A procedure value and the name of an operation of the table, each given
  // the frames as records.
  Value current = make_procedure("CURRENT", 2, [](std::span<const Value> a) { return a[1]; });
  ops_.define("previous-frame", {"previous", "current"}, [](const Value& p, const Value&) { return p; });
  const std::pair<Value, int> procedures[] = {{current, 1}, {intern("PREVIOUS-FRAME"), 0}};
  for (const auto& [procedure, offset] : procedures) {
    Value made = call("processed-video-file->pixmaps", {Value(path), Value("Jpeg"), procedure});
    ASSERT_TRUE(vector_p(made));
    ASSERT_EQ(vector_length(made), 2);
    for (int k = 0; k < 2; ++k) {
      Pixmap p = pixmap_of(vector_ref(made, k));
      EXPECT_EQ(pixmap_samples(p, kWidth, kHeight), samples(frames[std::size_t(k + offset)])) << k;
      free_pixmap(p);
    }
  }
}

TEST_F(VideoPixmapConsole, RefusesWhatIsNotAnOpenPortOrAProcedure) {
  caldratest::ScratchDir dir;
  std::string path = make_video(dir, "Jpeg", 2);
  EXPECT_EXIT(call("read-pixmap-from-video-input-port", {Value(7)}), ::testing::ExitedWithCode(1),
              "READ-PIXMAP-FROM-VIDEO-INPUT-PORT Argument is not an open VIDEO-INPUT-PORT: 7");
  EXPECT_EXIT(
      {
        Value port = call("open-video-input-file", {Value(path), Value("Jpeg")});
        call("close-video-input-port", {port});
        call("read-pixmap-from-video-input-port", {port});
      },
      ::testing::ExitedWithCode(1), "READ-PIXMAP-FROM-VIDEO-INPUT-PORT Argument is not an open VIDEO-INPUT-PORT");
  EXPECT_EXIT(call("processed-video-file->pixmaps", {Value(path), Value("Jpeg"), intern("NO-SUCH-OPERATION")}),
              ::testing::ExitedWithCode(1),
              "PROCESSED-VIDEO-FILE->PIXMAPS Argument is not a PROCEDURE: NO-SUCH-OPERATION");
}

}  // namespace
}  // namespace caldrakit
