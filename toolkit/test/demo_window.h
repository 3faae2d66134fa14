// The toolkit's test window: one row of six buttons, a display pane with two
// regions, a transcript pane, an echo pane and the status and message
// panes, in a layout of its own (below).  The test application shows it
// under a real server; the in-process tests build the same window and feed
// its event loop.
//
// Every command reports what it did through `report`, which the test
// application prints as a line (after a round trip, so that the server has
// drawn everything the command drew) and the in-process tests record.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "toolkit/bindings.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace toolkitdemo {

using namespace caldrakit;

inline std::function<void(const std::string&)> report = [](const std::string&) {};
inline int count = 0;
inline bool long_command_polls = true;

// The window's geometry.  The panes' sizes are what the toolkit's drawing
// asks of them: a line of text and 2 pixels above and below it in the
// buttons, the echo pane and the who line (B = E = L = T + 4), the widest
// of the toolkit's statuses and 2 pixels each side in the status pane (S),
// three lines in the transcript pane.  Under the row of buttons the display,
// transcript and echo panes follow one another, then the status and message
// panes side by side: every pane 400 pixels wide or, with the one beside
// it, as wide together, 2 pixels in from the window's inside and 2 below
// the border of the one above.  With the 9x15 fonts (T = 15: B = E = L =
// 19, S = 49) the window is 406 by 328 (demo_test.cc gives every pane's
// place).
constexpr int kPaneWidth = 400, kDisplayHeight = 200, kTranscriptLines = 3;

inline void report_key(const char* name) { report(name); }


inline void count_command() {
  ++count;
  redraw_buttons();
  report("count " + std::to_string(count));
}

// Polls abort? between short waits until the user aborts.
inline void long_command() {
  report("long started");
  while (long_command_polls) {
    if (abort_p()) {
      report("long aborted");
      caldrakit::abort();
    }
    sigset_t mask;
    {
      XlibGuard guard;
      mask = guard.previous_mask();
    }
    wait_for_connection(mask);
  }
}

inline void insert_command(unsigned char c) {
  input.insert(static_cast<std::size_t>(input_position), 1, static_cast<char>(c));
  ++input_position;
  redraw_echo_pane();
  report("input " + input);
}

inline void delete_backward_command() {
  if (input_position > 0) {
    input.erase(static_cast<std::size_t>(input_position - 1), 1);
    --input_position;
  }
  redraw_echo_pane();
  report("input " + input);
}

inline void return_command() {
  transcript.push_front({TranscriptLine::Kind::USER, input});
  redraw_transcript_pane();
  report("entered " + input);
  input.clear();
  input_position = 0;
  redraw_echo_pane();
}

// Reports the status at every exposure of the echo pane while paused, and
// after.
inline void pause_command() {
  set_window_method(echo_pane, WindowMessage::EXPOSE, [](const MethodArgs&) {
    redraw_echo_pane();
    if (status_ == "Pause") report("pause " + status_);
  });
  caldrakit::pause();
  report("resumed " + status_);
}

inline void status_command() {
  status("Busy");
  report("status " + status_);
}

inline void message_command(const std::string& text) {
  message(text);
  report("message " + text);
}

inline void track_command() {
  report("tracking");
  auto [x, y] = tracking_pointer(false, false, [](int, int) {});
  report("tracked " + std::to_string(x) + " " + std::to_string(y));
}

// The display pane: a frame, and two regions: the whole pane, and over it a
// square that answers to a shifted right click only.
inline void redraw_demo() {
  {
    XlibGuard guard;
    XDrawRectangle(display_, display_pane, thin_gc, 10, 10, 50, 50);
  }
  define_region(0, 0, display_pane_width, display_pane_height, [](int x, int y) {
    report("region pane " + std::to_string(x) + " " + std::to_string(y));
  });
  define_button_specific_region(Button3, ShiftMask, ShiftMask, 10, 10, 50, 50, [](int x, int y) {
    report("region square " + std::to_string(x) + " " + std::to_string(y));
  });
}

inline void define_keys() {
  define_help_key_map();
  comtab = make_key_map();
  define_self_inserting_keys(insert_command);
  define_key(delete_, "Delete the character before the cursor in the echo pane", delete_backward_command);
  define_key(return_, "Process the input in the echo pane", return_command);
  define_key(Key{control('x'), control('c')}, "Quit", quit);
  define_key(control('h'), "Help", [] {
    help_command();
    report("help " + std::to_string(first_help_line));
  });
  define_key(control('g'), "Abort", abort_command);
  define_key(control('c'), "Count", count_command);
  define_key(control('l'), "Long command", long_command);
  define_key(control('t'), "Track the pointer", track_command);
  define_key(control('s'), "Status", status_command);
  define_key(control('o'), "Pause", pause_command);
  define_key(control('e'), "Message", [] { message_command("Hello"); });
  // Keys that only say they ran, for the cursor-key translations.
  const std::pair<unsigned char, const char*> named[] = {
      {meta('<'), "M-<"}, {meta('>'), "M->"}, {meta('v'), "M-v"}, {control('v'), "C-v"},
      {control('b'), "C-b"}, {control('f'), "C-f"}, {control('p'), "C-p"}, {control('n'), "C-n"},
      {meta('f'), "M-f"}, {meta(control('b')), "M-C-b"},
  };
  for (const auto& [key, name] : named) {
    const char* n = name;
    define_key(key, std::string("Say ") + name, [n] { report_key(n); });
  }
}

inline void define_buttons() {
  define_button(
      0, 0, [] { return "Count " + std::to_string(count); }, [] { return count % 2 == 1; }, count_command);
  define_button(1, 0, "Abort", false, abort_command);
  define_button(2, 0, "Long", false, long_command);
  define_button(3, 0, "Help", false, help_command);
  define_button(4, 0, "Message", true, [] { message_command("Pressed"); });
  define_button(5, 0, "Quit", false, quit);
}

inline Window make_pane(int x, int y, int w, int h, long mask) {
  XlibGuard guard;
  Window p = XCreateSimpleWindow(display_, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 1,
                                 foreground.pixel, background.pixel);
  XSelectInput(display_, p, mask);
  return p;
}

// Opens the display named by *display-name* and builds the whole window,
// unmapped.
inline void build_window() {
  open_display();
  allocate_window_colors();
  load_fonts();
  button_height = echo_pane_height = who_line_height = text_height + 4;
  status_pane_width = 0;
  for (const char* s : {"Tyi", "Run", "Pause", "Track"})
    status_pane_width = std::max(status_pane_width, text_width(roman_font, s));
  status_pane_width += 4;
  // Six buttons across the panes' width, on the toolkit's grid (a pitch of
  // the button and 4, a margin of 2).
  button_width = (kPaneWidth + 4) / 6 - 4;
  display_pane_width = kPaneWidth;
  display_pane_height = kDisplayHeight;
  transcript_pane_height = kTranscriptLines * text_height + 4;
  // The panes from the top, each with its height and the events it asks for.
  struct Row {
    Window* pane;
    int height;
    long mask;
  };
  const Row column[] = {{&display_pane, display_pane_height, idle_event_mask},
                        {&transcript_pane, transcript_pane_height, ExposureMask | KeyPressMask},
                        {&echo_pane, echo_pane_height, ExposureMask | KeyPressMask}};
  // Below the buttons and their borders.
  int y = button_height + 2 + 2 + 2;
  std::vector<std::pair<const Row*, int>> placed;
  for (const Row& row : column) {
    placed.emplace_back(&row, y);
    y += row.height + 2 + 2;
  }
  const int who_y = y;
  {
    XlibGuard guard;
    window = XCreateSimpleWindow(display_, root_window, 0, 0, static_cast<unsigned>(kPaneWidth + 2 + 2 + 2),
                                 static_cast<unsigned>(who_y + who_line_height + 2 + 2), 1, foreground.pixel,
                                 background.pixel);
    XStoreName(display_, window, "toolkit_demo");
    XSelectInput(display_, window, idle_event_mask);
  }
  for (const auto& [row, at] : placed) *row->pane = make_pane(2, at, kPaneWidth, row->height, row->mask);
  status_pane = make_pane(2, who_y, status_pane_width, who_line_height, ExposureMask | KeyPressMask);
  message_pane = make_pane(2 + status_pane_width + 2 + 2, who_y, kPaneWidth - (status_pane_width + 2 + 2),
                           who_line_height, ExposureMask | KeyPressMask);
  make_graphics_contexts();
  window_methods.clear();
  abort_button = 0;
  abort_key.reset();
  define_keys();
  transcript.clear();
  input.clear();
  input_position = 0;
  prefix.clear();
  status_ = "Tyi";
  message_.clear();
  redraw_procedure = redraw_demo;
  buttons.clear();
  pause_p = false;
  help_p = false;
  clear_display_pane_p = true;
  first_help_line = 0;
  count = 0;
  define_buttons();
  set_window_method(display_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_display_pane(); });
  set_window_method(display_pane, WindowMessage::BUTTONPRESS,
                    [](const MethodArgs& a) { region_handler(a.x, a.y, a.button, a.state); });
  set_window_method(transcript_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_transcript_pane(); });
  set_window_method(echo_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_echo_pane(); });
  set_window_method(status_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_status_pane(); });
  set_window_method(message_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_message_pane(); });
}

}  // namespace toolkitdemo
