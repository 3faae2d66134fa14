// The bindings of a toolkit application: its keys and buttons bound to
// commands, and the commands of the help keys and the abort key.
//
// define_key fills the key maps of keys.h and define_button makes a button
// among the panes of panes.h; both single out the very procedure
// abort_command, which aborts through the event loop (event_loop.h): its key
// becomes *abort-key* and its button *abort-button*, which abort_p watches.
#pragma once

#include <concepts>
#include <deque>
#include <functional>
#include <string>
#include <type_traits>

#include "toolkit/keys.h"
#include "toolkit/xlib.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Keys.

// Records the documentation (replacing an entry of an equal key, the new one
// going to the front of *help*) and binds the key in *comtab*: a single key
// replaces whatever its entry held, a sequence makes fresh prefix maps on
// its way where an entry is not one.  Binding abort_command makes the key
// *abort-key*.  Returns the command.
Command define_key(const Key& key, const std::string& documentation, Command command);

// ---------------------------------------------------------------------------
// Buttons.

// A label or boldness given as a value or as a procedure evaluated at every
// redraw, so a button can show changing state.
template <class T>
class Shown {
 public:
  Shown(T value) : fn_([value] { return value; }) {}
  Shown(const char* value)
    requires std::same_as<T, std::string>
      : Shown(std::string(value)) {}
  template <class F>
    requires std::is_invocable_r_v<T, F&>
  Shown(F f) : fn_(std::move(f)) {}
  T operator()() const { return fn_(); }

 private:
  std::function<T()> fn_;
};

// Creates the button window at grid position (column, row) as a child of
// `window` (not mapped), registers its EXPOSE (label centred, bold font when
// bold) and BUTTONPRESS (the command) methods, and puts it at the front of
// *buttons*.  The button of abort_command becomes *abort-button*.
const std::deque<Window>& define_button(int column, int row, Shown<std::string> label, Shown<bool> bold,
                                        Command command);

// ---------------------------------------------------------------------------
// Commands.

// The commands of the help keys and the abort key.
void abort_command();
void help_command();
void help_scroll_up_line_command();
void help_scroll_down_line_command();
void help_scroll_up_page_command();
void help_scroll_down_page_command();
void help_scroll_beginning_command();
void help_scroll_end_command();

// The help window's key map, made anew and left in both *comtab* and
// *help-comtab*: C-h (kept out of the listing) and the six scrolling keys.
void define_help_key_map();
// Binds every printable character to insert(c), none of them in the
// listing.
void define_self_inserting_keys(const std::function<void(unsigned char)>& insert);

}  // namespace caldrakit
