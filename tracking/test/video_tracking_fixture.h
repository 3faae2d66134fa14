// Synthetic videos for the video-file trackers: frames of red, green and
// blue bytes with discs and rectangles on a background, written as "Jpeg"
// or "Mpeg1" files, and the standard output of a tracker run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "capture/tracker.h"
#include "core/test/scratch_dir.h"
#include "images/test/test_files.h"
#include "images/video.h"

namespace capturetest {

struct RgbFrame {
  int height, width;
  std::vector<std::uint8_t> rgb;
  RgbFrame(int h, int w, int r, int g, int b) : height(h), width(w), rgb(std::size_t(h) * w * 3) {
    rect(0, w - 1, 0, h - 1, r, g, b);
  }
  void put(int y, int x, int r, int g, int b) {
    if (y < 0 || y >= height || x < 0 || x >= width) return;
    std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b);
  }
  // Pixels x0..x1, y0..y1 inclusive.
  RgbFrame& rect(int x0, int x1, int y0, int y1, int r, int g, int b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(y, x, r, g, b);
    return *this;
  }
  // Pixels within `radius` of (cx, cy).
  RgbFrame& disc(double cx, double cy, double radius, int r, int g, int b) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) put(y, x, r, g, b);
    return *this;
  }
};

// Writes the frames through the native video layer (0 "Jpeg", 1 "Mpeg1").
inline void write_frames(const std::string& path, int type, const std::vector<RgbFrame>& frames) {
  caldrakit::NativeVideoPort* port = caldrakit::open_video_output_file(path.c_str(), type, int(frames.size()));
  ASSERT_NE(port, nullptr);
  for (const RgbFrame& f : frames) {
    caldrakit::begin_video_frame(f.width, f.height, 255);
    std::uint8_t* out = caldrakit::put_video_rgb();
    for (std::size_t i = 0; i < f.rgb.size(); ++i) out[i] = f.rgb[i];
    caldrakit::end_video_frame();
  }
  caldrakit::close_video_output_port(port);
}

// Standard output of a call, with every stage time (" - <ms>") shown as
// " - N".
template <class F>
std::string output_of(F f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}
inline std::string without_times(const std::string& s) {
  return std::regex_replace(s, std::regex(" - [0-9]+\n"), " - N\n");
}

// ffprobe's frame count, width and height of a video file's first stream
// (a file named ".Jpeg" is read as a stream of JPEG images).
struct Probe {
  int frames = -1, width = -1, height = -1;
};
inline Probe probe(const std::string& path, const caldratest::ScratchDir& dir) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (path.ends_with(".Jpeg")) argv.insert(argv.end(), {"-f", "mjpeg"});
  argv.insert(argv.end(), {"-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames,width,height", "-of", "default=noprint_wrappers=1", path});
  imagetest::ProgramRun r = imagetest::run_program(argv, dir);
  Probe p;
  std::smatch m;
  if (std::regex_search(r.out, m, std::regex("width=([0-9]+)"))) p.width = std::stoi(m[1]);
  if (std::regex_search(r.out, m, std::regex("height=([0-9]+)"))) p.height = std::stoi(m[1]);
  if (std::regex_search(r.out, m, std::regex("nb_read_frames=([0-9]+)"))) p.frames = std::stoi(m[1]);
  return p;
}

// A test of a tracker that reads one video file and writes another: the
// frames are written to "clip.Jpeg" or "clip.Mpeg1" in a scratch folder,
// the tracked video goes to "clip-tracked.<type>", and the run's standard
// output is kept.
class VideoFileTrackerTest : public ::testing::Test {
 protected:
  // Calls `tracker()` after writing the frames as `input_`.
  template <class F>
  void run(const std::vector<RgbFrame>& frames, int type, F tracker) {
    input_ = dir_.path(type == 0 ? "clip.Jpeg" : "clip.Mpeg1");
    output_ = dir_.path(type == 0 ? "clip-tracked.Jpeg" : "clip-tracked.Mpeg1");
    write_frames(input_, type, frames);
    printed_ = output_of(tracker);
  }
  // The tracked video read back, once ffprobe has found it `frames` frames
  // of `width` x `height`.
  std::vector<caldrakit::Ppm> tracked_video(int type, int frames, int width, int height) {
    const Probe probed = probe(output_, dir_);
    EXPECT_EQ(probed.frames, frames);
    EXPECT_EQ(probed.width, width);
    EXPECT_EQ(probed.height, height);
    return caldrakit::video_file_to_pnm_movie(output_, type == 0 ? "Jpeg" : "Mpeg1");
  }
  caldratest::ScratchDir dir_;
  std::string input_, output_, printed_;
};

}  // namespace capturetest
