/*
 * Owns the process-wide X connection and what drawing needs: colours, fonts, metrics and graphics
 * contexts, kept in globals that later steps read. Opening sets display_, screen and root_window;
 * colours and fonts need that connection, and make_graphics_contexts needs all of these plus
 * window. Xlib calls run under an XlibGuard, and the waits hand a caller's signal mask to ppoll so
 * that the frame signal can arrive there. close_display_connection releases contexts, fonts,
 * colours, window and connection in that order, after which a new connection can be opened.
 */
#include "toolkit/display.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// The guard.

XlibGuard::XlibGuard() noexcept {
  // Blocking adds the frame signal to whatever the thread already blocks, and previous_ keeps the
  // whole earlier mask. An inner guard therefore saves a mask in which the signal is already
  // blocked, and its end leaves it blocked until the outermost guard goes.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, frame_signal);
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

XlibGuard::~XlibGuard() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

namespace {

// Waits on the connection's socket with `mask` in force.  Called inside a
// guard: the frame signal stays blocked up to the moment ppoll installs the
// mask, so a handler that runs (and may read events into the queue while it
// draws) always ends the wait, and the caller looks at the queue again.
void poll_connection(const sigset_t& mask) {
  pollfd p{ConnectionNumber(display_), POLLIN, 0};
  // ppoll installs the mask and starts waiting as one step. With a separate unblock before the
  // wait, a handler could run between the two, move events into the queue, and leave the wait
  // sleeping over them. The null timeout sets no time limit.
  int r = ppoll(&p, 1, nullptr, &mask);
  if (r < 0 && errno != EINTR) system_failure("poll");
}

}  // namespace

void wait_for_connection(const sigset_t& mask) {
  XlibGuard guard;
  // XFlush can itself read events into the queue: then there is no wait.
  XFlush(display_);
  // QueuedAlready counts the queue without touching the socket. Polling while events are queued
  // could block, since their bytes have already left the socket.
  if (XEventsQueued(display_, QueuedAlready) > 0) return;
  poll_connection(mask);
}

void next_event(XEvent* event) {
  XlibGuard guard;
  // XPending flushes and reads what has come; only when nothing is queued
  // does the program wait, under its own mask.
  while (XPending(display_) == 0) poll_connection(guard.previous_mask());
  // The loop leaves at least one event queued, and the same guard covers the check and this read,
  // so the frame handler cannot take the event in between and make XNextEvent block.
  XNextEvent(display_, event);
}

// ---------------------------------------------------------------------------
// The connection.

Display* display_ = nullptr;
int screen = 0;
Window root_window = 0;
Window window = 0;

void open_display() {
  XlibGuard guard;
  const char* name = display_name.c_str();
  display_ = XOpenDisplay(name);
  if (display_ == nullptr) panic("Cannot connect to X server: ~a", XDisplayName(name));
  screen = XDefaultScreen(display_);
  root_window = XRootWindow(display_, screen);
}

namespace {
std::function<void()> display_opener;
}

// Replaces an earlier opener; an empty function turns opening on demand off, since need_display
// tests it before the call.
void set_display_opener(std::function<void()> opener) { display_opener = std::move(opener); }

void need_display(const char* op) {
  if (display_ == nullptr && display_opener) {
    display_opener();
    // Nothing redraws a window opened on demand when it is exposed (its
    // program waits on its input, not on the window's events): the server
    // keeps its contents instead, so a drawing survives being covered.
    if (display_ != nullptr && window != 0) {
      XlibGuard guard;
      XSetWindowAttributes a{};
      a.backing_store = Always;
      XChangeWindowAttributes(display_, window, CWBackingStore, &a);
    }
  }
  if (display_ == nullptr) runtime_error(op, "No display is open");
}

// ---------------------------------------------------------------------------
// Colours.

XColor background{}, foreground{};
XColor light_gray{}, gray{}, red{}, dark_red{}, green{}, dark_green{}, blue{}, yellow{}, violet{},
    orange{}, dark_orange{};

namespace {
// The pixels this program allocated, freed again by close_display_connection.
std::vector<unsigned long> allocated_pixels;
}  // namespace

XColor allocate_named_color(const std::string& name, std::string_view failure) {
  XlibGuard guard;
  XColor exact{}, shown{};
  // shown receives the colour the screen can really give, with its pixel; exact receives the
  // colour database's definition, which is not used further.
  Status s = XAllocNamedColor(display_, XDefaultColormap(display_, screen), name.c_str(), &shown, &exact);
  if (s != 1) panic("~a", std::string(failure));
  // A pixel is listed once per successful call, even when two names share a colour cell: the
  // server counts allocations, and each has to be given back.
  allocated_pixels.push_back(shown.pixel);
  return shown;
}

void allocate_window_colors() {
  background = allocate_named_color(background_color, "Can't allocate background colorcell");
  foreground = allocate_named_color(foreground_color, "Can't allocate foreground colorcell");
}

// ---------------------------------------------------------------------------
// Fonts.

XFontStruct* roman_font = nullptr;
XFontStruct* bold_font = nullptr;
int roman_height = 0, bold_height = 0, text_height = 0;
int roman_baseline = 0, bold_baseline = 0, text_baseline = 0;

XFontStruct* load_font(const std::string& name) {
  XlibGuard guard;
  XFontStruct* f = XLoadQueryFont(display_, name.c_str());
  if (f == nullptr) panic("Cannot open font: ~a", name);
  return f;
}

void load_fonts() {
  roman_font = load_font(roman_font_name);
  bold_font = load_font(bold_font_name);
  roman_height = roman_font->ascent + roman_font->descent;
  bold_height = bold_font->ascent + bold_font->descent;
  // The common height mixes the two fonts. With ascent and descent 11 and 3 for roman, 12 and 2
  // for bold, each font is 14 high but text_height is 12 + 3 = 15.
  text_height = std::max(roman_font->ascent, bold_font->ascent) +
                std::max(roman_font->descent, bold_font->descent);
  roman_baseline = roman_font->descent;
  bold_baseline = bold_font->descent;
  text_baseline = std::max(roman_baseline, bold_baseline);
}

int text_width(XFontStruct* font, std::string_view text) {
  XlibGuard guard;
  return XTextWidth(font, text.data(), static_cast<int>(text.size()));
}

// ---------------------------------------------------------------------------
// Graphics contexts.

GC thin_gc = nullptr, thin_flipping_gc = nullptr, medium_gc = nullptr, medium_flipping_gc = nullptr,
   thick_gc = nullptr, thick_flipping_gc = nullptr, dashed_gc = nullptr, dashed_flipping_gc = nullptr,
   roman_gc = nullptr, bold_gc = nullptr, bold_flipping_gc = nullptr, light_gray_gc = nullptr,
   gray_gc = nullptr, red_gc = nullptr, dark_red_gc = nullptr, green_gc = nullptr,
   dark_green_gc = nullptr, blue_gc = nullptr, yellow_gc = nullptr, violet_gc = nullptr,
   orange_gc = nullptr, dark_orange_gc = nullptr, color_gc = nullptr;

namespace {

// One context to make. The colours are held by address, so make_gc reads a pixel when it runs,
// after the colour has been allocated.
struct GcSpec {
  GC* gc;
  const XColor* fg;
  const XColor* bg;
  int line_width;  // -1: the server's default line attributes
  int line_style;
  XFontStruct* font;
  bool flipping;
};

void make_gc(const GcSpec& s) {
  XlibGuard guard;
  XGCValues v{};
  // XCreateGC reads just the fields of v whose bits are in mask, so each optional group below sets
  // its values and its bits together; what is left out keeps the server's default.
  unsigned long mask = GCForeground | GCBackground | GCFunction;
  v.foreground = s.fg->pixel;
  v.background = s.bg->pixel;
  // Exclusive or with the same pixel twice restores what was there, so drawing a shape again with
  // a flipping context removes it.
  v.function = s.flipping ? GXxor : GXcopy;
  if (s.line_width >= 0) {
    v.line_width = s.line_width;
    v.line_style = s.line_style;
    v.cap_style = CapRound;
    v.join_style = JoinRound;
    mask |= GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle;
  }
  if (s.font != nullptr) {
    v.font = s.font->fid;
    mask |= GCFont;
  }
  *s.gc = XCreateGC(display_, window, mask, &v);
}

struct ColourSpec {
  XColor* colour;
  GC* gc;
  const char* name;
  const char* failure;
  bool with_font;
};

const ColourSpec kColours[] = {
    {&light_gray, &light_gray_gc, "Light Gray", "Can't allocate gray colorcell", false},
    {&gray, &gray_gc, "Gray", "Can't allocate gray colorcell", false},
    {&red, &red_gc, "Red", "Can't allocate red colorcell", true},
    {&dark_red, &dark_red_gc, "Dark Red", "Can't allocate dark red colorcell", true},
    {&green, &green_gc, "Green", "Can't allocate green colorcell", true},
    {&dark_green, &dark_green_gc, "Dark Green", "Can't allocate dark green colorcell", true},
    {&blue, &blue_gc, "Blue", "Can't allocate blue colorcell", true},
    {&yellow, &yellow_gc, "Yellow", "Can't allocate yellow colorcell", true},
    {&violet, &violet_gc, "Violet", "Can't allocate violet colorcell", true},
    {&orange, &orange_gc, "Orange", "Can't allocate orange colorcell", true},
    {&dark_orange, &dark_orange_gc, "Dark Orange", "Can't allocate dark orange colorcell", true},
};

}  // namespace

void make_graphics_contexts() {
  const XColor* f = &foreground;
  const XColor* b = &background;
  // Built at call time because it copies the font pointers: before load_fonts they are null, and
  // the text contexts would be made without a font. The flipping rows swap the two colours. With a
  // background pixel of 0xFFFFFF, flipping the background gives 0xFFFFFF ^ 0xFFFFFF = 0, and
  // flipping 0 gives 0xFFFFFF.
  const GcSpec plain[] = {
      {&thin_gc, f, b, 0, LineSolid, nullptr, false},
      {&thin_flipping_gc, b, f, 0, LineSolid, nullptr, true},
      {&medium_gc, f, b, 2, LineSolid, nullptr, false},
      {&medium_flipping_gc, b, f, 2, LineSolid, nullptr, true},
      {&thick_gc, f, b, 5, LineSolid, nullptr, false},
      {&thick_flipping_gc, b, f, 5, LineSolid, nullptr, true},
      {&dashed_gc, f, b, 0, LineOnOffDash, nullptr, false},
      {&dashed_flipping_gc, b, f, 0, LineOnOffDash, nullptr, true},
      {&roman_gc, f, b, -1, 0, roman_font, false},
      {&bold_gc, f, b, -1, 0, bold_font, false},
      {&bold_flipping_gc, b, f, 0, LineSolid, bold_font, true},
  };
  for (const GcSpec& s : plain) make_gc(s);
  for (const ColourSpec& c : kColours) {
    *c.colour = allocate_named_color(c.name, c.failure);
    make_gc({c.gc, c.colour, b, 0, LineSolid, c.with_font ? roman_font : nullptr, false});
  }
  make_gc({&color_gc, f, b, 0, LineSolid, nullptr, false});
}

void close_display_connection() {
  if (display_ == nullptr) return;
  XlibGuard guard;
  GC* all[] = {&thin_gc,      &thin_flipping_gc, &medium_gc,    &medium_flipping_gc, &thick_gc,
               &thick_flipping_gc, &dashed_gc,   &dashed_flipping_gc, &roman_gc,  &bold_gc,
               &bold_flipping_gc, &light_gray_gc, &gray_gc,     &red_gc,        &dark_red_gc,
               &green_gc,     &dark_green_gc,    &blue_gc,      &yellow_gc,     &violet_gc,
               &orange_gc,    &dark_orange_gc,   &color_gc};
  for (GC* gc : all) {
    if (*gc != nullptr) XFreeGC(display_, *gc);
    *gc = nullptr;
  }
  for (XFontStruct** font : {&roman_font, &bold_font}) {
    if (*font != nullptr) XFreeFont(display_, *font);
    *font = nullptr;
  }
  // XDefaultColormap reads screen, so the pixels go back before screen is reset and the connection
  // closed. The last argument, 0, adds no planes: just the listed pixels are freed.
  if (!allocated_pixels.empty())
    XFreeColors(display_, XDefaultColormap(display_, screen), allocated_pixels.data(),
                static_cast<int>(allocated_pixels.size()), 0);
  // Pixels of this connection mean nothing to the next one, so a later opening has to start with
  // an empty list.
  allocated_pixels.clear();
  if (window != 0) XDestroyWindow(display_, window);
  window = 0;
  XCloseDisplay(display_);
  display_ = nullptr;
  root_window = 0;
  screen = 0;
}

}  // namespace caldrakit
