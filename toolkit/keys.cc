/*
 * Names 8-bit key codes, computes their control and meta forms, and defines the shared key maps
 * and help entries. Naming works in layers: character_to_pretty_name handles one code,
 * prefix_string joins several, and key_name applies that to a Key for help_listing. The two map
 * pointers start out null, and make_key_map supplies a map without bindings.
 */
#include "toolkit/keys.h"

#include <algorithm>

#include "core/error.h"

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
  // The fixed names have returned above, so adding 96 lands on a lower-case letter: 24 + 96 = 120
  // gives C-x.
  if (c < 32) return "C-" + std::string(1, static_cast<char>(c + 96));
  if (c >= 161) return "M-" + std::string(1, static_cast<char>(c - 128));
  // Only codes from 129 to 154 get here: 152 - 128 + 96 = 120 gives M-C-x.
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
  // Meta is taken off and put back: M-x is 248, its base 120 gives 24, and the result is 152.
  if (c >= 128) return meta(control(static_cast<unsigned char>(c - 128)));
  // Both cases meet in one code: 88 - 64 and 120 - 96 are both 24.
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
// The listing.

std::vector<std::string> help_listing() {
  std::vector<std::string> names;
  std::size_t w = 0;
  // New entries stand at the front of help, so both loops run backwards; the second must keep the
  // same order for names[k] to match its entry.
  for (auto it = help.rbegin(); it != help.rend(); ++it) {
    names.push_back(key_name(it->key));
    w = std::max(w, names.back().size());
  }
  // With names of 7 and 3 characters w becomes 8, so they are padded with 1 and 5 spaces and the
  // documentation lines up.
  w += 1;
  std::vector<std::string> lines;
  std::size_t k = 0;
  for (auto it = help.rbegin(); it != help.rend(); ++it, ++k) {
    const std::string& name = names[k];
    lines.push_back(name + std::string(std::max<std::size_t>(w - name.size(), 1), ' ') + it->documentation);
  }
  return lines;
}

}  // namespace caldrakit
