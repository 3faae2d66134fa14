// The event loop, abort polling, pointer tracking, regions and pause, fed
// with events queued on the test window's own connection (XSendEvent to
// windows of this client reaches this client) under the test's own server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printer.h"
#include "core/trail.h"
#include "toolkit/bindings.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"
#include "toolkit/test/demo_window.h"
#include "toolkit/test/test_text.h"
#include "toolkit/test/xvfb.h"

namespace {

using namespace caldrakit;
using namespace toolkittest;
using toolkitdemo::build_window;

std::vector<std::string> log_lines;

// ---------------------------------------------------------------------------
// Queued events.

void send(Window w, XEvent& e, int type) {
  e.xany.type = type;
  e.xany.display = display_;
  e.xany.window = w;
  XSendEvent(display_, w, False, NoEventMask, &e);
}

void send_keysym(KeySym sym, unsigned state = 0, Window w = 0) {
  XEvent e{};
  e.xkey.root = root_window;
  e.xkey.keycode = XKeysymToKeycode(display_, sym);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  send(w != 0 ? w : display_pane, e, KeyPress);
}
void send_char(char c, unsigned state = 0) { send_keysym(static_cast<KeySym>(c), state); }
void send_ctrl(char c) { send_char(c, ControlMask); }

void send_button(Window w, int x, int y, unsigned button = Button1, unsigned state = 0, int type = ButtonPress) {
  XEvent e{};
  e.xbutton.root = root_window;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.button = button;
  e.xbutton.state = state;
  e.xbutton.same_screen = True;
  send(w, e, type);
}
void send_expose(Window w) {
  XEvent e{};
  e.xexpose.width = 10;
  e.xexpose.height = 10;
  send(w, e, Expose);
}
void send_motion(Window w) {
  XEvent e{};
  e.xmotion.root = root_window;
  e.xmotion.same_screen = True;
  send(w, e, MotionNotify);
}

// Button n of the demo row, counted from the left.
Window button_at(int column) { return buttons[buttons.size() - 1 - static_cast<std::size_t>(column)]; }

// Queues a press on Quit, which ends the loop in any state, and runs the
// loop over everything queued.
void run_loop() {
  send_button(button_at(5), 5, 5);
  XSync(display_, False);
  EXPECT_EQ(process_events(), kFalse);
}

// A fresh window on a fresh connection.
void rebuild() {
  close_display();
  build_window();
  log_lines.clear();
}

long event_mask_of(Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  return a.your_event_mask;
}

struct Loop : testing::Test {
  static void SetUpTestSuite() { server = new XvfbServer(24); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    display_name = server->name();
    build_window();
    log_lines.clear();
    toolkitdemo::report = [](const std::string& line) { log_lines.push_back(line); };
    post_initialize_procedure = nullptr;
  }
  void TearDown() override { close_display(); }
  static XvfbServer* server;
};
XvfbServer* Loop::server = nullptr;

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Key dispatch.

TEST_F(Loop, KeysPrefixesAndTheHelpMap) {
  struct Case {
    const char* what;
    void (*queue)();
    Strings log;
  };
  const Case cases[] = {
      {"a command key", [] { send_ctrl('c'); }, {"count 1"}},
      {"an exposure drops a pending prefix",
       [] {
         send_ctrl('x');
         send_expose(status_pane);
         send_ctrl('c');
       },
       {"count 1"}},
      {"a prefix followed by an unbound key",
       [] {
         send_ctrl('x');
         send_char('q');
         send_ctrl('c');
       },
       {"count 1"}},
      {"a modifier alone leaves the prefix pending",
       [] {
         send_ctrl('x');
         send_keysym(XK_Shift_L);
         send_ctrl('c');  // C-x C-c: quits here
         send_ctrl('c');
       },
       {}},
      {"the cursor keys",
       [] {
         for (KeySym k : {XK_Home, XK_End, XK_Prior, XK_Next, XK_Left, XK_Right, XK_Up, XK_Down}) send_keysym(k);
       },
       {"M-<", "M->", "M-v", "C-v", "C-b", "C-f", "C-p", "C-n"}},
      {"Alt with a cursor key does not make it meta", [] { send_keysym(XK_Left, Mod1Mask); }, {"C-b"}},
      {"Alt with a character makes it meta",
       [] {
         send_char('f', Mod1Mask);
         send_char('b', Mod1Mask | ControlMask);
       },
       {"M-f", "M-C-b"}},
      {"printable characters and DEL",
       [] {
         send_char('a');
         send_char('B', ShiftMask);
         send_keysym(XK_Delete, 0);
       },
       {"input a", "input aB", "input a"}},
      {"with the help listing shown, keys of the main map only end help",
       [] {
         send_ctrl('h');
         send_ctrl('n');  // scrolls the listing
         send_ctrl('x');  // unbound in the help map
         send_ctrl('c');  // the main map again
       },
       {"help 0", "count 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    c.queue();
    run_loop();
    EXPECT_EQ(log_lines, c.log);
    EXPECT_TRUE(prefix.empty());
    EXPECT_FALSE(help_p);
  }
}

TEST_F(Loop, HelpKeysScrollTheListing) {
  const int page = display_pane_height / text_height;
  const int n = static_cast<int>(help.size());
  ASSERT_GT(n, page);
  send_ctrl('h');
  send_keysym(XK_End);  // M-> in the help map
  XSync(display_, False);
  run_loop();
  EXPECT_EQ(first_help_line, n - page);
  EXPECT_EQ(log_lines, Strings{"help 0"});

  rebuild();
  first_help_line = 3;
  send_ctrl('h');  // reopens where it was left
  send_keysym(XK_Prior);  // M-v: a page up
  send_keysym(XK_Next);   // C-v: a page down
  send_keysym(XK_Up);     // C-p: a line up
  run_loop();
  EXPECT_EQ(first_help_line, std::min(page, n - page) - 1);
  send_ctrl('h');
  send_keysym(XK_Home);  // M-<
  run_loop();
  EXPECT_EQ(first_help_line, 0);
}

// ---------------------------------------------------------------------------
// Command frames, abort and quit.

// What the loop shows between commands, seen from an Expose method (which
// runs outside every command frame).
void log_idle_state_on_expose() {
  set_window_method(status_pane, WindowMessage::EXPOSE, [](const MethodArgs&) {
    log_lines.push_back("idle " + status_ + " mask " + std::to_string(event_mask_of(window)) + " " +
                        std::to_string(event_mask_of(display_pane)));
  });
}

TEST_F(Loop, CommandsRunInAFrameThatRestoresStatusAndMask) {
  define_key(control('r'), "Look", [] {
    log_lines.push_back("status " + status_ + " mask " + std::to_string(event_mask_of(window)) + " " +
                        std::to_string(event_mask_of(display_pane)) + " message [" + message_ + "]");
    status("Changed");
  });
  define_key(control('a'), "Abort inside", [] {
    log_lines.push_back("before");
    caldrakit::abort();
    log_lines.push_back("after");
  });
  log_idle_state_on_expose();
  message_ = "old";
  send_ctrl('r');
  send_expose(status_pane);
  send_ctrl('a');
  send_expose(status_pane);
  run_loop();
  const std::string command_mask = std::to_string(command_event_mask);
  const std::string idle = "idle Tyi mask " + std::to_string(idle_event_mask) + " " + std::to_string(idle_event_mask);
  EXPECT_EQ(log_lines,
            (Strings{"status Run mask " + command_mask + " " + command_mask + " message []", idle, "before", idle}));
  EXPECT_EQ(command_event_mask, 0x800D);
  EXPECT_EQ(idle_event_mask, 0x804D);
  EXPECT_EQ(button_event_mask, 0x8005);
  // Quit leaves from inside its frame: status and mask stay the command's.
  EXPECT_EQ(status_, "Run");
  EXPECT_EQ(event_mask_of(window), command_event_mask);
}

TEST_F(Loop, ButtonsPressesAndAbortWhileIdle) {
  message_ = "old";
  send_button(button_at(0), 5, 5);  // Count: the message stays
  XSync(display_, False);
  run_loop();
  EXPECT_EQ(log_lines, Strings{"count 1"});
  EXPECT_EQ(message_, "old");

  // Abort pressed with nothing running: help closes, the loop goes on.
  rebuild();
  log_idle_state_on_expose();
  send_ctrl('h');
  send_button(button_at(1), 5, 5);
  send_expose(status_pane);
  send_ctrl('c');
  run_loop();
  EXPECT_FALSE(help_p);
  EXPECT_EQ(log_lines, (Strings{"help 0", "idle Tyi mask " + std::to_string(idle_event_mask) + " " +
                                                std::to_string(idle_event_mask),
                                "count 1"}));

  // A press on the top-level window outside every button runs nothing but
  // closes help and drops a pending prefix (C-c then counts, not quits).
  rebuild();
  send_ctrl('h');
  send_ctrl('x');  // ends help (unbound there): now a prefix in the main map
  send_ctrl('x');
  send_button(window, 300, 300);
  send_ctrl('c');
  run_loop();
  EXPECT_EQ(log_lines, (Strings{"help 0", "count 1"}));
}

TEST_F(Loop, ThePostInitializeProcedureRunsOnceAtTheExpectedExposure) {
  // Six buttons and five windows, and the transcript pane: 12.
  set_window_method(status_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { log_lines.push_back("expose"); });
  post_initialize_procedure = [] { log_lines.push_back("post-initialize"); };
  for (int i = 0; i < 15; ++i) send_expose(status_pane);
  run_loop();
  Strings expected(12, "expose");
  expected.push_back("post-initialize");
  expected.insert(expected.end(), 3, "expose");
  EXPECT_EQ(log_lines, expected);
}

TEST_F(Loop, QuitUndoesPendingAssignments) {
  Value pair = cons(Value(1), Value(2));
  define_key(control('u'), "Assign", [pair] { local_set_car(pair, Value(5)); });
  send_ctrl('u');
  run_loop();
  EXPECT_EQ(write_to_string(pair), "(1 . 2)");
}

TEST(LoopDeathTest, AnUnknownEventTypeStopsTheProgram) {
  XvfbServer server(24);
  EXPECT_EXIT(
      {
        as_program();
        display_name = server.name();
        build_window();
        XEvent e{};
        e.xclient.format = 32;
        send(window, e, ClientMessage);
        XSync(display_, False);
        process_events();
        std::exit(0);
      },
      testing::ExitedWithCode(255), exact_text("tktest: Unrecognized event: 33\n"));
}

// ---------------------------------------------------------------------------
// Regions.

TEST_F(Loop, RegionsAnswerToTheirButtonsInsideTheirEdges) {
  send_expose(display_pane);  // the redraw defines the regions
  struct Press {
    int x, y;
    unsigned button, state;
  };
  const Press presses[] = {
      {20, 20, Button1, 0},          {20, 20, Button3, ShiftMask}, {20, 20, Button3, 0},
      {20, 20, Button1, ShiftMask},  {60, 20, Button3, ShiftMask}, {59, 59, Button3, ShiftMask | ControlMask},
      {10, 60, Button3, ShiftMask},  {399, 199, Button2, 0},       {400, 100, Button1, 0},
  };
  for (const Press& p : presses) send_button(display_pane, p.x, p.y, p.button, p.state);
  run_loop();
  // The newest region (the square) wins where it answers; its right and
  // bottom edges are outside it; its state mask is Shift alone.
  EXPECT_EQ(log_lines, (Strings{"region pane 20 20", "region square 20 20", "region pane 20 20",
                                "region pane 20 20", "region pane 60 20", "region square 59 59",
                                "region pane 10 60", "region pane 399 199"}));
}

TEST_F(Loop, ARegionMethodRunsInItsOwnFrame) {
  regions.clear();
  define_region(0, 0, 10, 10, [](int, int) {
    log_lines.push_back("inner " + status_);
    caldrakit::abort();
  });
  status_ = "Outer";
  run_command_frame([] {
    region_handler(5, 5, Button1, 0);
    log_lines.push_back("outer goes on " + status_);
  });
  EXPECT_EQ(log_lines, (Strings{"inner Run", "outer goes on Run"}));
  EXPECT_EQ(status_, "Outer");
  regions.clear();  // the abort's redraw defined the demo's regions again
  EXPECT_FALSE(region_handler(50, 50, Button1, 0));
}

// ---------------------------------------------------------------------------
// Abort polling.

// Every queued event's type and window, in order, read off the queue.
std::vector<std::pair<int, Window>> drain() {
  std::vector<std::pair<int, Window>> out;
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    out.emplace_back(e.type, e.xany.window);
  }
  return out;
}

TEST_F(Loop, AbortPollingKeepsEveryOtherEventInOrder) {
  send_char('k');
  send_expose(echo_pane);
  send_button(button_at(1), 5, 5);  // Abort
  send_button(button_at(0), 5, 5);  // after the abort: not read
  XSync(display_, False);
  EXPECT_TRUE(abort_p());
  using E = std::vector<std::pair<int, Window>>;
  EXPECT_EQ(drain(), (E{{KeyPress, display_pane}, {Expose, echo_pane}, {ButtonPress, button_at(0)}}));

  // Nothing to abort: false, and the queue exactly as it was.
  send_char('k');
  send_expose(echo_pane);
  send_motion(display_pane);
  send_button(button_at(0), 5, 5);
  XSync(display_, False);
  EXPECT_FALSE(abort_p());
  EXPECT_EQ(drain(),
            (E{{KeyPress, display_pane}, {Expose, echo_pane}, {MotionNotify, display_pane}, {ButtonPress, button_at(0)}}));
  EXPECT_FALSE(abort_p());  // an empty queue
}

TEST_F(Loop, TheAbortKeyMatchesOnlyWithItsOwnMetaState) {
  ASSERT_EQ(*abort_key, Key(control('g')));
  send_char('g', ControlMask | Mod1Mask);  // M-C-g: not the abort key
  send_char('g', ControlMask);             // C-g
  XSync(display_, False);
  EXPECT_TRUE(abort_p());
  auto rest = drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].first, KeyPress);

  // A meta abort key needs the Mod1 bit.
  define_key(meta('a'), "Abort", abort_command);
  send_char('a');
  XSync(display_, False);
  EXPECT_FALSE(abort_p());
  drain();
  send_char('a', Mod1Mask);
  XSync(display_, False);
  EXPECT_TRUE(abort_p());
}

TEST(LoopDeathTest, AnAbortKeySequenceIsNotACharacter) {
  XvfbServer server(24);
  EXPECT_EXIT(
      {
        as_program();
        display_name = server.name();
        build_window();
        define_key(Key{control('x'), 'g'}, "Abort", abort_command);
        send_char('g');
        XSync(display_, False);
        abort_p();
        std::exit(0);
      },
      testing::ExitedWithCode(1), leading_text("***** CHAR->INTEGER Argument not a CHAR: ("));
}

// ---------------------------------------------------------------------------
// Pointer tracking.  The procedure moves the pointer one pixel on at every
// call, so each position it is given tells which query it came from.

struct Tracked {
  std::vector<int> xs;
  std::vector<std::string> statuses;
};

Tracked track(bool erase, bool press, std::pair<int, int>* result) {
  XWarpPointer(display_, None, root_window, 0, 0, 0, 0, 600, 500);
  XSync(display_, False);
  send_motion(display_pane);
  send_motion(display_pane);
  send_char('k');                                                     // lost
  send_button(display_pane, 1, 1, Button1, 0, ButtonPress);           // lost unless press
  send_button(display_pane, 1, 1, Button1, 0, ButtonRelease);
  XSync(display_, False);
  Tracked t;
  int x0 = 0, y0 = 0;
  auto r = tracking_pointer(erase, press, [&](int x, int y) {
    if (t.xs.empty()) {
      x0 = x;
      y0 = y;
    }
    EXPECT_EQ(x - x0, y - y0);
    t.xs.push_back(x - x0);
    t.statuses.push_back(status_);
    XWarpPointer(display_, None, None, 0, 0, 0, 0, 1, 1);
  });
  *result = {r.first - x0, r.second};
  return t;
}

TEST_F(Loop, TrackingCallsTheProcedureWithTheNewestPositions) {
  std::pair<int, int> r;
  status_ = "Tyi";
  Tracked t = track(false, false, &r);
  // Once at the start and once before each of the four waits.
  EXPECT_EQ(t.xs, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(r.first, 4);
  EXPECT_EQ(t.statuses, std::vector<std::string>(5, "Track"));
  EXPECT_EQ(status_, "Tyi");
  EXPECT_TRUE(drain().empty());

  // With erase every position is drawn twice, the last one at the end.
  t = track(true, false, &r);
  EXPECT_EQ(t.xs, (std::vector<int>{0, 0, 2, 2, 4, 4, 6, 6, 8, 8}));
  EXPECT_EQ(r.first, 8);

  // With press the press ends it; the release stays queued.
  t = track(false, true, &r);
  EXPECT_EQ(t.xs, (std::vector<int>{0, 1, 2, 3}));
  auto rest = drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].first, ButtonRelease);
}

TEST_F(Loop, TrackingInsideACommandSelectsTheIdleMask) {
  std::pair<int, int> r;
  run_command_frame([&] {
    track(false, false, &r);
    log_lines.push_back(std::to_string(event_mask_of(display_pane)));
  });
  EXPECT_EQ(log_lines, Strings{std::to_string(idle_event_mask)});
}

// ---------------------------------------------------------------------------
// Pause.

TEST_F(Loop, PauseWaitsForTheUser) {
  struct Case {
    const char* what;
    void (*queue)();
    Strings log;
    bool pause_after;
    int count;
  };
  const Case cases[] = {
      {"space resumes; other keys and exposures are no answer",
       [] {
         send_char('x');
         send_expose(status_pane);
         send_char(' ');
       },
       {"pause Pause", "resumed Run"}, true, 0},
      {"r resumes and turns pausing off", [] { send_char('r'); }, {"pause Pause", "resumed Run"}, false, 0},
      {"a press resumes without running its button", [] { send_button(button_at(0), 5, 5); },
       {"pause Pause", "resumed Run"}, true, 0},
      {"q aborts the command", [] { send_char('q'); }, {"pause Pause"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();
    pause_p = true;
    send_ctrl('o');
    send_expose(echo_pane);
    c.queue();
    run_loop();
    EXPECT_EQ(log_lines, c.log);
    EXPECT_EQ(pause_p, c.pause_after);
    EXPECT_EQ(toolkitdemo::count, c.count);
    EXPECT_EQ(input, "");
  }
  rebuild();
  EXPECT_FALSE(caldrakit::pause());
}

}  // namespace
