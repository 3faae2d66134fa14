// The display connection and the drawing context of a toolkit application:
// the X connection, the colours, the two fonts with their metrics and the
// graphics contexts that every drawing of the library uses, and the guard
// that keeps the frame signal away from Xlib.
//
// The application's window set-up fills these in order: open_display,
// allocate_window_colors, load_fonts, then (once the top-level window
// exists) make_graphics_contexts.  Each failure stops the program with
// `panic` and the set-up's own text (status 255), never with a crash.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/xlib.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// The frame signal and the Xlib guard.
//
// The frame grabber's handler runs on the frame signal and draws over the
// same display connection.  Xlib is not reentrant, so the main program runs
// every sequence of Xlib calls inside an XlibGuard, which blocks the frame
// signal and on leaving restores the mask that was in force before (the
// grabber's turn-off leaves the signal blocked on purpose, and a guard must
// not unblock it).  Guards nest.  The toolkit waits for events with ppoll on
// the connection under the mask the program had outside its guards, so the
// handler runs while the program waits.

constexpr int frame_signal = SIGUSR2;

class XlibGuard {
 public:
  XlibGuard() noexcept;
  ~XlibGuard();
  XlibGuard(const XlibGuard&) = delete;
  XlibGuard& operator=(const XlibGuard&) = delete;

  // The mask in force when this guard was made.
  const sigset_t& previous_mask() const noexcept { return previous_; }

 private:
  sigset_t previous_;
};

// Flushes the connection and, unless events are already queued, waits until
// it has input to read, with the signal mask `mask` in force while waiting
// (ppoll, entered from inside a guard).  Returns at a signal too: the caller
// looks at the queue again.  A failed wait is the system failure of "poll".
void wait_for_connection(const sigset_t& mask);

// The next event, as XNextEvent gives it, read without ever blocking inside
// Xlib: the queue is looked at under a guard and, while it is empty, the
// program waits on the connection with ppoll under the mask it had outside
// the guard.
void next_event(XEvent* event);

// ---------------------------------------------------------------------------
// The connection.  (`*display*` is display_ here, beside the printer's
// display.)

extern Display* display_;
extern int screen;
extern Window root_window;
// The application's top-level window (0 until the window set-up makes it).
extern Window window;

// XOpenDisplay of *display-name* (the empty string selects the X library's
// default); sets screen and root_window.  Failure: panic "Cannot connect to
// X server: ~a" with XDisplayName of the name.
void open_display();

// Operations that draw ask for the connection through need_display.  With
// none open, the opener set here is run first (the console sets one that
// opens the X library's default display with a window of its own); when
// there is still none, the result is the run-time error "No display is
// open" of the operation `op`.  Without an opener nothing is opened.  The
// window the opener made asks the server to keep its contents (backing
// store), since nothing redraws it when it is exposed.
void set_display_opener(std::function<void()> opener);
void need_display(const char* op);

// ---------------------------------------------------------------------------
// Colours, allocated with XAllocNamedColor in the default colour map.

extern XColor background, foreground;
extern XColor light_gray, gray, red, dark_red, green, dark_green, blue, yellow, violet, orange,
    dark_orange;

// Allocates the colour `name`; a status other than 1 stops with panic and
// `failure` as the whole message.
XColor allocate_named_color(const std::string& name, std::string_view failure);

// *background* from *background-color*, then *foreground* from
// *foreground-color*: "Can't allocate background colorcell", "Can't
// allocate foreground colorcell".
void allocate_window_colors();

// ---------------------------------------------------------------------------
// Fonts and text metrics.

extern XFontStruct* roman_font;
extern XFontStruct* bold_font;
// Ascent plus descent of each font; text_height is the larger ascent plus
// the larger descent of the two; the baselines are the descents and
// text_baseline the larger one.
extern int roman_height, bold_height, text_height;
extern int roman_baseline, bold_baseline, text_baseline;

// XLoadQueryFont; a font that cannot be loaded stops with panic "Cannot
// open font: ~a" and the name.
XFontStruct* load_font(const std::string& name);

// Loads *roman-font-name* and *bold-font-name* and computes the metrics.
void load_fonts();

// XTextWidth of text in font.
int text_width(XFontStruct* font, std::string_view text);

// ---------------------------------------------------------------------------
// Graphics contexts, all made on `window`.  Lines are drawn with round caps
// and joins; the flipping contexts draw with exclusive or.

extern GC thin_gc, thin_flipping_gc, medium_gc, medium_flipping_gc, thick_gc, thick_flipping_gc,
    dashed_gc, dashed_flipping_gc, roman_gc, bold_gc, bold_flipping_gc, light_gray_gc, gray_gc,
    red_gc, dark_red_gc, green_gc, dark_green_gc, blue_gc, yellow_gc, violet_gc, orange_gc,
    dark_orange_gc, color_gc;

// Makes every context in the order above, allocating each colour just
// before its context ("Light Gray", "Gray", "Red", "Dark Red", "Green",
// "Dark Green", "Blue", "Yellow", "Violet", "Orange", "Dark Orange"); a
// colour that cannot be allocated stops with panic "Can't allocate gray
// colorcell" (both greys), "Can't allocate red colorcell", "Can't allocate
// dark red colorcell" and so on.  Needs the colours, the fonts and `window`.
void make_graphics_contexts();

// Frees the graphics contexts, the fonts and the colours made above, then
// destroys `window` and closes the connection; every global of this header
// goes back to its unset value.  Does nothing when no display is open.
// close_display (panes.h) also forgets the panes and buttons that went with
// the window: the application closes its display through that.
void close_display_connection();

}  // namespace caldrakit
