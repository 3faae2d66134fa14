#include "toolkit/event_loop.h"

#include "core/error.h"
#include "core/search.h"
#include "toolkit/display.h"
#include "toolkit/keys.h"
#include "toolkit/panes.h"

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
  if (n == 1) {
    unsigned char k = static_cast<unsigned char>(text[0]);
    return (event->state & Mod1Mask) ? meta(k) : k;
  }
  {
    XlibGuard guard;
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
  KeyEntry entry = current_map != nullptr ? current_map->entries[*k] : KeyEntry{};
  if (auto* map = std::get_if<KeyMapPtr>(&entry)) {
    prefix.push_front(*k);
    redraw_message_pane();
    current_map = map->get();
  } else if (auto* command = std::get_if<Command>(&entry); command != nullptr && *command) {
    clear_prefix();
    reset_map();
    Command c = *command;
    run_command_frame([&c] {
      message("");
      c();
    });
    reset_map();
  } else {
    clear_prefix();
    close_help();
    reset_map();
    bell();
  }
}

void button_press(const XButtonEvent& event) {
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
  return static_cast<int>(buttons.size()) + 5 + (transcript_pane != 0 ? 1 : 0);
}

}  // namespace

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
  close_help();
  throw AbortCommand{};
}

void quit() {
  unwind_trail();
  throw QuitLoop{};
}

Value process_events() {
  reset_map();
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

}  // namespace caldrakit
