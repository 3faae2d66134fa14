// The application window driven from the console, on an X server of the
// test's own: buttons and a region defined by a script with closures, the
// event loop entered from it, and clicks and keys sent by xdotool as a user
// makes them; the window tree judged by the server, and what the closures
// saw read back from the console's output.
#include <gtest/gtest.h>


#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/test/console_window.h"
#include "language/test/run_console.h"
#include "toolkit/test/xvfb.h"

namespace caldrakit {
namespace {

// The next line the console writes that starts with `prefix` (lines before
// it are skipped); "<none>" when the output ends or a minute passes.
std::string line_starting(toolkittest::Child& console, const std::string& prefix) {
  while (std::optional<std::string> line = console.read_line())
    if (line->rfind(prefix, 0) == 0) return *line;
  return "<none>";
}

std::vector<unsigned long> numbers_after(const std::string& line, std::size_t skip_words) {
  std::istringstream in(line);
  std::string word;
  for (std::size_t k = 0; k < skip_words; ++k) in >> word;
  std::vector<unsigned long> out;
  for (char c; in >> c;) {
    if (c >= '0' && c <= '9') {
      in.putback(c);
      unsigned long n;
      in >> n;
      out.push_back(n);
    }
  }
  return out;
}

const char* const script = R"((define presses 0)
(define (show . items) (for-each display items) (newline))
(define-button 0 0 "Press" #f
  (lambda ()
    (set! presses (+ presses 1)) (say "pressed") (show "pressed " presses " " *status*) (redraw-buttons)))
(define-button 1 0 (lambda () (let ((label (if (> presses 0) "Leave now" "Leave"))) (show "label " label) label))
  (lambda () (> presses 0)) quit)
(set! *redraw-procedure*
  (lambda ()
    (define-region 0 100 640 380
      (lambda (x y) (show "region " x " " y " " (tracking-pointer #f #f (lambda (x y) #t)))))))
(define-key (control #\x) "Say C-x" (lambda () (show "key C-x " *status*)))
(set! *post-initialize-procedure* (lambda () (show "ready " *display-pane* " " (length *regions*))))
(status "Idle")
(show "buttons " *buttons*)
(process-events)
(show "after " presses " " *status*)
(write *transcript*) (newline)
(set-window-method! (car *buttons*) 'expose (lambda () 'older))
(set-window-method! (car *buttons*) 'expose (lambda () 'newest))
(show "send " (send (car *buttons*) 'expose '()) " " (send 1 'expose '()) " " (abort?))
)";

TEST(ConsoleApplicationWindow, ButtonsRegionsAndKeysOfAScript) {
  toolkittest::XvfbServer server(24);
  const std::string path = temp_path("window.scm"), errors = temp_path("window.err");
  std::ofstream(path) << script;
  toolkittest::Child console({CALDRAKIT_PROGRAM, path}, {server.display_env()}, errors);

  std::vector<unsigned long> button_ids = numbers_after(line_starting(console, "buttons "), 1);
  ASSERT_EQ(button_ids.size(), 2u) << slurp(errors);
  std::vector<unsigned long> ready = numbers_after(line_starting(console, "ready "), 1);
  ASSERT_EQ(ready.size(), 2u) << slurp(errors);
  const Window pane = ready[0];
  EXPECT_EQ(ready[1], 1u) << "the redraw at the first exposure defines the region";

  // The server's view: two mapped buttons on the grid, children of the
  // console's window, newest first in *buttons*, sized from the fonts.
  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  XFontStruct* roman = XLoadQueryFont(d, "9x15");
  XFontStruct* bold = XLoadQueryFont(d, "9x15bold");
  ASSERT_TRUE(roman && bold);
  const int text_height = std::max(roman->ascent, bold->ascent) + std::max(roman->descent, bold->descent);
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(d, pane, &root, &parent, &kids, &n);
  std::vector<Window> children(kids, kids + n);
  if (kids) XFree(kids);
  EXPECT_EQ(children, (std::vector<Window>{button_ids[1], button_ids[0]}));
  for (std::size_t k = 0; k < children.size(); ++k) {
    XWindowAttributes a;
    XGetWindowAttributes(d, children[k], &a);
    EXPECT_EQ(a.x, 2 + 104 * int(k)) << k;
    EXPECT_EQ(a.y, 2) << k;
    EXPECT_EQ(a.width, 100) << k;
    EXPECT_EQ(a.height, text_height + 4) << k;
    EXPECT_EQ(a.map_state, IsViewable) << k;
  }
  XFreeFont(d, roman);
  XFreeFont(d, bold);
  XCloseDisplay(d);

  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = 0;
    toolkittest::run_tool(server, args, &status);
    ASSERT_EQ(status, 0) << args[1];
  };
  const std::string press_button = std::to_string(button_ids[1]), leave_button = std::to_string(button_ids[0]);
  // A click on the first button runs its closure in a command frame.
  xdotool({"mousemove", "--window", press_button, "10", "5", "click", "1"});
  EXPECT_EQ(line_starting(console, "pressed "), "pressed 1 Run");
  // Its redraw of the buttons asks the label procedure again.
  EXPECT_EQ(line_starting(console, "label Leave "), "label Leave now");
  // A click in the display pane runs the region's method at the click;
  // the pointer tracking it starts ends at the release, where the pointer
  // was let go.
  const std::string pane_id = std::to_string(pane);
  xdotool({"mousemove", "--window", pane_id, "300", "200", "click", "1"});
  EXPECT_EQ(line_starting(console, "region "), "region 300 200 (300 200)");
  xdotool({"mousemove", "--window", pane_id, "300", "200", "mousedown", "1", "mousemove", "--window", pane_id, "350",
           "250", "mouseup", "1"});
  EXPECT_EQ(line_starting(console, "region "), "region 300 200 (350 250)");
  // C-x typed over the pane runs its binding.
  xdotool({"key", "ctrl+x"});
  EXPECT_EQ(line_starting(console, "key "), "key C-x Run");
  // The second button quits the loop and the script goes on after it.
  // quit leaves the command frame without restoring the status, so the
  // status is still the frame's.
  xdotool({"mousemove", "--window", leave_button, "10", "5", "click", "1"});
  EXPECT_EQ(line_starting(console, "after "), "after 1 Run");
  EXPECT_EQ(line_starting(console, "(("), "((SYSTEM \"pressed\"))");
  // send runs the newest method registered for the window; a window with
  // none gives false; no abort is waiting.
  EXPECT_EQ(line_starting(console, "send "), "send NEWEST #F #F");
  int status = console.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << slurp(errors);
  EXPECT_EQ(slurp(errors), "");
}

// The console's own window keeps what was drawn in it when another window
// covers it and goes away again: the console has no event loop at its
// prompt to redraw it, so the server keeps the contents.
TEST(ConsoleApplicationWindow, ADrawingSurvivesBeingCovered) {
  toolkittest::XvfbServer server(24);
  std::vector<std::string> env = environment_with({"DISPLAY=" + server.name()});
  Interactive console({"-nh", "-np"}, &env);
  console.write_text("(draw-pixmap (pnm->pixmap (ppm-constant 40 30 255 0 0)) 10 20)\n'drawn\n");
  ASSERT_TRUE(console.read_until("DRAWN\n")) << console.seen();

  Display* d = XOpenDisplay(server.name().c_str());
  ASSERT_NE(d, nullptr);
  Window root = DefaultRootWindow(d), found = wait_for_console_window(d);
  ASSERT_NE(found, Window(0));
  XWindowAttributes a;
  XGetWindowAttributes(d, found, &a);
  const int screen_x = a.x + a.border_width, screen_y = a.y + a.border_width;
  // Read on the root window: what the screen shows, not the window's own
  // store.
  ASSERT_TRUE(shows_red_at(d, root, {{20, 30, true}}, screen_x, screen_y));

  // A black window over the whole of it, then gone again.
  Window cover = XCreateSimpleWindow(d, root, 0, 0, 800, 600, 0, BlackPixel(d, 0), BlackPixel(d, 0));
  XMapRaised(d, cover);
  XSync(d, False);
  EXPECT_TRUE(shows_red_at(d, root, {{20, 30, false}}, screen_x, screen_y)) << "the cover is not over the drawing";
  XUnmapWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(shows_red_at(d, root,
                           {{10, 20, true}, {49, 49, true}, {30, 35, true}, {9, 20, false}, {50, 30, false},
                            {30, 50, false}},
                           screen_x, screen_y));
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  EXPECT_EQ(console.finish(), 0);
}

// pause waits for the user: a click resumes it without running the button
// clicked, "r" resumes it and turns pause mode off; a label procedure that
// answers no string stops the script with the toolkit's message.
TEST(ConsoleApplicationWindow, PauseWaitsForTheUser) {
  toolkittest::XvfbServer server(24);
  const std::string path = temp_path("pause.scm"), errors = temp_path("pause.err");
  std::ofstream(path) << R"((define (show . items) (for-each display items) (newline))
(define ran 0)
(define-button 0 0 "Button" #f (lambda () (set! ran (+ ran 1))))
(set-pause! #t)
(show "pausing " (car *buttons*))
(pause)
(show "resumed " ran " " *pause?* " " *status*)
(pause)
(show "resumed " ran " " *pause?* " " (pause))
(define-button 1 0 (lambda () 5) #f car)
(redraw-buttons)
(show "not reached")
)";
  toolkittest::Child console({CALDRAKIT_PROGRAM, path}, {server.display_env()}, errors);
  std::vector<unsigned long> button = numbers_after(line_starting(console, "pausing "), 1);
  ASSERT_EQ(button.size(), 1u) << slurp(errors);
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = 0;
    toolkittest::run_tool(server, args, &status);
    ASSERT_EQ(status, 0) << args[1];
  };
  xdotool({"mousemove", "--window", std::to_string(button[0]), "10", "5", "click", "1"});
  EXPECT_EQ(line_starting(console, "resumed "), "resumed 0 #T ");
  xdotool({"key", "r"});
  EXPECT_EQ(line_starting(console, "resumed "), "resumed 0 #F #F");
  EXPECT_EQ(line_starting(console, "not reached"), "<none>");
  int status = console.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string err = slurp(errors);
  EXPECT_EQ(err.substr(0, err.find('\n')), "***** DEFINE-BUTTON Argument is not a STRING: 5");
}

// Without a display the operations that make windows give the toolkit's
// message and a script stops there; the messages still reach their globals.
TEST(ConsoleApplicationWindow, WithoutADisplay) {
  std::vector<std::string> no_display = environment_with({}, {"DISPLAY"});
  Transcript t = run_caldrakit({"-q", "-nh", "-np"},
                               "(say \"noted\")\n(status \"Idle\")\n(write (list *transcript* *status* "
                               "(redraw-status-pane) (send 5 'expose '())))\n(newline)\n"
                               "(define-button 0 0 \"Press\" #f (lambda () 1))\n(display \"not reached\")\n",
                               &no_display);
  EXPECT_EQ(t.out, "(((SYSTEM \"noted\")) \"Idle\" #F #F)\n");
  EXPECT_EQ(t.err.substr(0, t.err.find('\n')), "***** DEFINE-BUTTON No display is open");
  EXPECT_EQ(t.status, 1);
}

}  // namespace
}  // namespace caldrakit
