// The off-line video trackers on small synthetic videos: the frame loop's
// first-frame rule and tracked video, hst's hue regions and carried motion,
// cpt against a background model, cpt_hue's hue file, and the
// full-resolution tracker's driver with its refusal of long videos.
#include "tracking/video_trackers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/printer.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "geometry/ellipse.h"
#include "images/pixel_stats.h"
#include "images/planes.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "tracking/colour_stats.h"
#include "tracking/test/video_tracking_fixture.h"
#include "core/strings.h"

namespace capturetest {
namespace {

using caldratest::ScratchDir;
using caldratest::w;
using caldrakit::Value;
using namespace marlib;

// Both sizes are multiples of 16, the MPEG-1 macroblock size, so an encoded frame needs no padding
// and the probed width and height can be compared with them directly.
constexpr int kHeight = 48, kWidth = 64;

// A red disc of radius 6 at (x, 24) on grey, for each x.
std::vector<RgbFrame> moving_disc(const std::vector<double>& xs) {
  std::vector<RgbFrame> frames;
  // disc() returns a reference to the temporary frame, so push_back copies the pixels before that
  // temporary dies at the end of the statement.
  for (double x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).disc(x, 24, 6, 220, 30, 30));
  return frames;
}

// The number that write_frames expects for a format name; a name other than "Jpeg" counts as
// MPEG-1.
int type_code(const std::string& format) { return format == "Jpeg" ? 0 : 1; }

// ffprobe's frame count of a video file: a "Jpeg" file is read as a
// motion-JPEG stream, which ffprobe would otherwise take for one image.
int probed_frames(const std::string& path, const std::string& format, const ScratchDir& dir) {
  if (format != "Jpeg") return probe(path, dir).frames;
  // The csv=p=0 writer prints the bare count without a section name, which is what lets atoi below
  // read it straight from the output.
  imagetest::ProgramRun r = imagetest::run_program({"ffprobe", "-v", "error", "-f", "mjpeg", "-count_frames", "-show_entries",
                                                    "stream=nb_read_frames", "-of", "csv=p=0", path},
                                                   dir);
  // A failed run yields -1, which no expected frame count equals, so the calling test fails
  // instead of passing on stale or partial output.
  return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

// Turns one frame's object list into a vector in list order. The tests depend on that order, since
// the position of an object tells a colour region from a moving one. An empty list gives an empty
// vector.
std::vector<caldrakit::Ellipse> ellipses(const Value& list) {
  std::vector<caldrakit::Ellipse> out;
  for (Value p = list; caldrakit::pair_p(p); p = caldrakit::cdr(p))
    out.push_back(caldrakit::ellipse_from_value(caldrakit::car(p)));
  return out;
}

// at() throws on an index past the last frame, so a movie that is too short fails the test instead
// of being read out of bounds. The result is a reference, so it must not outlive the movie.
const Value& frame_of(const Value& movie, std::size_t i) { return caldrakit::vector_elements(movie).at(i); }

// Settings under which only the red disc has a hue. Its colour (220, 30, 30) has a saturation of
// 190/220, about 86%, while the grey background and the dark block have equal components and so a
// saturation of 0, below the threshold of 40.
HstParameters hst_parameters() {
  HstParameters p;
  p.saturation_threshold = 40;
  p.value_threshold = 40;
  p.hue_bin_width = 10;
  // A disc of radius 6 covers 113 pixels, far more than this minimum.
  p.minimum_count = 20;
  p.hue_separation = 20;
  p.colour_proximity = 2;
  p.flow_gradient_threshold = 2;
  p.flow_smoothing = 1;
  p.flow_threshold = 0.5;
  p.initial_maximum = 1;
  p.least_motion_points = 10;
  p.motion_proximity = 3;
  return p;
}

// Settings for the background-model trackers; the caller supplies the model, usually from
// background() on the first frame of the same file.
CptParameters cpt_parameters(const Value& means) {
  CptParameters p;
  // The red disc differs from the grey 128 by 92, 98 and 98 in its three components, so it stands
  // far beyond this distance, while compression noise on the grey stays well below it.
  p.foreground_distance = 30;
  p.minimum_count = 20;
  p.proximity = 2;
  p.flow_gradient_threshold = 1000;  // no motion: the foreground alone
  p.flow_smoothing = 1;
  p.flow_threshold = 1;
  p.r_bin_width = Value(16);
  p.g_bin_width = Value(16);
  p.cd_threshold = Value(30);
  p.background_means = means;
  return p;
}

// ---------------------------------------------------------------------------
// The frame loop.

TEST(TrackLoop, TheFirstFrameTakesTheFirstCarriedValueSeenAfterAPreviousFrame) {
  ScratchDir dir;
  struct Case {
    const char* what;
    int frames;
    std::vector<const char*> carried;  // what the processor carries from each frame
    // The expected movie as printed text. The processor reports its own call number as the only
    // object of a frame, so (1) is frame 1; a carried value put in front of frame 0's object shows
    // as (C1 0). Symbols are read in lower case and printed in upper case.
    const char* movie;
  } cases[] = {
      {"moving objects from the second frame", 3, {"(c0)", "(c1)", "(c2)"}, "#((C1 0) (1) (2))"},
      {"none at the second frame: the third's", 4, {"(c0)", "()", "(c2)", "(c3)"}, "#((C2 0) (1) (2) (3))"},
      {"never any", 3, {"()", "()", "()"}, "#((0) (1) (2))"},
      {"one frame", 1, {"(c0)"}, "#()"},
  };
  for (const Case& c : cases) {
    // Two cases have three frames and share a file name; the later one simply overwrites the file
    // with the same pictures.
    const std::string path = dir.path(std::string("loop") + std::to_string(c.frames) + ".Jpeg");
    // The disc stands still because the pictures do not matter here: the processor answers from
    // its call count alone.
    write_frames(path, 0, moving_disc(std::vector<double>(static_cast<std::size_t>(c.frames), 20.0)));
    int calls = 0;
    std::string seen;
    Value movie = track(path, "Jpeg", false, [&](Ppm& frame, const std::optional<Pgm>& previous, const Value& carried) {
      // The previous grey frame and the carried value of the call before.
      seen += (previous ? "g" : "-") + w(carried) + " ";
      // The three parts of a result are the grey frame, which the next call receives as
      // `previous`, the frame's own objects, and the value carried to the next call.
      FrameResult r{caldrakit::ppm_to_pgm(frame), caldrakit::list({Value(calls)}),
                    caldratest::rd(c.carried[static_cast<std::size_t>(calls)])};
      ++calls;
      return r;
    });
    EXPECT_EQ(w(movie), c.movie) << c.what;
    // The first call has no previous frame and receives false, which differs from the empty list a
    // processor may itself carry.
    std::string expected = "-#F ";
    // Later calls receive exactly what the call before returned, even when it was empty. The
    // second case therefore gives "-#F g(C0) g() g(C2) ": the loop does not fill in an older
    // value, so keeping one is the processor's task.
    for (int i = 1; i < c.frames; ++i) expected += caldrakit::concat("g", w(caldratest::rd(c.carried[static_cast<std::size_t>(i - 1)])), " ");
    EXPECT_EQ(seen, expected) << c.what;
  }
  // A video without frames gives no movie either.
  const std::string empty = dir.path("empty.Jpeg");
  // Opening for writing and closing at once leaves a file of zero bytes.
  std::fclose(std::fopen(empty.c_str(), "w"));
  EXPECT_EQ(w(track(empty, "Jpeg", false, [](Ppm&, const std::optional<Pgm>&, const Value&) -> FrameResult {
              ADD_FAILURE() << "no frame to process";
              return {};
            })),
            "#()");
}

TEST(TrackLoop, WritesEveryFrameAsTheProcessorPaintedIt) {
  for (const std::string format : {"Jpeg", "Mpeg1"}) {
    ScratchDir dir;
    const std::string path = dir.path("clip." + format);
    write_frames(path, type_code(format), moving_disc({10, 20, 30, 40, 50}));
    track(path, format, true, [](Ppm& frame, const std::optional<Pgm>&, const Value&) {
      // Paint the left half black.
      for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width() / 2; ++x) {
          // The frame is passed by reference, and these changes are what the loop writes out after
          // the call returns.
          frame.red.set_integer(y, x, 0);
          frame.green.set_integer(y, x, 0);
          frame.blue.set_integer(y, x, 0);
        }
      return FrameResult{caldrakit::ppm_to_pgm(frame), Value::nil(), Value::nil()};
    });
    const std::string tracked = dir.path("clip-tracked." + format);
    EXPECT_EQ(tracked_video_pathname(path, format), tracked);
    EXPECT_EQ(probed_frames(tracked, format, dir), 5) << format;
    Probe p = probe(tracked, dir);
    EXPECT_EQ(p.width, kWidth) << format;
    EXPECT_EQ(p.height, kHeight) << format;
    // Frame 2 has its disc at x = 30, covering columns 24 to 36, and the black half ends at column
    // 31. The two pixels sampled below, at columns 10 and 60, are clear of both edges, so
    // compression blur cannot reach them.
    std::optional<Ppm> f = caldrakit::video_file_frame_to_ppm(tracked, format, 2);
    ASSERT_TRUE(f) << format;
    EXPECT_LE(f->red.integer(24, 10), 8) << format;       // painted
    EXPECT_NEAR(static_cast<double>(f->red.integer(24, 60)), 128, 8) << format;  // as read
  }
}

TEST(TrackLoop, AnMpeg1OutputCutAtItsDeclaredLengthSaysSo) {
  ScratchDir dir;
  const std::string path = dir.path("long.Mpeg1");
  // Three frames over the limit, so the message has to tell the written count from the total.
  // Frames of 16 x 16 keep such a long file small.
  write_frames(path, 1, std::vector<RgbFrame>(5003, RgbFrame(16, 16, 90, 90, 90)));
  ::testing::internal::CaptureStderr();
  Value movie = track(path, "Mpeg1", true, [](Ppm& frame, const std::optional<Pgm>&, const Value&) {
    return FrameResult{caldrakit::ppm_to_pgm(frame), Value::nil(), Value::nil()};
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(caldrakit::vector_elements(movie).size(), 5003u);  // every frame tracked
  const std::string tracked = dir.path("long-tracked.Mpeg1");
  EXPECT_EQ(err, tracked + ": only the first 5000 of 5003 frames were written\n");
  EXPECT_EQ(probe(tracked, dir).frames, 5000);
}

// ---------------------------------------------------------------------------
// hst.

TEST(Hst, FindsTheRedDiscWhereverItMoves) {
  const std::vector<double> xs = {12, 16, 20, 26, 32, 38};
  for (const std::string format : {"Jpeg", "Mpeg1"}) {
    ScratchDir dir;
    const std::string path = dir.path("disc." + format);
    write_frames(path, type_code(format), moving_disc(xs));
    Value movie = hst(path, format, hst_parameters());
    ASSERT_EQ(caldrakit::vector_elements(movie).size(), xs.size()) << format;
    for (std::size_t t = 0; t < xs.size(); ++t) {
      std::vector<caldrakit::Ellipse> e = ellipses(frame_of(movie, t));
      // Frame 0 starts with the moving objects of frame 1; the red disc is
      // the first of a frame's own objects.
      std::size_t colour = t == 0 ? ellipses(frame_of(movie, 1)).size() - 1 : 0;
      // If frame 1 lists the disc and two moving objects, then `colour` is 2 at frame 0 and that
      // frame needs at least three ellipses. Stopping here keeps the indexing below within bounds.
      ASSERT_GT(e.size(), colour) << format << " " << t;
      EXPECT_NEAR(e[colour].x0.v, xs[t], 0.5) << format << " " << t;
      EXPECT_NEAR(e[colour].y0.v, 24, 0.5) << format << " " << t;
      // A disc of radius 6: semi-axes near sqrt(9) = 3 (the root of the
      // coordinate variance r² / 4).
      EXPECT_NEAR(e[colour].a.v, 3.0, 0.6) << format << " " << t;
      EXPECT_NEAR(e[colour].b.v, 3.0, 0.6) << format << " " << t;
    }
  }
}

TEST(Hst, ShowsItsProgressOnlyWhileTheApplicationWindowExists) {
  ScratchDir dir;
  const std::string path = dir.path("disc.Jpeg");
  write_frames(path, 0, moving_disc({12, 16, 20, 24, 28, 32}));
  // A marker text: if hst wrote a message without a window, the marker would be gone.
  caldrakit::message_ = "before";
  EXPECT_EQ(output_of([&] { hst(path, "Jpeg", hst_parameters()); }), "");
  EXPECT_EQ(caldrakit::message_, "before");
  // A window (its message pane not made): the message of the last frame,
  // counted from 0.
  caldrakit::window = 1;
  hst(path, "Jpeg", hst_parameters());
  // The frame number counts from 0 but the total does not, so the last of six frames reads 5 of 6,
  // and 5/6 gives 83%.
  EXPECT_EQ(caldrakit::message_, "Frame 5 out of 6 (83%)");
  cpt(path, "Jpeg", cpt_parameters(Value::nil()));
  EXPECT_EQ(caldrakit::message_, "Frame 5 out of 6 (83%)");
  // The message and the window are globals shared by the whole test process, so they are put back
  // for the tests that run later.
  caldrakit::message_ = "";
  caldrakit::window = 0;
}

// A still red disc and a dark block (not coloured) that moves in frames 1
// to 3 and rests in frames 4 to 6.
std::vector<RgbFrame> hand_scene() {
  // The block is 10 columns by 12 rows, 120 pixels, so it is its lack of colour and not its size
  // that keeps it out of the hue regions. It reaches column 35 at most, while the disc begins at
  // column 44, so the two stay separate.
  const int block_x[] = {8, 14, 20, 26, 26, 26, 26};
  std::vector<RgbFrame> frames;
  for (int x : block_x)
    frames.push_back(
        RgbFrame(kHeight, kWidth, 128, 128, 128).disc(50, 12, 6, 220, 30, 30).rect(x, x + 9, 28, 39, 40, 40, 40));
  return frames;
}

TEST(Hst, MovingObjectsOnceSeenAreReportedInEveryLaterStillFrame) {
  ScratchDir dir;
  const std::string path = dir.path("hand.Jpeg");
  write_frames(path, 0, hand_scene());
  Value movie = hst(path, "Jpeg", hst_parameters());
  std::vector<std::string> frames;
  for (const Value& f : caldrakit::vector_elements(movie)) frames.push_back(w(f));
  ASSERT_EQ(frames.size(), 7u);
  auto tail = [](const Value& list) { return w(caldrakit::cdr(list)); };  // after the red disc
  // Frames 3 to 6 are the same picture, and motion JPEG encodes each frame on its own, so they
  // decode to the same pixels. That is why the printed ellipses can be compared as exact text.
  const std::string disc = w(caldrakit::car(frame_of(movie, 4)));
  // Without this check the comparison of the tails below would also hold if frame 3 had no moving
  // objects at all, as empty lists are equal.
  ASSERT_GT(ellipses(frame_of(movie, 3)).size(), 1u) << "motion at frame 3";
  for (int t = 4; t < 7; ++t) {
    EXPECT_EQ(w(caldrakit::car(frame_of(movie, t))), disc) << t;
    EXPECT_EQ(tail(frame_of(movie, t)), tail(frame_of(movie, 3))) << t;  // frame 3's moving objects
  }
  // Frame 0: frame 1's moving objects, then its own disc.
  std::vector<caldrakit::Ellipse> first = ellipses(frame_of(movie, 0)), second = ellipses(frame_of(movie, 1));
  // Both frames hold one disc and the same moving objects, in different order, so their lengths
  // agree.
  ASSERT_EQ(first.size(), second.size());
  // Starts at 1 to pass over frame 1's disc. Its moving objects stand one place earlier in frame
  // 0, where the disc comes last: second[1] is first[0].
  for (std::size_t k = 1; k < second.size(); ++k) EXPECT_EQ(first[k - 1].x0.v, second[k].x0.v) << k;
  EXPECT_NEAR(first.back().x0.v, 50, 0.5);

  // The older flow carries nothing: the still frames hold the disc alone.
  HstParameters old = hst_parameters();
  old.old = true;
  old.flow_threshold = 10;  // of the scaled magnitude, 0 to 255
  old.initial_maximum = 0;
  Value old_movie = hst(path, "Jpeg", old);
  EXPECT_GT(ellipses(frame_of(old_movie, 2)).size(), 1u) << w(old_movie);
  // The block rests from frame 4 on, so without a carried value its motion vanishes from the list
  // and only the disc is left.
  for (int t = 4; t < 7; ++t) EXPECT_EQ(ellipses(frame_of(old_movie, t)).size(), 1u) << t;
}

TEST(Hst, PaintsTheHueClassesAndTheMotionIntoTheTrackedVideo) {
  ScratchDir dir;
  const std::string path = dir.path("hand.Jpeg");
  write_frames(path, 0, hand_scene());
  HstParameters p = hst_parameters();
  p.write = true;
  hst(path, "Jpeg", p);
  std::optional<Ppm> f = caldrakit::video_file_frame_to_ppm(dir.path("hand-tracked.Jpeg"), "Jpeg", 2);
  ASSERT_TRUE(f);
  // Compares all three components with a tolerance of 12, because the tracked video is itself
  // JPEG-compressed.
  auto near = [&](int y, int x, int r, int g, int b) {
    return std::abs(static_cast<int>(f->red.integer(y, x)) - r) <= 12 &&
           std::abs(static_cast<int>(f->green.integer(y, x)) - g) <= 12 &&
           std::abs(static_cast<int>(f->blue.integer(y, x)) - b) <= 12;
  };
  // Together the two alternatives accept a blue component from 0 to 20, which leaves room for a
  // hue slightly off pure red.
  EXPECT_TRUE(near(12, 50, 255, 0, 0) || near(12, 50, 255, 0, 8));  // the disc in its full hue
  EXPECT_TRUE(near(2, 2, 255, 255, 255));                          // the background white
  // The block's trailing edge moved away at frame 2: motion is black.
  bool black = false;
  // From frame 1 to frame 2 the block's left edge goes from column 14 to column 20, uncovering
  // columns 14 to 19. The scan adds a small margin around them, and one black pixel is enough.
  for (int x = 12; x <= 22; ++x)
    for (int y = 28; y <= 39; ++y) black = black || near(y, x, 0, 0, 0);
  EXPECT_TRUE(black);
}

// ---------------------------------------------------------------------------
// cpt and cpt_hue.

TEST(Cpt, AStillVideoMatchingTheBackgroundGivesNoObjects) {
  ScratchDir dir;
  const std::string path = dir.path("still.Jpeg");
  write_frames(path, 0, std::vector<RgbFrame>(4, RgbFrame(kHeight, kWidth, 128, 128, 128)));
  // The model is taken from the file as decoded, not from the synthetic frame, so it already
  // includes the compression's effect on the grey.
  Value means = background(*caldrakit::video_file_frame_to_ppm(path, "Jpeg", 0), false);
  CptParameters p = cpt_parameters(means);
  p.flow_gradient_threshold = 1;  // motion would count, but nothing moves
  EXPECT_EQ(w(cpt(path, "Jpeg", p)), "#(() () () ())");
}

TEST(Cpt, FindsTheDiscThatDiffersFromTheBackground) {
  const std::vector<double> xs = {14, 20, 28, 36};
  ScratchDir dir;
  const std::string path = dir.path("disc.Jpeg");
  write_frames(path, 0, moving_disc(xs));
  // This frame already shows the disc, as 113 of its 3072 pixels, and the loop below still expects
  // the disc as an object at frame 0. The model therefore has to describe the predominant grey and
  // not each pixel of this picture.
  Value means = background(*caldrakit::video_file_frame_to_ppm(path, "Jpeg", 0), false);
  Value movie = cpt(path, "Jpeg", cpt_parameters(means));
  for (std::size_t t = 0; t < xs.size(); ++t) {
    std::vector<caldrakit::Ellipse> e = ellipses(frame_of(movie, t));
    ASSERT_EQ(e.size(), 1u) << t << " " << w(frame_of(movie, t));
    EXPECT_NEAR(e[0].x0.v, xs[t], 0.5) << t;
    EXPECT_NEAR(e[0].y0.v, 24, 0.5) << t;
  }
  // Strip: a disc inside the 16 leftmost columns is not seen.
  CptParameters strip = cpt_parameters(means);
  strip.strip = true;
  Value stripped = cpt(path, "Jpeg", strip);
  EXPECT_EQ(w(frame_of(stripped, 0)), "()");
  // At x = 36 the disc covers columns 30 to 42, well clear of the strip, so it is still found.
  EXPECT_EQ(ellipses(frame_of(stripped, 3)).size(), 1u);
}

TEST(Cpt, HueVariantWritesOneHueListPerFrame) {
  const std::vector<double> xs = {20, 28, 36};
  ScratchDir dir;
  const std::string path = dir.path("clip.Jpeg");
  std::vector<RgbFrame> frames = moving_disc(xs);
  // Covers columns 45 to 55, while the red disc at x = 28 ends at column 34, so the two cannot
  // merge into one object. Its 81 pixels exceed the minimum count of 20.
  frames[1].disc(50, 10, 5, 30, 30, 220);  // a blue disc in frame 1
  write_frames(path, 0, frames);
  Value means = background(*caldrakit::video_file_frame_to_ppm(path, "Jpeg", 0), false);
  Value movie = cpt_hue(path, "Jpeg", cpt_parameters(means));
  // The hue file lies beside the video, with the extension replaced by ".colour".
  ASSERT_TRUE(std::filesystem::exists(dir.path("clip.colour")));
  Value hues = caldrakit::read_object_from_file(dir.path("clip.colour"));
  ASSERT_EQ(caldrakit::vector_elements(hues).size(), 3u);
  for (std::size_t t = 0; t < 3; ++t)
    EXPECT_EQ(caldrakit::length(frame_of(hues, t)), caldrakit::length(frame_of(movie, t))) << t;
  EXPECT_EQ(caldrakit::length(frame_of(movie, 1)), 2u);
  // Red reads as a hue near 0 (or 360), blue near 240.
  std::vector<int> h;
  for (Value p = frame_of(hues, 1); caldrakit::pair_p(p); p = caldrakit::cdr(p))
    h.push_back(static_cast<int>(caldrakit::car(p).fixnum_value()));
  // Sorting by distance from hue 0 puts red first and blue second, so the checks below do not
  // depend on the order in which the tracker lists the two objects.
  std::sort(h.begin(), h.end(), [](int a, int b) { return separation(a, 0) < separation(b, 0); });
  ASSERT_EQ(h.size(), 2u);
  EXPECT_LE(separation(h[0], 0), 6);
  EXPECT_LE(separation(h[1], 240), 6);
}

// ---------------------------------------------------------------------------
// hack_track.

TEST(HackTrack, TracksTheFramesAndWritesThePaintedSlots) {
  const std::vector<double> xs = {14, 20, 26, 32};
  ScratchDir dir;
  const std::string path = dir.path("disc.Jpeg");
  std::vector<RgbFrame> frames;
  // A dull red on purpose: the painted red must be told from the source colour, whose red
  // component is only 150.
  for (double x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).disc(x, 24, 7, 150, 60, 60));
  write_frames(path, 0, frames);
  Value movie = hack_track(path, "Jpeg", 30, 2, 24, 1000, 2, true);
  ASSERT_EQ(caldrakit::vector_elements(movie).size(), xs.size());
  for (std::size_t t = 0; t < xs.size(); ++t) {
    std::vector<caldrakit::Ellipse> e = ellipses(frame_of(movie, t));
    // At least one, not exactly one, because moving objects may follow the disc.
    ASSERT_GE(e.size(), 1u) << t;
    EXPECT_NEAR(e[0].x0.v, xs[t], 0.5) << t;  // colour objects come first
    EXPECT_NEAR(e[0].y0.v, 24, 0.5) << t;
  }
  EXPECT_EQ(probed_frames(dir.path("disc-tracked.Jpeg"), "Jpeg", dir), 4);
  EXPECT_EQ(probe(dir.path("disc-tracked.Jpeg"), dir).width, kWidth);
  std::optional<Ppm> painted = caldrakit::video_file_frame_to_ppm(dir.path("disc-tracked.Jpeg"), "Jpeg", 1);
  ASSERT_TRUE(painted);
  // Frame 1 has its disc centred at x = 20, so this is the disc's middle. The source holds 150 red
  // and 60 green there, so more than 200 and less than 40 can only come from painting.
  EXPECT_GT(painted->red.integer(24, 20), 200);  // pure red
  EXPECT_LT(painted->green.integer(24, 20), 40);
  EXPECT_GT(painted->green.integer(2, 60), 200);  // white
}

TEST(HackTrackDeathTest, AVideoLongerThanTheTablesIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  const std::string path = dir.path("long.Jpeg");
  // One frame more than the tables hold; 8 x 8 pixels keep the file quick to write.
  write_frames(path, 0, std::vector<RgbFrame>(5401, RgbFrame(8, 8, 128, 128, 128)));
  // Sets the program name that the expected message begins with.
  caldratest::as_program("capturetest");
  // The call runs in a child process, which ends with the refusal. The child shares the scratch
  // folder on disk, so files it had written would show up in the two checks that follow.
  EXPECT_EXIT(hack_track(path, "Jpeg", 30, 2, 24, 1000, 2, true), testing::ExitedWithCode(255),
              caldratest::exact_text("capturetest: Video file has more than 5400 frames\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.path("long-tracked.Jpeg")));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.Jpeg"});
  // A video that fills the tables exactly is tracked.
  write_frames(path, 0, std::vector<RgbFrame>(5400, RgbFrame(8, 8, 128, 128, 128)));
  EXPECT_EQ(caldrakit::vector_elements(hack_track(path, "Jpeg", 30, 2, 24, 1000, 2, false)).size(), 5400u);
}


// ---------------------------------------------------------------------------
// chmt and rfbt.

TEST(NativeTrackerDrivers, ChmtConvertsItsArgumentsAndReadsTheTables) {
  const std::vector<double> xs = {16, 22, 28, 34};
  ScratchDir dir;
  const std::string path = dir.path("clip.Jpeg");
  std::vector<RgbFrame> frames;
  // The green (40, 200, 40) has chromaticity 255 * 40/280 = 36 in red and 255 * 200/280 = 182 in
  // green, while grey gives 255/3 = 85 in both. The disc is thus far outside the excluded distance
  // of 20.
  for (double x : xs) frames.push_back(RgbFrame(kHeight, kWidth, 128, 128, 128).disc(x, 24, 7, 40, 200, 40));
  write_frames(path, 0, frames);
  // The grey background's chromaticity (85 85) is excluded within 20.
  Value movie;
  // output_of returns only the captured text, so the movie is assigned through the reference
  // capture; whatever the run prints is dropped.
  output_of([&] { movie = chmt(path, "Jpeg", 20, 10, 50, 20, 2, 30, 20, 8, true, false, caldratest::rd("(#(85 85))")); });
  ASSERT_EQ(caldrakit::vector_elements(movie).size(), xs.size());
  for (std::size_t t = 0; t < xs.size(); ++t) {
    std::vector<caldrakit::Ellipse> e = ellipses(frame_of(movie, t));
    // Frame 0 has no earlier frame to differ from and lists the disc alone. Unlike hst, this
    // tracker does not give it the moving objects of frame 1.
    ASSERT_EQ(e.size(), t == 0 ? 1u : 2u) << t << " " << w(frame_of(movie, t));  // the disc, then its wake
    EXPECT_NEAR(e[0].x0.v, xs[t], 1.0) << t;
    EXPECT_NEAR(e[0].y0.v, 24, 1.0) << t;
  }
  EXPECT_EQ(probed_frames(dir.path("clip-tracked.Jpeg"), "Jpeg", dir), 4);

  // No exclusions: the background is a colour object of its own.
  Value all;
  output_of([&] { all = chmt(path, "Jpeg", 20, 10, 50, 20, 2, 30, 20, 8, false, false, Value::nil()); });
  ASSERT_EQ(caldrakit::vector_elements(all).size(), xs.size());
  EXPECT_GT(caldrakit::length(frame_of(all, 0)), caldrakit::length(frame_of(movie, 0)));
}

TEST(NativeTrackerDriversDeathTest, AMalformedExcludedChromaticityIsARunTimeError) {
  ScratchDir dir;
  const std::string path = dir.path("clip.Jpeg");
  write_frames(path, 0, moving_disc({20, 24}));
  // The first entry is well formed, and the second has one element where two are needed, so the
  // error shows that entries after the first are read too.
  EXPECT_EXIT(chmt(path, "Jpeg", 20, 10, 50, 20, 2, 30, 20, 8, false, false, caldratest::rd("(#(85 85) #(3))")),
              testing::ExitedWithCode(1), "VECTOR-REF");
  EXPECT_FALSE(std::filesystem::exists(dir.path("clip-tracked.Jpeg")));
}

TEST(NativeTrackerDrivers, RfbtFollowsTheTemplateThroughTheTables) {
  // The first two positions are equal, so a result for frame 0 that repeats frame 1 is also right
  // for frame 0's own picture.
  const std::vector<int> xs = {30, 30, 33, 36, 39};
  ScratchDir dir;
  const std::string path = dir.path("clip.Mpeg1");
  std::vector<RgbFrame> frames;
  for (int x : xs) frames.push_back(RgbFrame(128, 160, 128, 128, 128).rect(x, x + 19, 50, 69, 220, 30, 30));
  write_frames(path, 1, frames);
  RfbtArguments a;
  a.radius1 = a.radius2 = 6;
  a.radius3 = 30;
  a.jump_threshold = 500;
  a.template_memory = 0.5;
  // The square has 20 x 20 = 400 pixels, well above this mass.
  a.colour_mass = 50;
  a.colour_proximity = 2;
  a.motion_threshold = 30;
  // One more than the 20480 pixels of a frame, so no moving region can reach it.
  a.motion_mass = 128 * 160 + 1;  // no motion windows
  a.motion_proximity = 3;
  a.write = true;
  Value movie;
  output_of([&] { movie = rfbt(path, "Mpeg1", a); });
  ASSERT_EQ(caldrakit::vector_elements(movie).size(), xs.size());
  for (std::size_t t = 0; t < xs.size(); ++t) {
    std::vector<caldrakit::Ellipse> e = ellipses(frame_of(movie, t));
    // With motion windows ruled out, the one ellipse left is the square's colour window.
    ASSERT_EQ(e.size(), 1u) << t;
    // Frame 0 repeats frame 1; the square's centre lies 9.5 right of x.
    EXPECT_NEAR(e[0].x0.v, xs[t == 0 ? 1 : t] + 9.5, 1.5) << t;
    // The square fills rows 50 to 69, whose mean is 59.5.
    EXPECT_NEAR(e[0].y0.v, 59.5, 1.5) << t;
  }
  EXPECT_EQ(probed_frames(dir.path("clip-tracked.Mpeg1"), "Mpeg1", dir), 5);
}

}  // namespace
}  // namespace capturetest
