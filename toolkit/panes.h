// Panes, window methods, buttons and messages.
//
// An application's one top-level window is made of X subwindows: buttons on
// a grid, each with a label and a command, and panes that each show one
// piece of the application's state: the display pane (the application's
// drawing, or the help listing), the optional transcript pane (a log of
// lines), the optional echo pane (one line of typed input with a cursor),
// the status pane (what the program is doing) and the message pane (the
// last message, or the prefix keys typed so far).  A window is told to do
// something through the window method table and `send`; every pane redraws
// itself from the globals that hold its content.
//
// Window set-up belongs to the application: it fills the pane globals,
// registers the pane methods and defines the buttons (define_button,
// bindings.h).  Everything here runs on the program's one thread; a pane
// global of 0 means the pane is absent.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "toolkit/xlib.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Window methods.

enum class WindowMessage { EXPOSE, BUTTONPRESS };

// The arguments of BUTTONPRESS: the pointer position relative to the
// window, the X button number and the event's modifier and button state.
// EXPOSE has none.
struct MethodArgs {
  int x = 0, y = 0;
  unsigned button = 0, state = 0;
};
using WindowMethod = std::function<void(const MethodArgs&)>;

struct WindowMethodEntry {
  Window window;
  WindowMessage message;
  WindowMethod method;
};
// *window-methods*: newest last (the newest registration wins).
extern std::deque<WindowMethodEntry> window_methods;

// Registers a method; a second one for the same window and message shadows
// the first.
void set_window_method(Window w, WindowMessage message, WindowMethod method);
// Runs the newest method for (w, message); false when there is none.
bool send(Window w, WindowMessage message, const MethodArgs& args = {});

// ---------------------------------------------------------------------------
// Panes and their content.

struct TranscriptLine {
  enum class Kind { USER, SYSTEM };
  Kind kind;
  std::string text;
};

extern Window display_pane;
extern int display_pane_width, display_pane_height;  // the echo pane has the same width
extern Window transcript_pane;
extern int transcript_pane_height;
extern Window echo_pane;
extern int echo_pane_height;
extern Window status_pane, message_pane;  // side by side on one line
extern int who_line_height;               // their height
extern int status_pane_width;
extern std::function<void()> redraw_procedure;  // draws the display pane
extern bool clear_display_pane_p;
extern bool help_p;                             // the display pane shows the help listing
extern std::deque<TranscriptLine> transcript;   // newest first
extern std::string input;                       // the echo pane's text
extern int input_position;                      // its cursor, 0 .. its length
extern std::string status_;                     // *status*
extern std::string message_;                    // *message*
extern std::deque<unsigned char> prefix;        // pending prefix keys, most recent first
extern std::deque<Window> buttons;              // newest first
extern int button_width, button_height;
extern Window abort_button;                     // the button of abort_command, or 0
extern bool pause_p;
// Tears the application down; the default does nothing and returns false.
extern std::function<bool()> kill_application;

// The pane redraws; each does nothing (false) when its pane is absent.
bool redraw_display_pane();
bool redraw_transcript_pane();
bool redraw_echo_pane();
bool redraw_status_pane();
bool redraw_message_pane();
// Sends EXPOSE to every button, newest first, then flushes.
void redraw_buttons();
// Draws the help listing (help_listing of keys.h) into the display pane
// from *first-help-line* on, as redraw_display_pane does while *help?*.
void draw_help_listing();
// Draws a button: its window cleared and the label centred, in the bold
// font when bold; a button's EXPOSE method (define_button, bindings.h).
void draw_button(Window b, const std::string& label, bool bold);

// ---------------------------------------------------------------------------
// Messages.

void say(const std::string& text);      // a SYSTEM line of the transcript
void status(const std::string& text);   // *status*, redrawn
void message(const std::string& text);  // *message*, redrawn
void set_pause(bool flag);              // *pause?*, then the buttons redrawn
void set_kill_application(std::function<bool()> procedure);

// The event masks: the idle mask of the top-level window and the display
// pane (with PointerMotion), the mask during a command (without), and the
// buttons' mask.
constexpr long idle_event_mask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
constexpr long command_event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
constexpr long button_event_mask = ExposureMask | ButtonPressMask | KeyPressMask;
// XSelectInput of `mask` on `window` and the display pane.
void select_input(long mask);

// ---------------------------------------------------------------------------
// Closing.

// Forgets the pane and button windows, their methods and the regions
// (regions.h), which go with the window, then closes the display
// (close_display_connection of display.h: the graphics contexts, fonts and
// colours freed, `window` destroyed, the connection closed).  Does nothing
// when no display is open.
void close_display();

}  // namespace caldrakit
