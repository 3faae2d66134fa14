// Key names, key maps and the help listing of a toolkit application.
//
// Keys are 8-bit characters as in a text editor: control characters (C-x is
// code 24) and meta characters (M-x is the character's code plus 128).  An
// application binds keys and key sequences to commands with define_key
// (bindings.h); each binding records a line of documentation, and the help
// command shows every current binding, oldest first, in the display pane,
// scrolled by the help keys.  The event loop looks typed keys up in these
// maps.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace caldrakit {

// A command: a procedure of no arguments.  A command made from a plain
// function keeps that function, so that `is` can tell the very procedure
// abort_command (bindings.h) from any other.
class Command {
 public:
  Command() = default;
  template <class F>
    requires std::is_invocable_v<F&> && (!std::is_same_v<std::decay_t<F>, Command>)
  Command(F f) : fn_(f) {
    if constexpr (std::is_convertible_v<F, void (*)()>) plain_ = static_cast<void (*)()>(f);
  }
  void operator()() const { fn_(); }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool is(void (*fn)()) const { return plain_ != nullptr && plain_ == fn; }
  // The callable the command was made from, when it is of type F.
  template <class F>
  const F* target() const {
    return fn_.target<F>();
  }

 private:
  std::function<void()> fn_;
  void (*plain_)() = nullptr;
};

// A key map: 256 entries indexed by character code, each unbound, a
// command, or the map of a prefix key.
struct KeyMap;
using KeyMapPtr = std::shared_ptr<KeyMap>;
using KeyEntry = std::variant<std::monostate, Command, KeyMapPtr>;
struct KeyMap {
  std::array<KeyEntry, 256> entries;
};
// A fresh map of 256 unbound entries.
KeyMapPtr make_key_map();

// A key: one character, or a sequence of two or more typed one after the
// other.
struct Key {
  std::vector<unsigned char> chars;
  Key(unsigned char c) : chars{c} {}
  Key(std::initializer_list<unsigned char> cs) : chars(cs) {}
  bool single() const { return chars.size() == 1; }
  friend bool operator==(const Key&, const Key&) = default;
};

struct HelpEntry {
  Key key;
  std::string documentation;
};

// *comtab* (the map define_key fills), *help-comtab* (the map of the help
// keys, current while the listing is shown), *help* (one entry per bound
// key, newest first) and *abort-key* (the key last bound to abort_command).
// *first-help-line* and the characters return_, escape and delete_ are
// core globals.
extern KeyMapPtr comtab;
extern KeyMapPtr help_comtab;
extern std::deque<HelpEntry> help;
extern std::optional<Key> abort_key;

// The name of a character: "C-x", "M-x", "M-C-x", the character itself, or
// one of the fixed names ("C-@", "TAB", "LFD", "RET", "ESC", "SPC", "DEL"
// and their meta forms).
std::string character_to_pretty_name(unsigned char c);
// The names of the characters, in order, joined by single spaces.
std::string prefix_string(const std::deque<unsigned char>& chars);
// The name of a key: a sequence's names joined by single spaces ("C-x C-c").
std::string key_name(const Key& key);

// The control character of c: letters of either case give 1 to 26; space
// and "@" 0, "[" 27, backslash 28, "]" 29, "^" 30, "_" and "/" 31; a meta
// character gives meta of the control of its base.  Any other character
// stops with panic "Can't form control character: ~s".
unsigned char control(unsigned char c);
// Code + 128 below 128; a meta character itself.
unsigned char meta(unsigned char c);

// The help listing, oldest binding first: the key's name, spaces up to one
// column past the longest name, and the documentation.
std::vector<std::string> help_listing();

}  // namespace caldrakit
