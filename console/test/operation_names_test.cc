// Every operation and global of the library that the console must reach by
// name.  The list, operation_names.txt, is grouped by subsystem; each line
// is a name, a record type ("record NAME FIELD ..." stands for make-NAME,
// NAME?, and NAME-FIELD, set-NAME-FIELD! and local-set-NAME-FIELD! of each
// field), or an exception ("- NAME: reason") that the console leaves out.
// The test checks names only: what the operations do is tested with each
// subsystem.
//
// The list is checked in turn against interface_names.txt, every name of the
// library's interface lists: each must resolve in the console or be in the
// list, so that a name cannot be left out unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Every name of the interface lists resolves in the console, or the list
// names it (as one that must resolve, or as left out with its reason).
TEST(OperationNames, EveryInterfaceNameIsResolvedOrListed) {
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
  std::ifstream in(std::string(INTERFACE_NAMES_FILE));
  ASSERT_TRUE(in) << INTERFACE_NAMES_FILE;
  std::size_t seen = 0;
  std::string missing, name;
  while (std::getline(in, name)) {
    if (name.empty() || name[0] == '#') continue;
    ++seen;
    if (ops.find(name) || ops.find_global(name) || special_form_p(name)) continue;
    if (listed_upper.count(upper(name))) continue;
    missing += "\n  " + name;
  }
  EXPECT_GT(seen, 1000u) << "the interface names were not read from " << INTERFACE_NAMES_FILE;
  EXPECT_TRUE(missing.empty()) << "names neither resolve nor are listed:" << missing;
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
