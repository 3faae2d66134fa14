// The application window driven from the console, on an X server of the
// test's own: buttons and a region defined by a script with closures, the
// event loop entered from it, and clicks and keys sent by xdotool as a user
// makes them; the window tree judged by the server, and what the closures
// saw read back from the console's output.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/test/run_console.h"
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
  (lambda () (set! presses (+ presses 1)) (say "pressed") (show "pressed " presses " " *status*)))
(define-button 1 0 (lambda () (if (> presses 0) "Leave now" "Leave")) (lambda () (> presses 0)) quit)
(set! *redraw-procedure*
  (lambda () (define-region 0 100 640 380 (lambda (x y) (show "region " x " " y)))))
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
  // A click in the display pane runs the region's method at the click.
  xdotool({"mousemove", "--window", std::to_string(pane), "300", "200", "click", "1"});
  EXPECT_EQ(line_starting(console, "region "), "region 300 200");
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
