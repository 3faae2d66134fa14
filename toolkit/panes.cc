/*
 * Keeps the content of an application's panes in globals and paints each pane from them, so a
 * redraw needs no arguments and can run at any time. Setters such as status and say store the new
 * content first and then call the matching redraw, which returns false if its pane is 0; the
 * content is kept either way. Buttons are painted indirectly: redraw_buttons sends EXPOSE through
 * the method table. close_display empties the window-related globals before it closes the
 * connection.
 */
#include "toolkit/panes.h"

#include <algorithm>

#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/keys.h"
#include "toolkit/regions.h"

#include <X11/Xatom.h>

namespace caldrakit {

std::deque<WindowMethodEntry> window_methods;

Window display_pane = 0;
int display_pane_width = 0, display_pane_height = 0;
Window transcript_pane = 0;
int transcript_pane_height = 0;
Window echo_pane = 0;
int echo_pane_height = 0;
Window status_pane = 0, message_pane = 0;
int who_line_height = 0;
int status_pane_width = 0;
std::function<void()> redraw_procedure;
bool clear_display_pane_p = false;
bool help_p = false;
std::deque<TranscriptLine> transcript;
std::string input;
int input_position = 0;
std::string status_;
std::string message_;
std::deque<unsigned char> prefix;
std::deque<Window> buttons;
int button_width = 0, button_height = 0;
Window abort_button = 0;
bool pause_p = false;
std::function<bool()> kill_application = [] { return false; };

// ---------------------------------------------------------------------------
// Window methods.

void set_window_method(Window w, WindowMessage message, WindowMethod method) {
  window_methods.push_back({w, message, std::move(method)});
}

bool send(Window w, WindowMessage message, const MethodArgs& args) {
  for (auto it = window_methods.rbegin(); it != window_methods.rend(); ++it) {
    if (it->window == w && it->message == message) {
      // A copy: the method may register further methods.
      WindowMethod method = it->method;
      // push_back on a deque invalidates its iterators, so `it` must not be used once the method
      // has run. Returning at once keeps to that and also stops a shadowed older method from
      // running.
      method(args);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Drawing helpers.

namespace {

void clear(Window w) {
  XlibGuard guard;
  XClearWindow(display_, w);
}

void draw_text(Window w, GC gc, int x, int baseline, const std::string& text) {
  XlibGuard guard;
  XDrawString(display_, w, gc, x, baseline, text.data(), static_cast<int>(text.size()));
}

void flush() {
  // redraw_buttons gets here even when there are no buttons, for example from set_pause before a
  // display is open.
  if (display_ == nullptr) return;
  XlibGuard guard;
  XFlush(display_);
}

}  // namespace

// ---------------------------------------------------------------------------
// The panes.

bool redraw_display_pane() {
  if (display_pane == 0) return false;
  // With the flag off, the new drawing or help listing goes on top of what the pane already shows.
  if (clear_display_pane_p) clear(display_pane);
  // Emptied before the drawing starts, so that regions added by the redraw procedure survive and
  // none from the previous drawing stay active under the help listing.
  regions.clear();
  if (!help_p) {
    if (redraw_procedure) redraw_procedure();
  } else {
    draw_help_listing();
  }
  flush();
  return true;
}

bool redraw_transcript_pane() {
  if (transcript_pane == 0) return false;
  clear(transcript_pane);
  // Lines are stacked upwards from the bottom, newest lowest, until the next would not fit. With a
  // height of 100 and 15-pixel lines, y runs 98, 83, 68, 53, 38, 23; at 8 it is below 14 and the
  // loop ends after six lines.
  int y = transcript_pane_height - 2;
  for (const TranscriptLine& line : transcript) {
    bool user = line.kind == TranscriptLine::Kind::USER;
    int h = user ? roman_height : bold_height;
    if (y < h - 1) break;
    draw_text(transcript_pane, user ? roman_gc : bold_gc, 5, y - (user ? roman_baseline : bold_baseline),
              line.text);
    y -= h;
  }
  flush();
  return true;
}

bool redraw_echo_pane() {
  if (echo_pane == 0) return false;
  clear(echo_pane);
  int m = text_width(roman_font, "m");
  // Capacity in characters, taking "m" as the width of each and leaving 5 pixels on either side: a
  // width of 410 with an 8-pixel "m" gives 50.
  int visible = m > 0 ? (display_pane_width - 10) / m : 0;
  int length = static_cast<int>(input.size());
  int position = std::clamp(input_position, 0, length);
  // Scrolls just far enough to keep the cursor in view. With 50 visible and the cursor at 60,
  // start is 10 and the cursor stands after the last character shown.
  int start = std::max(0, position - visible);
  std::string shown = input.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(std::max(visible, 0)));
  draw_text(echo_pane, roman_gc, 5, echo_pane_height - roman_baseline - 2, shown);
  // Measured from the text left of the cursor rather than as a multiple of m, so it follows the
  // real glyph widths.
  int cursor = 5 + text_width(roman_font, std::string_view(shown).substr(0, static_cast<std::size_t>(position - start)));
  {
    XlibGuard guard;
    XDrawLine(display_, echo_pane, thin_gc, cursor, 2, cursor, echo_pane_height - 3);
  }
  flush();
  return true;
}

bool redraw_status_pane() {
  if (status_pane == 0) return false;
  clear(status_pane);
  // Text wider than the pane gives a negative x and loses the same amount at both ends: width 100
  // and text 140 give -20.
  int x = (status_pane_width - text_width(roman_font, status_)) / 2;
  draw_text(status_pane, roman_gc, x, who_line_height - roman_baseline - 2, status_);
  flush();
  return true;
}

bool redraw_message_pane() {
  if (message_pane == 0) return false;
  clear(message_pane);
  // Pending prefix keys only hide message_, which shows again at the first redraw after prefix is
  // empty.
  const std::string text = prefix.empty() ? message_ : prefix_string(prefix);
  draw_text(message_pane, roman_gc, 5, who_line_height - roman_baseline - 2, text);
  flush();
  return true;
}

void redraw_buttons() {
  // A copy: a button's method may define further buttons.
  std::deque<Window> all = buttons;
  for (Window b : all) send(b, WindowMessage::EXPOSE);
  flush();
}

void draw_help_listing() {
  std::vector<std::string> lines = help_listing();
  std::size_t first = static_cast<std::size_t>(std::max(first_help_line, 0));
  XlibGuard guard;
  for (std::size_t i = first, k = 0; i < lines.size(); ++i, ++k) {
    // With text_height 15 and roman_baseline 3 the baselines are 12, 27, 42. Lines below the pane
    // are clipped by the server, and a first line past the end draws nothing.
    int baseline = static_cast<int>(k + 1) * text_height - roman_baseline;
    XDrawString(display_, display_pane, roman_gc, 5, baseline, lines[i].data(), static_cast<int>(lines[i].size()));
  }
}

void draw_button(Window b, const std::string& label, bool bold) {
  XFontStruct* font = bold ? bold_font : roman_font;
  clear(b);
  draw_text(b, bold ? bold_gc : roman_gc, (button_width - text_width(font, label)) / 2,
            button_height - text_baseline - 2, label);
}

// ---------------------------------------------------------------------------
// Messages.

void say(const std::string& text) {
  // Goes to the front because redraw_transcript_pane walks from there and stops when the pane is
  // full.
  transcript.push_front({TranscriptLine::Kind::SYSTEM, text});
  redraw_transcript_pane();
}

void status(const std::string& text) {
  status_ = text;
  redraw_status_pane();
}

void message(const std::string& text) {
  message_ = text;
  if (window != 0 && display_ != nullptr) {
    // The text also stands in a property of the application's window, so
    // that a script driving the program reads what the pane shows
    // (xprop -id WINDOW _CALDRAKIT_MESSAGE).
    XlibGuard guard;
    const Atom property = XInternAtom(display_, "_CALDRAKIT_MESSAGE", False);
    // The length counts bytes, as the format is 8, and PropModeReplace drops the previous message
    // instead of appending to it.
    XChangeProperty(display_, window, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }
  redraw_message_pane();
}

void set_pause(bool flag) {
  // Set before the redraw, so that EXPOSE methods reading pause_p see the new state.
  pause_p = flag;
  redraw_buttons();
}

void set_kill_application(std::function<bool()> procedure) { kill_application = std::move(procedure); }

void select_input(long mask) {
  XlibGuard guard;
  // XSelectInput replaces this client's whole mask for the window, so `mask` must name all events
  // still wanted.
  if (window != 0) XSelectInput(display_, window, mask);
  if (display_pane != 0) XSelectInput(display_, display_pane, mask);
}

// ---------------------------------------------------------------------------
// Closing.

void close_display() {
  if (display_ == nullptr) return;
  // The panes and buttons go with the window: forget them and their
  // methods and regions.
  display_pane = transcript_pane = echo_pane = status_pane = message_pane = abort_button = 0;
  buttons.clear();
  window_methods.clear();
  regions.clear();
  // Comes last: the pane globals are 0 by now, so a later pane redraw returns false instead of
  // drawing on a closed connection.
  close_display_connection();
}

}  // namespace caldrakit
