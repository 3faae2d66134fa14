// Every operation and global of the library that the console must reach by
// name.  The list, operation_names.txt, is grouped by subsystem; each line
// is a name, a record type ("record NAME FIELD ..." stands for make-NAME,
// NAME?, and NAME-FIELD, set-NAME-FIELD! and local-set-NAME-FIELD! of each
// field), or an exception ("- NAME: reason") that the console leaves out.
// The test checks names only: what the operations do is tested with each
// subsystem.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/test/console_table.h"
#include "core/operations.h"
#include "language/evaluator.h"

namespace caldrakit {
namespace {

struct Names {
  std::vector<std::string> required;
  std::set<std::string> excepted;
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
    } else if (first == "record") {
      std::string type, field;
      words >> type;
      names.required.push_back("make-" + type);
      names.required.push_back(type + "?");
      while (words >> field) {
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

// An exception names something the console indeed leaves out; once it is
// registered the exception goes.
TEST(OperationNames, ExceptionsAreNotRegistered) {
  const Operations& ops = console_table();
  for (const std::string& name : read_names().excepted)
    EXPECT_FALSE(ops.find(name) || ops.find_global(name)) << name << " is registered but listed as left out";
}

}  // namespace
}  // namespace caldrakit
