// Every operation and global of the library that the console must reach by
// name.  The list, operation_names.txt, is grouped by subsystem; each line
// is a name, a record type ("record NAME FIELD ..." stands for make-NAME,
// NAME?, and NAME-FIELD, set-NAME-FIELD! and local-set-NAME-FIELD! of each
// field), or an exception ("- NAME: reason") that the console leaves out.
// The test checks names only: what the operations do is tested with each
// subsystem.
//
// The list is checked in turn against the library's interface descriptions
// where the build finds them (INTERFACE_DOCUMENTS, a folder of Markdown
// documents): every name of every "Interfaces" section must resolve in the
// console or be in the list, so that a name cannot be left out unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/test/console_table.h"
#include "core/operations.h"
#include "toolkit/evaluator.h"

namespace caldrakit {
namespace {

struct Names {
  std::vector<std::string> required;
  std::set<std::string> excepted;
  // Words of the interface descriptions that are no name of their own: a
  // record's type and field names (its family is required instead), and the
  // words of "~ WORD ...: what they are" lines (arguments, modules, native
  // state).
  std::set<std::string> not_names;
};

Names read_names() {
  Names names;
  std::ifstream in(std::string(CONSOLE_NAMES_FILE));
  EXPECT_TRUE(in) << CONSOLE_NAMES_FILE;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "-") {
      std::string name;
      words >> name;
      if (!name.empty() && name.back() == ':') name.pop_back();
      names.excepted.insert(name);
    } else if (first == "~") {
      std::string word;
      while (words >> word) {
        bool last = word.back() == ':';
        if (last) word.pop_back();
        names.not_names.insert(word);
        if (last) break;
      }
    } else if (first == "record") {
      std::string type, field;
      words >> type;
      names.not_names.insert(type);
      names.required.push_back("make-" + type);
      names.required.push_back(type + "?");
      while (words >> field) {
        names.not_names.insert(field);
        names.required.push_back(type + "-" + field);
        names.required.push_back("set-" + type + "-" + field + "!");
        names.required.push_back("local-set-" + type + "-" + field + "!");
      }
    } else {
      names.required.push_back(first);
    }
  }
  return names;
}

// A name of an interface section: the backquoted words of the section,
// tables and lists alike, with the heading of the document's section that
// holds it.
struct InterfaceName {
  std::string name;
  std::string section;
};

// Whether a backquoted word can be a name of the library the console
// reaches: a symbol's characters, in lower case.  Native routines (spelled
// with underscores or capitals), values written in capitals (symbols,
// constants) and texts (formats, numbers) are not.
bool library_name_p(const std::string& w) {
  if (w.empty() || std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '.') return false;
  if (w.size() > 1 && (w[0] == '-' || w[0] == '+') && std::isdigit(static_cast<unsigned char>(w[1]))) return false;
  for (char c : w) {
    if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) continue;
    if (std::string("!$&*/:<=>?^.+-").find(c) == std::string::npos) return false;
  }
  return true;
}

// The names of every "Interfaces" section of a Markdown document.  A
// section begins at the line "**Interfaces**" and ends at the next line
// that is a heading ("#") or a bold title of its own.
std::vector<InterfaceName> interface_names(std::istream& in) {
  std::vector<InterfaceName> names;
  std::string line, section;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#", 0) == 0) {
      section = line.substr(line.find_first_not_of("# "));
      inside = false;
      continue;
    }
    if (line.size() > 4 && line.rfind("**", 0) == 0 && line.compare(line.size() - 2, 2, "**") == 0) {
      inside = line == "**Interfaces**";
      continue;
    }
    if (!inside) continue;
    for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      std::size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string word = line.substr(open + 1, close - open - 1);
      if (library_name_p(word)) names.push_back({word, section});
      open = close + 1;
    }
  }
  return names;
}

TEST(OperationNames, InterfaceSectionsAreRead) {
  std::istringstream doc(
      "# Chapter A\n"
      "**Purpose and setting**\n"
      "Uses `not-an-interface`.\n"
      "**Interfaces**\n"
      "| Operation | Arguments | Result |\n"
      "|---|---|---|\n"
      "| `one`, `two?` and `set-three!` | `RMat` | `*four*` |\n"
      "- `five` x: calls `c_native`, `6`, `-1`, `%d`, `SYMBOL` and `#T`; then `six->seven` and `a:b`.\n"
      "- The six waits `w-1`, `w-2` (no arguments).\n"
      "**Algorithms**\n"
      "Mentions `not-either`.\n"
      "# Chapter B\n"
      "**Interfaces**\n"
      "`eight`\n");
  std::string got;
  for (const InterfaceName& n : interface_names(doc)) got += n.name + "@" + n.section + " ";
  EXPECT_EQ(got,
            "one@Chapter A two?@Chapter A set-three!@Chapter A *four*@Chapter A five@Chapter A "
            "six->seven@Chapter A a:b@Chapter A w-1@Chapter A w-2@Chapter A eight@Chapter B ");
}

// Every name of the interface descriptions resolves in the console, or the
// list names it (as one that must resolve, or as left out with its reason).
TEST(OperationNames, EveryInterfaceNameIsResolvedOrListed) {
  const std::string folder = INTERFACE_DOCUMENTS;
  if (folder.empty() || !std::filesystem::is_directory(folder))
    GTEST_SKIP() << "no interface descriptions beside this checkout (configure with -DCALDRAKIT_INTERFACE_DOCUMENTS=DIR)";
  const Operations& ops = console_table();
  Names names = read_names();
  std::set<std::string> listed(names.excepted.begin(), names.excepted.end());
  listed.insert(names.not_names.begin(), names.not_names.end());
  for (const std::string& n : names.required) listed.insert(n);
  auto upper = [](std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::set<std::string> listed_upper;
  for (const std::string& n : listed) listed_upper.insert(upper(n));
  std::vector<std::filesystem::path> documents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());
  std::size_t seen = 0;
  std::set<std::string> reported;
  std::string missing;
  for (const auto& document : documents) {
    std::ifstream in(document);
    for (const InterfaceName& n : interface_names(in)) {
      ++seen;
      if (ops.find(n.name) || ops.find_global(n.name) || special_form_p(n.name)) continue;
      if (listed_upper.count(upper(n.name)) || !reported.insert(upper(n.name)).second) continue;
      missing += "\n  " + n.name + "  (" + document.filename().string() + ": " + n.section + ")";
    }
  }
  EXPECT_GT(seen, 1000u) << "the interface sections were not found in " << folder;
  EXPECT_TRUE(missing.empty()) << reported.size() << " names neither resolve nor are listed:" << missing;
}

TEST(OperationNames, EveryLibraryNameResolvesInTheConsole) {
  const Operations& ops = console_table();
  Names names = read_names();
  ASSERT_GT(names.required.size(), 1000u);
  std::vector<std::string> missing;
  for (const std::string& name : names.required)
    if (!ops.find(name) && !ops.find_global(name) && !special_form_p(name)) missing.push_back(name);
  std::string listing;
  for (const std::string& name : missing) listing += " " + name;
  EXPECT_TRUE(missing.empty()) << missing.size() << " names the console does not resolve:" << listing;
}

// The library names its choice points and generators a-... and an-...:
// each is registered as a nondeterministic operation, which delivers one
// value per success and fails in the sense of the search, rather than as an
// ordinary one returning a list or a flag.
TEST(OperationNames, GeneratorsAreNondeterministic) {
  std::string ordinary;
  for (const Operation* op : console_table().operations())
    if ((op->name.rfind("a-", 0) == 0 || op->name.rfind("an-", 0) == 0) && !op->nd) ordinary += " " + op->name;
  EXPECT_EQ(ordinary, "");
}

// An exception names something the console indeed leaves out; once it is
// registered the exception goes.
TEST(OperationNames, ExceptionsAreNotRegistered) {
  const Operations& ops = console_table();
  for (const std::string& name : read_names().excepted)
    EXPECT_FALSE(ops.find(name) || ops.find_global(name)) << name << " is registered but listed as left out";
}

}  // namespace
}  // namespace caldrakit
