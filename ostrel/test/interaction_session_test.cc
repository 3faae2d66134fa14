// What a user meets in the window besides the capture itself: the help
// listing and its paging, the viewfinder that Help turns off, a colour
// calibrated from a rectangle dragged over the live image and saved,
// the refusals before a capture, the mode buttons, Play and stepping, and
// a capture abandoned half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/files.h"
#include "core/test/expected_text.h"
#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;

constexpr int kFrameWidth = 320, kFrameHeight = 240;
constexpr unsigned long kWhite = 0xFFFFFF;
const std::string kMovieModeRefusal = "Can only do this in movie, polygons, or movie-and-polygons mode";

struct Interaction : OstrelSession {
  Window status_pane() { return child_at(2, 517); }
  // The image area of the display pane (its top-left 320 x 240 pixels).
  std::vector<unsigned long> image_area() { return grab(display_pane(), kFrameWidth, kFrameHeight); }
  std::vector<unsigned long> whole_display_pane() { return grab(display_pane(), 790, 350); }
  // Waits until the status pane reads `status`, centred.
  bool status_reads(const std::string& status) {
    XFontStruct* f = XLoadQueryFont(d, "9x15");
    int width = XTextWidth(f, status.data(), int(status.size()));
    XFreeFont(d, f);
    return shows(status_pane(), (49 - width) / 2, 14, status);
  }
  // Waits until `ready` holds for the image area; false after kPatience.
  template <class Ready>
  bool image_area_becomes(Ready ready) {
    return eventually([&] { return ready(image_area()); }, kPatience);
  }
  // Waits until the first line of the display pane is `text`, as the help
  // listing draws its lines (9x15 at x 5, baseline 12).
  bool help_starts_with(const std::string& text) {
    const std::vector<unsigned long> want = expected(display_pane(), 5, 12, text);
    const std::size_t rows = 15 * 790;
    if (eventually(
            [&] {
              const std::vector<unsigned long> got = grab(display_pane(), 790, 15);
              return got.size() == rows && std::equal(want.begin(), want.begin() + rows, got.begin());
            },
            kPatience))
      return true;
    ADD_FAILURE() << "the help listing does not start with \"" << text << "\"";
    return false;
  }
  // The root position of the display pane's pixel (0, 0).
  std::pair<int, int> display_origin() {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, display_pane(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
  }
  std::vector<std::string> device_log() {
    std::ifstream in(dir.path("device.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The device has begun to play the clip `plays` times and has played
  // the last of them to its end.
  bool clip_played_to_end(std::size_t plays) {
    std::size_t seen = 0;
    std::string last;
    for (const std::string& line : device_log())
      if (line.rfind("# ", 0) == 0) {
        if (line == "# play") ++seen;
        last = line;
      }
    return seen >= plays && last == "# end";
  }
  // The files of the scratch directory other than the session's own.
  std::vector<std::string> written_files() {
    std::vector<std::string> out;
    for (const std::string& name : dir.entries())
      if (name != "device.log" && name != "viewfinder.key" && name != "stderr" && name != "trigger")
        out.push_back(name);
    return out;
  }
};

bool all_white(const std::vector<unsigned long>& pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](unsigned long p) { return p == kWhite; });
}

// The first image of the bundled clip, decoded by djpeg, as 0xRRGGBB pixels.
std::vector<unsigned long> first_clip_frame(const XvfbServer& server) {
  int status = 0;
  const std::string ppm = run_tool(server, {"djpeg", "-pnm", OSTREL_LIFT_CLIP}, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string header = "P6\n320 240\n255\n";
  std::vector<unsigned long> out;
  if (ppm.compare(0, header.size(), header) != 0 || ppm.size() != header.size() + 3u * kFrameWidth * kFrameHeight) {
    ADD_FAILURE() << "djpeg gave no 320x240 frame";
    return out;
  }
  for (std::size_t k = header.size(); k + 2 < ppm.size(); k += 3)
    out.push_back((static_cast<unsigned long>(static_cast<unsigned char>(ppm[k])) << 16) |
                  (static_cast<unsigned long>(static_cast<unsigned char>(ppm[k + 1])) << 8) |
                  static_cast<unsigned char>(ppm[k + 2]));
  return out;
}

// Hue (degrees), saturation and value (per cent) of a pixel, each floored,
// in exact integer arithmetic; red wins a tie for the largest component,
// then green.
struct Hsv {
  int hue, saturation, value;
};
Hsv hsv_of(unsigned long pixel) {
  const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
  const int v = std::max({r, g, b}), m = std::min({r, g, b}), span = v - m;
  Hsv out{0, v == 0 ? 0 : 100 * span / v, 100 * v / 255};
  if (span == 0) return out;
  int n = r == v ? g - b : g == v ? 2 * span + b - r : 4 * span + r - g;
  if (n < 0) n += 6 * span;
  out.hue = 60 * n / span;
  return out;
}

// An accumulator of the calibration: its start until a pixel is folded in,
// written then as a floating-point number.
struct Bound {
  bool touched = false;
  int value = 0;
  void fold(int v, bool keep_smaller, int start) {
    if (!touched) value = start;
    if (keep_smaller ? v <= value : v >= value) value = v;
    touched = true;
  }
  std::string text(int start, int shift) const {
    return touched ? std::to_string(value + shift) : std::to_string(start + shift) + ".";
  }
};

// The red entry of the colour file for the pixels of the block from (x0, y0)
// up to but excluding (x1, y1) of the frame as the frame store keeps it:
// only the even rows, each read for itself and for the odd row below it.
// The two hue bands split at 180 and are widened towards each other's
// ends, saturation and value widened by 10.
std::string red_entry(const std::vector<unsigned long>& frame, int x0, int y0, int x1, int y1) {
  Bound low_band, high_band, smin, smax, vmin, vmax;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Hsv h = hsv_of(frame[std::size_t(y & ~1) * kFrameWidth + std::size_t(x)]);
      if (h.hue < 180)
        low_band.fold(h.hue, false, 0);
      else
        high_band.fold(h.hue, true, 359);
      smin.fold(h.saturation, true, 100);
      smax.fold(h.saturation, false, 0);
      vmin.fold(h.value, true, 100);
      vmax.fold(h.value, false, 0);
    }
  return "(#T " + low_band.text(0, 10) + " " + high_band.text(359, -10) + " " + smin.text(100, -10) + " " +
         smax.text(0, 10) + " " + vmin.text(100, -10) + " " + vmax.text(0, 10) + ")";
}

TEST_F(Interaction, HelpPagingRefusalsBeforeACaptureAndTheModeButtons) {
  start({"-800x600", "-window-position", "0", "0"});
  // The listing has 27 lines and a page of the 350-pixel pane 23: the
  // last page starts at line 4.
  key("BackSpace");
  ASSERT_TRUE(help_starts_with("C-n     Scroll help window down one line"));
  const struct {
    const char* key;
    const char* first_line;
  } paging[] = {
      {"End", "C-d     Delete the character after the cursor in the echo pane"},
      {"Up", "C-b     Move the cursor backward one character in the echo pane"},
      {"Home", "C-n     Scroll help window down one line"},
      {"Up", "C-n     Scroll help window down one line"},
      {"Down", "C-v     Scroll help window down one page"},
      {"Next", "C-d     Delete the character after the cursor in the echo pane"},
      {"Down", "C-d     Delete the character after the cursor in the echo pane"},
      {"Prior", "C-n     Scroll help window down one line"},
  };
  for (const auto& step : paging) {
    key(step.key);
    EXPECT_TRUE(help_starts_with(step.first_line)) << "after " << step.key;
  }
  // Closed and opened again, the listing is where it was left.
  key("End");
  EXPECT_TRUE(help_starts_with("C-d     Delete the character after the cursor in the echo pane"));
  key("a");
  EXPECT_TRUE(image_area_becomes(all_white));
  key("BackSpace");
  EXPECT_TRUE(help_starts_with("C-d     Delete the character after the cursor in the echo pane"));
  key("a");

  // Before a capture: no movie to show, step through or save.
  click(3, 1);
  EXPECT_TRUE(says("You need to capture first"));
  click(2, 0);
  EXPECT_TRUE(says(kMovieModeRefusal));
  click(3, 0);
  EXPECT_TRUE(says(kMovieModeRefusal));
  set_pathname(dir.path("x"));
  click(3, 3);
  EXPECT_TRUE(says("You need to capture first"));
  click(4, 5);
  EXPECT_TRUE(says(kMovieModeRefusal));
  key("ctrl+x ctrl+s");
  EXPECT_TRUE(says("You need to capture first"));

  // Each mode button makes its own mode the bold one.
  EXPECT_TRUE(button_reads(2, 1, "Viewfinder", true));
  const struct {
    int column;
    std::string keys;
  } modes[] = {{0, ""}, {1, ""}, {2, ""}, {0, "alt+t"}, {1, "alt+ctrl+t"}, {2, "alt+v"}};
  const char* const labels[] = {"Track", "Track&View", "Viewfinder"};
  for (const auto& m : modes) {
    if (m.keys.empty())
      click(m.column, 1);
    else
      key(m.keys);
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(button_reads(c, 1, labels[c], c == m.column)) << labels[m.column] << " " << m.keys;
    EXPECT_TRUE(button_reads(0, 3, "Capture", false));
  }
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(written_files(), std::vector<std::string>{}) << "a refused Save or Postscript wrote files";
  EXPECT_EQ(error_output(), "");
}

TEST_F(Interaction, HelpTurnsTheViewfinderOffAndClosingItLeavesItOff) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  // The viewfinder shows the device's held frame, then follows the clip.
  ASSERT_TRUE(image_area_becomes([](const std::vector<unsigned long>& p) { return !all_white(p); }));
  const std::vector<unsigned long> held = image_area();
  trigger();
  EXPECT_TRUE(image_area_becomes([&](const std::vector<unsigned long>& p) { return p != held; }))
      << "the viewfinder did not follow the clip";
  key("BackSpace");
  EXPECT_TRUE(help_starts_with("C-n     Scroll help window down one line"));
  key("a");
  ASSERT_TRUE(image_area_becomes(all_white)) << "the listing was not cleared when help closed";
  // The clip played once more, to its end, while the pane stayed empty.
  trigger();
  const auto deadline = WindowClock::now() + kPatience;
  bool played = false;
  int samples = 0;
  while (!played && WindowClock::now() < deadline) {
    played = clip_played_to_end(2);
    ASSERT_TRUE(all_white(image_area())) << "the viewfinder came back after help";
    ++samples;
    if (!played) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(played) << "the device never played the clip again";
  EXPECT_GT(samples, 1);
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

TEST_F(Interaction, ColourCalibratedFromADraggedRectangleAndSaved) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  const std::vector<unsigned long> frame = first_clip_frame(server);
  ASSERT_EQ(frame.size(), std::size_t(kFrameWidth) * kFrameHeight);
  // The viewfinder shows the clip's first frame as djpeg decodes it.
  ASSERT_TRUE(image_area_becomes([&](const std::vector<unsigned long>& p) { return p == frame; }))
      << "the held frame is not the clip's first image";
  const auto [ox, oy] = display_origin();
  // A drag over the red block, up and to the left from (162, 194) to
  // (133, 168); the blur at the block's edge makes row 194 and column 162,
  // which are not scanned, differ from the rest.
  xdotool({"mousemove", std::to_string(ox + 162), std::to_string(oy + 194), "mousedown", "1"});
  ASSERT_TRUE(status_reads("Track"));
  xdotool({"mousemove", std::to_string(ox + 133), std::to_string(oy + 168), "mouseup", "1"});
  ASSERT_TRUE(status_reads("Tyi"));
  click(0, 2);
  // A click without a drag selects nothing to scan: green keeps the
  // accumulators' floating starts, widened.
  xdotool({"mousemove", std::to_string(ox + 40), std::to_string(oy + 40), "click", "1"});
  click(1, 2);
  set_pathname(dir.path("cal.rgby"));
  click(4, 2);
  ASSERT_TRUE(appears(dir.path("cal.rgby")));
  const std::string want = "(" + red_entry(frame, 133, 168, 162, 194) +
                           " (#T 349. 10. 90. 10. 90. 10.) (#T 192 227 32 66 27 61) (#T 50 70 40 65 55 80)"
                           " (24 60 4 200 8))";
  EXPECT_EQ(caldratest::w(caldrakit::read_object_from_file(dir.path("cal.rgby"))), want);
  // The name entered keeps one dot after RET strips "rgby", and Save RGBY
  // only supplies an extension that is missing: the file is "cal.v2".
  set_pathname(dir.path("cal.v2.rgby"));
  click(4, 2);
  ASSERT_TRUE(appears(dir.path("cal.v2")));
  EXPECT_EQ(caldratest::w(caldrakit::read_object_from_file(dir.path("cal.v2"))), want);
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(written_files(), (std::vector<std::string>{"cal.rgby", "cal.v2"}));
  EXPECT_EQ(error_output(), "");
}

TEST_F(Interaction, PlayKeepsTheFrameAndAnAbortedCaptureDropsTheMovie) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  // M-f and M-b step the frame.
  key("alt+f alt+f alt+f");
  EXPECT_TRUE(button_reads(2, 4, "-T 3", true));
  key("alt+b");
  EXPECT_TRUE(button_reads(2, 4, "-T 2", true));
  EXPECT_TRUE(button_reads(3, 4, "+T 2", true));
  ASSERT_TRUE(status_reads("Tyi"));
  const std::vector<unsigned long> at_two = whole_display_pane(), frame_two = image_area();
  const std::vector<unsigned long> echo_before = grab(echo_pane(), 790, 19);
  // C-p plays the range; a key typed meanwhile is taken once Play is done.
  // The pane is watched on a connection of its own from before C-p is sent
  // until the typed key shows: Play may be over before the keys are, and
  // no frame it showed is then missed.
  const Window pane = display_pane(), echo = echo_pane();
  std::atomic<bool> other_frame{false}, typed{false};
  std::thread watcher([&] {
    Display* own = XOpenDisplay(server.name().c_str());
    if (own == nullptr) return;
    const auto deadline = WindowClock::now() + kPatience;
    while (!typed && WindowClock::now() < deadline) {
      if (toolkittest::grab(own, pane, 0, 0, kFrameWidth, kFrameHeight) != frame_two) other_frame = true;
      typed = toolkittest::grab(own, echo, 0, 0, 790, 19) != echo_before;
    }
    XCloseDisplay(own);
  });
  key("ctrl+p");
  type("z");
  watcher.join();
  ASSERT_TRUE(typed);
  EXPECT_TRUE(other_frame) << "Play showed no other frame";
  // After Play the pane shows frame 2 again, as before.
  EXPECT_TRUE(eventually([&] { return whole_display_pane() == at_two; }, kPatience));
  EXPECT_TRUE(button_reads(2, 4, "-T 2", true));

  // A second capture, abandoned in the wait for motion: the frame store now
  // holds its frames, so the movie kept from the first is gone.
  const int before = bells;
  key("ctrl+c");
  EXPECT_TRUE(button_reads(0, 3, "Capture", true));
  ASSERT_TRUE(wait_for_bells(before + 2));
  key("ctrl+g");
  ASSERT_TRUE(wait_for_bells(before + 3));
  EXPECT_TRUE(button_reads(2, 1, "Viewfinder", true));
  EXPECT_TRUE(button_reads(0, 3, "Capture", false));
  EXPECT_TRUE(button_reads(5, 1, "Movie&Poly", false));
  EXPECT_TRUE(button_reads(2, 4, "-T", false));
  set_pathname(dir.path("after"));
  click(3, 3);
  EXPECT_TRUE(says("You need to capture first"));
  click(4, 5);
  EXPECT_TRUE(says(kMovieModeRefusal));
  click(3, 1);
  EXPECT_TRUE(says("You need to capture first"));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(written_files(), std::vector<std::string>{});
  EXPECT_EQ(error_output(), "");
}

}  // namespace
