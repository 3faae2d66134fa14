/*
 * Reads X events and dispatches them: key presses are looked up in current_map until they reach a
 * command, while clicks and exposures become messages sent to windows. Commands and press methods
 * run through run_command_frame, which catches the AbortCommand thrown by abort; QuitLoop passes
 * through it to the outer handler in process_events. A half-typed key sequence is held in prefix
 * and current_map. Pausing, abort polling and pointer tracking read the same event queue, and each
 * decides for itself which events it consumes.
 */
#include "toolkit/event_loop.h"

#include <vector>

#include "core/error.h"
#include "core/search.h"
#include "toolkit/display.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"
#include "toolkit/regions.h"

namespace caldrakit {

std::function<void()> post_initialize_procedure;

namespace {

// The two non-local exits: abort ends the innermost command frame, quit the
// loop.  Neither derives from std::exception, so no handler of errors
// catches them on the way.
struct AbortCommand {};
struct QuitLoop {};

// The map in which the loop looks up the next key.
KeyMap* current_map = nullptr;

// The choice depends on help_p, so a change of help_p must come before this call. The pointer does
// not own the map: comtab, help_comtab or the entry of the prefix key must keep it alive. If the
// chosen map is null, key_press treats the key as unbound.
void reset_map() { current_map = (help_p ? help_comtab : comtab).get(); }

void bell() {
  if (display_ == nullptr) return;
  XlibGuard guard;
  XBell(display_, 100);
}

// Help off and the buttons and the display pane redrawn: the end of every
// abort, of an unbound key and of a click while help is shown.
void close_help() {
  help_p = false;
  redraw_buttons();
  redraw_display_pane();
}

void clear_prefix() {
  prefix.clear();
  redraw_message_pane();
}

// The key of a key press: the one character XLookupString gives (made meta
// by Mod1), or a translated cursor key; nothing for any other key.
std::optional<unsigned char> key_of(XKeyEvent* event) {
  char text[8];
  KeySym keysym;
  int n;
  {
    XlibGuard guard;
    n = XLookupString(event, text, sizeof text, &keysym, nullptr);
  }
  // Control is already applied by XLookupString, so C-x arrives as 24; with Mod1 held it becomes
  // 24 + 128 = 152, the index of M-C-x in a key map.
  if (n == 1) {
    unsigned char k = static_cast<unsigned char>(text[0]);
    return (event->state & Mod1Mask) ? meta(k) : k;
  }
  {
    XlibGuard guard;
    // Index 0 gives the unshifted keysym. The results are ordinary key codes: Home gives 60 + 128
    // = 188 and so runs whatever is bound to M-<.
    keysym = XLookupKeysym(event, 0);
  }
  switch (keysym) {
    case XK_Home: return meta('<');
    case XK_Left: return control('b');
    case XK_Up: return control('p');
    case XK_Right: return control('f');
    case XK_Down: return control('n');
    case XK_Prior: return meta('v');
    case XK_Next: return control('v');
    case XK_End: return meta('>');
    default: return std::nullopt;
  }
}

void key_press(XKeyEvent* event) {
  std::optional<unsigned char> k = key_of(event);
  if (!k) return;
  if (current_map == nullptr) reset_map();
  // The entry is copied, so a command that rebinds its own key does not destroy the one being run.
  KeyEntry entry = current_map != nullptr ? current_map->entries[*k] : KeyEntry{};
  if (auto* map = std::get_if<KeyMapPtr>(&entry)) {
    prefix.push_front(*k);
    redraw_message_pane();
    // Nothing runs yet. For C-x C-c, code 24 leads to this map and code 3 is then looked up in it.
    current_map = map->get();
  } else if (auto* command = std::get_if<Command>(&entry); command != nullptr && *command) {
    clear_prefix();
    // Reset before the command runs, so that the sequence is over even if the command leaves by an
    // exception that its frame does not catch.
    reset_map();
    Command c = *command;
    run_command_frame([&c] {
      message("");
      c();
    });
    // Chosen again, because the command, or an abort inside it, may have changed help_p.
    reset_map();
  } else {
    clear_prefix();
    close_help();
    // Must follow close_help, which clears help_p; in the other order the next key could still be
    // looked up in help_comtab.
    reset_map();
    bell();
  }
}

void button_press(const XButtonEvent& event) {
  // The click that closes help is not swallowed: it still goes to its window below.
  if (help_p) close_help();
  clear_prefix();
  reset_map();
  Window w = event.window;
  MethodArgs args{event.x, event.y, event.button, event.state};
  run_command_frame([&] { send(w, WindowMessage::BUTTONPRESS, args); });
  reset_map();
}

int expected_exposures() {
  if (window == display_pane) return 1;
  // Three buttons with a transcript pane give 3 + 5 + 1 = 9 exposures.
  return static_cast<int>(buttons.size()) + 5 + (transcript_pane != 0 ? 1 : 0);
}

}  // namespace

// Saving the status lets frames nest: an inner frame puts back the outer one's "Run", and the
// outer one the text from before the command. After an abort the caller continues as after a
// normal return. Any other exception skips the two restoring calls and travels on.
void run_command_frame(const std::function<void()>& body) {
  std::string saved = status_;
  select_input(command_event_mask);
  status("Run");
  try {
    body();
  } catch (const AbortCommand&) {
  }
  select_input(idle_event_mask);
  status(saved);
}

// Unlike run_command_frame, this leaves the status and the event mask alone. QuitLoop still passes
// through to the caller.
bool run_catching_abort(const std::function<void()>& body) {
  try {
    body();
  } catch (const AbortCommand&) {
    return false;
  }
  return true;
}

void abort() {
  bell();
  // Done before the throw, since no handler of AbortCommand here redraws anything.
  close_help();
  throw AbortCommand{};
}

void quit() {
  unwind_trail();
  throw QuitLoop{};
}

Value process_events() {
  reset_map();
  // Counted afresh in each call, one for every Expose event the loop handles, even a repeated one
  // for the same window.
  int exposures = 0;
  XEvent event;
  try {
    for (;;) {
      next_event(&event);
      try {
        switch (event.type) {
          case KeyPress:
            key_press(&event.xkey);
            break;
          case ButtonPress:
            button_press(event.xbutton);
            break;
          case ButtonRelease:
          case MotionNotify:
          case NoExpose:
            break;
          case Expose: {
            ++exposures;
            clear_prefix();
            reset_map();
            send(event.xexpose.window, WindowMessage::EXPOSE);
            // The test is for equality, so a procedure installed after the count has passed a
            // fixed expected number is not run by this call.
            if (exposures == expected_exposures() && post_initialize_procedure) {
              // Taken out first, so that it runs once whatever it does.
              std::function<void()> once = std::move(post_initialize_procedure);
              post_initialize_procedure = nullptr;
              once();
            }
            break;
          }
          case MappingNotify: {
            XlibGuard guard;
            XRefreshKeyboardMapping(&event.xmapping);
            break;
          }
          default:
            panic("Unrecognized event: ~s", event.type);
        }
      } catch (const AbortCommand&) {
        // An abort outside every command frame (from a redraw or the
        // post-initialize procedure) comes back to the loop.
        reset_map();
      }
    }
  } catch (const QuitLoop&) {
  }
  return kFalse;
}

// ---------------------------------------------------------------------------
// Pause.

bool pause() {
  if (!pause_p) return false;
  std::string saved = status_;
  status("Pause");
  // A break below leaves only the switch, so this flag is what ends the wait. Other keys and
  // events keep it true.
  for (bool waiting = true; waiting;) {
    XEvent ev;
    next_event(&ev);
    switch (ev.type) {
      case MappingNotify: {
        XlibGuard guard;
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      }
      case Expose:
        send(ev.xexpose.window, WindowMessage::EXPOSE);
        break;
      case NoExpose:
      case MotionNotify:
      case ButtonRelease:
        break;
      case ButtonPress:
        waiting = false;
        break;
      case KeyPress: {
        char text[8];
        int n;
        {
          XlibGuard guard;
          n = XLookupString(&ev.xkey, text, sizeof text, nullptr, nullptr);
        }
        if (n != 1) break;
        if (text[0] == ' ') {
          waiting = false;
        } else if (text[0] == 'r') {
          set_pause(false);
          waiting = false;
        } else if (text[0] == 'q') {
          // The throw skips status(saved) below; an enclosing command frame then restores the
          // status it saved itself.
          abort();
        }
        break;
      }
      default:
        panic("Unrecognized event: ~s", ev.type);
    }
  }
  status(saved);
  return true;
}

// ---------------------------------------------------------------------------
// The display pane's regions.

bool region_handler(int x, int y, unsigned button, unsigned state) {
  for (const Region& r : regions) {
    if (r.matches(x, y, button, state)) {
      // A copy: the method usually redraws the pane, which empties the list.
      std::function<void(int, int)> method = r.method;
      run_command_frame([&] { method(x, y); });
      // The loop must not go on after the call: once the method has emptied the list, r and the
      // iterator are no longer valid.
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Abort polling.

namespace {

bool is_abort(XEvent& event) {
  if (abort_button != 0 && event.type == ButtonPress && event.xbutton.window == abort_button) return true;
  if (!abort_key || event.type != KeyPress) return false;
  char text[8];
  if (XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr) != 1) return false;
  if (!abort_key->single()) {
    std::vector<Value> chars;
    for (unsigned char c : abort_key->chars) chars.push_back(Value::character(c));
    runtime_error("CHAR->INTEGER", "Argument not a CHAR: ~s", list_from(chars));
  }
  unsigned char key = abort_key->chars.front();
  unsigned char c = static_cast<unsigned char>(text[0]);
  bool with_meta = (event.xkey.state & Mod1Mask) != 0;
  // The character is compared apart from Mod1: for key 152 (M-C-x) c must be 24 with Mod1 held,
  // for key 24 it must be 24 without.
  if (key < 128) return c == key && !with_meta;
  return c == key - 128 && with_meta;
}

}  // namespace

bool abort_p() {
  XlibGuard guard;
  std::vector<XEvent> kept;  // in the order read
  bool aborted = false;
  // XPending does not wait, so the scan ends when the queue is empty. Events are set aside until
  // then, because one put back at once would be the next one read.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (is_abort(event)) {
      aborted = true;
      break;
    }
    kept.push_back(event);
  }
  // Newest first, so that they are read again in the order they came.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) XPutBackEvent(display_, &*it);
  return aborted;
}

// ---------------------------------------------------------------------------
// Pointer tracking.

namespace {

std::pair<int, int> query_pointer() {
  XlibGuard guard;
  Window root, child;
  int root_x, root_y, x = 0, y = 0;
  unsigned mask;
  XQueryPointer(display_, display_pane, &root, &child, &root_x, &root_y, &x, &y, &mask);
  return {x, y};
}

void draw_at(const std::function<void(int, int)>& procedure, std::pair<int, int> p) {
  procedure(p.first, p.second);
  XlibGuard guard;
  // Sends the drawing to the server now instead of leaving it in Xlib's output buffer while the
  // loop waits.
  XFlush(display_);
}

}  // namespace

std::pair<int, int> tracking_pointer(bool erase, bool press, const std::function<void(int, int)>& procedure) {
  std::string saved = status_;
  select_input(idle_event_mask);
  status("Track");
  std::pair<int, int> p = query_pointer();
  draw_at(procedure, p);
  for (;;) {
    // With erase true, a move from (5,5) to (8,5) draws at (5,5), erases and redraws there before
    // the first event, erases it after the motion, and draws at (8,5), which the call after the
    // loop erases. Each drawing is thus paired with an erasure.
    if (erase) draw_at(procedure, p);
    p = query_pointer();
    draw_at(procedure, p);
    XEvent event;
    next_event(&event);
    if (event.type == MotionNotify) {
      XlibGuard guard;
      // Motion events already queued are dropped, since query_pointer asks for the current
      // position anyway, and a fast sweep costs one redraw. The first event of another type is put
      // back, so that the button event ending the tracking is not lost.
      while (XEventsQueued(display_, QueuedAlready) > 0) {
        XEvent next;
        XNextEvent(display_, &next);
        if (next.type != MotionNotify) {
          XPutBackEvent(display_, &next);
          break;
        }
      }
      continue;
    }
    if ((press && event.type == ButtonPress) || (!press && event.type == ButtonRelease)) break;
  }
  if (erase) draw_at(procedure, p);
  status(saved);
  // This is the position last queried and drawn, not the coordinates carried by the final button
  // event.
  return p;
}

}  // namespace caldrakit
