// Key names, control and meta characters, key maps and the help listing.
// None of these needs a window: the listing is checked as its lines.
#include "toolkit/bindings.h"
#include "toolkit/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/globals.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/test/test_text.h"

namespace {

using namespace caldrakit;
using namespace toolkittest;

// control ends the process for a character that has no control form, such as '?', so pass C only
// letters and the symbols in the ControlAndMeta table.
unsigned char C(char c) { return control(static_cast<unsigned char>(c)); }
unsigned char M(char c) { return meta(static_cast<unsigned char>(c)); }

TEST(KeyNames, FixedNamesAndRules) {
  struct Case {
    int code;
    std::string name;
  };
  // The fixed names win over the control rule: 9 is TAB, not C-i. From 128 up a name is M- and the
  // name of the code less 128, so 155 (128 + 27) is M-ESC and 129 (128 + 1) is M-C-a.
  const Case cases[] = {
      {0, "C-@"},     {9, "TAB"},      {10, "LFD"},     {13, "RET"},    {27, "ESC"},     {28, "C-\\"},
      {29, "C-]"},    {30, "C-^"},     {31, "C-_"},     {32, "SPC"},    {127, "DEL"},    {128, "M-C-@"},
      {137, "M-TAB"}, {138, "M-LFD"},  {141, "M-RET"},  {155, "M-ESC"}, {156, "M-C-\\"}, {157, "M-C-]"},
      {158, "M-C-^"}, {159, "M-C-_"},  {160, "M-SPC"},  {255, "M-DEL"}, {1, "C-a"},      {26, "C-z"},
      {24, "C-x"},    {8, "C-h"},      {33, "!"},       {120, "x"},     {126, "~"},      {248, "M-x"},
      {188, "M-<"},   {161, "M-!"},    {254, "M-~"},    {129, "M-C-a"}, {152, "M-C-x"},  {154, "M-C-z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(character_to_pretty_name(static_cast<unsigned char>(c.code)), c.name) << c.code;
  EXPECT_EQ(character_to_pretty_name(28).size(), 3u);
  EXPECT_EQ(character_to_pretty_name(156).size(), 5u);
  // Every code has a name of its own.
  std::set<std::string> names;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int c = 0; c < 256; ++c) names.insert(character_to_pretty_name(static_cast<unsigned char>(c)));
  EXPECT_EQ(names.size(), 256u);
}

TEST(KeyNames, PrefixStringInListOrder) {
  EXPECT_EQ(prefix_string({C('c'), C('x')}), "C-c C-x");
  EXPECT_EQ(prefix_string({M('x')}), "M-x");
  EXPECT_EQ(key_name(Key{C('x'), C('s')}), "C-x C-s");
  EXPECT_EQ(key_name(Key{C('x'), 'a', M(' ')}), "C-x a M-SPC");
}

TEST(ControlAndMeta, Table) {
  struct Case {
    int from, to;
  };
  // Both cases of a letter give the same code, '/' shares 31 with '_', and the meta bit passes
  // through: 't' + 128 is 244 and becomes 148, which is 128 + 20.
  const Case cases[] = {
      {'a', 1},   {'A', 1},   {'z', 26},  {'Z', 26},  {'x', 24},   {' ', 0},
      {'@', 0},   {'[', 27},  {'\\', 28}, {']', 29},  {'^', 30},   {'_', 31},
      {'/', 31},  {'t' + 128, 148}, {'A' + 128, 129}, {'@' + 128, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(control(static_cast<unsigned char>(c.from)), c.to) << c.from;
  EXPECT_EQ(control(M('t')), meta(C('t')));
  EXPECT_EQ(meta('a'), 225);
  EXPECT_EQ(meta(0), 128);
  // Applying meta twice changes nothing: 225 stays 225, where adding 128 again would wrap round to
  // 97.
  EXPECT_EQ(meta(M('a')), M('a'));
  EXPECT_EQ(meta(255), 255);
}

TEST(ControlAndMetaDeathTest, NoControlCharacter) {
  // EXPECT_EXIT runs its block in a child process, so neither as_program nor the exit touches the
  // tests that follow.
  EXPECT_EXIT(
      {
        as_program();
        control('?');
      },
      testing::ExitedWithCode(255), exact_text("tktest: Can't form control character: #\\?\n"));
  // The character is named without its meta bit.
  EXPECT_EXIT(
      {
        as_program();
        control(M('1'));
      },
      testing::ExitedWithCode(255), exact_text("tktest: Can't form control character: #\\1\n"));
}

// ---------------------------------------------------------------------------
// Key maps.

struct Fresh : testing::Test {
  // These are globals that outlive a test. The help list is cleared as well as the map replaced,
  // because bindings made in different maps share that one list.
  void SetUp() override {
    comtab = make_key_map();
    help_comtab = nullptr;
    help.clear();
    abort_key.reset();
  }
};

// Follows every key but the last through nested prefix maps, then looks for a command under the
// last. The result is null when a key on the way holds no map, or when the last key holds a map or
// nothing. The sequence must not be empty, and the pointer refers into the map itself, so use it
// before that key is defined again.
const Command* command_at(const KeyMapPtr& map, std::vector<unsigned char> keys) {
  KeyMap* m = map.get();
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    auto* next = std::get_if<KeyMapPtr>(&m->entries[keys[i]]);
    if (next == nullptr) return nullptr;
    m = next->get();
  }
  return std::get_if<Command>(&m->entries[keys.back()]);
}

using KeyMaps = Fresh;

TEST_F(KeyMaps, ASequenceMakesPrefixMapsAndASingleKeyReplacesThem) {
  std::string ran;
  define_key(Key{C('x'), C('c')}, "Quit", [&] { ran += "quit "; });
  define_key(Key{C('x'), C('s')}, "Save", [&] { ran += "save "; });
  // The calls below dereference what command_at returns, so the test has to stop here if C-x holds
  // no map.
  ASSERT_TRUE(std::holds_alternative<KeyMapPtr>(comtab->entries[C('x')]));
  (*command_at(comtab, {C('x'), C('c')}))();
  (*command_at(comtab, {C('x'), C('s')}))();
  EXPECT_EQ(ran, "quit save ");

  // C-x alone replaces the prefix map: C-x C-c is gone.
  define_key(C('x'), "Cut", [&] { ran += "cut "; });
  ASSERT_NE(command_at(comtab, {C('x')}), nullptr);
  EXPECT_EQ(command_at(comtab, {C('x'), C('c')}), nullptr);

  // And a sequence through C-x replaces that command by a fresh map.
  define_key(Key{C('x'), 'k'}, "Kill", [&] { ran += "kill "; });
  EXPECT_TRUE(std::holds_alternative<KeyMapPtr>(comtab->entries[C('x')]));
  EXPECT_EQ(command_at(comtab, {C('x'), C('s')}), nullptr);
  ASSERT_NE(command_at(comtab, {C('x'), 'k'}), nullptr);
  // The listing keeps one entry per key, newest first.
  ASSERT_EQ(help.size(), 4u);
  // The four entries are the four different keys defined above. C-x C-c and C-x C-s are still
  // listed although the map no longer leads to them.
  EXPECT_EQ(key_name(help[0].key), "C-x k");
  EXPECT_EQ(key_name(help[1].key), "C-x");
}

TEST_F(KeyMaps, TheAbortKeyIsTheKeyOfTheAbortCommand) {
  define_key(C('g'), "Abort", abort_command);
  ASSERT_TRUE(abort_key.has_value());
  EXPECT_EQ(*abort_key, Key(C('g')));
  // A command that merely calls abort is another procedure.
  define_key(M('g'), "Not abort", [] { abort_command(); });
  EXPECT_EQ(*abort_key, Key(C('g')));
  define_key(C(']'), "Abort too", abort_command);
  // Only one abort key is remembered, and the latest binding of abort_command sets it.
  EXPECT_EQ(*abort_key, Key(C(']')));
}

TEST_F(KeyMaps, BindingsGoIntoTheMapCurrentAtTheCall) {
  int help_runs = 0, main_runs = 0;
  define_key(C('n'), "Scroll help window down one line", [&] { ++help_runs; });
  // define_key writes into whatever map comtab holds, so the help map is filled there first, then
  // kept in help_comtab before comtab gets a new one. In the other order the second C-n would
  // replace the first.
  help_comtab = comtab;
  comtab = make_key_map();
  define_key(C('n'), "Next line", [&] { ++main_runs; });
  (*command_at(help_comtab, {C('n')}))();
  (*command_at(comtab, {C('n')}))();
  EXPECT_EQ(help_runs, 1);
  EXPECT_EQ(main_runs, 1);
  ASSERT_EQ(help_listing(), std::vector<std::string>{"C-n Next line"});
}

TEST_F(KeyMaps, AnEmptyListingHasNoLines) { EXPECT_TRUE(help_listing().empty()); }

// ---------------------------------------------------------------------------
// Scrolling, with no window: the page is the pane height over the text
// height.

TEST_F(KeyMaps, ScrollCommands) {
  text_height = 15;
  display_pane_height = 350;  // a page of 23 lines
  // Fills the listing directly, without define_key. Codes from 33 up give each entry a different
  // key.
  auto listing_of = [](int n) {
    help.clear();
    for (int i = 0; i < n; ++i) help.push_front({static_cast<unsigned char>(33 + i), "x"});
  };
  struct Case {
    int entries;
    int first;
    void (*command)();
    int expected;
  };
  // The first line stays between 0 and the entries less a page of 23. With 27 entries the last
  // start is 4, so a line down from 4 stays there. With 60, a page down from 10 gives 33, a page
  // up from 30 gives 7, and a page up from 7 stops at 0. Listings of 23 or fewer never move.
  const Case cases[] = {
      {27, 0, help_scroll_down_line_command, 1},  {27, 4, help_scroll_down_line_command, 4},
      {27, 0, help_scroll_up_line_command, 0},    {27, 3, help_scroll_up_line_command, 2},
      {27, 0, help_scroll_down_page_command, 4},  {60, 10, help_scroll_down_page_command, 33},
      {60, 30, help_scroll_up_page_command, 7},   {60, 7, help_scroll_up_page_command, 0},
      {27, 3, help_scroll_beginning_command, 0},  {27, 0, help_scroll_end_command, 4},
      {26, 0, help_scroll_end_command, 3},        {23, 0, help_scroll_end_command, 0},
      {23, 0, help_scroll_down_line_command, 0},  {5, 0, help_scroll_down_page_command, 0},
      {0, 0, help_scroll_end_command, 0},
  };
  for (const Case& c : cases) {
    listing_of(c.entries);
    first_help_line = c.first;
    // Cleared before each case so that the command itself must turn the help display on, even
    // where the first line does not move.
    help_p = false;
    c.command();
    EXPECT_EQ(first_help_line, c.expected) << c.entries << " entries from " << c.first;
    EXPECT_TRUE(help_p);
  }
  // The help command reopens the listing where it was left.
  first_help_line = 2;
  help_p = false;
  help_command();
  EXPECT_EQ(first_help_line, 2);
  EXPECT_TRUE(help_p);
  // The help state is global and Fresh does not reset it, so the test puts it back itself.
  help_p = false;
  first_help_line = 0;
}

}  // namespace
