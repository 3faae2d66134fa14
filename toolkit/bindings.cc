/*
 * Binds keys and buttons to commands and drives the help listing. A key goes into two shared
 * globals, its documentation into help and its command into the tree of maps under comtab; a
 * button's command sits in a method of its window. The scrolling commands clamp first_help_line
 * and redraw. define_help_key_map starts both globals afresh, so an application's own keys come
 * after it.
 */
#include "toolkit/bindings.h"

#include <algorithm>

#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Keys.

Command define_key(const Key& key, const std::string& documentation, Command command) {
  std::erase_if(help, [&](const HelpEntry& e) { return e.key == key; });
  help.push_front({key, documentation});
  if (command.is(abort_command)) abort_key = key;
  if (!comtab) comtab = make_key_map();
  KeyMap* map = comtab.get();
  // Walks all but the last character, so a key needs at least one. A one-character key skips the
  // loop; a two-character key makes one pass, and a command bound to its first character gives way
  // to a map.
  for (std::size_t i = 0; i + 1 < key.chars.size(); ++i) {
    KeyEntry& e = map->entries[key.chars[i]];
    if (!std::holds_alternative<KeyMapPtr>(e)) e = make_key_map();
    map = std::get<KeyMapPtr>(e).get();
  }
  map->entries[key.chars.back()] = command;
  return command;
}

// ---------------------------------------------------------------------------
// Buttons.

const std::deque<Window>& define_button(int column, int row, Shown<std::string> label, Shown<bool> bold,
                                        Command command) {
  // The 1-pixel borders take 2 of the 4 extra pixels. With button_width 80, column 0 covers 2 to
  // 83 and column 1 starts at 86, leaving a gap of 2.
  int x = (button_width + 4) * column + 2;
  int y = (button_height + 4) * row + 2;
  Window b;
  {
    XlibGuard guard;
    b = XCreateSimpleWindow(display_, window, x, y, static_cast<unsigned>(button_width),
                            static_cast<unsigned>(button_height), 1, foreground.pixel, background.pixel);
  }
  if (command.is(abort_command)) abort_button = b;
  {
    XlibGuard guard;
    XSelectInput(display_, b, button_event_mask);
  }
  // Captured by copy, because the method runs after this call has returned.
  set_window_method(b, WindowMessage::EXPOSE, [b, label, bold](const MethodArgs&) {
    std::string text = label();
    bool is_bold = bold();
    draw_button(b, text, is_bold);
  });
  set_window_method(b, WindowMessage::BUTTONPRESS, [command](const MethodArgs&) { command(); });
  buttons.push_front(b);
  return buttons;
}

// ---------------------------------------------------------------------------
// The help commands.

namespace {

// Counts whole lines: 100 over 15 gives 6. The test avoids a division by zero.
int help_page() { return text_height > 0 ? display_pane_height / text_height : 0; }
int help_count() { return static_cast<int>(help.size()); }

void show_help() {
  help_p = true;
  redraw_buttons();
  redraw_display_pane();
}

void scroll_help_to(int first) {
  first_help_line = first;
  show_help();
}

}  // namespace

void abort_command() { abort(); }

void help_command() { show_help(); }

void help_scroll_up_line_command() { scroll_help_to(std::max(first_help_line - 1, 0)); }

// With 30 entries and a page of 20 the first line stops at 10. With 5 entries the limit is -15, so
// the max must come last to give 0.
void help_scroll_down_line_command() {
  scroll_help_to(std::max(std::min(first_help_line + 1, help_count() - help_page()), 0));
}

void help_scroll_up_page_command() { scroll_help_to(std::max(first_help_line - help_page(), 0)); }

void help_scroll_down_page_command() {
  scroll_help_to(std::max(std::min(first_help_line + help_page(), help_count() - help_page()), 0));
}

void help_scroll_beginning_command() { scroll_help_to(0); }

void help_scroll_end_command() { scroll_help_to(std::max(help_count() - help_page(), 0)); }

void define_help_key_map() {
  help_comtab = nullptr;
  comtab = make_key_map();
  help.clear();
  define_key(control('h'), "Help", help_command);
  help.clear();
  define_key(control('n'), "Scroll help window down one line", help_scroll_down_line_command);
  define_key(control('p'), "Scroll help window up one line", help_scroll_up_line_command);
  define_key(control('v'), "Scroll help window down one page", help_scroll_down_page_command);
  define_key(meta('v'), "Scroll help window up one page", help_scroll_up_page_command);
  define_key(meta('<'), "Scroll help window to beginning", help_scroll_beginning_command);
  define_key(meta('>'), "Scroll help window to end", help_scroll_end_command);
  // Both names share one map, so a later define_key changes it for both until comtab gets another.
  help_comtab = comtab;
}

void define_self_inserting_keys(const std::function<void(unsigned char)>& insert) {
  // define_key would add 95 entries and erase those of equal keys, so the listing is put back
  // afterwards.
  auto saved = help;
  for (int c = 32; c <= 126; ++c) {
    unsigned char ch = static_cast<unsigned char>(c);
    define_key(ch, "Enter the typed character into the echo pane", [insert, ch] { insert(ch); });
  }
  help = saved;
}

}  // namespace caldrakit
