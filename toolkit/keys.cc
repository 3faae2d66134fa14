#include "toolkit/keys.h"

#include <algorithm>

#include "core/error.h"
#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"

namespace caldrakit {

KeyMapPtr comtab;
KeyMapPtr help_comtab;
std::deque<HelpEntry> help;
std::optional<Key> abort_key;

KeyMapPtr make_key_map() { return std::make_shared<KeyMap>(); }

// ---------------------------------------------------------------------------
// Names.

std::string character_to_pretty_name(unsigned char c) {
  switch (c) {
    case 0: return "C-@";
    case 9: return "TAB";
    case 10: return "LFD";
    case 13: return "RET";
    case 27: return "ESC";
    case 28: return "C-\\";
    case 29: return "C-]";
    case 30: return "C-^";
    case 31: return "C-_";
    case 32: return "SPC";
    case 127: return "DEL";
    case 128: return "M-C-@";
    case 137: return "M-TAB";
    case 138: return "M-LFD";
    case 141: return "M-RET";
    case 155: return "M-ESC";
    case 156: return "M-C-\\";
    case 157: return "M-C-]";
    case 158: return "M-C-^";
    case 159: return "M-C-_";
    case 160: return "M-SPC";
    case 255: return "M-DEL";
    default: break;
  }
  if (c >= 33 && c <= 126) return std::string(1, static_cast<char>(c));
  if (c < 32) return "C-" + std::string(1, static_cast<char>(c + 96));
  if (c >= 161) return "M-" + std::string(1, static_cast<char>(c - 128));
  return "M-C-" + std::string(1, static_cast<char>(c - 128 + 96));
}

std::string prefix_string(const std::deque<unsigned char>& chars) {
  std::string s;
  for (unsigned char c : chars) {
    if (!s.empty()) s += ' ';
    s += character_to_pretty_name(c);
  }
  return s;
}

std::string key_name(const Key& key) {
  return prefix_string(std::deque<unsigned char>(key.chars.begin(), key.chars.end()));
}

// ---------------------------------------------------------------------------
// Control and meta.

unsigned char meta(unsigned char c) { return c < 128 ? static_cast<unsigned char>(c + 128) : c; }

unsigned char control(unsigned char c) {
  if (c >= 128) return meta(control(static_cast<unsigned char>(c - 128)));
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 64);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 96);
  switch (c) {
    case ' ':
    case '@': return 0;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '^': return 30;
    case '_':
    case '/': return 31;
    default: panic("Can't form control character: ~s", Value::character(c));
  }
}

// ---------------------------------------------------------------------------
// Bindings.

Command define_key(const Key& key, const std::string& documentation, Command command) {
  std::erase_if(help, [&](const HelpEntry& e) { return e.key == key; });
  help.push_front({key, documentation});
  if (command.is(abort_command)) abort_key = key;
  if (!comtab) comtab = make_key_map();
  KeyMap* map = comtab.get();
  for (std::size_t i = 0; i + 1 < key.chars.size(); ++i) {
    KeyEntry& e = map->entries[key.chars[i]];
    if (!std::holds_alternative<KeyMapPtr>(e)) e = make_key_map();
    map = std::get<KeyMapPtr>(e).get();
  }
  map->entries[key.chars.back()] = command;
  return command;
}

// ---------------------------------------------------------------------------
// The listing.

std::vector<std::string> help_listing() {
  std::vector<std::string> names;
  std::size_t w = 0;
  for (auto it = help.rbegin(); it != help.rend(); ++it) {
    names.push_back(key_name(it->key));
    w = std::max(w, names.back().size());
  }
  w += 1;
  std::vector<std::string> lines;
  std::size_t k = 0;
  for (auto it = help.rbegin(); it != help.rend(); ++it, ++k) {
    const std::string& name = names[k];
    lines.push_back(name + std::string(std::max<std::size_t>(w - name.size(), 1), ' ') + it->documentation);
  }
  return lines;
}

void draw_help_listing() {
  std::vector<std::string> lines = help_listing();
  std::size_t first = static_cast<std::size_t>(std::max(first_help_line, 0));
  XlibGuard guard;
  for (std::size_t i = first, k = 0; i < lines.size(); ++i, ++k) {
    int baseline = static_cast<int>(k + 1) * text_height - roman_baseline;
    XDrawString(display_, display_pane, roman_gc, 5, baseline, lines[i].data(), static_cast<int>(lines[i].size()));
  }
}

// ---------------------------------------------------------------------------
// The help commands.

namespace {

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
  help_comtab = comtab;
}

void define_self_inserting_keys(const std::function<void(unsigned char)>& insert) {
  auto saved = help;
  for (int c = 32; c <= 126; ++c) {
    unsigned char ch = static_cast<unsigned char>(c);
    define_key(ch, "Enter the typed character into the echo pane", [insert, ch] { insert(ch); });
  }
  help = saved;
}

}  // namespace caldrakit
