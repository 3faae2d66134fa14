/*
 * Builds an X window with rows of buttons above a display pane, an echo line and a status line,
 * then runs the toolkit's event loop over it. Setup in viewer() runs in dependency order: display
 * and fonts, sizes, window and panes, toolkit state, buttons and keys, grabber, and finally
 * mapping. Buttons and keys call argument-less commands, so small lambdas hand the shared analysis
 * to those that need it. Labels and highlights are closures that read the global mode and frame
 * counters when evaluated, so code that changes these must redraw the buttons. Teardown goes
 * through kill_procedure, which disarms itself before releasing anything.
 */
#include "ostrel/viewer.h"

#include <algorithm>

#include "core/globals.h"
#include "core/printer.h"
#include "images/image_size.h"
#include "ostrel/app.h"
#include "ostrel/calibration.h"
#include "ostrel/capture.h"
#include "ostrel/colour_classes.h"
#include "ostrel/commands.h"
#include "ostrel/editing.h"
#include "ostrel/export.h"
#include "ostrel/grabber.h"
#include "ostrel/refusals.h"
#include "ostrel/renderer.h"
#include "toolkit/bindings.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace ostrel {

using namespace caldrakit;

namespace {

// The window's movie under analysis and its models.
Analysis analysis;

// Creates a child of the global window, so display_ and window must already be set. The position
// is that of the outer corner of the border, while w and h leave out the 1-pixel border: a pane
// takes w + 2 by h + 2 pixels. Both sizes must be positive, because the casts turn a negative one
// into a huge unsigned number and X rejects zero.
Window make_pane(int x, int y, int w, int h, long mask) {
  XlibGuard guard;
  Window p = XCreateSimpleWindow(display_, window, x, y, unsigned(w), unsigned(h), 1, foreground.pixel,
                                 background.pixel);
  XSelectInput(display_, p, mask);
  return p;
}

// A label that shows a value while a movie mode is on, the bare word
// otherwise.
Shown<std::string> numbered(const char* word, const int* value) {
  // The word is copied into the closure but the number is held by pointer and read at each
  // evaluation, so the label follows the variable. With t at 12, "+T" shows as "+T 12" in a movie
  // mode and as "+T" elsewhere. The pointed-to variable must outlive the button; the callers here
  // pass globals.
  std::string w = word;
  return Shown<std::string>([w, value] {
    return movie_mode_p(mode) ? format_to_string(w + " ~s", {Value(*value)}) : w;
  });
}
Shown<bool> in_movie_mode() {
  return Shown<bool>([] { return movie_mode_p(mode); });
}
// Captures m by value and compares it with the mode current at evaluation, so a highlight moves
// only once the buttons are redrawn after a change.
Shown<bool> in_mode(Mode m) {
  return Shown<bool>([m] { return mode == m; });
}

// The movie check precedes every change of state, so if it leaves by an exception the grabber
// keeps running and the old mode stands. The mode is set before both redraws because the
// highlights, the numbered labels and the pane depend on it.
void switch_mode(Mode m) {
  message("");
  require_movie(analysis);
  grabber->turn_off();
  mode = m;
  redraw_buttons();
  redraw_display_pane();
}

// The first two arguments are column and row, then come the label, the highlight and the action. A
// plain false means the button is never highlighted. The lambdas name analysis without capturing
// it, since it has namespace scope, and so see whatever movie it holds when pressed.
void define_buttons() {
  // Row 0.
  define_button(0, 0, "Help", false, help_with_grabber_off_command);
  define_button(1, 0, "Abort", false, abort_command);
  define_button(2, 0, "Previous", in_movie_mode(), [] { previous_model_command(analysis); });
  define_button(3, 0, "Next", in_movie_mode(), [] { next_model_command(analysis); });
  define_button(4, 0, "Models", in_movie_mode(), [] { models_command(analysis); });
  define_button(5, 0, "Quit", false, quit);
  // Row 1.
  define_button(0, 1, "Track", in_mode(Mode::TRACK), track_command);
  define_button(1, 1, "Track&View", in_mode(Mode::TRACK_AND_VIEWFINDER), track_and_view_command);
  define_button(2, 1, "Viewfinder", in_mode(Mode::VIEWFINDER), viewfinder_command);
  define_button(3, 1, "Movie", in_mode(Mode::MOVIE), [] { switch_mode(Mode::MOVIE); });
  define_button(4, 1, "Polygons", in_mode(Mode::POLYGONS), [] { switch_mode(Mode::POLYGONS); });
  define_button(5, 1, "Movie&Poly", in_mode(Mode::MOVIE_AND_POLYGONS),
                [] { switch_mode(Mode::MOVIE_AND_POLYGONS); });
  // Row 2.
  define_button(0, 2, "Set Red", false, [] { set_colour_command(0); });
  define_button(1, 2, "Set Green", false, [] { set_colour_command(1); });
  define_button(2, 2, "Set Blue", false, [] { set_colour_command(2); });
  define_button(3, 2, "Set Yellow", false, [] { set_colour_command(3); });
  define_button(4, 2, "Save RGBY", false, save_rgby_command);
  define_button(5, 2, "Code&Poly", in_mode(Mode::CODE_AND_POLYGONS), [] { switch_mode(Mode::CODE_AND_POLYGONS); });
  // Row 3.
  define_button(0, 3, "Capture", in_mode(Mode::CAPTURE), [] { capture_command(analysis); });
  define_button(1, 3, "Set First", in_movie_mode(), set_first_command);
  define_button(2, 3, "Play", in_movie_mode(), [] { play_command(analysis); });
  define_button(3, 3, "Save", false, [] { save_command(analysis); });
  define_button(4, 3, "Set Last", in_movie_mode(), set_last_command);
  define_button(5, 3, "Events", in_movie_mode(), [] { events_command(analysis); });
  // Row 4.
  define_button(0, 4, "Beginning", in_movie_mode(), beginning_command);
  define_button(1, 4, numbered("First", &first_frame), in_movie_mode(), go_to_first_command);
  define_button(2, 4, numbered("-T", &t), in_movie_mode(), decrement_t_command);
  define_button(3, 4, numbered("+T", &t), in_movie_mode(), increment_t_command);
  define_button(4, 4, numbered("Last", &last_frame), in_movie_mode(), go_to_last_command);
  define_button(5, 4, "End", in_movie_mode(), end_command);
  // Row 5.
  define_button(0, 5, "Red", Shown<bool>([] { return colour_classes[0].enabled; }), [] { toggle_colour_command(0); });
  define_button(1, 5, "Green", Shown<bool>([] { return colour_classes[1].enabled; }), [] { toggle_colour_command(1); });
  define_button(2, 5, "Blue", Shown<bool>([] { return colour_classes[2].enabled; }), [] { toggle_colour_command(2); });
  define_button(3, 5, "Yellow", Shown<bool>([] { return colour_classes[3].enabled; }), [] { toggle_colour_command(3); });
  define_button(4, 5, "Postscript", in_movie_mode(), [] { postscript_command(analysis); });
  define_button(5, 5, "Classify", false, [] { classify_command(analysis); });
}

// Starts from a new key map and empties the transcript and the pending input, so it has to run
// before define_application_keys; run afterwards, it would replace the map holding the
// application's bindings.
void define_echo_keys() {
  comtab = make_key_map();
  transcript.clear();
  input.clear();
  input_position = 0;
  define_self_inserting_keys(insert_character_command);
  define_key(control('a'), "Move the cursor to the beginning of the echo pane", beginning_of_line_command);
  define_key(control('b'), "Move the cursor backward one character in the echo pane", backward_character_command);
  define_key(control('d'), "Delete the character after the cursor in the echo pane", delete_character_command);
  define_key(control('e'), "Move the cursor to the end of the echo pane", end_of_line_command);
  define_key(control('f'), "Move the cursor forward one character in the echo pane", forward_character_command);
  define_key(control('k'), "Delete all characters after the cursor in the echo pane", kill_line_command);
  define_key(delete_, "Delete the character before the cursor in the echo pane", delete_backward_character_command);
  define_key(return_, "Process the input in the echo pane", return_command);
  define_key(meta('b'), "Move the cursor backward one word in the echo pane", backward_word_command);
  define_key(meta('d'), "Delete the word after the cursor in the echo pane", delete_word_command);
  define_key(meta('f'), "Move the cursor forward one word in the echo pane", forward_word_command);
  define_key(meta(delete_), "Delete the word before the cursor in the echo pane", delete_backward_word_command);
}

void define_application_keys() {
  // A two-stroke key: control-c by itself is bound to Capture below, and leads to quit only after
  // control-x.
  define_key(Key{control('x'), control('c')}, "Quit", quit);
  define_key(control('h'), "Help", help_with_grabber_off_command);
  define_key(control('g'), "Abort", abort_command);
  define_key(control('c'), "Capture", [] { capture_command(analysis); });
  // Meta-f and meta-b were already given to word motion by define_echo_keys, so these two
  // definitions depend on coming second.
  define_key(meta('f'), "Increment T", increment_t_command);
  define_key(meta('b'), "Decrement T", decrement_t_command);
  define_key(control('p'), "Play", [] { play_command(analysis); });
  define_key(Key{control('x'), control('s')}, "Save", [] { save_command(analysis); });
  define_key(meta('<'), "Beginning", beginning_command);
  define_key(meta('>'), "End", end_command);
  define_key(meta('t'), "Track", track_command);
  define_key(meta(control('t')), "Track&View", track_and_view_command);
  define_key(meta('v'), "Viewfinder", viewfinder_command);
  define_key(meta('e'), "Events", [] { events_command(analysis); });
  define_key(control('s'), "Classify", [] { classify_command(analysis); });
}

}  // namespace

// Repeats the three key-map steps of viewer() in the same order, so the listing matches the
// window's. It is not a pure query: define_echo_keys also throws away the transcript and any
// half-typed input.
std::vector<std::string> application_help_listing() {
  define_help_key_map();
  define_echo_keys();
  define_application_keys();
  return help_listing();
}

void redraw_procedure(Analysis& analysis) {
  // The region's closure keeps a reference to the analysis, which must therefore outlive the
  // region. Clicks arrive here through the display pane's BUTTONPRESS method and region_handler.
  define_region(0, 0, display_pane_width, display_pane_height,
                [&analysis](int x, int y) { region_method(analysis, x, y); });
  {
    XlibGuard guard;
    XClearWindow(display_, display_pane);
  }
  redraw(analysis);
}

void viewer() {
  // The layout and the button width.
  const int layout_width = marlib::width, layout_height = marlib::height;
  // Six buttons and the five 4-pixel gaps between them fit the layout width. A width of 320 gives
  // 324 / 6 - 4 = 50, and 6 * 50 + 5 * 4 is exactly 320; a width of 640 gives 103, which fills 638
  // because the division rounds down.
  button_width = (layout_width + 4) / 6 - 4;
  const int window_width = layout_width + 6;
  // The start-up hook; no transcript or echo pane yet.
  caldrakit::post_initialize_procedure = ostrel::post_initialize_procedure;
  transcript_pane = 0;
  echo_pane = 0;
  // The display, its colours and the fonts.
  open_display();
  allocate_window_colors();
  load_fonts();
  // The panes' sizes.
  display_pane_width = window_width - 6;
  display_pane_height = layout_height;
  // These heights come from text_height and the status width from roman_font, so they can be
  // worked out only after load_fonts.
  button_height = text_height + 4;
  echo_pane_height = text_height + 4;
  who_line_height = text_height + 4;
  status_pane_width = 0;
  // The pane is as wide as the widest of these words, so a change of status needs no new layout. A
  // longer status word has to be added here to fit.
  for (const char* s : {"Tyi", "Run", "Pause", "Track"})
    status_pane_width = std::max(status_pane_width, text_width(roman_font, s));
  status_pane_width += 4;
  const int top = 6 * (button_height + 4);
  // The 14 covers borders and gaps: a 2-pixel gap above each of the three pane rows, 2 pixels of
  // border for each row, and 2 pixels at the bottom.
  const int window_height = top + layout_height + echo_pane_height + who_line_height + 14;
  // The window and its panes.
  {
    XlibGuard guard;
    window = XCreateSimpleWindow(display_, root_window, window_position_x, window_position_y, unsigned(window_width),
                                 unsigned(window_height), 1, foreground.pixel, background.pixel);
    std::string name = string_p(program) ? string_chars(program) : "ostrel";
    XStoreName(display_, window, name.c_str());
    XSetIconName(display_, window, name.c_str());
    XSelectInput(display_, window, idle_event_mask);
  }
  display_pane = make_pane(2, top + 2, layout_width, layout_height, idle_event_mask);
  echo_pane = make_pane(2, top + layout_height + 6, layout_width, echo_pane_height, ExposureMask | KeyPressMask);
  const int who_y = top + layout_height + echo_pane_height + 10;
  status_pane = make_pane(2, who_y, status_pane_width, who_line_height, ExposureMask | KeyPressMask);
  // The width makes the right edge line up with the display pane's: (status_pane_width + 6) +
  // (layout_width - status_pane_width - 4) + 2 for the border is layout_width + 4, as is 2 +
  // layout_width + 2.
  message_pane = make_pane(status_pane_width + 6, who_y, layout_width - status_pane_width - 4, who_line_height,
                           ExposureMask | KeyPressMask);
  // Graphics contexts.
  make_graphics_contexts();
  // No window methods, abort button or abort key yet.
  window_methods.clear();
  abort_button = 0;
  abort_key.reset();
  // The help and echo keys.
  define_help_key_map();
  define_echo_keys();
  // The toolkit's state: no prefix, Tyi, no message, no buttons.
  prefix.clear();
  status_ = "Tyi";
  message_.clear();
  // Both namespaces have a redraw_procedure: the toolkit's is an argument-less hook, so the lambda
  // supplies the analysis to the one defined here.
  caldrakit::redraw_procedure = [] { ostrel::redraw_procedure(analysis); };
  buttons.clear();
  pause_p = false;
  help_p = false;
  clear_display_pane_p = true;
  // Window-manager hints: input, and a fixed size.
  {
    XlibGuard guard;
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(display_, window, &wm);
    XSizeHints size{};
    // Equal minimum and maximum sizes ask the window manager to forbid resizing, which suits panes
    // whose positions are computed once.
    size.min_width = size.max_width = window_width;
    size.min_height = size.max_height = window_height;
    size.flags = PMinSize | PMaxSize;
    // Only a requested position is flagged as the user's; without the flags the window manager may
    // place the window elsewhere, whatever coordinates it was created with.
    if (window_position_p) {
      size.x = window_position_x;
      size.y = window_position_y;
      size.flags |= USPosition | PPosition;
    }
    XSetWMNormalHints(display_, window, &size);
  }
  // The program's state: the grabber's frame size, viewfinder mode, no movie, models or events.
  marlib::width = 320;
  marlib::height = 240;
  mode = Mode::VIEWFINDER;
  analysis = Analysis{};
  events.clear();
  // Buttons and the application's keys.
  define_buttons();
  define_application_keys();
  // The grabber, with the viewfinder.
  if (!grabber) grabber = make_grabber();
  grabber->startup_with_viewfinder(240, 320, 1000, true);
  // The panes' methods.
  set_window_method(display_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_display_pane(); });
  set_window_method(display_pane, WindowMessage::BUTTONPRESS,
                    [](const MethodArgs& a) { region_handler(a.x, a.y, a.button, a.state); });
  set_window_method(echo_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_echo_pane(); });
  set_window_method(status_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_status_pane(); });
  set_window_method(message_pane, WindowMessage::EXPOSE, [](const MethodArgs&) { redraw_message_pane(); });
  // Quitting shuts the grabber down and closes the display.
  set_kill_application(kill_procedure);
  // Show the window, then run the event loop.
  {
    XlibGuard guard;
    // The panes are mapped first but become visible only with their parent, so the window appears
    // complete.
    XMapSubwindows(display_, window);
    XMapRaised(display_, window);
  }
  process_events();
  // The loop has ended: tidy up.
  kill_application();
}

bool kill_procedure() {
  // Replaces itself with a procedure that does nothing before shutting anything down, so a further
  // kill_application call, such as the one after the event loop, cannot close the display twice.
  set_kill_application([] { return true; });
  if (grabber) grabber->shutdown();
  close_display();
  return true;
}

}  // namespace ostrel
