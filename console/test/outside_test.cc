// The console with the world outside it: speech into a file standing in for
// the sound device, read back by sox; drawing on an X server of the test's
// own, read back pixel by pixel, and the toolkit's message without one;
// closures handed to the library's operations over a real video clip.
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/test/console_window.h"
#include "language/test/run_console.h"
#include "core/test/scratch_dir.h"
#include "motion/test/fea_fixture.h"
#include "ostrel/test/jpeg_frames.h"
#include "toolkit/test/xvfb.h"

namespace caldrakit {
namespace {

// speak after the console has set *language*, *spoken-word-template* and
// *sound-device*: the words' samples in order in the file, as sox counts
// them.
TEST(ConsoleOutside, SpeaksIntoTheSoundDeviceItWasGiven) {
  caldratest::ScratchDir dir;
  std::filesystem::create_directories(dir.path("english"));
  std::vector<std::int16_t> hello = motiontest::record_word(dir.dir(), "hello", "en");
  std::vector<std::int16_t> world = motiontest::record_word(dir.dir(), "world", "en");
  ASSERT_FALSE(hello.empty()) << motiontest::file_bytes(dir.path("tools.log"));
  ASSERT_FALSE(world.empty()) << motiontest::file_bytes(dir.path("tools.log"));
  motiontest::write_fea_sd(dir.path("english/hello.sd"), hello, true);
  motiontest::write_fea_sd(dir.path("english/world.sd"), world, false);
  const std::string device = dir.path("dsp");
  std::ofstream(device).flush();

  // Without a language there is nothing to say it in.
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, "(speak \"hello\")\n");
  EXPECT_EQ(t.err.substr(0, t.err.find('\n')), "caldrakit: This shouldn't happen");
  EXPECT_EQ(t.status, 255);

  t = run_caldrakit({"-q", "-nh", "-np"}, "(set! *language* 'english)\n"
                                          "(set! *spoken-word-template* \"" + dir.dir() + "/~a.sd\")\n"
                                          "(set! *sound-device* \"" + device + "\")\n"
                                          "(speak \"hello world\")\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  std::vector<std::int16_t> expected = hello;
  expected.insert(expected.end(), world.begin(), world.end());
  EXPECT_EQ(motiontest::raw_samples(device), expected);
  std::string log = dir.path("stat.log");
  motiontest::run_program(
      {"sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-L", device, "-n", "stat"}, log);
  std::string stat = motiontest::file_bytes(log);
  std::size_t at = stat.find("Samples read:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_EQ(std::stol(stat.substr(at + 13)), long(expected.size())) << stat;
}

// Drawing operations open the display named by DISPLAY when the first of
// them needs it; the pixmap lands in the console's window.
TEST(ConsoleOutside, OpensTheDisplayWhenADrawingNeedsIt) {
  const char* draw = "(draw-pixmap (pnm->pixmap (ppm-constant 40 30 255 0 0)) 10 20)\n";
  std::vector<std::string> no_display = environment_with({}, {"DISPLAY"});
  Transcript t = run_caldrakit({"-q", "-nh", "-np"}, draw, &no_display);
  EXPECT_EQ(t.err.substr(0, t.err.find('\n')), "***** PNM->PIXMAP No display is open");
  EXPECT_EQ(t.status, 1);

  toolkittest::XvfbServer server(24);
  std::vector<std::string> env = environment_with({"DISPLAY=" + server.name()});
  Interactive console({"-nh", "-np"}, &env);
  console.write_text(std::string(draw) + "'drawn\n");
  ASSERT_TRUE(console.read_until("DRAWN\n")) << console.seen();

  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  Window found = wait_for_console_window(d);
  ASSERT_NE(found, Window(0));
  XWindowAttributes a;
  XGetWindowAttributes(d, found, &a);
  EXPECT_EQ(a.width, 640);
  EXPECT_EQ(a.height, 480);
  // The console flushes its drawing before it answers; the server draws it
  // in its own time.
  std::vector<RedPoint> points;
  for (int y : {0, 19, 20, 49, 50})
    for (int x : {0, 9, 10, 49, 50}) points.push_back({x, y, x >= 10 && x < 50 && y >= 20 && y < 50});
  EXPECT_TRUE(shows_red_at(d, found, points));
  XCloseDisplay(d);
  EXPECT_EQ(console.finish(), 0);
}

// Closures handed to the library's operations over the bundled clip: the
// frames are counted by the console through the port it was given, and
// by the test by taking the file's JPEG images apart; the adjacent-frame
// map calls its closure once per pair and writes one frame fewer, which
// djpeg decodes at the clip's size (the port knows the size once a frame
// has been read).
TEST(ConsoleOutside, ClosuresOverARealClip) {
  const std::string clip = LIFT_CLIP;
  const std::size_t frames = ostrel_test::split_jpegs(ostrel_test::bytes_of(clip)).size();
  ASSERT_GT(frames, 2u);
  caldratest::ScratchDir dir;
  const std::string out = dir.path("difference.Jpeg");
  Transcript t = run_caldrakit(
      {"-q", "-nh", "-np"},
      "(define clip \"" + clip + "\")\n"
      "(call-with-video-input-file clip \"Jpeg\" (lambda (port)\n"
      "  (let loop ((n 0)) (if (read-ppm-from-video-input-port port) (loop (+ n 1)) n))))\n"
      "(define calls 0)\n"
      "(map-adjacent-video-file clip \"Jpeg\" \"" + out + "\" \"Jpeg\"\n"
      "  (lambda (previous current) (set! calls (+ calls 1))\n"
      "    (pgm->ppm (pgm-absolute-difference (ppm->pgm previous) (ppm->pgm current)))))\n"
      "calls\n"
      "(call-with-video-input-file clip \"Jpeg\" (lambda (port)\n"
      "  (read-ppm-from-video-input-port port) (list (get-video-width port) (get-video-height port))))\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  std::vector<std::vector<unsigned char>> written = ostrel_test::split_jpegs(ostrel_test::bytes_of(out));
  ASSERT_EQ(written.size(), frames - 1);
  std::string first = ostrel_test::djpeg_decoded(written[0], dir.path("first"));
  std::string size = first.substr(0, first.find('\n', first.find('\n') + 1));
  std::string header = size.substr(3);  // "W H"
  std::string w = header.substr(0, header.find(' ')), h = header.substr(header.find(' ') + 1);
  EXPECT_EQ(t.out, std::to_string(frames) + "\n" + std::to_string(frames - 1) + "\n(" + w + " " + h + ")\n");
}

// The correspondence chains objects by the cost that a closure gives.
TEST(ConsoleOutside, ACostClosureOrdersTheObjects) {
  Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                               "(correspondence #((1 10) (11 2) (3 12)) 0 (lambda (a b) (abs (- a b))) 5)\n");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, "#((1 10) (2 11) (3 12))\n");
}

}  // namespace
}  // namespace caldrakit
