// The interactive program in a window of a server of the test's own,
// driven as a user drives it (xdotool) and judged by what the server
// shows: the window tree, the panes and buttons read back with XGetImage
// and compared with the same text drawn in the same font, and the bells
// it rings (heard through XKB's bell notifications).
//
// The program runs on the simulated device, preloaded.  With a clip, the
// device plays the bundled video once when the test triggers it, and holds
// its first frame until then; each test has its own device log, trigger
// FIFO and viewfinder key file, so that tests run side by side.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/test/scratch_dir.h"
#include "toolkit/test/screen.h"
#include "toolkit/test/xvfb.h"
#include "toolkit/xlib.h"
#include "core/strings.h"
// After the toolkit's header, which tames Xlib's macros.
#include <X11/XKBlib.h>

namespace ostrel_test {

using namespace toolkittest;
using WindowClock = std::chrono::steady_clock;

// Every wait for the program has this bound; a loaded machine is slow, not
// this slow.  Some waits are for the program's own computing (the models
// and the export of a whole movie), which sixteen sessions at once beside
// other work can stretch past two minutes.
inline constexpr std::chrono::seconds kPatience{300};

// The bundled clip as the simulated device plays it, converted once for
// every test of this process.
inline std::string device_clip() {
  static const std::string clip = [] {
    static std::string path = (std::filesystem::temp_directory_path() /
                               ("ostrel-test-clip-" + std::to_string(getpid()))).string();
    toolkittest::Child converter({OSTREL_SIMGRAB_CLIP_TOOL, OSTREL_LIFT_CLIP, path});
    converter.read_rest(kPatience);
    const int status = converter.wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the clip could not be converted";
    std::atexit([] { std::filesystem::remove(path); });
    return path;
  }();
  return clip;
}

struct OstrelSession : testing::Test {
  XvfbServer server;
  caldratest::ScratchDir dir;
  std::unique_ptr<Child> app;
  Display* d = nullptr;
  Window window = 0;
  int xkb_event = -1;
  int bells = 0;

  // Starts the program with `args`; with `clip`, the device plays the
  // bundled clip on trigger().  `env` adds entries to its environment (an
  // LD_PRELOAD there is preloaded after the device);
  // `wrapper`, when given, is the command that runs the program (it gets
  // the program's argument vector after its own).
  void start(const std::vector<std::string>& args, bool clip = false, const std::vector<std::string>& env = {},
             const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(OSTREL_PROGRAM);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment{server.display_env(), std::string("LD_PRELOAD=") + OSTREL_SIMGRAB,
                                         "SIMGRAB_LOG=" + dir.path("device.log"),
                                         "SIMGRAB_KEY_FILE=" + dir.path("viewfinder.key")};
    { std::ofstream key(dir.path("viewfinder.key")); }
    if (clip) {
      ASSERT_EQ(mkfifo(dir.path("trigger").c_str(), 0600), 0);
      environment.push_back("SIMGRAB_CLIP=" + device_clip());
      environment.push_back("SIMGRAB_MODE=trigger");
      environment.push_back("SIMGRAB_TRIGGER=" + dir.path("trigger"));
    }
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's runtime ends a program whose first library
    // is not the runtime itself; the device preloaded here comes first on
    // purpose, and brings the runtime in after it.  (Set here, as the
    // program inherits the test's own options ahead of any given to it.)
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    if (asan.find("verify_asan_link_order") == std::string::npos) {
      const std::string options = (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
#endif
    // A library of the test's own is preloaded after the device.
    for (const std::string& e : env) {
      if (e.rfind("LD_PRELOAD=", 0) == 0)
        environment[1] += caldrakit::concat(":", e.substr(11));
      else
        environment.push_back(e);
    }
    d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    // Bells are heard from the start.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(d, &opcode, &xkb_event, &error, &major, &minor));
    XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(d, False);
    app = std::make_unique<Child>(argv, environment, dir.path("stderr"));
    // The program's own sign of life: its named, mapped window.
    eventually(
        [&] {
          std::istringstream ids(run_tool(server, {"xdotool", "search", "--onlyvisible", "--name", "^ostrel$"}));
          unsigned long id = 0;
          if (ids >> id) window = Window(id);
          return window != 0;
        },
        kPatience);
    ASSERT_NE(window, 0u) << "the window never appeared";
  }
  void TearDown() override {
    if (d != nullptr) XCloseDisplay(d);
    // The program leaves the viewfinder's segment in place, keyed from the
    // test's key file (the grabber's project, 118); it goes with the test.
    const key_t key = ::ftok(dir.path("viewfinder.key").c_str(), 118);
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    run_tool(server, argv, &status);
    ASSERT_EQ(status, 0);
  }
  // Moves the pointer over the window (the keyboard follows it) and presses
  // the keys, given as xdotool names separated by blanks.
  void key(const std::string& keys) {
    xdotool({"mousemove", "400", "300"});
    std::vector<std::string> args{"key"};
    std::istringstream words(keys);
    for (std::string k; words >> k;) args.push_back(k);
    xdotool(args);
  }
  // Types `text` into the echo pane.
  void type(const std::string& text) {
    xdotool({"mousemove", "400", "300"});
    xdotool({"type", "--delay", "20", text});
  }
  // Clicks the button of column c and row r (the window is at 0, 0).
  void click(int c, int r) {
    xdotool({"mousemove", std::to_string(132 * c + 66), std::to_string(23 * r + 11), "click", "1"});
  }

  std::vector<Window> children() {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, window, &root, &parent, &kids, &n);
    std::vector<Window> out(kids, kids + n);
    if (kids != nullptr) XFree(kids);
    return out;
  }
  // The child window whose top-left corner is (x, y), or 0.
  Window child_at(int x, int y) {
    for (Window w : children()) {
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      if (a.x == x && a.y == y) return w;
    }
    return 0;
  }
  Window display_pane() { return child_at(2, 140); }
  Window echo_pane() { return child_at(2, 494); }
  Window message_pane() { return child_at(55, 517); }
  Window button(int c, int r) { return child_at(132 * c + 2, 23 * r + 2); }

  std::vector<unsigned long> grab(Drawable dr, int w, int h) { return toolkittest::grab(d, dr, 0, 0, w, h); }
  // A text drawn at (x, baseline).
  struct Placed {
    int x, baseline;
    std::string text;
  };
  // A pane of w's size showing `text` in `font` at (x, baseline) on white.
  std::vector<unsigned long> expected(Window w, int x, int baseline, const std::string& text,
                                      const char* font = "9x15") {
    return expected(w, {{x, baseline, text}}, font);
  }
  // A pane of w's size showing each of `texts` in `font` on white.
  std::vector<unsigned long> expected(Window w, const std::vector<Placed>& texts, const char* font = "9x15") {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Pixmap p = XCreatePixmap(d, w, unsigned(a.width), unsigned(a.height), unsigned(a.depth));
    XFontStruct* f = XLoadQueryFont(d, font);
    XGCValues v{};
    v.foreground = WhitePixel(d, 0);
    GC gc = XCreateGC(d, p, GCForeground, &v);
    XFillRectangle(d, p, gc, 0, 0, unsigned(a.width), unsigned(a.height));
    XSetForeground(d, gc, BlackPixel(d, 0));
    XSetFont(d, gc, f->fid);
    for (const Placed& t : texts) XDrawString(d, p, gc, t.x, t.baseline, t.text.data(), int(t.text.size()));
    std::vector<unsigned long> out = grab(p, a.width, a.height);
    XFreeGC(d, gc);
    XFreeFont(d, f);
    XFreePixmap(d, p);
    return out;
  }
  // Waits until pane w shows `text` at (x, baseline) in `font`.
  bool shows(Window w, int x, int baseline, const std::string& text, const char* font = "9x15") {
    return shows_in(w, {{x, baseline, text}}, {}, font);
  }
  // A rectangle of a pane; a width or height of -1 reaches the pane's edge.
  struct Area {
    int x = 0, y = 0, width = -1, height = -1;
  };
  // Waits until `area` of pane w shows exactly what `texts` in `font` on
  // white show there.
  bool shows_in(Window w, const std::vector<Placed>& texts, Area area, const char* font = "9x15") {
    const std::vector<unsigned long> all = expected(w, texts, font);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    if (area.width < 0) area.width = a.width - area.x;
    if (area.height < 0) area.height = a.height - area.y;
    auto part = [&](const std::vector<unsigned long>& pane) {
      std::vector<unsigned long> out;
      for (int y = area.y; y < area.y + area.height; ++y)
        out.insert(out.end(), pane.begin() + (long(y) * a.width + area.x),
                   pane.begin() + (long(y) * a.width + area.x + area.width));
      return out;
    };
    const std::vector<unsigned long> want = part(all);
    std::vector<unsigned long> got;
    auto matches = [&] {
      const std::vector<unsigned long> pane = grab(w, a.width, a.height);
      if (pane.size() != all.size()) return false;  // no image
      got = part(pane);
      return got == want;
    };
    if (eventually(matches, kPatience)) return true;
    const std::string shown = texts.empty() ? std::string() : texts.front().text;
    ADD_FAILURE() << "\"" << shown << "\"" << (texts.size() > 1 ? " and more" : "") << ": "
                  << difference(got, want, area.width) << " (of the area at " << area.x << ", " << area.y << ")";
    return false;
  }
  // Waits until the message pane says `text`.
  bool says(const std::string& text) { return shows(message_pane(), 5, 14, text); }
  // Waits until button (c, r) reads `label`, bold or not, centred as the
  // buttons centre their labels.
  bool button_reads(int c, int r, const std::string& label, bool bold) {
    const char* font = bold ? "9x15bold" : "9x15";
    XFontStruct* f = XLoadQueryFont(d, font);
    int width = XTextWidth(f, label.data(), int(label.size()));
    XFreeFont(d, f);
    return shows(button(c, r), (128 - width) / 2, 14, label, font);
  }

  // Waits until the program has rung `n` bells in all since it started.
  bool wait_for_bells(int n) {
    return eventually(
        [&] {
          while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == xkb_event && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++bells;
          }
          return bells >= n;
        },
        kPatience);
  }
  // Lets the device play the clip.
  void trigger() {
    int fd = ::open(dir.path("trigger").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the device has not opened its trigger";
    ASSERT_EQ(::write(fd, "g", 1), 1);
    ::close(fd);
  }
  // A capture from the start, as a user makes one: C-c, the two bells of
  // the lead-in, the clip played, the bell of the grabber going off, and the
  // movie shown with its polygons (Movie&Poly bold).  The scratch copy in
  // the temporary directory is shared by every program of the machine, so
  // tests save the movie under a name of their own to read it.
  void capture() {
    const int before = bells;
    key("ctrl+c");
    ASSERT_TRUE(wait_for_bells(before + 2)) << "the capture's lead-in never ended";
    trigger();
    ASSERT_TRUE(wait_for_bells(before + 3)) << "the capture never ended";
    ASSERT_TRUE(button_reads(5, 1, "Movie&Poly", true));
  }
  // Enters `text` in the echo pane as the pathname.
  void set_pathname(const std::string& text) {
    key("ctrl+a ctrl+k");
    type(text);
    key("Return");
  }

  // Waits until `path` exists.
  bool appears(const std::string& path) {
    return eventually([&] { return std::filesystem::exists(path); }, kPatience);
  }
  // Waits until the export under the name `base` (a path without
  // extension) is over: its events text is put in place last, and the
  // hidden directory beside it that the export was written in goes after
  // that, before the command ends.
  bool export_ends(const std::string& base) {
    if (!appears(base + "-events.text")) return false;
    const std::filesystem::path path(base);
    const std::string stage = caldrakit::concat(".", path.filename().string(), ".export-");
    return eventually(
        [&] {
          for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
            if (e.path().filename().string().rfind(stage, 0) == 0) return false;
          return true;
        },
        kPatience);
  }
  // Quits with C-x C-c; the exit status.
  int quit() {
    key("ctrl+x ctrl+c");
    int s = app->wait();
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  std::string error_output() { return caldratest::text_of(dir.path("stderr")); }
};

}  // namespace ostrel_test
