/*
 * Compares the system identification functions with the output of the uname program and checks how
 * a release string is cut into fields. Each function keeps its answer in a global, so the fixture
 * clears those globals around every test that uses it.
 */
#include "core/system_id.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

// What the uname program prints for one option (a fixed command line).
std::string uname_prints(const char* command) {
  std::FILE* p = ::popen(command, "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  ::pclose(p);
  // Drops the single newline that ends the output; empty output is left as it is.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// False marks a cache as empty. Clearing before a test forces a real lookup, and clearing
// afterwards keeps planted values such as "vax" from reaching later tests.
class SystemIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Value* c : caches) *c = kFalse;
  }
  void TearDown() override { SetUp(); }
  Value* caches[6] = {&cpu_type, &os_type, &os_version, &os_major_version, &os_minor_version, &os_sub_version};
};

TEST_F(SystemIdTest, AgreesWithTheUnameProgram) {
  EXPECT_EQ(string_chars(cpu_type_()), uname_prints("LC_ALL=C uname -m"));
  EXPECT_EQ(string_chars(os_type_()), uname_prints("LC_ALL=C uname -s"));
  EXPECT_EQ(string_chars(os_version_()), uname_prints("LC_ALL=C uname -r"));
  const char* parts[] = {"LC_ALL=C uname -r | cut -f 1 -d.", "LC_ALL=C uname -r | cut -f 2 -d.",
                         "LC_ALL=C uname -r | cut -f 3 -d."};
  Value (*ops[])() = {os_major_version_, os_minor_version_, os_sub_version_};
  // Written forms are compared because a release component need not be a number, in which case the
  // conversion yields false instead.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(write_to_string(ops[i]()), write_to_string(string_to_number(uname_prints(parts[i]))))
        << parts[i];
}

TEST_F(SystemIdTest, AnswersFromTheCacheOnceFilled) {
  Value first = cpu_type_();
  EXPECT_EQ(cpu_type_(), first);  // the same string object: nothing looked up again
  cpu_type = Value("vax");
  EXPECT_EQ(string_chars(cpu_type_()), "vax");
  // The full version is still uncached here, so an answer of 42 shows that the minor version's own
  // cache is consulted first.
  os_minor_version = Value(42);
  EXPECT_EQ(os_minor_version_(), Value(42));
}

TEST(ReleaseField, CutSemantics) {
  // Fields are counted from 1 and split at dots, so "2.2.14-5.0" has 2, 2, 14-5 and 0. Past the
  // last field the result is empty, as it is between adjacent dots, but a string with no dot at
  // all comes back whole for field 2.
  struct Case {
    const char* release;
    int n;
    const char* field;
  } cases[] = {
      {"2.2.14-5.0", 1, "2"}, {"2.2.14-5.0", 2, "2"}, {"2.2.14-5.0", 3, "14-5"}, {"2.2.14-5.0", 4, "0"},
      {"2.2.14-5.0", 5, ""},  {"6", 2, "6"},          {"6.1", 3, ""},             {"6..1", 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(release_field(c.release, c.n), c.field) << c.release << " " << c.n;
  EXPECT_FALSE(string_to_number(release_field("2.2.14-5.0", 3), 10).truthy());
}

}  // namespace
}  // namespace caldrakit
