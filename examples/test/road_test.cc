// The off-line road against the live one on the bundled clip.  The live
// road is tools/drive-example: the interactive program on the simulated
// grabber under an X server of its own, Capture, Events and the export.
// The off-line road is build/examples/road on the same clip.
//
// What the live capture saw is read back from its export: the captured
// frames (lift.Jpeg, the frame store's slots of the movie) are matched to
// the clip's frames.  Replayed off line (those clip frames in that order,
// after the few before them, with the capture's stretch), they give the
// export's events text and polygon movie byte for byte, also when the
// program fell behind the device and missed frames.  The stretch the road's
// own waits choose over the whole clip is the live one within a few
// frames: live, the waits poll about once a frame, and a poll that comes
// late sees the counter a frame further on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/test/scratch_dir.h"
#include "examples/road.h"
#include "images/test/damaged_jpeg.h"
#include "images/video_jpeg.h"
#include "toolkit/test/xvfb.h"
#include "core/strings.h"

namespace {

// The frames of a "Jpeg" file as red, green, blue bytes.
std::vector<std::vector<std::uint8_t>> rgb_frames(const std::string& path, int& width, int& height) {
  std::vector<std::vector<std::uint8_t>> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  caldrakit::JpegReader reader(f, path);
  while (reader.read()) {
    width = reader.width();
    height = reader.height();
    out.emplace_back(reader.rgb(), reader.rgb() + std::size_t(width) * height * 3);
  }
  return out;
}

// The clip frame each captured frame shows: the one nearest to it over
// the rows the frame store keeps (the even rows; the export shows each
// twice); of equally near ones (a clip may repeat a frame exactly), the
// one nearest to the frame after the previous one.
std::vector<int> clip_frames_of(const std::vector<std::vector<std::uint8_t>>& captured, const road::Clip& clip) {
  std::vector<int> out;
  for (const auto& c : captured) {
    const int expected = out.empty() ? 0 : out.back() + 1;
    long best = std::numeric_limits<long>::max();
    int which = -1;
    for (std::size_t f = 0; f < clip.frames.size(); ++f) {
      const std::vector<std::uint8_t>& b = clip.frames[f];  // blue, green, red, 0
      long d = 0;
      for (int y = 0; y < road::kFrameHeight && d <= best; y += 2)
        for (int x = 0; x < road::kFrameWidth; ++x) {
          const std::size_t p = std::size_t(y) * road::kFrameWidth + std::size_t(x);
          d += std::labs(long(c[p * 3]) - b[p * 4 + 2]) + std::labs(long(c[p * 3 + 1]) - b[p * 4 + 1]) +
               std::labs(long(c[p * 3 + 2]) - b[p * 4]);
        }
      if (d < best || (d == best && std::abs(int(f) - expected) < std::abs(which - expected))) best = d, which = int(f);
    }
    out.push_back(which);
  }
  return out;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome run_child(const std::vector<std::string>& argv, const caldratest::ScratchDir& dir) {
  toolkittest::Child child(argv, {}, dir.path("child.err"));
  Outcome r;
  r.out = child.read_rest(std::chrono::seconds(900));
  r.status = child.wait();
  r.err = caldratest::text_of(dir.path("child.err"));
  return r;
}

bool succeeded(const Outcome& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// The frames the live program tracked, as far as its export shows them:
// the clip frames of its captured frames, after the few clip frames before
// the first of them whose motion and colours the first captured frame's
// tracking still reads (the previous frame, and the motion kept for five
// frames after a strong one).
constexpr int kLead = 6;
road::Clip replay(const road::Clip& clip, const std::vector<int>& shown, int& lead) {
  road::Clip out;
  out.width = clip.width;
  out.height = clip.height;
  for (int f = std::max(0, shown.front() - kLead); f < shown.front(); ++f) out.frames.push_back(clip.frames[std::size_t(f)]);
  lead = int(out.frames.size());
  for (int f : shown) out.frames.push_back(clip.frames[std::size_t(f)]);
  return out;
}

std::string lines_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(Road, GivesTheLiveRoadsEventsTextAndPolygonMovie) {
  caldratest::ScratchDir dir;
  const road::Clip clip = road::read_clip(LIFT_CLIP);
  road::start_up({});
  const int last = int(clip.frames.size()) - 1;
  // A run whose lead frames the program missed (it fell behind the device
  // on a loaded machine) is not replayed exactly; such a run is repeated.
  std::vector<int> shown;
  std::string live;
  bool whole = false, same = false;
  for (int attempt = 0; attempt < 3 && !same; ++attempt) {
    live = dir.path("live" + std::to_string(attempt));
    Outcome driven = run_child({DRIVE_EXAMPLE, "--build", BUILD_DIR, live}, dir);
    ASSERT_TRUE(succeeded(driven)) << driven.out << driven.err;
    int width = 0, height = 0;
    const auto captured = rgb_frames(live + "/lift.Jpeg", width, height);
    ASSERT_GE(captured.size(), 11u);
    ASSERT_EQ(width, road::kFrameWidth);
    ASSERT_EQ(height, road::kFrameHeight);
    shown = clip_frames_of(captured, clip);
    // Every frame from the first on, and after the clip's last one that
    // frame held still, as the device holds it.
    whole = true;
    for (std::size_t k = 1; k < shown.size(); ++k) whole = whole && shown[k] == std::min(shown[0] + int(k), last);

    // The frames the program tracked, off line, keeping its stretch.
    int lead = 0;
    const road::Clip frames = replay(clip, shown, lead);
    const road::Stretch stretch{lead, lead + int(shown.size())};
    const road::Road r = road::run(frames, &stretch);
    caldrakit::write_object_to_file(caldrakit::polygon_movie_to_value(r.movie.polygons), dir.path("replayed.polygon-movie"));
    const std::string events = lines_text(r.events), expected = caldratest::text_of(live + "/lift-events.text");
    const std::string movie = caldratest::text_of(dir.path("replayed.polygon-movie"));
    same = events == expected && movie == caldratest::text_of(live + "/lift.polygon-movie");
    if (!same) {
      std::string seen;
      for (int s : shown) seen += caldrakit::concat(" ", std::to_string(s));
      std::fprintf(stderr, "live capture of clip frames%s: the replay differs%s\n%s\n", seen.c_str(),
                   attempt < 2 ? "; once more" : "", (events + "--- live:\n" + expected).c_str());
    }
  }
  ASSERT_TRUE(same) << "three live captures in a row were not replayed exactly";
  const int start = shown.front(), finish = shown.back() + 1;

  // The road's own waits: the same stretch of clip frames within the polls'
  // slack, and when the same and every frame was taken, the same bytes.
  Outcome own = run_child({ROAD, LIFT_CLIP, "--trace", "--polygon-movie", dir.path("own.polygon-movie")}, dir);
  ASSERT_TRUE(succeeded(own)) << own.err;
  std::smatch m;
  static const std::regex line(R"(capture: (\d+) frames, slots (\d+) to (\d+) \(motion decided)");
  ASSERT_TRUE(std::regex_search(own.err, m, line)) << own.err.substr(0, 300);
  const int own_start = std::stoi(m[2]), own_finish = std::stoi(m[3]) + 1;
  std::fprintf(stderr, "live stretch of clip frames %d .. %d%s, the road's own %d .. %d\n", start, finish - 1,
               whole ? "" : " with frames missing", own_start, own_finish - 1);
  // Missed frames move the live decisions along the clip by as many frames.
  const int missed = std::max(0, finish - start - int(shown.size()));
  EXPECT_NEAR(own_start, start, 6 + missed);
  EXPECT_NEAR(own_finish, finish, 6 + missed);
  if (whole && own_start == start && own_finish == finish) {
    EXPECT_EQ(own.out, caldratest::text_of(live + "/lift-events.text"));
    EXPECT_EQ(caldratest::text_of(dir.path("own.polygon-movie")), caldratest::text_of(live + "/lift.polygon-movie"));
  }
}

// The trace on the bundled clip: a block of lines per frame of the movie,
// with the parts of PICK-UP's definition, and the stored frames and code
// frames as pictures netpbm reads.
TEST(Road, TracesEveryFrameAndThePartsOfAnEvent) {
  caldratest::ScratchDir dir;
  Outcome traced = run_child({ROAD, LIFT_CLIP, "--trace", "--event", "(PICK-UP MOVING RED BLUE)", "--images",
                              dir.path("lift")},
                             dir);
  ASSERT_TRUE(succeeded(traced)) << traced.err;
  Outcome plain = run_child({ROAD, LIFT_CLIP}, dir);
  EXPECT_EQ(traced.out, plain.out);  // the events text is the same with or without
  std::smatch m;
  ASSERT_TRUE(std::regex_search(traced.err, m, std::regex(R"(capture: (\d+) frames)")));
  const int frames = std::stoi(m[1]);
  for (int f = 0; f < frames; ++f) {
    const std::string head = "\nframe " + std::to_string(f) + " (slot ";
    const std::size_t at = traced.err.find(head);
    ASSERT_NE(at, std::string::npos) << f;
    const std::size_t end = traced.err.find("\nframe ", at + 1);
    const std::string block = traced.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (const char* part : {"  polygon MOVING ", "  polygon RED ", "  polygon BLUE ", "  contacts:", "  model: grounded",
                             "  relations: supported", "  PICK-UP: guard"})
      EXPECT_NE(block.find(part), std::string::npos) << part << " in frame " << f;
  }
  EXPECT_EQ(traced.err.find("\nframe " + std::to_string(frames) + " "), std::string::npos);
  // At the start the red block rests on the blue one: REST3 holds there.
  const std::size_t first = traced.err.find("  PICK-UP: guard");
  EXPECT_NE(traced.err.substr(first, traced.err.find('\n', first) - first).find("REST3 holds"), std::string::npos);
  for (const char* summary : {"\n(PICK-UP MOVING RED BLUE) (X=MOVING Y=RED Z=BLUE)\n", "\n  REST3 {",
                              "\n  CHANGE3 {", "\n  HOLD3 {", "\n  alternative 1 (BEGIN REST3 CHANGE3 HOLD3) {",
                              "\n  alternative 2 (BEGIN REST3 HOLD3) {", "\n  the event {"})
    EXPECT_NE(traced.err.find(summary), std::string::npos) << summary;

  for (const char* picture : {"lift-0-image.ppm", "lift-0-code.ppm"}) {
    Outcome file = run_child({"pnmfile", dir.path(picture)}, dir);
    EXPECT_NE(file.out.find("PPM raw, 320 by 240  maxval 255"), std::string::npos) << file.out;
  }
  Outcome last = run_child({"pnmfile", dir.path("lift-" + std::to_string(frames - 1) + "-code.ppm")}, dir);
  EXPECT_TRUE(succeeded(last));
}

// The clip's frames are searched so quickly that the road searches them
// all itself, whatever the workers; told to, it hands every one to the
// workers, and the models and events are the same.
TEST(Road, HandsEveryFrameToTheWorkersWhenToldAndGivesTheSameEvents) {
  const road::Clip clip = road::read_clip(LIFT_CLIP);
  road::start_up({});
  ::setenv("CALDRA_WORKERS", "1", 1);
  const road::Road alone = road::run(clip);
  ::setenv("CALDRA_WORKERS", "3", 1);
  const std::size_t workers = recognition::local_workers();
  const road::Road quick = road::run(clip);
  const road::Road handed = road::run(clip, nullptr, true);
  ::unsetenv("CALDRA_WORKERS");
  const std::size_t frames = alone.movie.polygons.size();
  ASSERT_GT(frames, 1u);
  EXPECT_EQ(alone.searched_first, frames);
  EXPECT_EQ(handed.searched_first, workers > 1 ? 0u : frames);
  for (const road::Road* r : {&quick, &handed}) {
    EXPECT_EQ(r->models, alone.models);
    EXPECT_EQ(r->events, alone.events);
  }
  EXPECT_FALSE(alone.events.empty());
}

// What a user meets: a clip that is not there, and one without an event.
TEST(Road, RefusesWhatItCannotUse) {
  caldratest::ScratchDir dir;
  Outcome missing = run_child({ROAD, dir.path("none.Jpeg")}, dir);
  EXPECT_EQ(WEXITSTATUS(missing.status), 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("road: cannot open " + dir.path("none.Jpeg")), std::string::npos) << missing.err;

  Outcome usage = run_child({ROAD}, dir);
  EXPECT_EQ(WEXITSTATUS(usage.status), 2);
  EXPECT_NE(usage.err.find("usage: road CLIP.Jpeg"), std::string::npos);
}

// An --images folder that the images cannot be written in is refused before
// the road runs: one line, status 1, nothing on standard output.
TEST(Road, RefusesAnImagesFolderItCannotWriteInBeforeItRuns) {
  caldratest::ScratchDir dir;
  std::FILE* f = std::fopen(dir.path("file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct Case {
    std::string base, folder, why;
  } cases[] = {
      {dir.path("none/lift"), dir.path("none"), "No such file or directory"},
      {dir.path("none/deeper/lift"), dir.path("none/deeper"), "No such file or directory"},
      {dir.path("file/lift"), dir.path("file"), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    Outcome r = run_child({ROAD, LIFT_CLIP, "--images", c.base}, dir);
    EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "road: --images " + c.base + ": cannot write in " + c.folder + ": " + c.why + "\n");
  }
}

// A colours file (-rgby) that is not a file, a FIFO or a link to a device,
// is refused at start-up in one line that names it, status 1, where it would
// hold the road for ever or feed it without end.
TEST(Road, RefusesAColoursFileThatIsNotARegularFile) {
  caldratest::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.path("fifo.rgby").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.path("zero.rgby").c_str()), 0);
  for (const char* base : {"fifo", "zero"}) {
    SCOPED_TRACE(base);
    Outcome r = run_child({ROAD, LIFT_CLIP, "-rgby", dir.path(base)}, dir);
    EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "***** FILENAME->FILE Not a regular file: \"" + dir.path(base) + ".rgby\"\n");
  }
}

// What the road will read and write is checked before it runs: a file to
// write that is a FIFO (which would hold it at its end for ever) or a
// directory, an images folder no file can be made in whatever its modes
// say (/proc), an image already there that is no file, and a colours file
// that cannot be opened, each refused at once with what was tried and why,
// status 1, nothing on standard output.  Each run is given a bound it never
// needs.  "-" writes the movie to standard output.
TEST(Road, RefusesWhatItCannotReadOrWriteBeforeItRuns) {
  caldratest::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.path("fifo.polygon-movie").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.path("dir.polygon-movie").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.path("held").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.path("held/lift-0-code.ppm").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.path("later").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.path("later/lift-5-image.ppm").c_str(), 0600), 0);
  // Root may write in /proc as its modes go, and is refused only there.
  const std::string in_proc = ::geteuid() == 0 ? "No such file or directory" : "Permission denied";
  struct Row {
    const char* what;
    std::vector<std::string> options;
    std::string err;
  };
  const Row rows[] = {
      {"a movie to write that is a FIFO", {"--polygon-movie", dir.path("fifo.polygon-movie")},
       "road: --polygon-movie " + dir.path("fifo.polygon-movie") + ": cannot be written: Not a regular file\n"},
      {"a movie to write that is a directory", {"--polygon-movie", dir.path("dir.polygon-movie")},
       "road: --polygon-movie " + dir.path("dir.polygon-movie") + ": cannot be written: Is a directory\n"},
      {"images in /proc", {"--images", "/proc/lift"}, "road: --images /proc/lift: cannot write in /proc: " + in_proc + "\n"},
      {"a FIFO among frame 0's images", {"--images", dir.path("held/lift")},
       "road: --images " + dir.path("held/lift") + ": cannot write " + dir.path("held/lift-0-code.ppm") +
           ": Not a regular file\n"},
      {"a FIFO among a later frame's images", {"--images", dir.path("later/lift")},
       "road: --images " + dir.path("later/lift") + ": cannot write " + dir.path("later/lift-5-image.ppm") +
           ": Not a regular file\n"},
      {"a colours file that is not there", {"-rgby", dir.path("none")},
       "***** FILENAME->FILE No such file or directory: \"" + dir.path("none.rgby") + "\"\n"},
      {"a colours file named by a device", {"-rgby", "/dev/zero"},
       "***** FILENAME->FILE No such file or directory: \"/dev/zero.rgby\"\n"
       "-rgby /dev/zero names the colours file \"/dev/zero.rgby\": a name without an extension is given the "
       "extension rgby\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "300", ROAD, LIFT_CLIP};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    Outcome r = run_child(argv, dir);
    EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, 1) << "137: held for ever";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_EQ(::access(dir.path("fifo.polygon-movie").c_str(), F_OK), 0);
  Outcome movie = run_child({ROAD, LIFT_CLIP, "--polygon-movie", "-"}, dir);
  EXPECT_TRUE(succeeded(movie)) << movie.err;
  EXPECT_EQ(movie.out.rfind("#((#(#(", 0), 0u) << movie.out.substr(0, 200);
}

// A clip with a damaged frame (bytes of its scan lost) goes the whole road
// as libjpeg decodes it, status 0; libjpeg's warning names the frame, and
// the road's last line says how many frames were damaged.
TEST(Road, SaysLastHowManyFramesWereDamaged) {
  caldratest::ScratchDir dir;
  int width = 0, height = 0;
  const auto lift = rgb_frames(LIFT_CLIP, width, height);
  ASSERT_GE(lift.size(), 10u);
  const std::string clip = dir.path("damaged.Jpeg");
  {
    std::ofstream out(clip, std::ios::binary);
    out << imagetest::damaged_clip(lift, width, height, {2, 5});
  }
  Outcome r = run_child({ROAD, clip}, dir);
  ASSERT_TRUE(succeeded(r)) << r.err;
  EXPECT_NE(r.out.find("(PICK-UP MOVING RED BLUE)@{"), std::string::npos) << r.out;
  const std::string warning = ": Corrupt JPEG data: premature end of data segment\n";
  EXPECT_EQ(r.err, "road: " + clip + ": frame 2" + warning + "road: " + clip + ": frame 5" + warning + "road: " +
                       clip + ": 2 of " + std::to_string(lift.size()) +
                       " frames are damaged (libjpeg's warnings above name them); the events may be wrong\n");
}

// A clip made of frames of the bundled clip, by their numbers there.
void write_clip_of(const std::vector<std::vector<std::uint8_t>>& frames, const std::vector<int>& order,
                   const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    caldrakit::JpegWriter writer(out, path);
    for (int f : order)
      writer.write(frames[std::size_t(f)].data(), road::kFrameWidth, road::kFrameHeight,
                   std::size_t(road::kFrameWidth) * 3);
    writer.finish();
  }
  std::fclose(out);
}

// Runs of frames: `still` frames of the empty table (the bundled clip's
// first frame), or `moving` frames that swap it with one where the hand is
// in the picture, every frame.
struct FrameRun {
  bool moving;
  int frames;
};
std::vector<int> frames_of(const std::vector<FrameRun>& runs, int hand_frame) {
  std::vector<int> out;
  for (const FrameRun& r : runs)
    for (int k = 0; k < r.frames; ++k) out.push_back(r.moving && k % 2 == 0 ? hand_frame : 0);
  return out;
}

// A clip that gives no event is refused with what it showed; a capture
// that keeps a second or less of video, or leaves motion of the clip after
// it, says which slots it kept and why it stopped there.
TEST(Road, SaysWhyAClipGivesNoEventOrAShortOne) {
  caldratest::ScratchDir dir;
  int width = 0, height = 0;
  const auto lift = rgb_frames(LIFT_CLIP, width, height);
  ASSERT_GT(lift.size(), 80u);
  ASSERT_EQ(width, road::kFrameWidth);
  const int hand = 70;  // the hand over the blocks
  struct Case {
    const char* name;
    std::vector<FrameRun> runs;
    int status;
    std::vector<std::string> said;  // on standard error, in this order
  };
  const std::vector<Case> cases = {
      {"still", {{false, 90}}, 1, {"road: the clip shows no motion: it must start still, show motion and end still\n"}},
      {"too-long",
       {{false, 20}, {true, 1100}},
       1,
       {"road: the motion goes on past the frame store's 1000 frames without coming to rest"}},
      {"motion-throughout",
       {{false, 20}, {true, 130}},
       0,
       {"road: the scene never comes to rest in the clip: it ends in motion at its frame 149, and the capture ended "
        "on that frame, held; an event must end still to be seen whole\n"}},
      {"short",
       {{false, 40}, {true, 30}, {false, 60}},
       0,
       {"road: capture: ", " frames, slots ", " (the clip's frames ", "): the motion began at slot ",
        "; that is a second or less of video (the capture takes one event, the first that comes to rest)\n"}},
      {"motion-after",
       {{false, 40}, {true, 60}, {false, 40}, {true, 60}, {false, 40}},
       0,
       {"road: capture: ", "the scene had come to rest for 15 frames by slot ",
        "; the clip shows motion again at slot ", ", which is not captured (the capture takes one event"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir.path(std::string(c.name) + ".Jpeg");
    write_clip_of(lift, frames_of(c.runs, hand), clip);
    Outcome r = run_child({ROAD, clip}, dir);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), c.status) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
    std::size_t at = 0;
    for (const std::string& part : c.said) {
      at = r.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << part << "\" in:\n" << r.err;
      at += part.size();
    }
  }
}

// The interactive program's options reach the road as they reach the
// program: a negative tolerance is refused with the usage line and status
// 255, before the clip is read; a negative width is taken, and makes every
// frame of every relation true: each relation of each binding holds over
// the whole movie, and no compound event (each needs a relation to change).
TEST(Road, TakesANegativeDeltaAndRefusesANegativeFuzz) {
  caldratest::ScratchDir dir;
  const struct {
    std::vector<std::string> options;
    bool taken;
  } cases[] = {
      {{"-delta", "-1"}, true},
      {{"-delta", "-3.0"}, true},
      {{"-delta", "-2147483647", "-fuzz", "1"}, true},
      {{"-fuzz", "-1"}, false},
      {{"-fuzz", "-2", "-delta", "2"}, false},
      {{"-delta", "-1", "-fuzz", "-1"}, false},
  };
  static const std::regex whole(R"(\((SUPPORTED\?|SUPPORTS\?|CONTACTS\?|ATTACHED\?)( [A-Z]+)+\)@\{\[\[0:(\d+)\]\)\})");
  for (const auto& c : cases) {
    std::vector<std::string> argv{ROAD, LIFT_CLIP};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string shown;
    for (const std::string& o : c.options) shown += " " + o;
    SCOPED_TRACE(shown);
    Outcome r = run_child(argv, dir);
    ASSERT_TRUE(WIFEXITED(r.status));
    if (!c.taken) {
      EXPECT_EQ(WEXITSTATUS(r.status), 255);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("usage: road [-servers pathname] [-fps #] ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" [-delta #] [-fuzz #] [-movak2001]\n"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, frames;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "") << "no compound event:\n" << r.out;
    int relations = 0;
    for (; std::getline(lines, line); ++relations) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
      if (frames.empty()) frames = m[3];
      EXPECT_EQ(m[3], frames) << line;
    }
    // Of three objects: supported 3, supports 9 (ordered pairs), contacts
    // and attached 6 each (unordered pairs).
    EXPECT_EQ(relations, 24) << r.out;
  }
}

}  // namespace
