/*
 * Checks prefix, suffix, reversal and field-splitting helpers, mostly through tables of inputs and
 * expected results. The plain C++ string overloads carry the bulk of the cases, and a few calls
 * repeat them with Value arguments, where results are compared in written form. Death tests cover
 * field indices outside the string.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/printer.h"

namespace caldrakit {
namespace {

TEST(Strings, PrefixSuffixAndDirectoryPrefix) {
  struct Case {
    // The pointer type selects the string_view overload of each predicate; the Value overloads are
    // called by name after the loop. A directory prefix must end at a path component, so "/a"
    // covers "/a/b" and "/a" itself but not "/ab".
    bool (*test)(std::string_view, std::string_view);
    const char* a;
    const char* b;
    bool expected;
  } cases[] = {
      {prefix_p, "ab", "abc", true},      {prefix_p, "AB", "abc", false},      {prefix_p, "", "abc", true},
      {prefix_p, "abc", "ab", false},     {prefix_p, "", "", true},            {suffix_p, "gz", "x.tar.gz", true},
      {suffix_p, "x.tar.gz", "gz", false}, {suffix_p, "GZ", "x.tar.gz", false}, {suffix_p, "", "x", true},
      {directory_prefix_p, "/a", "/a/b", true}, {directory_prefix_p, "/a", "/ab", false},
      {directory_prefix_p, "/a", "/a", true},   {directory_prefix_p, "/a/b", "/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_TRUE(prefix_p(Value("ab"), Value("abc")));
  EXPECT_TRUE(directory_prefix_p(Value("/a"), Value("/a/b")));
  EXPECT_EQ(string_reverse("abc"), "cba");
  EXPECT_EQ(string_reverse(""), "");
  EXPECT_EQ(write_to_string(string_reverse(Value("ab c"))), "\"c ba\"");
}

TEST(Strings, Fields) {
  // Runs of blanks, tabs and the other white-space characters act as one separator, and leading or
  // trailing ones add no empty field. Blank input therefore has zero fields.
  struct Case {
    std::string s;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"    ", {}},
      {"\t\t", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {" host 5000", {"host", "5000"}},
      {"one", {"one"}},
      {"\v\fa\rb\nc", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(number_of_fields(c.s), std::int64_t(c.expected.size()));
    EXPECT_EQ(fields(c.s), c.expected);
    // Field indices start at 0, so the last valid one is the field count minus one.
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(field_ref(c.s, std::int64_t(i)), c.expected[i]);
  }
  EXPECT_EQ(field_ref("a b", 1), "b");
  EXPECT_EQ(write_to_string(fields(Value(" host 5000"))), "(\"host\" \"5000\")");
  EXPECT_EQ(write_to_string(fields(Value(""))), "()");
  EXPECT_EQ(write_to_string(field_ref(Value("a b"), 0)), "\"a\"");
  EXPECT_EQ(number_of_fields(Value("  a  b\tc ")), 3);
}

TEST(StringsDeathTest, FieldRefRunsOffTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "a b " has two fields, the trailing space adding none, so 2 is the first index past the end. A
  // negative index ends in the same error as one that is too large.
  for (std::int64_t n : {2, 5, -1}) {
    EXPECT_EXIT(field_ref("a b ", n), ::testing::ExitedWithCode(1),
                "^\\*\\*\\*\\*\\* CAR Argument not a PAIR: \\(\\)\n")
        << n;
  }
  EXPECT_EXIT(field_ref("", 0), ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* CAR Argument not a PAIR: \\(\\)\n");
}

}  // namespace
}  // namespace caldrakit
